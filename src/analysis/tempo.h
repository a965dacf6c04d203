// The tempo of a loop, measured from its audio, and fitting a loop to a target tempo.
#pragma once

#include "audio/audio_buffer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloran::tempo {

// The common range of tempos. A detected tempo lies in it, give or take 3 %; a pulse outside it is
// reported at its half or double.
inline constexpr double SLOWEST_BPM = 70.0;
inline constexpr double FASTEST_BPM = 180.0;

struct DetectedTempo {
    double bpm = 0.0;                  // beats per minute, one decimal
    double confidence = 0.0;           // 0 to 1, two decimals: how clearly the audio repeats at that beat
    std::int64_t downbeat_frame = 0;   // where the first bar starts, in source frames: the beat grid's phase
};

// The tempo of a loop, or nothing for a sound without a steady pulse (a one-shot, a sustained note,
// noise) or one too short to hold three beats. Pure; all channels are analysed together.
std::optional<DetectedTempo> detect(const AudioBuffer& audio, int rate);

// The stretch ratio that turns a loop at `source_bpm` into one at `target_bpm`: source ÷ target.
// A target that needs a ratio outside 1 to 4 is refused with a UserError that names the targets this
// loop allows ("For this 128 BPM loop choose 32 to 128 BPM.").
double ratio_for_target(double source_bpm, double target_bpm);

// A tempo as the user reads it: at most one decimal, none when it is whole ("128", "127.9").
std::string bpm_text(double bpm);

}  // namespace velloran::tempo
