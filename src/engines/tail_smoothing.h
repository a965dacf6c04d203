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

Result smooth_tails(const AudioBuffer& source, const AudioBuffer& output, int rate,
                    const bass_analysis::TimeMap& points, const std::vector<std::int64_t>& attacks);

}  // namespace velloran::tail_smoothing
