#include "engines/drum_loop.h"

#include "dsp/rounding.h"
#include "fixtures/bass_line_fixture.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velloran {
namespace {

using Hits = std::vector<std::int64_t>;

// Adds a decaying noise burst from `start`: its first frame is exactly `peak` in every channel
// (so the attack's first audible frame is `start`), and it dies out after `length` frames.
void add_burst(AudioBuffer& audio, std::size_t start, std::size_t length, double peak, std::uint32_t seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t j = 0; j < length && start + j < audio.frames; ++j) {
        const double value = j == 0 ? peak : peak * noise(rng) * std::exp(-5.0 * double(j) / double(length));
        for (int c = 0; c < audio.channels; ++c) audio.at(start + j, c) += static_cast<float>(value);
    }
}

// White noise differenced three times: a hat's sound, which lies above 6 kHz.
struct HatNoise {
    std::uniform_real_distribution<double> noise{-1.0, 1.0};
    std::array<double, 3> last{};
    double operator()(std::mt19937& rng)
    {
        const double white = noise(rng);
        const double bright = white - 3.0 * last[0] + 3.0 * last[1] - last[2];
        last = {white, last[0], last[1]};
        return bright;
    }
};

AudioBuffer constant(std::size_t frames, int channels, float value)
{
    AudioBuffer audio(frames, channels);
    std::fill(audio.samples.begin(), audio.samples.end(), value);
    return audio;
}

// Checks that every source frame occurs exactly once in `result`, at round(slice start * ratio),
// unchanged except inside the at most 2 ms / 1 ms fades at the slice ends, where it may only get
// quieter; every other output frame is silent.
void expect_slices_preserved(const AudioBuffer& source, int rate, double ratio, const drum_loop::Result& result)
{
    const AudioBuffer& out = result.audio;
    const auto frames = static_cast<std::int64_t>(source.frames);
    ASSERT_EQ(out.frames, static_cast<std::size_t>(dsp::round_to_int(double(frames) * ratio)));
    ASSERT_EQ(out.channels, source.channels);

    Hits boundaries{0};
    for (std::int64_t hit : result.details.attacks) {
        ASSERT_GE(hit, boundaries.back());
        ASSERT_LT(hit, frames);
        if (hit > boundaries.back()) boundaries.push_back(hit);
    }
    boundaries.push_back(frames);

    const drum_loop::Parameters p = drum_loop::parameters(rate);
    std::vector<bool> covered(out.frames, false);
    for (std::size_t s = 0; s + 1 < boundaries.size(); ++s) {
        const std::int64_t start = boundaries[s], length = boundaries[s + 1] - start;
        const std::int64_t destination = dsp::round_to_int(double(start) * ratio);
        ASSERT_LE(destination + length, static_cast<std::int64_t>(out.frames)) << "slice at " << start;
        const std::int64_t fade_in = std::min(p.fade_in_frames, length / 4);
        const std::int64_t fade_out = std::min(p.fade_out_frames, length / 4);
        for (std::int64_t j = 0; j < length; ++j) {
            const auto o = static_cast<std::size_t>(destination + j);
            ASSERT_FALSE(covered[o]) << "output frame " << o << " written twice";
            covered[o] = true;
            const bool in_fade = (start > 0 && j < fade_in) || (start + length < frames && j >= length - fade_out);
            for (int c = 0; c < source.channels; ++c) {
                const float x = source.at(static_cast<std::size_t>(start + j), c), y = out.at(o, c);
                const bool kept = in_fade ? std::fabs(y) <= std::fabs(x) && y * x >= 0.0f : y == x;
                if (!kept) FAIL() << "source frame " << start + j << " channel " << c << (in_fade ? " (fade)" : "")
                                  << ": " << x << " became " << y;
            }
        }
    }
    for (std::size_t o = 0; o < out.frames; ++o) {
        if (covered[o]) continue;
        for (int c = 0; c < out.channels; ++c)
            if (out.at(o, c) != 0.0f) FAIL() << "gap frame " << o << " holds " << out.at(o, c);
    }
}

// The frames of `source` [start, start + length) as they should appear after a fade-in and/or
// fade-out of the given lengths (0 = none): a half cosine in and a straight ramp out, both exactly 0 at the cut.
std::vector<float> faded(const AudioBuffer& source, std::size_t start, std::size_t length, std::size_t fade_in,
                         std::size_t fade_out)
{
    std::vector<float> expected;
    for (std::size_t j = 0; j < length; ++j) {
        double gain = 1.0;
        if (j < fade_in) gain = 0.5 - 0.5 * std::cos(std::numbers::pi * double(j) / double(fade_in - 1));
        if (j + fade_out >= length && fade_out > 0) gain = double(length - 1 - j) / double(fade_out - 1);
        for (int c = 0; c < source.channels; ++c) expected.push_back(static_cast<float>(source.at(start + j, c) * gain));
    }
    return expected;
}

std::vector<float> frames_of(const AudioBuffer& audio, std::size_t start, std::size_t length)
{
    const auto first = audio.samples.begin() + static_cast<std::ptrdiff_t>(start * audio.channels);
    return {first, first + static_cast<std::ptrdiff_t>(length * audio.channels)};
}

TEST(DrumLoopParameters, WorkedValuesAtCommonRates)
{
    struct Case {
        int rate;
        std::int64_t hop, window, lockout, fade_out, fade_in;
    };
    // 44.1 kHz: 110.25 -> 110, 661.5 -> 662 (tie to even), 44.1 -> 44.
    for (const Case& c : {Case{44100, 110, 441, 662, 88, 44}, Case{48000, 120, 480, 720, 96, 48},
                          Case{1000, 2, 16, 15, 2, 2}}) {
        const drum_loop::Parameters p = drum_loop::parameters(c.rate);
        EXPECT_EQ(p.hop_frames, c.hop) << c.rate;
        EXPECT_EQ(p.window_frames, c.window) << c.rate;
        EXPECT_EQ(p.lockout_frames, c.lockout) << c.rate;
        EXPECT_EQ(p.fade_out_frames, c.fade_out) << c.rate;
        EXPECT_EQ(p.fade_in_frames, c.fade_in) << c.rate;
    }
}

TEST(DrumLoopDetect, ListStartsAtZeroOnlyWhenTheFirstFrameIsAudible)
{
    struct Case {
        float lead_in;  // level of frames [0, 300) under a burst of peak 1 at 300
        std::int64_t first_hit;
    };
    // 0.2 % of the peak is the line: above it frame 0 is a hit; below it the first window's hit
    // snaps forward to its first audible frame.
    for (const Case& c : {Case{0.0025f, 0}, Case{0.001f, 300}, Case{0.0f, 300}}) {
        AudioBuffer audio = constant(4000, 2, 0.0f);
        for (std::size_t i = 0; i < 300; ++i) audio.at(i, 0) = audio.at(i, 1) = c.lead_in;
        add_burst(audio, 300, 1500, 1.0);
        EXPECT_EQ(drum_loop::detect_hits(audio, 44100), Hits{c.first_hit}) << "lead-in " << c.lead_in;
    }
}

TEST(DrumLoopDetect, AttacksCloserThanTheLockoutGiveOneHitAtTheFirst)
{
    struct Case {
        int rate;
        std::int64_t gap;
        Hits expected;
    };
    for (const Case& c : {Case{44100, 661, {3000}}, Case{44100, 662, {3000, 3662}}, Case{48000, 719, {3000}},
                          Case{48000, 720, {3000, 3720}}}) {
        AudioBuffer audio(8000, 2);
        // The second attack is much louder, so it would be a hit of its own without the lockout.
        add_burst(audio, 3000, 100, 0.3);
        add_burst(audio, static_cast<std::size_t>(3000 + c.gap), 100, 1.0, 9);
        EXPECT_EQ(drum_loop::detect_hits(audio, c.rate), c.expected) << c.rate << " Hz, gap " << c.gap;
    }
}

TEST(DrumLoopDetect, WindowPastTheEndNeedsTheRestToOutpeakTheTwentyMsBefore)
{
    // A low thump of peak 0.5, then 800 frames later a bright burst. 100 ms before the end the burst
    // is a hit whatever its peak; in the last window only one that outpeaks 1.8 x 0.5 is.
    struct Case {
        std::size_t from_end;
        double burst_peak;
        bool hit;
    };
    const int rate = 44100;
    for (const Case& c : {Case{4410, 0.3, true}, Case{40, 0.3, false}, Case{40, 1.0, true}}) {
        AudioBuffer audio(22050, 2);
        const std::size_t burst = audio.frames - c.from_end;
        const AudioBuffer thump = fixtures::sine(200, 2, rate, 100.0, 0.5);
        std::copy(thump.samples.begin(), thump.samples.end(), audio.samples.begin() + std::ptrdiff_t((burst - 800) * 2));
        add_burst(audio, burst, 4410, c.burst_peak);
        const Hits hits = drum_loop::detect_hits(audio, rate);
        EXPECT_EQ(std::ranges::count(hits, std::int64_t(burst)), c.hit ? 1 : 0)
            << "burst " << c.from_end << " frames before the end, peak " << c.burst_peak;
        EXPECT_EQ(hits.size(), c.hit ? 2u : 1u);  // the thump is a hit too
    }
}

// Whether `hits` are exactly the placed onsets, each found within the snap: a hit snaps to the first
// audible frame of the window that found it, and where a tail still sounds that is the window's
// start, up to one window before the onset.
void expect_one_hit_per_onset(const Hits& hits, const Hits& onsets, int rate, const std::string& name)
{
    const std::int64_t window = drum_loop::parameters(rate).window_frames;
    const std::int64_t hop = drum_loop::parameters(rate).hop_frames;
    ASSERT_EQ(hits.size(), onsets.size()) << name << ": hits " << testing::PrintToString(hits);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_GT(hits[i], onsets[i] - window) << name << ", hit " << i;
        EXPECT_LE(hits[i], onsets[i] + hop) << name << ", hit " << i;
    }
}

TEST(DrumLoopDetect, FindsEveryPlacedHitAndNothingInTheTails)
{
    // Where a kick lands in the previous kick's tail, the 10 ms window sees the new kick's 45-150 Hz
    // body swing with its phase while it builds up; that must not be taken for further hits 7-40 ms
    // into the kick (the rows from 100 bpm at 48 kHz on). Those loops fade every sound out: a sound
    // cut off in the middle of its tail leaves a small step, which is a click of its own.
    enum class Kicks { cut_off, faded, long_and_faded };
    struct Case {
        double bpm;
        int rate;
        int channels;
        bool opposite_polarity;
        Kicks kicks;
    };
    for (const Case& c : {Case{90, 44100, 2, false, Kicks::cut_off}, Case{120, 44100, 2, true, Kicks::cut_off},
                          Case{150, 48000, 2, true, Kicks::cut_off}, Case{174, 44100, 1, false, Kicks::cut_off},
                          Case{100, 48000, 2, false, Kicks::faded}, Case{128, 48000, 1, false, Kicks::faded},
                          Case{140, 44100, 2, false, Kicks::faded}, Case{136, 44100, 2, false, Kicks::long_and_faded},
                          Case{150, 44100, 2, true, Kicks::long_and_faded}, Case{132, 48000, 2, false, Kicks::long_and_faded}}) {
        fixtures::DrumLoopOptions options{c.rate, c.bpm, 2, c.channels, c.opposite_polarity};
        if (c.kicks != Kicks::cut_off) options.fade_out_seconds = 0.03;
        if (c.kicks == Kicks::long_and_faded) options.kick = fixtures::LONG_KICK;
        const fixtures::DrumLoop loop = fixtures::drum_loop(options);
        const Hits hits = drum_loop::detect_hits(loop.audio, c.rate);
        expect_one_hit_per_onset(hits, loop.hit_frames, c.rate,
                                 std::to_string(int(c.bpm)) + " bpm at " + std::to_string(c.rate));
        if (c.opposite_polarity) {
            // Power is summed over channels, so inverting one changes nothing.
            options.channels = 1;
            EXPECT_EQ(drum_loop::detect_hits(fixtures::drum_loop(options).audio, c.rate), hits);
        }
    }
}

TEST(DrumLoopDetect, KeepsCloseAndLayeredHits)
{
    using namespace fixtures::drum_sounds;
    enum class Drum { kick, long_kick, snare, hat, cymbal, tom };
    struct Stroke {
        Drum drum;
        double ms;
        double gain = 1.0;
    };
    struct Scene {
        const char* name;
        std::vector<Stroke> strokes;
    };
    const std::vector<Scene> scenes = {
        // Accents 35 and 60 ms after softer hats (a hat no louder than one 40 ms before it does not
        // rise above that one's level, so it is no hit).
        {"accented hats", {{Drum::hat, 50, 0.5}, {Drum::hat, 85}, {Drum::hat, 185, 0.5}, {Drum::hat, 245}}},
        {"ghost notes before snares", {{Drum::snare, 50, 0.25}, {Drum::snare, 90}, {Drum::snare, 250, 0.25}, {Drum::snare, 300}}},
        {"snare flam", {{Drum::snare, 50, 0.5}, {Drum::snare, 70}}},
        {"kick flam", {{Drum::kick, 50, 0.6}, {Drum::kick, 75}}},
        {"snare on a ringing kick", {{Drum::long_kick, 50}, {Drum::snare, 110}}},
        {"kick on a ringing kick", {{Drum::long_kick, 50}, {Drum::long_kick, 200}}},
        {"kick right after a cymbal", {{Drum::cymbal, 50}, {Drum::kick, 90}}},
        // A softer tom 60 ms into a fill: its skin stays under the first one's 40 ms before it, and
        // the first one's body still rings under it and holds up the whole.
        {"tom fill", {{Drum::tom, 50}, {Drum::tom, 110, 0.4}}},
    };
    for (const int rate : {44100, 48000}) {
        for (const Scene& scene : scenes) {
            std::vector<float> mono(static_cast<std::size_t>(rate), 0.0f);
            std::mt19937 rng(5);
            Hits onsets;
            for (const Stroke& s : scene.strokes) {
                const auto start = static_cast<std::size_t>(std::llround(s.ms / 1000.0 * rate));
                onsets.push_back(static_cast<std::int64_t>(start));
                const Placement at{mono, start, rate, 0.03, s.gain};
                switch (s.drum) {
                case Drum::kick: kick(at, {}, rng); break;
                case Drum::long_kick: kick(at, fixtures::LONG_KICK, rng); break;
                case Drum::snare: snare(at, rng); break;
                case Drum::hat: hat(at, rng); break;
                case Drum::cymbal: cymbal(at, rng); break;
                case Drum::tom:
                    // A 110 Hz body that builds up over 15 ms and rings on, under a skin of partials
                    // from 330 to 770 Hz that dies away within some 50 ms.
                    add(at, 0.8, rng, [](double t, std::mt19937&) {
                        const double tau = 2.0 * std::numbers::pi * t;
                        const double skin = std::sin(330.0 * tau) + std::sin(520.0 * tau) + std::sin(770.0 * tau);
                        return 0.6 * std::min(1.0, t / 0.015) * std::exp(-t / 0.4) * std::sin(110.0 * tau) +
                               0.15 * std::min(1.0, t / 0.001) * std::exp(-t / 0.02) * skin;
                    });
                    break;
                }
            }
            AudioBuffer audio(mono.size(), 1);
            audio.samples = mono;
            expect_one_hit_per_onset(drum_loop::detect_hits(audio, rate), onsets, rate,
                                     std::string(scene.name) + " at " + std::to_string(rate));
        }
    }
}

TEST(DrumLoopDetect, LongKickWhoseBodyWobblesIsOneHit)
{
    // An 808-style kick: a click, then a 50 Hz body that rings for 700 ms while its level wobbles by
    // a few dB (two heads, or a sample's own beating). Each swell of the wobble lifts the 10 ms low
    // level above the last 40 ms, but only in the low band: nothing above 250 Hz starts there, so it
    // is the kick still ringing, not a new drum.
    struct Case {
        int rate;
        double wobble_hz;
        double depth;  // of the level's swing, as a fraction
    };
    for (const Case& c : {Case{44100, 7.0, 0.25}, Case{48000, 9.0, 0.3}, Case{44100, 12.0, 0.2}}) {
        AudioBuffer audio(static_cast<std::size_t>(0.9 * c.rate), 2);
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> click(-1.0, 1.0);
        const std::size_t onset = c.rate / 20;
        for (std::size_t j = 0; onset + j < audio.frames && j < std::size_t(0.7 * c.rate); ++j) {
            const double t = double(j) / c.rate;
            const double level = std::exp(-t / 0.8) * (1.0 + c.depth * std::sin(2.0 * std::numbers::pi * c.wobble_hz * t));
            const double v = 0.6 * level * std::sin(2.0 * std::numbers::pi * 50.0 * t) + (t < 0.002 ? 0.3 * click(rng) : 0.0);
            for (int ch = 0; ch < 2; ++ch) audio.at(onset + j, ch) = static_cast<float>(v);
        }
        expect_one_hit_per_onset(drum_loop::detect_hits(audio, c.rate), {std::int64_t(onset)}, c.rate,
                                 "wobble " + std::to_string(int(c.wobble_hz)) + " Hz at " + std::to_string(c.rate));
    }
}

TEST(DrumLoopDetect, OneSoundIsOneHitAndAQuietHatOverAKickIsAnother)
{
    // A clap's bursts or a shaker's grains grow for a few dB on the way to their peak, a long kick's
    // upper partials wobble with its body, a kick's body swells after its click, a faint lead-in
    // runs into an attack, a click crackles in a kick's ring, the beat of a tom's two low modes lifts
    // its low level by 6 dB, a sampled snare steps up to its full stroke 12 ms in: none of them is a
    // new drum. A quiet hat
    // over a ringing kick hardly moves the whole spectrum, but its own band jumps and stays: that is one.
    // A shaker that swells for 20 ms over a ringing cymbal is one too, starting where its swell does,
    // and so is a hat under a cymbal's ring that adds little to the whole band above 2 kHz but fills
    // its own part of it, and a shaker swelling under a ride's ring, and a hat that a ride masks up to
    // 16 kHz but not above, and a hat that lifts every part of a ride's ring above 8 kHz by 5 dB, and a
    // quiet hat struck as a long kick fades out, and a
    // quiet hat in the tail of a louder one, which it lifts by 12 dB but not above where the tail was 40 ms before,
    // even where a ring hides it below 11 kHz.
    using namespace fixtures::drum_sounds;
    enum class Scene {
        swelling_clap,
        kick_with_wobbling_partial,
        body_after_click,
        kick_with_lead_in,
        click_in_ringing_kick,
        quiet_hat_over_kick,
        quiet_hat_as_kick_fades_out,
        shaker_swelling_over_cymbal,
        snare_stepping_up_over_cymbal,
        hat_under_ringing_cymbal,
        shaker_swelling_under_ride,
        hat_heard_above_ride,
        hat_spread_over_ride,
        quiet_hat_in_a_louder_hats_tail,
        quiet_hat_in_a_louder_hats_tail_over_a_ring,
        tom_whose_low_modes_beat
    };
    struct Case {
        const char* name;
        Scene scene;
        std::vector<double> onsets_ms;
    };
    const std::vector<Case> cases = {
        {"swelling clap", Scene::swelling_clap, {50}},
        {"kick with a wobbling partial", Scene::kick_with_wobbling_partial, {50}},
        {"kick whose body swells after its click", Scene::body_after_click, {50}},
        {"kick with a faint lead-in", Scene::kick_with_lead_in, {50}},
        {"click in a ringing kick", Scene::click_in_ringing_kick, {50}},
        {"quiet hat over a ringing kick", Scene::quiet_hat_over_kick, {50, 250}},
        {"quiet hat as a long kick fades out", Scene::quiet_hat_as_kick_fades_out, {50, 250}},
        {"shaker swelling over a ringing cymbal", Scene::shaker_swelling_over_cymbal, {50, 250}},
        {"snare stepping up over a ringing cymbal", Scene::snare_stepping_up_over_cymbal, {50, 250}},
        {"hat under a ringing cymbal", Scene::hat_under_ringing_cymbal, {50, 250}},
        {"shaker swelling under a ride", Scene::shaker_swelling_under_ride, {50, 250}},
        {"hat heard above a ride", Scene::hat_heard_above_ride, {50, 250}},
        {"hat spread over a ride", Scene::hat_spread_over_ride, {50, 250}},
        {"quiet hat in a louder hat's tail", Scene::quiet_hat_in_a_louder_hats_tail, {50, 150}},
        {"quiet hat in a louder hat's tail over a ring", Scene::quiet_hat_in_a_louder_hats_tail_over_a_ring, {50, 150}},
        {"tom whose low modes beat", Scene::tom_whose_low_modes_beat, {50}},
    };
    for (const int rate : {44100, 48000}) {
        for (const Case& c : cases) {
            std::vector<float> mono(static_cast<std::size_t>(rate), 0.0f);
            std::mt19937 rng(11);
            const auto at_ms = [&](double ms) { return static_cast<std::size_t>(std::llround(ms / 1000.0 * rate)); };
            switch (c.scene) {
            case Scene::swelling_clap:
                // Three bursts 11 ms apart, each 1 dB above the one before.
                for (int k = 0; k < 3; ++k)
                    bright_noise({mono, at_ms(50 + 11.0 * k), rate, 0.0, std::pow(10.0, k / 20.0)}, 0.06, 0.4,
                                 0.006, rng);
                break;
            case Scene::kick_with_wobbling_partial:
                // A 50 Hz body with a 400 Hz partial 20 dB under it, both swinging by +-30 % at 9 Hz.
                // Faded out over its last 100 ms.
                for (std::size_t j = 0; j < at_ms(700); ++j) {
                    const double t = double(j) / rate;
                    const double fade = std::min(1.0, (0.7 - t) / 0.1);
                    const double level = fade * std::exp(-t / 0.8) * (1.0 + 0.3 * std::sin(2.0 * std::numbers::pi * 9.0 * t));
                    mono[at_ms(50) + j] += static_cast<float>(
                        level * (0.6 * std::sin(2.0 * std::numbers::pi * 50.0 * t) + 0.06 * std::sin(2.0 * std::numbers::pi * 400.0 * t)));
                }
                break;
            case Scene::body_after_click:
                // A 2 ms noise click, then a 55 Hz body that swells to full level from 12 to 20 ms in.
                for (std::size_t j = 0; j < at_ms(2); ++j)
                    mono[at_ms(50) + j] += static_cast<float>(0.5 * std::uniform_real_distribution<double>(-1.0, 1.0)(rng));
                for (std::size_t j = 0; j < at_ms(400); ++j) {
                    const double t = double(j) / rate;
                    const double swell = std::clamp((t - 0.012) / 0.008, 0.0, 1.0);
                    mono[at_ms(50) + j] += static_cast<float>(0.8 * swell * std::exp(-t / 0.15) * (t < 0.3 ? 1.0 : (0.4 - t) / 0.1) *
                                                              std::sin(2.0 * std::numbers::pi * 55.0 * t));
                }
                break;
            case Scene::kick_with_lead_in:
                // An 80 Hz hum 33 dB under the kick starts 25 ms before it: one sound, one hit.
                for (std::size_t j = 0; j < at_ms(25); ++j)
                    mono[at_ms(50) + j] += static_cast<float>(0.025 * std::sin(2.0 * std::numbers::pi * 80.0 * double(j) / rate));
                kick({mono, at_ms(75), rate, 0.03}, {}, rng);
                break;
            case Scene::click_in_ringing_kick:
                // A 3 ms crackle, gone before the next window.
                kick({mono, at_ms(50), rate, 0.03}, fixtures::LONG_KICK, rng);
                bright_noise({mono, at_ms(302.5), rate, 0.0, 0.15}, 0.003, 0.35, 0.001, rng);
                break;
            case Scene::quiet_hat_over_kick:
                kick({mono, at_ms(50), rate, 0.03}, fixtures::LONG_KICK, rng);
                hat({mono, at_ms(250), rate, 0.03, 0.06}, rng);
                break;
            case Scene::quiet_hat_as_kick_fades_out: {
                // The kick fades out over the hat's first 10 ms: 10 ms on, the whole has fallen by far
                // more than the hat adds.
                fixtures::KickShape fading = fixtures::LONG_KICK;
                fading.seconds = 0.21;
                kick({mono, at_ms(50), rate, 0.01}, fading, rng);
                hat({mono, at_ms(250), rate, 0.03, 0.06}, rng);
                break;
            }
            case Scene::shaker_swelling_over_cymbal: {
                // Bright noise growing evenly to 12 dB above the cymbal over 20 ms, then dying away.
                cymbal({mono, at_ms(50), rate, 0.03, 0.3}, rng);
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                double last = 0.0;
                add({mono, at_ms(250), rate, 0.03}, 0.09, rng, [&](double t, std::mt19937& r) {
                    const double white = noise(r), bright = 0.5 * (white - last);
                    last = white;
                    return 0.25 * std::min(t / 0.02, std::exp(-(t - 0.02) / 0.02)) * bright;
                });
                break;
            }
            case Scene::snare_stepping_up_over_cymbal: {
                // Noise 7 dB under its full level for 12 ms, then at it, as in sampled snares whose
                // stroke builds up, struck while a cymbal rings: the window that finds the snare
                // starts up to 7.5 ms before it, and the step lies within 15 ms of the snare's start.
                cymbal({mono, at_ms(50), rate, 0.03, 0.3}, rng);
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                add({mono, at_ms(250), rate, 0.03}, 0.3, rng, [&](double t, std::mt19937& r) {
                    return 0.5 * (t < 0.012 ? 0.45 : std::exp(-(t - 0.012) / 0.08)) * noise(r);
                });
                break;
            }
            case Scene::hat_under_ringing_cymbal: {
                // The cymbal rings in metallic partials from 2.6 to 5.3 kHz; the hat is noise differenced
                // three times, which puts it above 6 kHz, some 7 dB under the ring where it starts.
                add({mono, at_ms(50), rate, 0.03}, 0.9, rng, [&](double t, std::mt19937&) {
                    double ring = 0.0;
                    for (double hz : {2630.0, 3410.0, 4170.0, 5290.0}) ring += std::sin(2.0 * std::numbers::pi * hz * t);
                    return 0.1 * std::exp(-t / 0.8) * ring;
                });
                HatNoise hat;
                add({mono, at_ms(250), rate, 0.03}, 0.1, rng,
                    [&](double t, std::mt19937& r) { return 0.02 * std::exp(-t / 0.03) * hat(r); });
                break;
            }
            case Scene::shaker_swelling_under_ride: {
                // A ride ringing in partials from 2.6 to 5.3 kHz over faint noise, and a shaker above
                // 6 kHz that doubles every 5 ms up to its peak 10 ms in: no hop outgrows the one two
                // back by 7 dB, but its peak outgrows the ride's noise 10 ms back.
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                add({mono, at_ms(50), rate, 0.03}, 0.9, rng, [&](double t, std::mt19937& r) {
                    double ring = 0.0;
                    for (double hz : {2630.0, 3410.0, 4170.0, 5290.0}) ring += std::sin(2.0 * std::numbers::pi * hz * t);
                    return std::exp(-t / 0.8) * (0.1 * ring + 0.01 * noise(r));
                });
                HatNoise shaker;
                add({mono, at_ms(250), rate, 0.03}, 0.1, rng, [&](double t, std::mt19937& r) {
                    const double swell = t < 0.01 ? std::pow(2.0, (t - 0.01) / 0.005) : std::exp(-(t - 0.01) / 0.02);
                    return 0.008 * swell * shaker(r);
                });
                break;
            }
            case Scene::hat_heard_above_ride: {
                // A ride ringing in partials every 330 Hz from 2.1 to 15 kHz, 7 dB weaker from 11.3 kHz
                // up, and a hat of noise differenced three times: it adds under 3 dB to the band above
                // 2 kHz and some 4 dB to its part from 11.3 to 16 kHz, but above 16 kHz it sounds alone.
                add({mono, at_ms(50), rate, 0.03}, 0.9, rng, [&](double t, std::mt19937&) {
                    double ring = 0.0;
                    for (int k = 0; k < 40; ++k) {
                        const double hz = 2100.0 + 330.0 * k;
                        ring += (hz < 11314.0 ? 0.04 : 0.017) * std::sin(2.0 * std::numbers::pi * hz * t + k);
                    }
                    return std::exp(-t / 0.8) * ring;
                });
                HatNoise hat;
                add({mono, at_ms(250), rate, 0.03}, 0.1, rng,
                    [&](double t, std::mt19937& r) { return 0.05 * std::exp(-t / 0.03) * hat(r); });
                break;
            }
            case Scene::hat_spread_over_ride: {
                // A ride ringing in partials every 330 Hz, loud up to 8 kHz and from there on shaped like
                // the hat, noise differenced twice: the hat lifts each part above 8 kHz by about 5 dB
                // and the whole band above 2 kHz by under 2 dB.
                const double step = 2.0 * std::numbers::pi / rate;
                add({mono, at_ms(50), rate, 0.03}, 0.9, rng, [&](double t, std::mt19937&) {
                    double ring = 0.0;
                    for (double hz = 300.0; hz < 0.48 * rate; hz += 330.0) {
                        const double shape = std::pow(2.0 * std::sin(0.5 * step * hz), 2.0);
                        ring += (hz < 8000.0 ? 0.05 : 0.004 * shape) * std::sin(2.0 * std::numbers::pi * hz * t + hz);
                    }
                    return std::exp(-t / 0.8) * ring;
                });
                std::uniform_real_distribution<double> noise(-1.0, 1.0);
                std::array<double, 2> last{};
                add({mono, at_ms(250), rate, 0.03}, 0.1, rng, [&](double t, std::mt19937& r) {
                    const double white = noise(r);
                    const double bright = white - 2.0 * last[0] + last[1];
                    last = {white, last[0]};
                    return 0.055 * std::exp(-t / 0.03) * bright;
                });
                break;
            }
            case Scene::quiet_hat_in_a_louder_hats_tail:
            case Scene::quiet_hat_in_a_louder_hats_tail_over_a_ring: {
                // The loud hat decays 14 dB in the 40 ms before the quiet one, which starts 12 dB above
                // its tail: the two together are no louder than the tail was 40 ms back. The ring's
                // partials from 2.1 to 11 kHz stand well above the quiet hat's share there.
                const double ring_level = c.scene == Scene::quiet_hat_in_a_louder_hats_tail_over_a_ring ? 0.002 : 0.0;
                HatNoise loud, quiet;
                add({mono, at_ms(50), rate, 0.03}, 0.4, rng, [&](double t, std::mt19937& r) {
                    double ring = 0.0;
                    for (double hz = 2100.0; hz < 11000.0; hz += 330.0) ring += std::sin(2.0 * std::numbers::pi * hz * t + hz);
                    return 0.05 * std::exp(-t / 0.025) * loud(r) + ring_level * ring;
                });
                add({mono, at_ms(150), rate, 0.03}, 0.1, rng, [&](double t, std::mt19937& r) {
                    return 0.05 * std::exp(-0.1 / 0.025) * 4.0 * std::exp(-t / 0.03) * quiet(r);
                });
                break;
            }
            case Scene::tom_whose_low_modes_beat:
                // A click, then equal modes at 50 and 70 Hz: every 50 ms their beat lifts the low level
                // by 6 dB or more above its last 20 ms, never above where it was 40 ms before.
                add({mono, at_ms(50), rate, 0.05}, 0.7, rng, [&](double t, std::mt19937& r) {
                    const double modes = 0.5 * std::sin(2.0 * std::numbers::pi * 50.0 * t) +
                                         0.5 * std::sin(2.0 * std::numbers::pi * 70.0 * t);
                    const double click = t < 0.002 ? 0.3 * std::uniform_real_distribution<double>(-1.0, 1.0)(r) : 0.0;
                    return std::exp(-t / 0.15) * modes + click;
                });
                break;
            }
            AudioBuffer audio(mono.size(), 1);
            audio.samples = mono;
            Hits onsets;
            for (double ms : c.onsets_ms) onsets.push_back(static_cast<std::int64_t>(at_ms(ms)));
            expect_one_hit_per_onset(drum_loop::detect_hits(audio, rate), onsets, rate,
                                     std::string(c.name) + " at " + std::to_string(rate));
        }
    }
}

TEST(DrumLoopDetect, TheTraceNamesEveryFrameAndItsHitsAreTheHits)
{
    // One loop that starts with a hit on its first frame (kept apart from the trace), one that starts
    // in silence.
    for (const double lead_in_seconds : {0.0, 0.05}) {
        const int rate = 44100;
        AudioBuffer audio = fixtures::drum_loop({rate, 128, 1, 2, false}).audio;
        audio.samples.insert(audio.samples.begin(), static_cast<std::size_t>(lead_in_seconds * rate) * 2, 0.0f);
        audio.frames = audio.samples.size() / 2;
        std::vector<drum_loop::FrameTrace> trace;
        const Hits hits = drum_loop::detect_hits(audio, rate, trace);
        EXPECT_EQ(hits, drum_loop::detect_hits(audio, rate));
        const auto hop = static_cast<std::size_t>(drum_loop::parameters(rate).hop_frames);
        EXPECT_EQ(trace.size(), (audio.frames + hop - 1) / hop);
        Hits traced;
        for (const drum_loop::FrameTrace& t : trace)
            if (t.verdict == drum_loop::Verdict::hit) traced.push_back(t.frame);
        if (lead_in_seconds == 0.0) traced.insert(traced.begin(), 0);
        EXPECT_EQ(traced, hits) << "lead-in " << lead_in_seconds << " s";
        EXPECT_GT(hits.size(), 4u);
    }
}

TEST(DrumLoopDetect, ABassLineGivesOneHitPerNote)
{
    // Legato notes rise out of the last one's ring, in the low band alone; the faint noise above a
    // bass tone is no drum of its own.
    struct Case {
        int rate;
        int channels;
        double gap_seconds;
    };
    for (const Case& c : {Case{48000, 2, 0.0}, Case{44100, 1, 0.0}, Case{44100, 1, 0.3}, Case{48000, 2, 0.12}}) {
        fixtures::BassLineOptions options{c.rate, c.channels, {55.0, 73.4, 49.0, 65.4, 55.0, 82.4}, 0.3, c.gap_seconds};
        const fixtures::BassLine line = fixtures::bass_line(options);
        expect_one_hit_per_onset(drum_loop::detect_hits(line.audio, c.rate), line.note_frames, c.rate,
                                 "gap " + std::to_string(c.gap_seconds) + " at " + std::to_string(c.rate));
    }
}

TEST(DrumLoopStretch, RatioTwoPlacesTheSecondSliceAtTwiceItsStart)
{
    // A faint bed keeps the cut at h inside sound (so both sides fade) without moving the snap.
    const std::size_t frames = 6000, h = 3000;
    AudioBuffer source = constant(frames, 2, 0.001f);
    add_burst(source, 0, 1000, 1.0);
    add_burst(source, h, 1000, -0.9, 5);
    std::vector<std::string> reports;
    const drum_loop::Result result =
        drum_loop::stretch(source, 44100, 2.0, [&](const std::string& text) { reports.push_back(text); });

    EXPECT_EQ(reports, (std::vector<std::string>{"Finding drum hits...", "Spacing drum hits with silence..."}));
    ASSERT_EQ(result.details.attacks, (Hits{0, std::int64_t(h)}));
    EXPECT_EQ(result.details.slices, 2);
    const AudioBuffer& out = result.audio;
    ASSERT_EQ(out.frames, 2 * frames);
    EXPECT_EQ(frames_of(out, 0, h), faded(source, 0, h, 0, 88));
    EXPECT_EQ(frames_of(out, h, h), std::vector<float>(2 * h, 0.0f));
    EXPECT_EQ(frames_of(out, 2 * h, frames - h), faded(source, h, frames - h, 44, 0));
    EXPECT_EQ(frames_of(out, 2 * h + (frames - h), 2 * frames - (2 * h + (frames - h))),
              std::vector<float>(2 * (2 * frames - 2 * h - (frames - h)), 0.0f));
}

TEST(DrumLoopStretch, FadesOnlyWhereACutFallsInsideSound)
{
    // [0, 5): a faint lead-in, too short to fade, but it makes the next slice fade in.
    // [5, 6000): a burst that dies to silence before 6000: it keeps its end.
    // [6000, 12000): follows silence, so no fade-in; a faint bed under it reaches the next cut: fade-out.
    // [12000, 20000): fades in after the bed; the source's last slice never fades out.
    const int rate = 44100;
    AudioBuffer source(20000, 1);
    for (std::size_t i = 0; i < 5; ++i) source.at(i, 0) = 0.001f;
    add_burst(source, 5, 3000, 1.0);
    for (std::size_t i = 6000; i < 20000; ++i) source.at(i, 0) = 0.001f;
    add_burst(source, 6000, 3000, 1.0, 4);
    add_burst(source, 12000, 3000, 1.0, 5);

    const double ratio = 1.5;
    const drum_loop::Result result = drum_loop::stretch(source, rate, ratio);
    ASSERT_EQ(result.details.attacks, (Hits{5, 6000, 12000}));
    EXPECT_EQ(result.details.slices, 3);  // the lead-in before the first hit is placed but not counted

    struct Slice {
        std::size_t start, length, fade_in, fade_out;
    };
    for (const Slice& s : {Slice{0, 5, 0, 0}, Slice{5, 5995, 44, 0}, Slice{6000, 6000, 0, 88}, Slice{12000, 8000, 44, 0}}) {
        const auto destination = static_cast<std::size_t>(dsp::round_to_int(double(s.start) * ratio));
        EXPECT_EQ(frames_of(result.audio, destination, s.length), faded(source, s.start, s.length, s.fade_in, s.fade_out))
            << "slice at " << s.start;
    }
    expect_slices_preserved(source, rate, ratio, result);
}

TEST(DrumLoopStretch, EverySourceFrameOnceOnARealLoop)
{
    const fixtures::DrumLoop loop = fixtures::drum_loop({44100, 128, 2, 2, false});
    for (double ratio : {1.5, 2.0, 2.37, 3.0, 4.0}) {
        SCOPED_TRACE(ratio);
        const drum_loop::Result result = drum_loop::stretch(loop.audio, 44100, ratio);
        EXPECT_EQ(result.details.attacks.size(), loop.hit_frames.size());
        expect_slices_preserved(loop.audio, 44100, ratio, result);
    }
}

TEST(DrumLoopStretch, RatioOneIsAnExactCopyThatStillListsTheHits)
{
    const fixtures::DrumLoop loop = fixtures::drum_loop({48000, 100, 1, 2, true});
    std::vector<std::string> reports;
    const drum_loop::Result result =
        drum_loop::stretch(loop.audio, 48000, 1.0, [&](const std::string& text) { reports.push_back(text); });
    EXPECT_EQ(result.audio, loop.audio);
    EXPECT_EQ(reports, std::vector<std::string>{"Finding drum hits..."});
    const Hits hits = drum_loop::detect_hits(loop.audio, 48000);
    EXPECT_FALSE(hits.empty());
    EXPECT_EQ(result.details.attacks, hits);
    EXPECT_EQ(result.details.slices, static_cast<int>(hits.size()));
}

TEST(DrumLoopStretch, ShortAndSilentSourcesStillKeepEveryFrame)
{
    // Lengths around one frame, one hop, one window and a quarter-slice fade; noise and silence.
    for (std::size_t frames : {1u, 7u, 15u, 110u, 441u, 500u, 1500u}) {
        SCOPED_TRACE(frames);
        const AudioBuffer noisy = fixtures::noise(frames, 2, 0.5, static_cast<std::uint32_t>(frames));
        expect_slices_preserved(noisy, 44100, 2.5, drum_loop::stretch(noisy, 44100, 2.5));

        const AudioBuffer silent(frames, 1);
        const drum_loop::Result result = drum_loop::stretch(silent, 44100, 3.0);
        EXPECT_TRUE(result.details.attacks.empty());
        EXPECT_EQ(result.details.slices, 0);
        expect_slices_preserved(silent, 44100, 3.0, result);
    }
}

}  // namespace
}  // namespace velloran
