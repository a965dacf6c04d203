// Traditional Mode's engine: a phase vocoder with peak-locked phases and resets at onsets.
#pragma once

#include "audio/audio_buffer.h"

#include <cstddef>
#include <span>
#include <vector>

namespace velloran::traditional_stretch {

struct Details {
    int transient_resets = 0;  // the render details also carry engine = "traditional"
};

struct Result {
    AudioBuffer audio;
    Details details;
};

Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report = {});

// Ascending indices of the peak bins of one magnitude spectrum.
std::vector<std::size_t> spectral_peaks(std::span<const double> magnitude);

}  // namespace velloran::traditional_stretch
