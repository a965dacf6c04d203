// MPEG audio through libmpg123, set up as libsndfile sets it up (float output, gapless, no
// resampling) so the samples are the same, but quiet: libmpg123 otherwise prints its warnings about
// damaged frames on standard error. Unlike libsndfile it decodes every frame there is, whatever
// frame count a Xing/Info frame claims.
#include "audio/stream_decoders.h"

#include <mpg123.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace velloran::audio_engine {
namespace {

// Frames asked of the decoder per call.
constexpr std::size_t BLOCK_FRAMES = 4096;

// The leanest MPEG audio frames (8 kbit/s at 24 kHz) carry 24 frames of audio per byte.
constexpr std::uint64_t MOST_FRAMES_PER_BYTE = 32;

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

struct Decoder {
    Handle handle;
    long rate = 0;
    int channels = 0;
};

// A decoder of `fd` from its first byte, with its output format settled. With `use_info_frame` false
// a Xing/Info frame is decoded as an ordinary frame instead of being read for the length and the
// gapless trimming.
Decoder open_quietly(int fd, bool use_info_frame)
{
    // Sets up the library's tables once; later calls would do nothing.
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) throw UserError(DECODE_FAILED);
    Decoder decoder{Handle(mpg123_new(nullptr, nullptr))};
    mpg123_handle* handle = decoder.handle.get();
    if (!handle) throw UserError(DECODE_FAILED);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
    if (!use_info_frame) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0.0);
    int encoding = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(handle, fd) != MPG123_OK ||
        mpg123_getformat(handle, &decoder.rate, &decoder.channels, &encoding) != MPG123_OK)
        throw UserError(DECODE_FAILED);
    if (encoding != MPG123_ENC_FLOAT_32) mpg123_format(handle, decoder.rate, decoder.channels, MPG123_ENC_FLOAT_32);
    return decoder;
}

// Whether the frame count a decoder starts from (an info frame's, or an estimate from the file
// size) is the number of frames in the stream. An info frame with a wrong count would end decoding
// early, or before it begins; its delay and padding cannot be trusted either.
bool counts_every_frame(mpg123_handle* handle)
{
    const off_t claimed = mpg123_framelength(handle);
    return mpg123_scan(handle) == MPG123_OK && mpg123_framelength(handle) == claimed;
}

}  // namespace

void decode_mp3(int fd, DecodedStream& stream)
{
    // The count is checked on a decoder of its own: after a scan, MPEG-2 streams decode to slightly
    // different samples.
    Decoder probe = open_quietly(fd, true);
    // From an info frame (Xing, VBRI) or estimated from the file size; negative when unknown.
    const off_t header_frames = mpg123_length(probe.handle.get());
    const bool use_info_frame = counts_every_frame(probe.handle.get());
    probe.handle.reset();
    const Decoder decoder = open_quietly(fd, use_info_frame);
    stream.start(decoder.channels, decoder.rate,
                 header_frames > 0 ? std::optional<std::uint64_t>(header_frames) : std::nullopt, MOST_FRAMES_PER_BYTE);

    const auto channels = static_cast<std::size_t>(decoder.channels);
    std::vector<float> block(BLOCK_FRAMES * channels);
    while (true) {
        std::size_t bytes = 0;
        const int status = mpg123_read(decoder.handle.get(), block.data(), block.size() * sizeof(float), &bytes);
        const std::size_t frames = bytes / (sizeof(float) * channels);
        if (frames > 0) stream.append(std::span(block).first(frames * channels));
        // MPG123_DONE at the end; a change of format or an error mid-stream ends it too, keeping
        // what came before.
        if (status != MPG123_OK) break;
    }
}

}  // namespace velloran::audio_engine
