#include "audio/audio_files.h"

#include "audio/file_error.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sndfile.h>
#include <string>

namespace velloran::audio_engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* DECODE_FAILED = "Could not decode this file. Use WAV, FLAC, MP3 or OGG/Vorbis.";
constexpr const char* TOO_LARGE = "This sample is too large or has too many channels.";

// Frames asked of the decoder per call.
constexpr sf_count_t BLOCK_FRAMES = 4096;

bool is_wave_name(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" || extension == ".wave";
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

bool too_large(sf_count_t frames, int channels)
{
    return channels > 8 || frames > static_cast<sf_count_t>(MAX_CHANNEL_SAMPLES / static_cast<std::size_t>(channels));
}

// Decodes to the end of the stream rather than to the header's frame count, which may be wrong. The
// decoder writes only into a fixed block; the block is appended to the result, whose room is reserved
// from the header and grows if the stream runs longer.
std::vector<float> decode_samples(SNDFILE* file, sf_count_t header_frames, int channels)
{
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(std::max<sf_count_t>(header_frames, 0)) * channels);
    std::vector<float> block(static_cast<std::size_t>(BLOCK_FRAMES) * channels);
    sf_count_t decoded_frames = 0;
    for (sf_count_t read; (read = sf_readf_float(file, block.data(), BLOCK_FRAMES)) > 0;) {
        decoded_frames += read;
        if (too_large(decoded_frames, channels)) throw UserError(TOO_LARGE);
        samples.insert(samples.end(), block.begin(), block.begin() + read * channels);
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) throw UserError(DECODE_FAILED);
    return samples;
}

DecodedAudio decode_with_sndfile(const fs::path& path)
{
    SF_INFO info{};
    const Sndfile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file || info.channels < 1) throw UserError(DECODE_FAILED);
    if (too_large(info.frames, info.channels)) throw UserError(TOO_LARGE);

    AudioBuffer audio;
    audio.samples = decode_samples(file.get(), info.frames, info.channels);
    audio.channels = info.channels;
    audio.frames = audio.samples.size() / static_cast<std::size_t>(info.channels);
    auto valid = validate_audio(std::move(audio), info.samplerate);
    return {std::move(valid.audio), valid.rate};
}

}  // namespace

DecodedAudio decode_audio(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path resolved = fs::canonical(absolute, error);
    if (error) throw_file_error(absolute, error);
    // A folder is no audio file, whatever its name; say so rather than let a reader stumble on it.
    if (fs::is_directory(resolved, error)) throw_file_error(resolved, std::make_error_code(std::errc::is_a_directory));
    // Decided on the resolved name: a link called "x.wav" to "x.flac" is decoded as FLAC.
    if (is_wave_name(resolved)) return read_wave(resolved);
    return decode_with_sndfile(resolved);
}

}  // namespace velloran::audio_engine
