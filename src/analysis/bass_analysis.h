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
class SourceBalance;

// The longest stretched result, in frames, whose channels match_balance transforms side by side and
// whose plans are worth making ahead: past it, the arrays and twiddle tables of a second transform
// would add hundreds of megabytes to the render's peak. 95 s at 44.1 kHz.
inline constexpr std::size_t BALANCE_SIDE_BY_SIDE_FRAMES = std::size_t{1} << 22;

// Up to `threads` threads transform the channels side by side; the result is the same for every
// count. `measured`, when given, was made for this source and the stretched result's length beforehand.
BalanceResult match_balance(const AudioBuffer& source, AudioBuffer stretched, int rate,
                            const ProgressReporter& report = {}, unsigned threads = 1, SourceBalance* measured = nullptr);

// What match_balance needs before the stretched result exists: the source's band energies, and the
// whole-buffer transform plans for a stretched result of `stretched_frames` frames, made now and kept
// while this lives (the measuring one until match_balance is done with it). Each takes as long as a
// transform or more, and none depends on the engine, so another thread can make them while the
// render analyses and stretches. Only the cancel flag of `report` is read, between transforms.
class SourceBalance {
public:
    SourceBalance(const AudioBuffer& source, std::size_t stretched_frames, int rate, const ProgressReporter& report);
    ~SourceBalance();
    SourceBalance(SourceBalance&&) = default;
    SourceBalance& operator=(SourceBalance&&) = default;

    const std::array<double, 3>& energies() const { return energies_; }
    void release_measuring();

private:
    std::unique_ptr<dsp::PlanHold<float>> measuring_;
    std::unique_ptr<dsp::PlanHold<float>> filtering_;
    std::array<double, 3> energies_{};  // low, mid, high
};

}  // namespace velloran::bass_analysis
