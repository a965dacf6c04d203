/*
 * Picks a sample's tempo by a fixed precedence (user-set, then file name, then detection) and
 * formats it with its source for display.
 */
#include "analysis/sample_tempo.h"

namespace velloran::tempo {

std::optional<SampleTempo> sample_tempo(std::optional<double> set_bpm, std::optional<double> named_bpm,
                                        const std::optional<DetectedTempo>& detected)
{
    if (set_bpm) return SampleTempo{*set_bpm, "set", std::nullopt, 0};
    if (named_bpm) return SampleTempo{*named_bpm, "filename", std::nullopt, 0};
    // Only a detected tempo carries a confidence and a downbeat; the other sources get none and
    // frame 0.
    if (detected) return SampleTempo{detected->bpm, "detected", detected->confidence, detected->downbeat_frame};
    return std::nullopt;
}

std::string tempo_text(const SampleTempo& tempo) { return bpm_text(tempo.bpm) + " BPM (" + tempo.source + ")"; }

}  // namespace velloran::tempo
