#include "audio/audio_buffer.h"

#include <algorithm>
#include <cmath>

namespace velloran {

AudioBuffer slice_frames(const AudioBuffer& audio, std::size_t first, std::size_t last)
{
    AudioBuffer out(last - first, audio.channels);
    std::copy(audio.samples.begin() + first * audio.channels, audio.samples.begin() + last * audio.channels,
              out.samples.begin());
    return out;
}

double peak_level(const AudioBuffer& audio)
{
    float peak = 0.0f;
    for (float s : audio.samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

namespace audio_engine {
namespace {

void check_shape(std::size_t frames, int channels, std::size_t samples)
{
    if (frames == 0 || channels < 1 || channels > 8 || samples != frames * channels)
        throw UserError("The audio is empty or has too many channels.");
    if (samples > MAX_CHANNEL_SAMPLES) throw UserError("This sample is too large. Trim it before importing.");
}

void check_finite(std::span<const float> samples)
{
    // Summing x*0 stays 0 for finite values and becomes NaN for NaN or infinity: one branch-free pass.
    float probe = 0.0f;
    for (float s : samples) probe += s * 0.0f;
    if (probe != 0.0f) throw UserError("The audio contains invalid floating-point samples.");
}

int whole_rate(double rate) { return static_cast<int>(std::trunc(rate)); }

}  // namespace

void check_audio(const AudioBuffer& audio)
{
    check_shape(audio.frames, audio.channels, audio.samples.size());
    check_finite(audio.samples);
}

AudioBuffer validate_audio(AudioBuffer audio)
{
    check_audio(audio);
    return audio;
}

Validated validate_audio(AudioBuffer audio, double rate)
{
    return {validate_audio(std::move(audio)), whole_rate(rate)};
}

Validated validate_audio(std::span<const double> samples, std::size_t frames, int channels, double rate)
{
    check_shape(frames, channels, samples.size());
    AudioBuffer audio(frames, channels);
    std::transform(samples.begin(), samples.end(), audio.samples.begin(),
                   [](double s) { return static_cast<float>(s); });
    check_finite(audio.samples);
    return {std::move(audio), whole_rate(rate)};
}

}  // namespace audio_engine
}  // namespace velloran
