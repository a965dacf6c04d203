#include "engines/traditional_stretch.h"

#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

using namespace velloran;
using namespace velloran::traditional_stretch;

namespace {

constexpr int RATE = 44100;

// Frames [first, last) of one channel projected on a tone of `hz`: its amplitude and phase.
std::complex<double> tone_component(const AudioBuffer& audio, int channel, double hz, std::size_t first,
                                    std::size_t last)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = first; i < last; ++i)
        sum += double(audio.at(i, channel)) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / RATE);
    return 2.0 * sum / double(last - first);
}

double rms(const AudioBuffer& audio, int channel, std::size_t first, std::size_t last)
{
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) sum += double(audio.at(i, channel)) * audio.at(i, channel);
    return std::sqrt(sum / double(last - first));
}

AudioBuffer clicks(std::size_t frames, const std::vector<std::size_t>& at, float amplitude = 0.8f)
{
    AudioBuffer audio(frames, 1);
    for (std::size_t frame : at) audio.at(frame, 0) = amplitude;
    return audio;
}

}  // namespace

TEST(TraditionalStretch, TransformSizeIsThePowerOfTwoNearest46Milliseconds)
{
    const struct { int rate; std::size_t size; } cases[] = {
        {8000, 512},   {11025, 512},  {16000, 1024}, {22050, 1024},  {32000, 2048},  {44100, 2048},
        {48000, 2048}, {88200, 4096}, {96000, 4096}, {176400, 8192}, {192000, 8192},
        {1000, 256},   {384000, 8192},  // held to the smallest and largest size
    };
    for (const auto& c : cases) EXPECT_EQ(transform_size(c.rate), c.size) << c.rate;
}

TEST(TraditionalStretch, ResetsLieMoreThan35MillisecondsOfSourceTimeApart)
{
    const struct { int rate; double ratio; std::int64_t frames; } cases[] = {
        // At 44.1 kHz and ratio 2 (hop 256) an onset 12 hops (3072 frames) after a reset is too early
        // and one 13 hops (3328) after it is not.
        {44100, 2.0, 3087},
        {44100, 1.5, 2315},
        {48000, 4.0, 6720},
        {8000, 3.0, 840},
    };
    for (const auto& c : cases) EXPECT_EQ(reset_spacing_frames(c.rate, c.ratio), c.frames) << c.rate << " " << c.ratio;
}

TEST(TraditionalStretch, NoResetBeforeDestination1280)
{
    // At ratio 2 a lone click at source frame 700 makes onsets only at destinations 256 and 512: the
    // first reset may come once the destination exceeds -2048 + 3087, so none is made. A click at 1300
    // enters the analysis at destination 768 and is still rising at 1280, where it resets.
    const struct { std::size_t click; int resets; } cases[] = {{700, 0}, {1300, 1}};
    for (const auto& c : cases) {
        const auto result = stretch(clicks(6000, {c.click}), RATE, 2.0);
        EXPECT_EQ(result.details.transient_resets, c.resets) << c.click;
    }
}

TEST(TraditionalStretch, SpectralPeaksNeedARiseAboveRippleAndOnePercentOfTheLargest)
{
    const struct { std::vector<double> magnitude; std::vector<std::size_t> peaks; const char* why; } cases[] = {
        {{0, 1, 0, 0.5, 0}, {1, 3}, "two clear peaks"},
        {{5, 1, 0, 1, 4}, {}, "the first and last bins are never peaks"},
        {{0, 1, 1, 0}, {}, "equal neighbours make no peak"},
        {{0, 1 + 1e-7, 1, 0.5, 1}, {}, "a rise of exactly the tolerance (1e-7 of the largest) is none"},
        {{0, 1 + 3e-7, 1, 0.5, 1}, {1}, "a rise beyond the tolerance is one"},
        {{0, 100, 0, 1, 0, 1.01, 0}, {1, 5}, "a local maximum at 1 % of the largest is none, above it is one"},
        {{0, 0, 0, 0}, {}, "silence"},
        {{2, 3}, {}, "too short for an inner bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(spectral_peaks(c.magnitude), c.peaks) << c.why;
}

TEST(TraditionalStretch, BinsFollowThePeakOfTheirRegion)
{
    const auto owners = [](std::vector<std::size_t> peaks, std::size_t bins) { return governing_peaks(peaks, bins); };

    const auto split = owners({10, 20}, 30);  // border 15: a bin on it belongs to the lower peak
    for (std::size_t k = 0; k <= 15; ++k) EXPECT_EQ(split[k], 10u) << k;
    for (std::size_t k = 16; k < 30; ++k) EXPECT_EQ(split[k], 20u) << k;

    const auto half_border = owners({10, 21}, 30);  // border 15.5
    EXPECT_EQ(half_border[15], 10u);
    EXPECT_EQ(half_border[16], 21u);

    EXPECT_EQ(owners({4, 6, 12}, 14), (std::vector<std::size_t>{4, 4, 4, 4, 4, 4, 6, 6, 6, 6, 12, 12, 12, 12}));
    EXPECT_EQ(owners({3}, 6), std::vector<std::size_t>(6, 3));                        // one peak governs all
    EXPECT_EQ(owners({}, 4), (std::vector<std::size_t>{0, 1, 2, 3}));                 // none: each bin its own
}

TEST(TraditionalStretch, RatioOneIsAnIdenticalCopyAndReportsNothing)
{
    const auto audio = fixtures::noise(3000, 2);
    int reports = 0;
    const auto result = stretch(audio, RATE, 1.0, [&](const std::string&) { ++reports; });
    EXPECT_EQ(result.audio, audio);
    EXPECT_EQ(result.details.transient_resets, 0);
    EXPECT_EQ(reports, 0);
}

TEST(TraditionalStretch, OutputHasTheStretchedLengthAndReportsItsProgress)
{
    const struct { std::size_t frames; int channels; int rate; double ratio; std::size_t expected; } cases[] = {
        {3000, 1, 44100, 2.0, 6000}, {1001, 2, 48000, 1.5, 1502},  // 1501.5 rounds to even
        {333, 3, 8000, 4.0, 1332},   {1, 1, 44100, 2.5, 2},        // 2.5 rounds to even
        {5000, 1, 96000, 3.3, 16500},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        const auto result = stretch(fixtures::noise(c.frames, c.channels), c.rate, c.ratio,
                                    [&](const std::string& text) { texts.push_back(text); });
        EXPECT_EQ(result.audio.frames, c.expected) << c.frames << " x " << c.ratio;
        EXPECT_EQ(result.audio.channels, c.channels);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "Stretching with automatic overlap envelopes... 0%");
        for (float s : result.audio.samples) ASSERT_TRUE(std::isfinite(s));
        // Noise reaches both ends of the output: no frame is left out of the overlap-add.
        EXPECT_NE(result.audio.at(0, 0), 0.0f);
        EXPECT_NE(result.audio.at(result.audio.frames - 1, c.channels - 1), 0.0f);
    }
}

TEST(TraditionalStretch, SilenceStaysSilentWithoutResets)
{
    const auto result = stretch(AudioBuffer(20000, 2), RATE, 2.7);
    EXPECT_EQ(result.audio.frames, 54000u);
    EXPECT_EQ(result.details.transient_resets, 0);
    for (float s : result.audio.samples) ASSERT_EQ(s, 0.0f);
}

TEST(TraditionalStretch, SteadyToneKeepsItsPitchAndLevel)
{
    const auto tone = fixtures::sine(RATE / 2, 1, RATE, 440.0, 0.5);
    for (double ratio : {1.5, 2.0, 3.0, 4.0}) {
        const auto result = stretch(tone, RATE, ratio);
        // Away from the ends, where the window reaches past the source.
        const std::size_t first = 4096, last = result.audio.frames - 4096;
        EXPECT_NEAR(fixtures::zero_crossing_hz(result.audio, RATE, first, last), 440.0, 0.2) << ratio;
        // The source's level is 0.5 / sqrt 2; within 0.5 dB.
        EXPECT_NEAR(20.0 * std::log10(rms(result.audio, 0, first, last) / (0.5 / std::sqrt(2.0))), 0.0, 0.5) << ratio;
        EXPECT_EQ(result.details.transient_resets, 0) << ratio;
    }
}

TEST(TraditionalStretch, StereoDifferenceSignalIsStretchedNotSmeared)
{
    // Left: a 440 Hz tone. Right: the same tone plus one at 500 Hz, so right - left is the 500 Hz tone
    // alone. Both channels turn each bin by the same angle, so the difference of the outputs is the
    // stretched 500 Hz tone with no 440 Hz left in it. Stretched one channel at a time, the right
    // channel's 440 Hz skirt would follow the 500 Hz peak and about 0.09 of 440 Hz would leak through.
    const std::size_t frames = RATE / 2;
    const auto low = fixtures::sine(frames, 1, RATE, 440.0, 0.5);
    const auto high = fixtures::sine(frames, 1, RATE, 500.0, 0.5);
    AudioBuffer stereo(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        stereo.at(i, 0) = low.at(i, 0);
        stereo.at(i, 1) = low.at(i, 0) + high.at(i, 0);
    }
    for (double ratio : {1.5, 2.0, 3.0}) {
        const auto result = stretch(stereo, RATE, ratio);
        AudioBuffer difference(result.audio.frames, 1);
        for (std::size_t i = 0; i < result.audio.frames; ++i)
            difference.at(i, 0) = result.audio.at(i, 1) - result.audio.at(i, 0);
        const std::size_t first = 4096, last = difference.frames - 4096;
        EXPECT_NEAR(std::abs(tone_component(difference, 0, 500.0, first, last)), 0.5, 0.01) << ratio;
        EXPECT_LT(std::abs(tone_component(difference, 0, 440.0, first, last)), 0.005) << ratio;
    }
}

TEST(TraditionalStretch, ClickTrainKeepsSharpClicksAtTheirStretchedPlaces)
{
    // Lone clicks have flat spectra: every frame holding one is delayed so the click lands at ratio x
    // its source frame, and none may echo one transform length away (the delay must not wrap round).
    const std::vector<std::size_t> at = {3000, 7410, 11820, 16230};
    for (double ratio : {2.0, 4.0}) {
        const auto result = stretch(clicks(20000, at), RATE, ratio);
        EXPECT_EQ(result.details.transient_resets, int(at.size())) << ratio;
        double total = 0.0, on_target = 0.0;
        for (std::size_t i = 0; i < result.audio.frames; ++i) total += double(result.audio.at(i, 0)) * result.audio.at(i, 0);
        for (std::size_t frame : at) {
            const float click = result.audio.at(std::size_t(frame * ratio), 0);
            EXPECT_GT(click, 0.6f) << ratio << " " << frame;
            on_target += double(click) * click;
        }
        EXPECT_GT(on_target / total, 0.999) << ratio;
    }
}

TEST(TraditionalStretch, ReportsEveryFivePercentOfItsOutput)
{
    // Long and short outputs, mono and stereo: one text at each 5 % step, the last one below 100 %,
    // also when the frames are tracked on a helper thread.
    std::vector<std::string> every_step;
    for (int percent = 0; percent < 100; percent += 5)
        every_step.push_back("Stretching with automatic overlap envelopes... " + std::to_string(percent) + "%");
    const struct { std::size_t frames; int channels; double ratio; } cases[] = {
        {3000, 1, 2.0}, {44100, 2, 1.5}, {2 * 44100, 1, 4.0},
    };
    for (unsigned threads : {1u, 2u}) {
        for (const auto& c : cases) {
            std::vector<std::string> texts;
            stretch(fixtures::noise(c.frames, c.channels), RATE, c.ratio,
                    [&](const std::string& text) { texts.push_back(text); }, threads);
            EXPECT_EQ(texts, every_step) << c.frames << " x " << c.ratio << ", " << threads << " threads";
        }
    }
}

TEST(TraditionalStretch, StopsAtTheNextFrameOnceCancelled)
{
    // Cancelled from inside the reporter at 25 %: nothing more is reported and no result comes back.
    for (unsigned threads : {1u, 2u}) {
        CancelFlag cancel{false};
        std::vector<std::string> texts;
        const ProgressReporter report(
            [&](const std::string& text) {
                texts.push_back(text);
                if (text.ends_with(" 25%")) cancel = true;
            },
            &cancel);
        EXPECT_THROW(stretch(fixtures::noise(44100, 2), RATE, 3.0, report, threads), RenderCancelled) << threads;
        ASSERT_FALSE(texts.empty()) << threads;
        EXPECT_EQ(texts.back(), "Stretching with automatic overlap envelopes... 25%") << threads;
        EXPECT_EQ(texts.size(), 6u) << threads;
    }
}
