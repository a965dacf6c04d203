/*
 * Decodes an audio file by first turning its path into an absolute, canonical one and then
 * choosing by the resolved name's lowercase extension. WAV names go to read_wave; any other file
 * is opened as an InputFile and handed to decode_stream, together with whether its name ends in
 * ".mp3".
 */
#include "audio/audio_files.h"

#include "audio/file_error.h"
#include "audio/input_file.h"
#include "audio/stream_decoders.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velloran::audio_engine {
namespace {

namespace fs = std::filesystem;

std::string lower_extension(const fs::path& path)
{
    std::string extension = path.extension().string();
    // The cast to unsigned char keeps std::tolower from receiving a negative value for bytes above
    // 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

DecodedAudio decode_audio(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path resolved = fs::canonical(absolute, error);
    // A path that cannot be resolved, such as a missing file, is reported against the absolute
    // path.
    if (error) throw_file_error(absolute, error);
    // Decided on the resolved name: a link called "x.wav" to "x.flac" is decoded as FLAC.
    const std::string extension = lower_extension(resolved);
    if (extension == ".wav" || extension == ".wave") return read_wave(resolved);
    const InputFile file(resolved);
    // The ".mp3" flag lets decode_stream try the MP3 decoder when libsndfile does not recognise
    // the content.
    return decode_stream(file.descriptor(), file.size(), extension == ".mp3");
}

}  // namespace velloran::audio_engine
