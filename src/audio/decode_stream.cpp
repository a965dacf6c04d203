#include "audio/stream_decoders.h"

#include <array>
#include <cstring>
#include <unistd.h>

namespace velloran::audio_engine {
namespace {

enum class Codec { flac, mpeg, other };

// The bytes at `offset` (zeros past the end), read without moving the file position the decoders
// start from.
std::array<unsigned char, 10> bytes_at(int fd, std::uint64_t offset)
{
    std::array<unsigned char, 10> bytes{};
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) < 0) bytes.fill(0);
    return bytes;
}

// An ID3v2 tag's whole size from its 10-byte header (a size of four 7-bit bytes, then an optional
// 10-byte footer), or 0 when the bytes are no such header.
std::uint64_t id3v2_size(const std::array<unsigned char, 10>& header)
{
    if (std::memcmp(header.data(), "ID3", 3) != 0) return 0;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (header[i] & 0x7F);
    const bool footer = (header[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

// An MPEG audio frame header: 11 sync bits, a layer, and a bitrate and sample rate that exist.
bool is_mpeg_frame(const std::array<unsigned char, 10>& bytes)
{
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0 && (bytes[2] & 0xF0) != 0xF0 &&
           (bytes[2] & 0x0C) != 0x0C;
}

// FLAC and MPEG streams, also behind ID3v2 tags, go to their own decoders; everything else
// (Ogg, AIFF, WAV under another name ...) to libsndfile.
Codec sniff(int fd)
{
    std::uint64_t offset = 0;
    bool tagged = false;
    for (std::uint64_t size; (size = id3v2_size(bytes_at(fd, offset))) > 0;) {
        offset += size;
        tagged = true;
    }
    const auto bytes = bytes_at(fd, offset);
    if (std::memcmp(bytes.data(), "fLaC", 4) == 0) return Codec::flac;
    // After a tag, only MPEG audio is looked for: its decoder finds the first frame itself.
    if (tagged || is_mpeg_frame(bytes)) return Codec::mpeg;
    return Codec::other;
}

}  // namespace

DecodedAudio decode_stream(int fd, std::uint64_t file_bytes, bool mpeg_name)
{
    DecodedStream stream(file_bytes);
    switch (sniff(fd)) {
    case Codec::flac: decode_flac(fd, stream); break;
    case Codec::mpeg: decode_mp3(fd, stream); break;
    case Codec::other:
        switch (decode_with_sndfile(fd, stream)) {
        case SndfileOutcome::decoded: break;
        case SndfileOutcome::mpeg: decode_mp3(fd, stream); break;
        case SndfileOutcome::not_recognised:
            if (!mpeg_name) throw UserError(DECODE_FAILED);
            decode_mp3(fd, stream);
            break;
        }
        break;
    }
    return stream.finish();
}

}  // namespace velloran::audio_engine
