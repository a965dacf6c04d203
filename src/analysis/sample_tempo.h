// The tempo a sample is taken to have, and where it came from: the user, its file name or its sound.
#pragma once

#include "analysis/tempo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velloran::tempo {

struct SampleTempo {
    double bpm = 0.0;
    std::string source;                // "set" (by the user), "filename" or "detected"
    std::optional<double> confidence;  // detected only: a name or the user is not measured
    std::int64_t downbeat_frame = 0;   // where the beat grid starts: 0 unless detected
};

// The tempo that holds: the one the user set, else the one the name carries, else the detected one;
// none when none is known.
std::optional<SampleTempo> sample_tempo(std::optional<double> set_bpm, std::optional<double> named_bpm,
                                        const std::optional<DetectedTempo>& detected);

// "128 BPM (filename)", "127.9 BPM (detected)", "96 BPM (set)".
std::string tempo_text(const SampleTempo& tempo);

}  // namespace velloran::tempo
