// Bass and attack analysis, the attack-preserving time map, and the tonal balance correction.
#pragma once

#include "audio/audio_buffer.h"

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

// Up to `threads` threads share the spectrum's transforms; the result is the same for every count.
AnalysisResult analyse(const AudioBuffer& audio, int rate, unsigned threads = 1);

TimeMap time_map(std::int64_t frames, int rate, double ratio, const AnalysisResult& analysis);

struct BalanceResult {
    AudioBuffer audio;
    std::array<double, 3> gains_db;  // low, mid, high; two decimals
};

// The longest stretched result, in frames, whose channels the balance stage transforms side by side
// and whose plans are worth making ahead: past it, the arrays and twiddle tables of a second
// transform would add hundreds of megabytes to the render's peak. 95 s at 44.1 kHz.
inline constexpr std::size_t BALANCE_SIDE_BY_SIDE_FRAMES = std::size_t{1} << 22;

// The part of the tonal balance correction that needs only the source and the stretched length: the
// source's band energies, the whole-buffer transforms' arrays and plans (with more than one thread,
// up to the filter's). It takes about as long as the rest of the stage, and can be made on another
// thread while the engine renders. `report` is only asked between transforms whether the render was
// cancelled. Up to `threads` threads transform the channels side by side, here and in match_balance;
// the result is the same for every count.
class PreparedBalance {
public:
    PreparedBalance(const AudioBuffer& source, std::size_t stretched_frames, int rate,
                    const ProgressReporter& report = {}, unsigned threads = 1);
    ~PreparedBalance();
    PreparedBalance(PreparedBalance&&) noexcept;
    PreparedBalance& operator=(PreparedBalance&&) noexcept;

    std::size_t stretched_frames() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    friend BalanceResult match_balance(PreparedBalance, AudioBuffer, int, const ProgressReporter&);
};

// Filters `stretched`, whose length `prepared` was made for (std::invalid_argument otherwise), toward
// the source's balance. The result is filtered in the storage of `stretched`: pass the engine's
// output by std::move to spare a whole-buffer copy.
BalanceResult match_balance(PreparedBalance prepared, AudioBuffer stretched, int rate,
                            const ProgressReporter& report = {});

// Both parts in turn.
BalanceResult match_balance(const AudioBuffer& source, AudioBuffer stretched, int rate,
                            const ProgressReporter& report = {}, unsigned threads = 1);

}  // namespace velloran::bass_analysis
