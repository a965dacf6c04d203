// Decoding compressed audio (FLAC, MP3, Ogg and the other containers libsndfile reads) from an open
// file, always to the end of the stream: a header's length is a hint, never a limit.
#pragma once

#include "audio/audio_files.h"

#include <cstdint>
#include <optional>
#include <span>

namespace velloran::audio_engine {

inline constexpr const char* DECODE_FAILED = "Could not decode this file. Use WAV, FLAC, MP3 or OGG/Vorbis.";

// The decoded frames of one stream, held to the core's limits while they arrive.
class DecodedStream {
public:
    explicit DecodedStream(std::uint64_t file_bytes) : file_bytes_(file_bytes) {}

    // The stream's layout, before any frame. `header_frames` is the length its header claims, absent
    // when unknown; it is believed (refused when too large, used to size the buffer) only when the
    // file's bytes could hold that many frames at the codec's `most_frames_per_byte`.
    void start(int channels, long rate, std::optional<std::uint64_t> header_frames, std::uint64_t most_frames_per_byte);
    bool started() const { return channels_ > 0; }
    int channels() const { return channels_; }

    // Appends whole interleaved frames; refuses the stream the moment it passes MAX_CHANNEL_SAMPLES,
    // before anything is allocated beyond that.
    void append(std::span<const float> samples);

    // The frames decoded so far (a damaged stream keeps the audio before the damage); a stream that
    // gave none fails with DECODE_FAILED.
    DecodedAudio finish();

private:
    std::uint64_t file_bytes_;
    int channels_ = 0;
    int rate_ = 0;
    std::vector<float> samples_;
};

// Decodes a non-WAV file from its first byte, choosing the decoder by its content. A file that
// nothing recognises is tried as MPEG audio when `mpeg_name` (its name ends in ".mp3"): an MP3 may
// begin with stray bytes before its first frame.
DecodedAudio decode_stream(int fd, std::uint64_t file_bytes, bool mpeg_name);

// The decoders, each reading `fd` from offset 0 into `stream`. They stop quietly at the end of the
// stream or at the first damage they notice.
void decode_flac(int fd, DecodedStream& stream);
void decode_mp3(int fd, DecodedStream& stream);
enum class SndfileOutcome {
    decoded,
    not_recognised,  // libsndfile cannot open the file
    mpeg,            // an MPEG stream, which goes to decode_mp3: nothing was decoded
};
SndfileOutcome decode_with_sndfile(int fd, DecodedStream& stream);

}  // namespace velloran::audio_engine
