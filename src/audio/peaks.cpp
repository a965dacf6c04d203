/*
 * Reduces a buffer to at most `count` peak values for drawing a waveform, each value being the
 * largest absolute sample over one run of frames, across all channels.
 */
#include "audio/audio_files.h"

#include <algorithm>
#include <cmath>

namespace velloran::audio_engine {

std::vector<double> peaks(const AudioBuffer& audio, std::size_t count)
{
    std::vector<double> values;
    if (audio.frames == 0 || count == 0) return values;
    // Ceiling division: 10 frames and a count of 4 give a stride of 3, so the runs are 0-2, 3-5,
    // 6-8 and 9, making four values with a shorter last one.
    const std::size_t stride = std::max<std::size_t>(1, (audio.frames + count - 1) / count);
    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    values.reserve((audio.frames + stride - 1) / stride);
    for (std::size_t first = 0; first < audio.frames; first += stride) {
        const std::size_t last = std::min(first + stride, audio.frames);
        float peak = 0.0f;
        for (std::size_t i = first * channels; i < last * channels; ++i) peak = std::max(peak, std::fabs(audio.samples[i]));
        values.push_back(peak);
    }
    return values;
}

}  // namespace velloran::audio_engine
