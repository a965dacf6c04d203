// Everything that is neither FLAC nor MPEG audio (Ogg Vorbis and Opus, AIFF, WAV under another name)
// through libsndfile. libsndfile reads no further than the length it finds in the file; for Ogg that
// is the end position of the last page, which is what ends the stream.
#include "audio/stream_decoders.h"

#include <memory>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velloran::audio_engine {
namespace {

// Frames asked of the decoder per call.
constexpr sf_count_t BLOCK_FRAMES = 4096;

// A one-byte Vorbis packet covers at most 4,096 frames; the uncompressed formats far fewer.
constexpr std::uint64_t MOST_FRAMES_PER_BYTE = 4'096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// libsndfile reads the descriptor through these, at a position of its own, so it never owns (or
// closes) the descriptor, whatever happens.
struct DescriptorReader {
    int fd;
    sf_count_t position = 0;
};

sf_count_t file_length(void* data)
{
    struct stat info {};
    return ::fstat(static_cast<DescriptorReader*>(data)->fd, &info) == 0 ? info.st_size : -1;
}

sf_count_t seek(sf_count_t offset, int whence, void* data)
{
    auto& reader = *static_cast<DescriptorReader*>(data);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader.position : file_length(data);
    if (base < 0 || base + offset < 0) return -1;
    return reader.position = base + offset;
}

sf_count_t read(void* out, sf_count_t count, void* data)
{
    auto& reader = *static_cast<DescriptorReader*>(data);
    const ssize_t got = ::pread(reader.fd, out, static_cast<std::size_t>(count), reader.position);
    if (got <= 0) return 0;
    reader.position += got;
    return got;
}

sf_count_t refuse_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t tell(void* data) { return static_cast<DescriptorReader*>(data)->position; }

}  // namespace

SndfileOutcome decode_with_sndfile(int fd, DecodedStream& stream)
{
    SF_VIRTUAL_IO io{file_length, seek, read, refuse_write, tell};
    DescriptorReader reader{fd};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
    if (!file) return SndfileOutcome::not_recognised;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return SndfileOutcome::mpeg;
    // SF_COUNT_MAX stands for "unknown".
    const bool known = info.frames > 0 && info.frames != SF_COUNT_MAX;
    stream.start(info.channels, info.samplerate, known ? std::optional<std::uint64_t>(info.frames) : std::nullopt,
                 MOST_FRAMES_PER_BYTE);

    std::vector<float> block(static_cast<std::size_t>(BLOCK_FRAMES) * static_cast<std::size_t>(info.channels));
    // A read error ends the stream like its end does, keeping what came before.
    for (sf_count_t read; (read = sf_readf_float(file.get(), block.data(), BLOCK_FRAMES)) > 0;)
        stream.append(std::span(block).first(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels)));
    return SndfileOutcome::decoded;
}

}  // namespace velloran::audio_engine
