// Sample-rate conversion through libsoxr, a resampler built and measured for audio.
#include "audio/export_audio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velloran::audio_engine {

AudioBuffer resample(const AudioBuffer& audio, int from_rate, int to_rate)
{
    const auto channels = static_cast<unsigned>(audio.channels);
    const auto wanted_frames = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::nearbyint(double(audio.frames) * double(to_rate) / double(from_rate))));
    if (from_rate == to_rate) return audio;

    // Very high quality (28-bit, double precision inside) with the default linear phase, so the
    // output lines up with the input in time. One thread: batches already run one render per core.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // A little room beyond the length asked for: the library settles the exact count itself.
    std::vector<float> converted((wanted_frames + 64) * channels);
    std::size_t used_frames = 0;
    std::size_t made_frames = 0;
    const soxr_error_t error =
        soxr_oneshot(double(from_rate), double(to_rate), channels, audio.samples.data(), audio.frames, &used_frames,
                     converted.data(), converted.size() / channels, &made_frames, &io, &quality, &runtime);
    if (error) throw std::runtime_error(std::string("Sample-rate conversion failed: ") + error);

    // The length is fixed by the rates alone; a frame the filter did not settle is silence.
    converted.resize(wanted_frames * channels, 0.0f);
    if (made_frames < wanted_frames)
        std::fill(converted.begin() + made_frames * channels, converted.end(), 0.0f);
    AudioBuffer result;
    result.samples = std::move(converted);
    result.frames = wanted_frames;
    result.channels = audio.channels;
    return result;
}

}  // namespace velloran::audio_engine
