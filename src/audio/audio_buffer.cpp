#include "audio/audio_buffer.h"

#include "memory/huge_pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace velloran {

std::vector<float> sample_storage(std::size_t count)
{
    std::vector<float> samples;
    const std::size_t bytes = count * sizeof(float);
    if (bytes < memory::HUGE_PAGE_BYTES) {
        samples.reserve(count);
        return samples;
    }
    const std::size_t block_bytes = memory::huge_page_block_bytes(bytes);
    samples.reserve(block_bytes / sizeof(float));
    memory::advise_huge_pages_around(samples.data(), samples.capacity() * sizeof(float));
    return samples;
}

std::vector<float> zeroed_samples(std::size_t count)
{
    std::vector<float> samples = sample_storage(count);
    samples.resize(count);
    return samples;
}

AudioBuffer slice_frames(const AudioBuffer& audio, std::size_t first, std::size_t last)
{
    AudioBuffer out(last - first, audio.channels);
    std::copy(audio.samples.begin() + first * audio.channels, audio.samples.begin() + last * audio.channels,
              out.samples.begin());
    return out;
}

namespace {

constexpr std::uint32_t SIGN_BIT = 0x8000'0000u;
constexpr std::uint32_t EXPONENT_BITS = 0x7f80'0000u;  // all set: infinity or NaN
constexpr std::int32_t INFINITY_BITS = 0x7f80'0000;
constexpr const char* NON_FINITE_SAMPLES = "The audio contains invalid floating-point samples.";

}  // namespace

// The bit patterns of non-negative floats order like their values, so the peak is an integer maximum
// of the magnitudes' bits, which vectorises where a floating-point one may not. Signed, because SSE2
// compares only signed integers; the magnitudes never use the sign bit. NaN is skipped.
double peak_level(const AudioBuffer& audio)
{
    std::int32_t peak = 0;
    for (float s : audio.samples) {
        const auto magnitude = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(s) & ~SIGN_BIT);
        peak = std::max(peak, magnitude > INFINITY_BITS ? 0 : magnitude);
    }
    return std::bit_cast<float>(peak);
}

namespace audio_engine {

void check_shape(std::size_t frames, int channels, std::size_t samples)
{
    if (frames == 0 || channels < 1 || channels > 8 || samples != frames * channels)
        throw UserError("The audio is empty or has too many channels.");
    if (samples > MAX_CHANNEL_SAMPLES) throw UserError("This sample is too large. Trim it before importing.");
}

void check_finite(std::span<const float> samples)
{
    // Infinity and NaN are the values with every exponent bit set: one branch-free integer pass.
    std::size_t non_finite = 0;
    for (float s : samples) non_finite += (std::bit_cast<std::uint32_t>(s) & EXPONENT_BITS) == EXPONENT_BITS;
    if (non_finite != 0) throw UserError(NON_FINITE_SAMPLES);
}

double checked_peak_level(const AudioBuffer& audio)
{
    check_shape(audio.frames, audio.channels, audio.samples.size());
    // As in peak_level and check_finite: a magnitude's bits at or above infinity's are not finite.
    std::int32_t peak = 0;
    std::size_t non_finite = 0;
    for (float s : audio.samples) {
        const auto magnitude = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(s) & ~SIGN_BIT);
        non_finite += magnitude >= INFINITY_BITS;
        peak = std::max(peak, magnitude);
    }
    if (non_finite != 0) throw UserError(NON_FINITE_SAMPLES);
    return std::bit_cast<float>(peak);
}

namespace {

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
