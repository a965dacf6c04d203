// Bass Mode's engine: grains of the source placed along the time map by waveform-similarity
// overlap-add, so a sustained note keeps its period.
#pragma once

#include "analysis/bass_analysis.h"
#include "audio/audio_buffer.h"

#include <cstdint>
#include <optional>

namespace velloran::waveform_sustain {

struct Details {
    double grain_ms = 0.0;   // one decimal
    double search_ms = 0.0;  // one decimal
};

struct Result {
    AudioBuffer audio;
    Details details;
};

// With `threads` above 1, a second thread prepares the similarity searches of the grains ahead; the
// output is the same for every count.
Result stretch(const AudioBuffer& audio, int rate, double ratio, const bass_analysis::TimeMap& points,
               std::optional<double> low_hz, const ProgressReporter& report = {}, unsigned threads = 1);

// The source start in [low, high] whose window best matches `reference` (all channels summed),
// penalised by its distance from `predicted`; the first best wins ties. `reference` has the source's
// channel count and [low, high] lies inside the source (std::invalid_argument otherwise); windows
// running past the source's end are matched against the frames that exist.
std::int64_t best_match(const AudioBuffer& audio, const AudioBuffer& reference, std::int64_t low,
                        std::int64_t high, std::int64_t predicted);

}  // namespace velloran::waveform_sustain
