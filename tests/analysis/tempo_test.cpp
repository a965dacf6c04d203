#include "analysis/tempo.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace velloran;

namespace {

constexpr int RATE = 44100;

// The loop with every frame moved `frames` later, the end wrapping round to the start.
AudioBuffer rotated(const AudioBuffer& audio, std::size_t frames)
{
    AudioBuffer out(audio.frames, audio.channels);
    for (std::size_t i = 0; i < audio.frames; ++i)
        for (int c = 0; c < audio.channels; ++c) out.at((i + frames) % audio.frames, c) = audio.at(i, c);
    return out;
}

// `seconds` of a note at `hz` with harmonics, rising over 50 ms and fading out over the last second.
AudioBuffer sustained_note(double seconds, double hz)
{
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    AudioBuffer audio(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / RATE;
        const double envelope = std::min({1.0, t / 0.05, (seconds - t) / 1.0});
        const double phase = 2.0 * std::numbers::pi * hz * t;
        const double tone = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase);
        const auto v = static_cast<float>(0.4 * envelope * tone);
        audio.at(i, 0) = audio.at(i, 1) = v;
    }
    return audio;
}

// One kick of the drum-loop fixture, ringing out into `seconds` of audio.
AudioBuffer one_kick(double seconds)
{
    std::vector<float> mono(static_cast<std::size_t>(seconds * RATE), 0.0f);
    std::mt19937 rng(3);
    fixtures::drum_sounds::kick({mono, 0, RATE, 0.0}, fixtures::LONG_KICK, rng);
    AudioBuffer audio(mono.size(), 1);
    audio.samples = mono;
    return audio;
}

// A house loop: on every beat a 55 Hz kick with a click, half a beat later a noise hat at `hat_level`.
AudioBuffer house_loop(double bpm, int bars, double hat_level)
{
    const double beat = 60.0 / bpm;
    const auto frames = static_cast<std::size_t>(std::llround(4 * bars * beat * RATE));
    std::vector<float> mono(frames, 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const auto length = static_cast<std::size_t>(0.4 * RATE);
    for (int n = 0; n < 4 * bars; ++n) {
        const auto kick_at = static_cast<std::size_t>(std::llround(n * beat * RATE));
        const auto hat_at = static_cast<std::size_t>(std::llround((n + 0.5) * beat * RATE));
        for (std::size_t i = 0; i < length; ++i) {
            const double t = double(i) / RATE;
            const double click = 0.5 * noise(rng) * std::exp(-t / 0.002);
            const double kick = std::sin(2.0 * std::numbers::pi * 55.0 * t) * std::exp(-t / 0.09) + click;
            const double hat = hat_level * noise(rng) * std::exp(-t / 0.012);
            if (kick_at + i < frames) mono[kick_at + i] += static_cast<float>(kick);
            if (hat_at + i < frames) mono[hat_at + i] += static_cast<float>(hat);
        }
    }
    AudioBuffer audio(frames, 1);
    audio.samples = mono;
    return audio;
}

}  // namespace

TEST(TempoDetection, FindsTheTempoAndDownbeatOfLoopsAcrossTheRange)
{
    // Within 0.5 % (a few times the detection's usual error), on the loop's first frame within 5 ms.
    const struct {
        double bpm;
        int bars;
        double swing;
    } cases[] = {
        {70.0, 1, 0.0}, {70.0, 2, 0.0}, {84.0, 2, 0.33}, {95.0, 4, 0.0}, {100.0, 2, 0.2}, {120.0, 1, 0.0},
        {128.0, 2, 0.0}, {140.0, 4, 0.33}, {150.0, 2, 0.0}, {163.5, 2, 0.2}, {174.0, 4, 0.0}, {180.0, 2, 0.0},
    };
    for (const auto& c : cases) {
        fixtures::DrumLoopOptions options;
        options.bpm = c.bpm;
        options.bars = c.bars;
        options.swing = c.swing;
        const auto found = tempo::detect(fixtures::drum_loop(options).audio, RATE);
        ASSERT_TRUE(found) << c.bpm << " BPM, " << c.bars << " bars";
        EXPECT_NEAR(found->bpm, c.bpm, 0.005 * c.bpm) << c.bars << " bars, swing " << c.swing;
        EXPECT_LE(found->downbeat_frame, 220) << c.bpm;
        EXPECT_GE(found->confidence, 0.2);
        EXPECT_LE(found->confidence, 1.0);
    }
}

TEST(TempoDetection, ChoosesTheBeatOverItsHalfAndDouble)
{
    // The same sixteen-step pattern is a slow beat under eighth-note hats at 80 BPM, and at 160 BPM a
    // fast one whose snares fall between the kicks of its half: neither may be read at the other.
    for (const double bpm : {75.0, 80.0, 88.0, 150.0, 160.0, 176.0}) {
        fixtures::DrumLoopOptions options;
        options.bpm = bpm;
        options.bars = 4;
        const auto found = tempo::detect(fixtures::drum_loop(options).audio, RATE);
        ASSERT_TRUE(found) << bpm;
        EXPECT_NEAR(found->bpm, bpm, 0.005 * bpm);
    }
}

TEST(TempoDetection, DownbeatFollowsTheFirstKickOfTheBar)
{
    fixtures::DrumLoopOptions options;
    options.bpm = 120.0;  // a beat of 22,050 frames
    options.bars = 2;
    const AudioBuffer loop = fixtures::drum_loop(options).audio;
    // Bars that start one beat, and 100 ms, into the file.
    for (const std::size_t start : {std::size_t{22050}, std::size_t{4410}}) {
        const auto found = tempo::detect(rotated(loop, start), RATE);
        ASSERT_TRUE(found);
        EXPECT_NEAR(double(found->downbeat_frame), double(start), 220.0);
    }
}

TEST(TempoDetection, OffBeatHatsLouderThanTheKicksDoNotMoveTheGrid)
{
    // Hats between the beats can carry more broadband flux than the kicks; the kicks still mark the beat.
    const struct {
        double bpm;
        int bars;
        double hat_level;
    } cases[] = {{128.0, 2, 0.12}, {128.0, 2, 0.25}, {128.0, 4, 0.5}, {124.0, 4, 0.25}, {140.0, 2, 0.4}};
    for (const auto& c : cases) {
        const auto found = tempo::detect(house_loop(c.bpm, c.bars, c.hat_level), RATE);
        ASSERT_TRUE(found) << c.bpm << " BPM, hats at " << c.hat_level;
        EXPECT_NEAR(found->bpm, c.bpm, 0.005 * c.bpm) << "hats at " << c.hat_level;
        EXPECT_LE(found->downbeat_frame, 220) << c.bpm << " BPM, hats at " << c.hat_level;
    }
}

TEST(TempoDetection, ChannelsOfOppositePolarityDoNotCancel)
{
    fixtures::DrumLoopOptions options;
    options.bpm = 110.0;
    options.bars = 2;
    options.opposite_polarity = true;
    const auto found = tempo::detect(fixtures::drum_loop(options).audio, RATE);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->bpm, 110.0, 0.55);
}

TEST(TempoDetection, SoundsWithoutAPulseHaveNoTempo)
{
    const struct {
        const char* name;
        AudioBuffer audio;
    } cases[] = {
        {"one kick ringing out", one_kick(2.0)},
        {"a kick alone in 4 s", one_kick(4.0)},
        {"a sustained note", sustained_note(4.0, 110.0)},
        {"a long pad", sustained_note(9.0, 220.0)},
        {"white noise", fixtures::noise(4 * RATE, 2, 0.3)},
        {"silence", AudioBuffer(3 * RATE, 2)},
        // 0.9 s: not three beats even at 180 BPM.
        {"too short for three beats", slice_frames(fixtures::drum_loop({RATE, 120.0, 1, 2, false}).audio, 0, 40000)},
        {"empty", AudioBuffer()},
    };
    for (const auto& c : cases) EXPECT_FALSE(tempo::detect(c.audio, RATE)) << c.name;
}

TEST(TempoTarget, RatioIsSourceOverTargetWithinOneToFour)
{
    EXPECT_DOUBLE_EQ(tempo::ratio_for_target(128.0, 90.0), 128.0 / 90.0);
    EXPECT_DOUBLE_EQ(tempo::ratio_for_target(128.0, 128.0), 1.0);
    EXPECT_DOUBLE_EQ(tempo::ratio_for_target(128.0, 32.0), 4.0);
    EXPECT_DOUBLE_EQ(tempo::ratio_for_target(127.9, 31.975), 4.0);
}

TEST(TempoTarget, TargetsOutsideTheRangeAreRefusedNamingTheRange)
{
    const struct {
        double source, target;
        std::string sentence;
    } cases[] = {
        {128.0, 140.0, "For this 128 BPM loop choose 32 to 128 BPM."},
        {128.0, 31.9, "For this 128 BPM loop choose 32 to 128 BPM."},
        {128.0, 0.0, "For this 128 BPM loop choose 32 to 128 BPM."},
        {128.0, -90.0, "For this 128 BPM loop choose 32 to 128 BPM."},
        // Ends that are no whole numbers: the slowest rounded up, the fastest down, both allowed.
        {127.9, 200.0, "For this 127.9 BPM loop choose 32 to 127.9 BPM."},
        {95.0, 20.0, "For this 95 BPM loop choose 23.8 to 95 BPM."},
    };
    for (const auto& c : cases) {
        try {
            tempo::ratio_for_target(c.source, c.target);
            ADD_FAILURE() << c.target << " was accepted for " << c.source;
        } catch (const UserError& e) {
            EXPECT_EQ(e.what(), c.sentence);
        }
    }
}

TEST(TempoTarget, TempoTextHasAtMostOneDecimal)
{
    EXPECT_EQ(tempo::bpm_text(128.0), "128");
    EXPECT_EQ(tempo::bpm_text(127.9), "127.9");
    EXPECT_EQ(tempo::bpm_text(23.75), "23.8");
    EXPECT_EQ(tempo::bpm_text(89.96), "90");
}
