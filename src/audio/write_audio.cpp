/*
 * Writes an AudioBuffer as a 32-bit IEEE-float WAV file: wave_header builds the fixed 56-byte
 * header, sample_bytes yields the samples as little-endian bytes, and both spans go to
 * replace_file as one file. write_audio runs check_audio first; write_float_wave writes without
 * that check.
 */
#include "audio/audio_files.h"
#include "audio/float_wave.h"

#include "audio/atomic_file.h"
#include "audio/little_endian.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace velloran::audio_engine {
namespace {

namespace le = little_endian;

// 12 bytes of RIFF header, 8 + 16 for the format chunk, 8 + 4 for the fact chunk and 8 for the
// data chunk header: 56.
constexpr std::size_t HEADER_BYTES = 56;

// RIFF header, a 16-byte IEEE-float format chunk, a fact chunk with the frame count, and the data
// chunk header. The sizes fit in 32 bits: a valid buffer holds at most 240,000,000 bytes of samples.
std::array<std::byte, HEADER_BYTES> wave_header(std::size_t frames, int channels, int rate)
{
    const auto data_bytes = static_cast<std::uint32_t>(frames * channels * 4);
    const auto frame_bytes = static_cast<std::uint32_t>(channels * 4);
    std::array<std::byte, HEADER_BYTES> header{};
    const auto id = [&](std::size_t offset, const char (&text)[5]) { std::memcpy(header.data() + offset, text, 4); };
    id(0, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 56 - 8 = 48 header bytes plus the
    // samples.
    le::put_u32(header, 4, 48 + data_bytes);
    id(8, "WAVE");
    id(12, "fmt ");
    le::put_u32(header, 16, 16);
    // Format tag 3 is IEEE float, the tag the parser reads as IEEE_FLOAT.
    le::put_u16(header, 20, 3);
    le::put_u16(header, 22, static_cast<std::uint16_t>(channels));
    le::put_u32(header, 24, static_cast<std::uint32_t>(rate));
    // Bytes per second, e.g. stereo at 48,000 Hz gives 48,000 × 8 = 384,000.
    le::put_u32(header, 28, static_cast<std::uint32_t>(rate) * frame_bytes);
    le::put_u16(header, 32, static_cast<std::uint16_t>(frame_bytes));
    le::put_u16(header, 34, 32);
    id(36, "fact");
    le::put_u32(header, 40, 4);
    le::put_u32(header, 44, static_cast<std::uint32_t>(frames));
    id(48, "data");
    le::put_u32(header, 52, data_bytes);
    return header;
}

// The samples as little-endian IEEE singles: on little-endian machines their own bytes.
std::span<const std::byte> sample_bytes(const AudioBuffer& audio, std::vector<std::byte>& swapped)
{
    if constexpr (std::endian::native == std::endian::little) {
        return std::as_bytes(std::span(audio.samples));
    } else {
        swapped.resize(audio.samples.size() * 4);
        for (std::size_t i = 0; i < audio.samples.size(); ++i)
            le::put_u32(swapped, i * 4, std::bit_cast<std::uint32_t>(audio.samples[i]));
        return swapped;
    }
}

}  // namespace

void write_float_wave(const AudioBuffer& audio, const std::filesystem::path& target, int rate)
{
    const auto header = wave_header(audio.frames, audio.channels, rate);
    // Declared here so the span that sample_bytes may return into it stays valid until
    // replace_file has written it.
    std::vector<std::byte> swapped;
    replace_file(target, {header, sample_bytes(audio, swapped)});
}

void write_audio(const AudioBuffer& audio, const std::filesystem::path& target, int rate)
{
    check_audio(audio);
    write_float_wave(audio, target, rate);
}

void check_audio_target(const std::filesystem::path& target) { check_replaceable(target); }

}  // namespace velloran::audio_engine
