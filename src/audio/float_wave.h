// The 32-bit float WAV writer behind write_audio and export_audio, for a buffer already checked.
#pragma once

#include "audio/audio_buffer.h"

#include <filesystem>

namespace velloran::audio_engine {

// write_audio without its check_audio: `audio` must have passed it (a caller that also needs the
// peak gets both from checked_peak_level in one pass).
void write_float_wave(const AudioBuffer& audio, const std::filesystem::path& target, int rate);

}  // namespace velloran::audio_engine
