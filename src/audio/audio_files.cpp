/*
 * read_wave and write_audio always throw a UserError with a fixed message, decode_audio hands its
 * path to read_wave, and peaks returns an empty vector whatever it is given.
 */
#include "audio/audio_files.h"

namespace velloran::audio_engine {

// Placeholder until the file readers land.
DecodedAudio read_wave(const std::filesystem::path&) { throw UserError("Not a supported RIFF WAV file."); }
DecodedAudio decode_audio(const std::filesystem::path& path) { return read_wave(path); }
void write_audio(const AudioBuffer&, const std::filesystem::path&, int) { throw UserError("Not available."); }
std::vector<double> peaks(const AudioBuffer&, std::size_t) { return {}; }

}  // namespace velloran::audio_engine
