// Traditional Mode's engine: a phase vocoder with peak-locked phases and resets at onsets.
//
// Frames of `transform_size(rate)` source frames are analysed at positions spaced by the synthesis hop
// (size / 8 output frames) divided by the ratio, rotated so every partial keeps its frequency over
// the longer hop, and overlap-added with Hann windows normalised by the summed squared window. All
// channels share one magnitude, one phase advance and one phase correction per bin, so the phase
// relations between channels survive the stretch.
#pragma once

#include "audio/audio_buffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velloran::traditional_stretch {

struct Details {
    int transient_resets = 0;  // the render details also carry engine = "traditional"
};

struct Result {
    AudioBuffer audio;
    Details details;
};

// round(frames x ratio) output frames. Ratio exactly 1 returns a copy and reports nothing; any other
// ratio (1 to 4, checked by the caller) reports its progress at every 5 % of the output frames and
// stops with RenderCancelled within a few frames once the reporter's render is cancelled. Up to
// `threads` threads share the transforms and the measuring of each frame, and the frame-to-frame
// phase tracking runs beside them; the output is the same for every count.
Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report = {},
               unsigned threads = 1);

// Ascending indices of the peak bins of one magnitude spectrum: inner bins that rise above both
// neighbours by more than 1e-7 of the largest magnitude and exceed 1 % of it.
std::vector<std::size_t> spectral_peaks(std::span<const double> magnitude);

// The parts of one stretch that are fixed by the rate and ratio, exposed for the tests.

// The transform length in frames: the power of two nearest 46 ms, from 256 to 8192.
std::size_t transform_size(int rate);

// Two onset resets lie more than this many output frames apart: 35 ms of source time.
std::int64_t reset_spacing_frames(int rate, double ratio);

// For each of `bins` bins, the peak bin whose phase correction it takes. Borders lie midway between
// neighbouring peaks and a bin on a border belongs to the lower peak. Without peaks every bin
// keeps its own.
std::vector<std::size_t> governing_peaks(std::span<const std::size_t> peaks, std::size_t bins);

}  // namespace velloran::traditional_stretch
