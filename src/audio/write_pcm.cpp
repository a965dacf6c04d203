// Quantised samples to PCM WAV (our own bytes) and to FLAC (libFLAC's encoder, into memory first so
// that the file can replace its target atomically like every other export).
#include "audio/export_audio.h"

#include "audio/atomic_file.h"
#include "audio/little_endian.h"

#include <FLAC/stream_encoder.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace velloran::audio_engine {
namespace {

namespace le = little_endian;

constexpr std::size_t PCM_HEADER_BYTES = 44;

// RIFF header, a 16-byte PCM format chunk and the data chunk header. A data chunk of odd size
// (24-bit mono with an odd frame count) is followed by a pad byte, counted in the RIFF size.
std::array<std::byte, PCM_HEADER_BYTES> pcm_header(std::size_t data_bytes, int channels, int rate, int bits)
{
    const auto frame_bytes = static_cast<std::uint32_t>(channels * bits / 8);
    const auto data_size = static_cast<std::uint32_t>(data_bytes);
    std::array<std::byte, PCM_HEADER_BYTES> header{};
    const auto id = [&](std::size_t offset, const char (&text)[5]) { std::memcpy(header.data() + offset, text, 4); };
    id(0, "RIFF");
    le::put_u32(header, 4, 36 + data_size + (data_size & 1));
    id(8, "WAVE");
    id(12, "fmt ");
    le::put_u32(header, 16, 16);
    le::put_u16(header, 20, 1);
    le::put_u16(header, 22, static_cast<std::uint16_t>(channels));
    le::put_u32(header, 24, static_cast<std::uint32_t>(rate));
    le::put_u32(header, 28, static_cast<std::uint32_t>(rate) * frame_bytes);
    le::put_u16(header, 32, static_cast<std::uint16_t>(frame_bytes));
    le::put_u16(header, 34, static_cast<std::uint16_t>(bits));
    id(36, "data");
    le::put_u32(header, 40, data_size);
    return header;
}

// The FLAC stream as it is encoded; the encoder seeks back to complete its header at the end.
struct MemoryStream {
    std::vector<std::byte> bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count,
                                           uint32_t, uint32_t, void* data)
{
    auto& stream = *static_cast<MemoryStream*>(data);
    if (stream.position + count > stream.bytes.size()) stream.bytes.resize(stream.position + count);
    std::memcpy(stream.bytes.data() + stream.position, buffer, count);
    stream.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data)
{
    auto& stream = *static_cast<MemoryStream*>(data);
    if (offset > stream.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    stream.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_position(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data)
{
    *offset = static_cast<MemoryStream*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// Each value as its low `BYTES` bytes, little-endian two's complement.
template <std::size_t BYTES>
void put_samples(std::span<const std::int32_t> values, std::span<std::byte> data)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto value = static_cast<std::uint32_t>(values[i]);
        for (std::size_t b = 0; b < BYTES; ++b) data[i * BYTES + b] = static_cast<std::byte>((value >> (8 * b)) & 0xff);
    }
}

[[noreturn]] void encoding_failed(const FLAC__StreamEncoder* encoder)
{
    throw std::runtime_error(std::string("FLAC encoding failed: ") +
                             FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder)]);
}

}  // namespace

void write_pcm_wave(std::span<const std::int32_t> values, int channels, int rate, int bits,
                    const std::filesystem::path& target)
{
    const std::size_t sample_bytes = static_cast<std::size_t>(bits / 8);
    const std::size_t data_bytes = values.size() * sample_bytes;
    std::vector<std::byte> data(data_bytes + (data_bytes & 1));
    if (bits == 16) put_samples<2>(values, data);
    else put_samples<3>(values, data);
    const auto header = pcm_header(data_bytes, channels, rate, bits);
    replace_file(target, {header, data});
}

void write_flac(std::span<const std::int32_t> values, int channels, int rate, int bits,
                const std::filesystem::path& target)
{
    const std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) throw std::bad_alloc();
    const std::size_t frames = values.size() / static_cast<std::size_t>(channels);
    FLAC__stream_encoder_set_channels(encoder.get(), static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), static_cast<uint32_t>(bits));
    FLAC__stream_encoder_set_sample_rate(encoder.get(), static_cast<uint32_t>(rate));
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), frames);
    MemoryStream stream;
    if (FLAC__stream_encoder_init_stream(encoder.get(), write_bytes, seek_to, tell_position, nullptr, &stream) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        encoding_failed(encoder.get());
    // Fed in blocks, so a failure is noticed early and no pointer arithmetic passes the end.
    constexpr std::size_t BLOCK_FRAMES = 65'536;
    for (std::size_t first = 0; first < frames; first += BLOCK_FRAMES) {
        const std::size_t count = std::min(BLOCK_FRAMES, frames - first);
        if (!FLAC__stream_encoder_process_interleaved(encoder.get(), values.data() + first * channels,
                                                      static_cast<uint32_t>(count)))
            encoding_failed(encoder.get());
    }
    if (!FLAC__stream_encoder_finish(encoder.get())) encoding_failed(encoder.get());
    replace_file(target, {std::span<const std::byte>(stream.bytes)});
}

}  // namespace velloran::audio_engine
