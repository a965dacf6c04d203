// A file's length as its header states it, read without decoding the audio: cheap enough to ask of
// every file in a sample library.
#pragma once

#include <filesystem>
#include <optional>

namespace velloran::audio_engine {

// Seconds of audio the file's header claims (for MP3, its info frame's count or an estimate from the
// file size), or nothing for a file that is not a regular file or that no decoder recognises. A hint
// for display: decode_audio reads to the end of the stream whatever the header says.
std::optional<double> header_seconds(const std::filesystem::path& path);

}  // namespace velloran::audio_engine
