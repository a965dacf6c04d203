// Drums Mode's engine: hits are detected, the sample is cut at each hit, and the slices move to their
// stretched positions with silence between them.
#pragma once

#include "audio/audio_buffer.h"

#include <cstdint>
#include <vector>

namespace velloran::drum_loop {

// Source frames where drum hits start, ascending.
std::vector<std::int64_t> detect_hits(const AudioBuffer& audio, int rate);

struct Details {
    std::vector<std::int64_t> attacks;  // the detected hits; engine = "drum_loop" in the render details
    int slices = 0;
};

struct Result {
    AudioBuffer audio;
    Details details;
};

Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report = {});

}  // namespace velloran::drum_loop
