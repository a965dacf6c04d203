// Sample-rate conversion through libsoxr, a resampler built and measured for audio.
#include "audio/export_audio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace velloran::audio_engine {
namespace {

struct ResamplerDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};

void check(soxr_error_t error)
{
    if (error) throw std::runtime_error(std::string("Sample-rate conversion failed: ") + error);
}

}  // namespace

AudioBuffer resample(const AudioBuffer& audio, int from_rate, int to_rate)
{
    if (from_rate == to_rate) return audio;
    const auto channels = static_cast<std::size_t>(audio.channels);
    const auto wanted_frames = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::nearbyint(double(audio.frames) * double(to_rate) / double(from_rate))));

    // Very high quality (28-bit, double precision inside) with the default linear phase, so the
    // output lines up with the input in time. One thread: batches already run one render per core.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    const std::unique_ptr<soxr, ResamplerDeleter> resampler(
        soxr_create(double(from_rate), double(to_rate), audio.channels, &error, &io, &quality, &runtime));
    check(error);

    AudioBuffer result(wanted_frames, audio.channels);
    // Fed in blocks that stay in the cache; the library stops once the output is full, and the
    // last call, without input, drains what its filter still holds.
    constexpr std::size_t BLOCK_FRAMES = 16'384;
    std::size_t read = 0;
    std::size_t made = 0;
    while (made < wanted_frames) {
        const std::size_t block = std::min(BLOCK_FRAMES, audio.frames - read);
        std::size_t used = 0;
        std::size_t out = 0;
        check(soxr_process(resampler.get(), block ? audio.samples.data() + read * channels : nullptr, block, &used,
                           result.samples.data() + made * channels, wanted_frames - made, &out));
        read += used;
        made += out;
        if (block == 0 && out == 0) break;  // drained: the frames left stay silent
    }
    return result;
}

}  // namespace velloran::audio_engine
