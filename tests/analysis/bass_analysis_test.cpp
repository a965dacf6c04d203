#include "analysis/bass_analysis.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velloran;
using bass_analysis::analyse;

namespace {

// Silence with one-block bursts of a constant level starting at the given frames.
AudioBuffer bursts(std::size_t frames, const std::vector<std::size_t>& starts, std::size_t burst_frames)
{
    AudioBuffer audio(frames, 1);
    for (std::size_t start : starts)
        for (std::size_t i = start; i < start + burst_frames; ++i) audio.at(i, 0) = 0.5f;
    return audio;
}

}  // namespace

TEST(BassAnalysis, OneSecondLowSineIsBassWithAnAttackAtTheStart)
{
    // Two 16,800-frame windows; the strongest bin is 19, at 19 x 48,000 / 16,800 Hz.
    const auto result = analyse(fixtures::sine(48000, 1, 48000, 55.0, 0.3), 48000);
    EXPECT_TRUE(result.bass_detected);
    EXPECT_EQ(result.dominant_low_hz, 54.3);
    EXPECT_GT(result.low_energy_percent, 99.0);
    EXPECT_EQ(result.attacks, std::vector<std::int64_t>{0});
}

TEST(BassAnalysis, WindowLengthDecidesWhetherTheBinNear220HzIsLow)
{
    // At 48 kHz the window is 16,800 frames and bin 77 lies at exactly 220 Hz, inside the band.
    // At 44.1 kHz the window is 15,434 frames (rate x 0.35 lies just below 15,435), which puts bin 77
    // at 220.014 Hz, outside it: only the window's side lobe at bin 76 counts as low.
    const auto at_48k = analyse(fixtures::sine(48000, 1, 48000, 220.0), 48000);
    EXPECT_TRUE(at_48k.bass_detected);
    EXPECT_EQ(at_48k.dominant_low_hz, 220.0);

    const auto at_44k = analyse(fixtures::sine(44100, 1, 44100, 220.0), 44100);
    EXPECT_FALSE(at_44k.bass_detected);
    EXPECT_FALSE(at_44k.dominant_low_hz.has_value());
    EXPECT_NEAR(at_44k.low_energy_percent, 100.0 / 6.0, 0.5);  // side lobe 1/4 of 1 + 1/4 + 1/4
}

TEST(BassAnalysis, SilenceAndHighContentAreNotBass)
{
    const auto silent = analyse(AudioBuffer(44100, 2), 44100);
    EXPECT_FALSE(silent.bass_detected);
    EXPECT_EQ(silent.low_energy_percent, 0.0);
    EXPECT_FALSE(silent.dominant_low_hz.has_value());
    EXPECT_TRUE(silent.attacks.empty());

    // White noise has about 1 % of its energy between 25 and 220 Hz; the share is still reported.
    const auto hiss = analyse(fixtures::noise(44100, 2), 44100);
    EXPECT_FALSE(hiss.bass_detected);
    EXPECT_FALSE(hiss.dominant_low_hz.has_value());
    EXPECT_GT(hiss.low_energy_percent, 0.3);
    EXPECT_LT(hiss.low_energy_percent, 3.0);

    // 100 frames at 44.1 kHz: bins 441 Hz apart, none in the low band.
    const auto tiny = analyse(fixtures::sine(100, 1, 44100, 55.0), 44100);
    EXPECT_FALSE(tiny.bass_detected);
    EXPECT_EQ(tiny.low_energy_percent, 0.0);
}

TEST(BassAnalysis, BassNeedsAtLeast60Milliseconds)
{
    const struct { std::size_t frames; bool bass; } cases[] = {{2646, true}, {2645, false}};
    for (const auto& c : cases) {
        const auto result = analyse(fixtures::sine(c.frames, 1, 44100, 55.0), 44100);
        EXPECT_EQ(result.bass_detected, c.bass) << c.frames;
        EXPECT_EQ(result.dominant_low_hz.has_value(), c.bass) << c.frames;
        EXPECT_EQ(result.attacks, std::vector<std::int64_t>{0}) << c.frames;
    }
}

TEST(BassAnalysis, OppositeChannelsDoNotCancel)
{
    const AudioBuffer mono = fixtures::sine(30000, 1, 44100, 70.0, 0.4);
    AudioBuffer stereo(mono.frames, 2);
    for (std::size_t i = 0; i < mono.frames; ++i) {
        stereo.at(i, 0) = mono.at(i, 0);
        stereo.at(i, 1) = -mono.at(i, 0);
    }
    const auto expected = analyse(mono, 44100), result = analyse(stereo, 44100);
    EXPECT_TRUE(result.bass_detected);
    EXPECT_EQ(result.low_energy_percent, expected.low_energy_percent);
    EXPECT_EQ(result.dominant_low_hz, expected.dominant_low_hz);
    EXPECT_EQ(result.attacks, expected.attacks);
}

TEST(BassAnalysis, AttacksAreOneHopBeforeTheJumpAndAtLeast100MillisecondsApart)
{
    // At 44.1 kHz blocks are 220 frames and attacks must be 4,410 frames apart.
    const struct {
        const char* name;
        std::vector<std::size_t> bursts;
        std::vector<std::int64_t> attacks;
    } cases[] = {
        {"full level at the start", {0}, {0}},
        {"4,400 frames later is refused", {2200, 6600}, {1980}},
        {"4,620 frames later is accepted", {2200, 6820}, {1980, 6600}},
        // The refused candidate at 6,380 does not become the reference for the next one.
        {"refused candidate changes nothing", {2200, 6600, 7040}, {1980, 6820}},
    };
    for (const auto& c : cases) EXPECT_EQ(analyse(bursts(20000, c.bursts, 220), 44100).attacks, c.attacks) << c.name;
}

TEST(BassAnalysis, BufferShorterThanTwoWindowsIsAnalysedThroughOneWindowAtTheStart)
{
    // 25,000 frames at 44.1 kHz hold one 15,434-frame window. A 55 Hz note fills that window; a loud
    // 3 kHz tone follows it. Only the window at frame 0 is analysed, so the spectrum is the note's
    // alone, while the tone still makes an attack.
    const int rate = 44100;
    const std::size_t window = 15434;
    AudioBuffer audio = fixtures::sine(25000, 2, rate, 55.0, 0.3);
    const AudioBuffer tone = fixtures::sine(25000 - window, 2, rate, 3000.0, 0.9);
    std::copy(tone.samples.begin(), tone.samples.end(), audio.samples.begin() + std::ptrdiff_t(window * 2));

    const auto result = analyse(audio, rate);
    const auto first_window = analyse(slice_frames(audio, 0, window), rate);
    EXPECT_TRUE(result.bass_detected);
    EXPECT_EQ(result.low_energy_percent, first_window.low_energy_percent);
    EXPECT_GT(result.low_energy_percent, 99.0);
    EXPECT_EQ(result.dominant_low_hz, first_window.dominant_low_hz);
    EXPECT_NEAR(*result.dominant_low_hz, 55.0, 2.9);  // bins are 2.86 Hz apart
    ASSERT_EQ(result.attacks.size(), 2u);
    EXPECT_EQ(result.attacks[0], 0);
    EXPECT_NEAR(double(result.attacks[1]), double(window), 440.0);
}

TEST(BassAnalysis, EveryThreadCountGivesTheSameAnalysis)
{
    // Six channels that differ (a 70 Hz note under noise, noise, a 150 Hz note, noise) over 4.2 s:
    // 12 windows, 36 transforms of channel pairs, more than one batch of rows holds, so the last
    // batch is a short one. Threads that shared a transform or a row would change the shares.
    const int rate = 44100;
    AudioBuffer audio = fixtures::noise(185220, 6, 0.2, 3);
    const AudioBuffer low = fixtures::sine(audio.frames, 1, rate, 70.0, 0.3);
    const AudioBuffer higher = fixtures::sine(audio.frames, 1, rate, 150.0, 0.1);
    for (std::size_t i = 0; i < audio.frames; ++i) {
        audio.at(i, 0) += low.at(i, 0);
        audio.at(i, 2) = higher.at(i, 0);
    }
    const auto expected = analyse(audio, rate);
    EXPECT_TRUE(expected.bass_detected);
    for (unsigned threads : {2u, 3u, 8u}) {
        const auto result = analyse(audio, rate, threads);
        EXPECT_EQ(result.low_energy_percent, expected.low_energy_percent) << threads;
        EXPECT_EQ(result.dominant_low_hz, expected.dominant_low_hz) << threads;
        EXPECT_EQ(result.attacks, expected.attacks) << threads;
    }
}
