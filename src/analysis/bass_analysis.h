// Bass and attack analysis, the attack-preserving time map, and the tonal balance correction.
#pragma once

#include "audio/audio_buffer.h"
#include "dsp/fft.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velloran::bass_analysis {

struct AnalysisResult {
    bool bass_detected = false;
    double low_energy_percent = 0.0;         // one decimal
    std::optional<double> dominant_low_hz;   // one decimal; absent without bass
    std::vector<std::int64_t> attacks;       // source frames, ascending
};

// Anchors (input frame, output frame) from (0, 0) to (frames, round(frames x ratio)), both columns
// increasing; positions between anchors map linearly, and the end values hold outside them.
struct TimeMap {
    struct Anchor {
        std::int64_t input;
        std::int64_t output;
        bool operator==(const Anchor&) const = default;
    };
    std::vector<Anchor> anchors;

    // The straight map (0, 0) -> (input_frames, output_frames).
    static TimeMap straight(std::int64_t input_frames, std::int64_t output_frames);

    double to_output(double input_frame) const;   // forwards: source position -> stretched position
    double to_input(double output_frame) const;   // backwards: stretched position -> source position
};

AnalysisResult analyse(const AudioBuffer& audio, int rate);

TimeMap time_map(std::int64_t frames, int rate, double ratio, const AnalysisResult& analysis);

struct BalanceResult {
    AudioBuffer audio;
    std::array<double, 3> gains_db;  // low, mid, high; two decimals
};

// The result is filtered in the storage of `stretched`: pass the engine's output by std::move to
// spare a whole-buffer copy. `report` is only asked between transforms whether the render was cancelled.
class BalancePlans;

// The longest stretched result, in frames, whose channels match_balance transforms side by side and
// whose plans are worth making ahead: past it, the arrays and twiddle tables of a second transform
// would add hundreds of megabytes to the render's peak. 95 s at 44.1 kHz.
inline constexpr std::size_t BALANCE_SIDE_BY_SIDE_FRAMES = std::size_t{1} << 22;

// Up to `threads` threads transform the channels side by side; the result is the same for every
// count. `plans`, when given, were made for these lengths beforehand.
BalanceResult match_balance(const AudioBuffer& source, AudioBuffer stretched, int rate,
                            const ProgressReporter& report = {}, unsigned threads = 1, BalancePlans* plans = nullptr);

// The whole-buffer transform plans match_balance needs for a source and a stretched result of these
// lengths, made now and kept while this lives (the measuring ones until match_balance is done with
// them): planning them takes as long as a transform, and can run on another thread while the engine
// renders.
class BalancePlans {
public:
    BalancePlans(std::size_t source_frames, std::size_t stretched_frames, int rate);
    ~BalancePlans();
    BalancePlans(BalancePlans&&) = default;
    BalancePlans& operator=(BalancePlans&&) = default;

    void release_measuring();

private:
    std::vector<std::unique_ptr<dsp::PlanHold<float>>> measuring_;
    std::unique_ptr<dsp::PlanHold<float>> filtering_;
};

}  // namespace velloran::bass_analysis
