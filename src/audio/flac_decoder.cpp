// FLAC through libFLAC's stream decoder, which decodes every frame there is: the length in the
// stream's header (0 when unknown, and sometimes simply wrong) is only a hint.
#include "audio/stream_decoders.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace velloran::audio_engine {
namespace {

// A FLAC frame of 65,535 constant samples still takes about 16 bytes.
constexpr std::uint64_t MOST_FRAMES_PER_BYTE = 4'096;

struct FlacDecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

struct Decoding {
    explicit Decoding(DecodedStream& target) : stream(target) {}
    DecodedStream& stream;
    unsigned bits = 0;
    bool damaged = false;
    std::exception_ptr failure;  // an error of ours, carried across the C library
    std::vector<float> block;
};

void start_stream(Decoding& decoding, unsigned channels, unsigned rate, unsigned bits,
                  std::optional<std::uint64_t> header_frames)
{
    decoding.bits = bits;
    decoding.stream.start(static_cast<int>(channels), static_cast<long>(rate), header_frames, MOST_FRAMES_PER_BYTE);
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& decoding = *static_cast<Decoding*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || decoding.stream.started() || decoding.failure) return;
    const auto& info = metadata->data.stream_info;
    try {
        // 0 frames means "unknown".
        start_stream(decoding, info.channels, info.sample_rate, info.bits_per_sample,
                     info.total_samples > 0 ? std::optional<std::uint64_t>(info.total_samples) : std::nullopt);
    } catch (...) {
        decoding.failure = std::current_exception();
    }
}

// Each frame's integer samples become floats scaled by 2^-(bits - 1), as libsndfile scales them.
FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const channels[], void* data)
{
    auto& decoding = *static_cast<Decoding*>(data);
    if (decoding.failure || decoding.damaged) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const FLAC__FrameHeader& header = frame->header;
    try {
        if (!decoding.stream.started())
            start_stream(decoding, header.channels, header.sample_rate, header.bits_per_sample, std::nullopt);
        // A frame whose layout differs from the stream's is damage, not a new stream.
        if (static_cast<int>(header.channels) != decoding.stream.channels() || header.bits_per_sample != decoding.bits) {
            decoding.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const float scale = 1.0f / static_cast<float>(1ull << (decoding.bits - 1));
        decoding.block.resize(static_cast<std::size_t>(header.blocksize) * header.channels);
        float* out = decoding.block.data();
        for (unsigned i = 0; i < header.blocksize; ++i)
            for (unsigned c = 0; c < header.channels; ++c) *out++ = static_cast<float>(channels[c][i]) * scale;
        decoding.stream.append(decoding.block);
    } catch (...) {
        decoding.failure = std::current_exception();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Lost sync, a bad header or a checksum mismatch: the audio before it is kept, nothing after.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    static_cast<Decoding*>(data)->damaged = true;
}

}  // namespace

void decode_flac(int fd, DecodedStream& stream)
{
    const std::unique_ptr<FLAC__StreamDecoder, FlacDecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) throw std::bad_alloc();
    // libFLAC closes the stream it is given; it gets its own descriptor for that.
    const int own_fd = ::dup(fd);
    FILE* file = own_fd >= 0 ? ::fdopen(own_fd, "rb") : nullptr;
    if (!file) {
        if (own_fd >= 0) ::close(own_fd);
        throw UserError(DECODE_FAILED);
    }
    Decoding decoding(stream);
    if (FLAC__stream_decoder_init_FILE(decoder.get(), file, on_frame, on_metadata, on_error, &decoding) !=
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        std::fclose(file);
        throw UserError(DECODE_FAILED);
    }
    FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());
    if (decoding.failure) std::rethrow_exception(decoding.failure);
}

}  // namespace velloran::audio_engine
