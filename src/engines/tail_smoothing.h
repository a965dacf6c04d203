// The finishing stage that softens decays leading into quiet gaps of the stretched sample.
#pragma once

#include "analysis/bass_analysis.h"
#include "audio/audio_buffer.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velloran::tail_smoothing {

struct Details {
    int regions = 0;
    // Output frame ranges that were softened; absent when the stage gave up or was skipped.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> ranges;
};

struct Result {
    AudioBuffer audio;
    Details details;
};

// The softened output takes over the storage of `output`: pass the stretched buffer by std::move
// to spare a whole-buffer copy. `report` is only asked between segments whether the render was cancelled.
// Up to `threads` threads measure the source's envelope; the output is the same for every count.
Result smooth_tails(const AudioBuffer& source, AudioBuffer output, int rate,
                    const bass_analysis::TimeMap& points, const std::vector<std::int64_t>& attacks,
                    const ProgressReporter& report = {}, unsigned threads = 1);

}  // namespace velloran::tail_smoothing
