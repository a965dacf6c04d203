/*
 * Collects the samples a stream decoder produces. Each decode goes through start, then any number
 * of append calls, then finish. start must come first because finish divides by the channel count
 * it stores. start checks the layout and may reserve room, append enforces the sample limit, and
 * finish passes the result through validate_audio.
 */
#include "audio/stream_decoders.h"

#include <algorithm>

namespace velloran::audio_engine {
namespace {

constexpr const char* TOO_LARGE_OR_TOO_MANY_CHANNELS = "This sample is too large or has too many channels.";
constexpr const char* TOO_LARGE = "This sample is too large. Trim it before importing.";
constexpr const char* UNSUPPORTED_LAYOUT = "Supported audio: 1-8 channels, 8-384 kHz.";

}  // namespace

void DecodedStream::start(int channels, long rate, std::optional<std::uint64_t> header_frames,
                          std::uint64_t most_frames_per_byte)
{
    if (channels < 1) throw UserError(DECODE_FAILED);
    if (channels > 8) throw UserError(TOO_LARGE_OR_TOO_MANY_CHANNELS);
    if (rate < 8'000 || rate > 384'000) throw UserError(UNSUPPORTED_LAYOUT);
    channels_ = channels;
    rate_ = static_cast<int>(rate);
    // The header's frame count is trusted only if the file could hold it: with one frame per byte,
    // a 1000-byte file claiming 5000 frames reserves nothing.
    const bool plausible = header_frames && *header_frames > 0 && *header_frames / most_frames_per_byte <= file_bytes_;
    if (!plausible) return;
    // Written as a division so that frames times channels cannot overflow.
    if (*header_frames > MAX_CHANNEL_SAMPLES / static_cast<std::size_t>(channels))
        throw UserError(TOO_LARGE_OR_TOO_MANY_CHANNELS);
    samples_.reserve(*header_frames * static_cast<std::size_t>(channels));
}

void DecodedStream::append(std::span<const float> samples)
{
    const std::size_t needed = samples_.size() + samples.size();
    if (needed > MAX_CHANNEL_SAMPLES) throw UserError(TOO_LARGE);
    // Grown by hand so the room never exceeds the limit, as doubling might.
    if (needed > samples_.capacity()) samples_.reserve(std::min(MAX_CHANNEL_SAMPLES, std::max(needed, samples_.capacity() * 2)));
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

DecodedAudio DecodedStream::finish()
{
    if (samples_.empty()) throw UserError(DECODE_FAILED);
    AudioBuffer audio;
    // A trailing partial frame stays in the samples, so the shape check then fails: 7 samples in 2
    // channels give 3 frames, and validation throws.
    audio.frames = samples_.size() / static_cast<std::size_t>(channels_);
    audio.channels = channels_;
    audio.samples = std::move(samples_);
    auto valid = validate_audio(std::move(audio), rate_);
    return {std::move(valid.audio), valid.rate};
}

}  // namespace velloran::audio_engine
