// Reading, decoding and writing audio files, and overview peaks for drawing.
#pragma once

#include "audio/audio_buffer.h"

#include <filesystem>
#include <vector>

namespace velloran::audio_engine {

struct DecodedAudio {
    AudioBuffer audio;
    int rate = 0;
};

// Reads a RIFF/WAVE file: PCM 8/16/24/32-bit, IEEE float 32/64-bit, extensible format chunks.
DecodedAudio read_wave(const std::filesystem::path& path);

// Any supported file: WAV through read_wave, everything else through a decoder chosen by the file's
// content, at the file's own channel count and rate, to the end of the stream whatever its header
// claims (a stream cut short keeps the audio before the cut). A path that is not a regular file (a
// FIFO, a device, a socket) is refused at once.
DecodedAudio decode_audio(const std::filesystem::path& path);

// Writes a 32-bit float WAV (56-byte header with a fact chunk). The file appears whole or not at all:
// the bytes go to a temporary file beside the target, which then replaces it, keeping the replaced
// file's permission bits. A target that is not a regular file, or is write-protected, is refused.
void write_audio(const AudioBuffer& audio, const std::filesystem::path& target, int rate);

// Throws the file system's error write_audio would meet at `target` (a missing or unwritable folder,
// a target that is not a regular file or is write-protected), before any audio is made for it.
void check_audio_target(const std::filesystem::path& target);

// At most `count` peak magnitudes over consecutive blocks of frames, for drawing.
std::vector<double> peaks(const AudioBuffer& audio, std::size_t count = 650);

}  // namespace velloran::audio_engine
