/*
 * Checks that sound_kind::classify, given a buffer, the rate and whatever tempo::detect found in
 * it, calls drum-loop fixtures a Loop, decaying notes, a noise crash and very short audio a
 * One-shot, and gives no kind for held, overlong, unevenly struck or silent audio. Every case is
 * built here at 44.1 kHz and reduced to a word, so one table can hold them all.
 */
#include "analysis/sound_kind.h"
#include "fixtures/drum_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

using namespace velloran;
using sound_kind::SoundKind;

namespace {

constexpr int RATE = 44100;

AudioBuffer loop_audio(double bpm, int bars, double swing = 0.0)
{
    fixtures::DrumLoopOptions options;
    options.bpm = bpm;
    options.bars = bars;
    options.swing = swing;
    return fixtures::drum_loop(options).audio;
}

// A note at `hz` with two harmonics over `seconds`: a 5 ms rise, then `level(t)` (t in seconds).
AudioBuffer note(double seconds, double hz, const std::function<double(double)>& level)
{
    // The frame count truncates: 0.8 s gives 35,280 stereo frames.
    AudioBuffer audio(std::size_t(seconds * RATE), 2);
    for (std::size_t i = 0; i < audio.frames; ++i) {
        const double t = double(i) / RATE;
        const double phase = 2.0 * std::numbers::pi * hz * t;
        const double tone = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase);
        // The three partials sum to at most 1.5, so with the 0.4 scale every sample stays within
        // ±0.6; both channels get the same value.
        audio.at(i, 0) = audio.at(i, 1) = float(0.4 * std::min(1.0, t / 0.005) * level(t) * tone);
    }
    return audio;
}

AudioBuffer crash(double seconds)
{
    std::vector<float> mono(std::size_t(seconds * RATE), 0.0f);
    // A fixed seed makes the noise, and so the verdict, the same on every run.
    std::mt19937 rng(5);
    fixtures::drum_sounds::bright_noise({mono, 0, RATE, 0.0}, seconds, 0.5, 0.6, rng);
    AudioBuffer audio(mono.size(), 1);
    audio.samples = mono;
    return audio;
}

// `audio` followed by `frames` more of its own beginning: a loop cut off between beats.
AudioBuffer longer(AudioBuffer audio, std::size_t frames)
{
    const std::size_t channels = std::size_t(audio.channels);
    // Samples are interleaved, so `frames` frames are frames × channels floats; `frames` must not
    // exceed the buffer's own length.
    audio.samples.insert(audio.samples.end(), audio.samples.begin(), audio.samples.begin() + std::ptrdiff_t(frames * channels));
    // The frame count is kept apart from the samples and must be raised to match them.
    audio.frames += frames;
    return audio;
}

// Notes struck at 0, 0.7 and 1.9 s, each decaying quickly: events without a pulse.
double struck_at_uneven_times(double t)
{
    // The time since the latest strike: at t = 1.0 it is 0.3 s, giving a level of exp(-2), about
    // 0.14.
    const double since = t >= 1.9 ? t - 1.9 : (t >= 0.7 ? t - 0.7 : t);
    return std::exp(-since / 0.15);
}

std::string classified(const AudioBuffer& audio)
{
    const std::optional<SoundKind> kind = sound_kind::classify(audio, RATE, tempo::detect(audio, RATE));
    // A missing kind becomes "neither" so it compares like the two kind words.
    return kind ? std::string(sound_kind::kind_word(*kind)) : "neither";
}

}  // namespace

TEST(SoundKind, TellsLoopsFromOneShotsAndSaysNeitherWhenTheAudioDoesNot)
{
    // 0.3 s is 13,230 frames, half of the 0.6 s beat at 100 BPM.
    const std::size_t half_beat_at_100 = std::size_t(0.3 * RATE);
    const struct {
        const char* what;
        AudioBuffer audio;
        const char* kind;
    } cases[] = {
        {"two bars at 90 BPM", loop_audio(90, 2), "Loop"},
        {"four bars at 140 BPM", loop_audio(140, 4), "Loop"},
        {"two shuffled bars at 100 BPM", loop_audio(100, 2, 0.33), "Loop"},
        {"one bar at 174 BPM, shorter than the one-shot length", loop_audio(174, 1), "Loop"},
        {"a short plucked note", note(0.8, 220, [](double t) { return std::exp(-t / 0.2); }), "One-shot"},
        {"a crash ringing for 3 s", crash(3.0), "One-shot"},
        {"a bass note decaying over 4 s", note(4.0, 55, [](double t) { return std::exp(-t / 1.0); }), "One-shot"},
        {"a note held for 4 s without fading", note(4.0, 220, [](double) { return 1.0; }), "neither"},
        {"two bars at 100 BPM and half a beat more", longer(loop_audio(100, 2), half_beat_at_100), "neither"},
        {"three notes struck at uneven times", note(3.1, 330, struck_at_uneven_times), "neither"},
        {"2 s of silence", AudioBuffer(2 * RATE, 2), "neither"},
    };
    for (const auto& c : cases) EXPECT_EQ(classified(c.audio), c.kind) << c.what;
}

TEST(SoundKind, AShortSoundIsAOneShotWhateverItHolds)
{
    // Three quick clicks in a second: several events, but too short to be anything but a one-shot.
    AudioBuffer clicks(RATE, 1);
    // Single-sample impulses at frames 0, 13,230 and 26,460 of a one-second mono buffer.
    for (const double at : {0.0, 0.3, 0.6}) clicks.at(std::size_t(at * RATE), 0) = 0.9f;
    EXPECT_EQ(classified(clicks), "One-shot");
    // An empty buffer with no tempo gets no kind at all.
    EXPECT_EQ(sound_kind::classify(AudioBuffer(0, 1), RATE, std::nullopt), std::nullopt);
}
