// Drums Mode's engine: hits are detected, the sample is cut at each hit, and the slices move to their
// stretched positions with silence between them. No sound is stretched: every source frame occurs
// exactly once in the output, unchanged except for short fades where a cut falls inside sound.
#pragma once

#include "audio/audio_buffer.h"

#include <cstdint>
#include <vector>

namespace velloran::drum_loop {

// Frame counts derived from the sample rate (each rounded, ties to even).
struct Parameters {
    std::int64_t hop_frames = 0;          // analysis hop, 2.5 ms, at least 1
    std::int64_t window_frames = 0;       // analysis window, 10 ms, at least 16
    std::int64_t lockout_frames = 0;      // least distance between two hits, 15 ms
    std::int64_t development_frames = 0;  // 30 ms: a hit this close to the last must add sound above 250 Hz
                                          // and follow more than a faint lead-in
    std::int64_t fade_out_frames = 0;     // fade before a cut inside sound, 2 ms (at most a quarter slice)
    std::int64_t fade_in_frames = 0;      // half-cosine fade after a cut inside sound, 1 ms, at least 2 (same cap)
};

Parameters parameters(int rate);

// Source frames where drum hits start, ascending, each below the source length, neighbours at least
// the lockout apart. All channels are linked: their spectral power is summed, so channels of opposite
// polarity add up instead of cancelling. Up to `threads` threads share the work; the hits are the
// same for every count.
std::vector<std::int64_t> detect_hits(const AudioBuffer& audio, int rate, unsigned threads = 1);

struct Details {
    std::vector<std::int64_t> attacks;  // the detected hits; engine = "drum_loop" in the render details
    int slices = 0;                     // the number of hits (the run before a first hit at > 0 is not counted)
};

struct Result {
    AudioBuffer audio;
    Details details;
};

// Cuts every channel at the hits and places the slice starting at source frame s at output frame
// round(s * ratio), in an output of round(frames * ratio) frames; the gaps stay silent. `ratio` is
// 1 to 4 (checked by the caller); at exactly 1 the result is a copy of `audio`. Up to `threads`
// threads share the work; the output is the same for every count.
Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report = {},
               unsigned threads = 1);

}  // namespace velloran::drum_loop
