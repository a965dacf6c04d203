// Whether a sample is a loop or a one-shot, read from its audio.
#pragma once

#include "analysis/tempo.h"
#include "audio/audio_buffer.h"

#include <optional>
#include <string_view>

namespace velloran::sound_kind {

enum class SoundKind { loop, one_shot };

// A loop holds a steady pulse (`tempo`, as tempo::detect found it) over a length close to whole
// beats; a one-shot is shorter than ONE_SHOT_SECONDS or one event that decays. Nothing when the audio
// shows neither: several events without a pulse, a held sound, silence. Pure.
std::optional<SoundKind> classify(const AudioBuffer& audio, int rate, const std::optional<tempo::DetectedTempo>& tempo);

inline constexpr double ONE_SHOT_SECONDS = 1.5;

// "Loop" or "One-shot", the words the library shows.
std::string_view kind_word(SoundKind kind);

}  // namespace velloran::sound_kind
