// Drums Mode's engine: hits are detected, the sample is cut at each hit, and the slices move to their
// stretched positions with silence between them. No sound is stretched: every source frame occurs
// exactly once in the output, unchanged except for short fades where a cut falls inside sound.
#pragma once

#include "audio/audio_buffer.h"

#include <array>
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

// For tools that study the detector: what each analysis frame showed, and why it made a hit or not.
enum class Verdict {
    no_attack,        // the frame shows no attack
    hit,
    runs_past_end,    // its window runs past the end, and the rest does not outpeak the 20 ms before
    same_attack,      // a later frame of an attack whose first frame fell within the lockout
    still_swelling,   // its rise began before the last hit
    locked_out,       // within the lockout of the last hit
    no_upper_growth,  // within 30 ms of the last hit, no band above 250 Hz outgrows that hit
    lead_in,          // within 30 ms of the last hit, which was only a faint lead-in to it
    spread_near_hit,  // within 30 ms of the last hit, only a rise spread over the high parts or a step of
                      // them: its ring
};
// The attack tests a frame passed, one bit each.
enum Test : std::uint32_t {
    rising_low = 1 << 0,  // a band above its floor and 3 dB above its last 40 ms
    rising_mid = 1 << 1,
    rising_high = 1 << 2,
    peak_low = 1 << 3,  // a rising band at a significant local peak of its spectral rise
    peak_mid = 1 << 4,
    peak_high = 1 << 5,
    isolated = 1 << 6,         // a band far above its last 20 ms
    internal = 1 << 7,         // a peak that holds up over a ringing low sound
    broadband_jump = 1 << 8,   // the whole spectrum rises
    stands_out = 1 << 9,       // a jumped band that is a real share of the whole
    own_attack = 1 << 10,      // an upper band that jumps on its own and still sounds 10 ms on
    part_attack = 1 << 11,     // a part of the high band starts a drum of its own
    fill_attack = 1 << 12,     // the band above 250 Hz jumps as the last drum dies away
    part_swell = 1 << 13,      // a part of the high band swells into a drum of its own (counts 70 ms clear of a hit)
    part_spread = 1 << 14,     // neighbouring parts above 8 kHz rise together (counts 30 ms clear of a hit)
    part_step = 1 << 15,       // neighbouring parts from 4 kHz up step out of a fading tail (likewise)
};
struct FrameTrace {
    std::int64_t frame = 0;  // where a hit from this analysis frame would start (the frame's start without an attack)
    Verdict verdict = Verdict::no_attack;
    std::uint32_t tests = 0;  // `Test` bits
    std::array<double, 3> band_levels{};  // below 250 Hz, 250 Hz to 2 kHz, 2 kHz and above
    std::array<double, 7> high_part_levels{};  // 2 kHz up in half octaves to 16 kHz, then the air above
};

// detect_hits, also tracing every analysis frame in order (a hit at 0 for an audible first frame is
// no frame's verdict).
std::vector<std::int64_t> detect_hits(const AudioBuffer& audio, int rate, std::vector<FrameTrace>& trace);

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
