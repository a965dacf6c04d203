// Level and channel steps of an export: the mono fold-down, normalising, and the word-length
// reduction with TPDF dither.
#include "audio/export_audio.h"

#include <algorithm>
#include <cmath>

namespace velloran::audio_engine {

AudioBuffer fold_to_mono(const AudioBuffer& audio)
{
    AudioBuffer mono(audio.frames, 1);
    const double scale = 1.0 / audio.channels;
    for (std::size_t frame = 0; frame < audio.frames; ++frame) {
        double sum = 0.0;
        for (const float sample : audio.frame(frame)) sum += sample;
        mono.samples[frame] = static_cast<float>(sum * scale);
    }
    return mono;
}

AudioBuffer scale_to_peak(const AudioBuffer& audio, double target_peak)
{
    AudioBuffer scaled = audio;
    const double peak = peak_level(audio);
    if (peak == 0.0) return scaled;
    const double gain = target_peak / peak;
    for (float& sample : scaled.samples) sample = static_cast<float>(sample * gain);
    return scaled;
}

Quantised quantise_with_dither(std::span<const float> samples, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    const auto lowest = static_cast<long>(-scale);
    const auto highest = static_cast<long>(scale) - 1;
    // Two uniform values in [-0.5, 0.5) of a step each sum to a triangular one over (-1, 1): the
    // rounding error then carries no trace of the signal. A fixed seed keeps exports repeatable;
    // splitmix64 gives both halves of each 64-bit draw good statistics at little cost.
    std::uint64_t state = 0x5eed'da7a'0000'0001ULL;
    const auto next = [&state] {
        std::uint64_t z = (state += 0x9e37'79b9'7f4a'7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11ebULL;
        return z ^ (z >> 31);
    };
    constexpr double UNIT = 1.0 / 4294967296.0;
    Quantised result;
    result.values.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t draw = next();
        const double dither = double(draw >> 32) * UNIT + double(draw & 0xffff'ffffULL) * UNIT - 1.0;
        const double exact = double(samples[i]) * scale;
        // lrint rounds ties to even, the default rounding mode.
        const long undithered = std::lrint(exact);
        if (undithered > highest || undithered < lowest) ++result.clipped;
        result.values[i] = static_cast<std::int32_t>(std::clamp(std::lrint(exact + dither), lowest, highest));
    }
    return result;
}

}  // namespace velloran::audio_engine
