#include "audio/wave_parser.h"

#include "audio/little_endian.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace velloran::audio_engine {
namespace le = little_endian;

std::size_t MemorySource::read(std::span<std::byte> out)
{
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining()));
    if (count > 0) std::memcpy(out.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
}

void MemorySource::skip(std::uint64_t count) { position_ += std::min(count, remaining()); }

std::uint64_t MemorySource::remaining() const { return bytes_.size() - position_; }

namespace {

constexpr std::uint16_t PCM = 1;
constexpr std::uint16_t IEEE_FLOAT = 3;
constexpr std::uint16_t EXTENSIBLE = 65534;

using Bytes = std::vector<std::byte>;

bool has_id(std::span<const std::byte> bytes, std::size_t offset, std::string_view id)
{
    return std::memcmp(bytes.data() + offset, id.data(), id.size()) == 0;
}

// Up to `size` bytes: a short format chunk is not an error by itself.
Bytes read_up_to(ByteSource& source, std::uint64_t size)
{
    Bytes bytes(static_cast<std::size_t>(std::min(size, source.remaining())));
    bytes.resize(source.read(bytes));
    return bytes;
}

// Where the data chunk's samples lie. They are read only once the header has shown that they will be
// used, so a file refused for its size or format costs neither the read nor the memory.
struct DataPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct Chunks {
    std::optional<Bytes> format;
    std::optional<DataPlace> data;
};

// Every chunk to the end of the stream, in any order; later format and data chunks replace earlier ones.
Chunks walk_chunks(ByteSource& source)
{
    Chunks chunks;
    std::array<std::byte, 8> header;
    while (source.read(header) == header.size()) {
        const std::uint32_t size = le::u32(header, 4);
        if (size > MAX_CHUNK_BYTES) throw UserError("This sample is too large. Trim it before importing.");
        if (has_id(header, 0, "fmt ")) {
            chunks.format = read_up_to(source, size);
        } else if (has_id(header, 0, "data")) {
            if (size > source.remaining()) throw UserError("WAV data is truncated.");
            chunks.data = DataPlace{source.position(), size};
            source.skip(size);
        } else {
            source.skip(size);
        }
        if (size % 2 == 1) source.skip(1);
    }
    return chunks;
}

struct Format {
    std::uint16_t tag;
    int channels;
    std::uint32_t rate;
    std::size_t block_align;
    int bits;
};

Format decode_format(const Bytes& chunk)
{
    Format format{le::u16(chunk, 0), le::u16(chunk, 2), le::u32(chunk, 4), le::u16(chunk, 12), le::u16(chunk, 14)};
    // The extensible form names the real encoding in the first two bytes of its sub-format identifier.
    if (format.tag == EXTENSIBLE && chunk.size() >= 40) format.tag = le::u16(chunk, 24);
    return format;
}

template <typename Convert>
void convert_samples(std::span<const std::byte> bytes, std::size_t bytes_per_sample, std::span<float> out, Convert convert)
{
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = convert(bytes, i * bytes_per_sample);
}

enum class Encoding { float32, float64, pcm8, pcm16, pcm24, pcm32 };

// The row of the encoding table for a format, if any.
std::optional<Encoding> find_encoding(const Format& format)
{
    if (format.tag == IEEE_FLOAT && format.bits == 32) return Encoding::float32;
    if (format.tag == IEEE_FLOAT && format.bits == 64) return Encoding::float64;
    if (format.tag == PCM && format.bits == 8) return Encoding::pcm8;
    if (format.tag == PCM && format.bits == 16) return Encoding::pcm16;
    if (format.tag == PCM && format.bits == 24) return Encoding::pcm24;
    if (format.tag == PCM && format.bits == 32) return Encoding::pcm32;
    return std::nullopt;
}

void convert(Encoding encoding, std::span<const std::byte> data, std::span<float> out)
{
    using Span = std::span<const std::byte>;
    switch (encoding) {
    case Encoding::float32:
        convert_samples(data, 4, out, [](Span b, std::size_t at) { return std::bit_cast<float>(le::u32(b, at)); });
        break;
    case Encoding::float64:
        // Beyond the float range this becomes infinite, which validation then refuses.
        convert_samples(data, 8, out,
                        [](Span b, std::size_t at) { return static_cast<float>(std::bit_cast<double>(le::u64(b, at))); });
        break;
    case Encoding::pcm8:
        convert_samples(data, 1, out, [](Span b, std::size_t at) {
            return static_cast<float>(std::to_integer<int>(b[at]) - 128) / 128.0f;
        });
        break;
    case Encoding::pcm16:
        convert_samples(data, 2, out, [](Span b, std::size_t at) {
            return static_cast<float>(static_cast<std::int16_t>(le::u16(b, at))) / 32'768.0f;
        });
        break;
    case Encoding::pcm24:
        convert_samples(data, 3, out, [](Span b, std::size_t at) {
            std::int32_t value = le::u16(b, at) | std::to_integer<std::int32_t>(b[at + 2]) << 16;
            if (value >= 0x80'0000) value -= 0x100'0000;
            return static_cast<float>(value) / 8'388'608.0f;
        });
        break;
    case Encoding::pcm32:
        // Rounded to the nearest float first, so full scale 2^31 - 1 gives exactly 1.0.
        convert_samples(data, 4, out, [](Span b, std::size_t at) {
            return static_cast<float>(static_cast<std::int32_t>(le::u32(b, at))) / 2'147'483'648.0f;
        });
        break;
    }
}

// Samples converted per read: the file's bytes pass through a buffer this size and the samples are
// checked while still in the cache, so no block the size of the audio holds raw bytes or zeros.
constexpr std::size_t PIECE_SAMPLES = 16'384;

// The `count` samples of the data chunk, read a piece at a time. The size was checked against what
// the file holds, so a lying size field never costs memory.
std::vector<float> read_samples(ByteSource& source, const DataPlace& place, Encoding encoding, std::size_t sample_bytes,
                                std::size_t count)
{
    source.seek(place.offset);
    std::vector<float> samples = sample_storage(count);
    // Little-endian singles are read straight into their place.
    const bool in_place = encoding == Encoding::float32 && std::endian::native == std::endian::little;
    const bool may_be_non_finite = encoding == Encoding::float32 || encoding == Encoding::float64;
    std::vector<std::byte> piece(in_place ? 0 : PIECE_SAMPLES * sample_bytes);
    while (samples.size() < count) {
        const std::size_t first = samples.size();
        const std::size_t piece_samples = std::min(PIECE_SAMPLES, count - first);
        samples.resize(first + piece_samples);  // zeros only a piece, overwritten at once
        const std::span<float> out = std::span(samples).subspan(first, piece_samples);
        const std::span<std::byte> bytes =
            in_place ? std::as_writable_bytes(out) : std::span(piece).first(piece_samples * sample_bytes);
        if (source.read(bytes) < bytes.size()) throw UserError("WAV data is truncated.");
        if (!in_place) convert(encoding, bytes, out);
        if (may_be_non_finite) check_finite(out);  // integers always give finite samples
    }
    return samples;
}

}  // namespace

DecodedAudio parse_wave(ByteSource& source)
{
    std::array<std::byte, 12> riff;
    if (source.read(riff) < riff.size() || !has_id(riff, 0, "RIFF") || !has_id(riff, 8, "WAVE"))
        throw UserError("Not a supported RIFF WAV file.");

    Chunks chunks = walk_chunks(source);
    if (!chunks.format || chunks.format->size() < 16 || !chunks.data)
        throw UserError("WAV is missing its format or sample data.");

    const Format format = decode_format(*chunks.format);
    if (format.channels < 1 || format.channels > 8 || format.rate < 8'000 || format.rate > 384'000)
        throw UserError("Supported audio: 1-8 channels, 8-384 kHz.");
    const DataPlace& place = *chunks.data;
    const std::size_t frame_bytes = static_cast<std::size_t>(format.channels * format.bits / 8);
    if (format.block_align != frame_bytes || frame_bytes == 0 || place.size % frame_bytes != 0)
        throw UserError("WAV frame alignment is invalid.");

    const std::optional<Encoding> encoding = find_encoding(format);
    if (!encoding) throw UserError("Unsupported WAV encoding. Use PCM or 32-bit float WAV.");

    // The shape and size rules are decided from the header, before any sample is read: 8-bit data at the
    // chunk limit would be nearly 2 GB of floats. The samples' own check follows piece by piece.
    const std::size_t frames = static_cast<std::size_t>(place.size / frame_bytes);
    const std::size_t count = frames * static_cast<std::size_t>(format.channels);
    check_shape(frames, format.channels, count);
    AudioBuffer audio;
    audio.samples = read_samples(source, place, *encoding, static_cast<std::size_t>(format.bits / 8), count);
    audio.frames = frames;
    audio.channels = format.channels;
    return {std::move(audio), static_cast<int>(format.rate)};
}

}  // namespace velloran::audio_engine
