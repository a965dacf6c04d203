// Onset strength over time, the raw material of tempo detection: how much new sound starts in each
// short step of a sample.
#pragma once

#include "audio/audio_buffer.h"

#include <cstddef>
#include <vector>

namespace velloran::tempo {

// One value per point, points every `source_frames_per_point` source frames (about 5.8 ms), point p
// measured over a window centred on it.
struct OnsetEnvelope {
    // Spectral flux: the summed rise of the log-compressed magnitude spectrum against the point before,
    // all channels' powers added so that opposite polarities do not cancel.
    std::vector<double> strength;
    // The same rise uncompressed, below 150 Hz (kicks) and from there to 1500 Hz (snares): there a
    // hat's faint low partials stay far below the drums that carry a beat.
    std::vector<double> low_rise;
    std::vector<double> middle_rise;
    double points_per_second = 0.0;
    double source_frames_per_point = 0.0;
    double loudest = 0.0;  // the largest magnitude seen; 0 for silence
};

// The envelope of the first `frames` frames of `audio` (at most all of them): one point more than
// those frames divided by source_frames_per_point, rounded down.
OnsetEnvelope onset_envelope(const AudioBuffer& audio, int rate, std::size_t frames);

}  // namespace velloran::tempo
