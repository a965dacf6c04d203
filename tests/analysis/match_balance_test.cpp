#include "analysis/bass_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace velloran::bass_analysis {
namespace {

constexpr int RATE = 44100;

struct Tone {
    double hz;
    double source_amplitude;
    double stretched_amplitude;
};

// Whole seconds of whole-hertz tones: every tone sits exactly on a bin of both transforms, so the band
// energies carry no leakage and the gains follow from the amplitudes alone.
AudioBuffer tones(std::size_t frames, int channels, const std::vector<Tone>& parts, bool stretched)
{
    AudioBuffer audio(frames, channels);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (const Tone& t : parts)
            v += (stretched ? t.stretched_amplitude : t.source_amplitude) *
                 std::sin(2.0 * std::numbers::pi * t.hz * double(i) / RATE);
        for (int c = 0; c < channels; ++c) audio.at(i, c) = static_cast<float>(v);
    }
    return audio;
}

const double PLUS_1_DB = std::pow(10.0, 1.0 / 20.0);

struct BalanceCase {
    const char* name;
    std::vector<Tone> parts;
    std::array<double, 3> gains_db;
};

const BalanceCase CASES[] = {
    // Mid 6 dB down asks for +6 dB, held at the +3 dB limit.
    {"mid_6db_down", {{100, 0.3, 0.3}, {700, 0.3, 0.15}, {5000, 0.3, 0.3}}, {0.0, 3.0, 0.0}},
    {"high_1db_up", {{100, 0.3, 0.3}, {700, 0.3, 0.3}, {5000, 0.3, 0.3 * PLUS_1_DB}}, {0.0, 0.0, -1.0}},
    {"low_6db_up", {{100, 0.2, 0.4}, {700, 0.3, 0.3}, {5000, 0.3, 0.3}}, {-3.0, 0.0, 0.0}},
    // Nothing above 2 kHz in the source: the high band is not measured, whatever the output holds there.
    {"source_without_highs", {{100, 0.3, 0.3}, {700, 0.3, 0.3}, {5000, 0.0, 0.05}}, {0.0, 0.0, 0.0}},
    // Band edges: 220 Hz is mid, 2000 Hz is high.
    {"bin_at_220_hz_is_mid", {{100, 0.3, 0.3}, {220, 0.3, 0.15}, {5000, 0.3, 0.3}}, {0.0, 3.0, 0.0}},
    {"bin_at_2000_hz_is_high", {{100, 0.3, 0.3}, {700, 0.3, 0.3}, {2000, 0.3, 0.3 * PLUS_1_DB}}, {0.0, 0.0, -1.0}},
};

class MatchBalance : public testing::TestWithParam<BalanceCase> {};

TEST_P(MatchBalance, ReportsClampedBandGainsAndAppliesThemWithoutPhaseShift)
{
    const BalanceCase& c = GetParam();
    const AudioBuffer source = tones(RATE, 2, c.parts, false);
    const AudioBuffer stretched = tones(2 * RATE, 2, c.parts, true);

    const BalanceResult result = match_balance(source, stretched, RATE);

    EXPECT_EQ(result.gains_db, c.gains_db);
    ASSERT_EQ(result.audio.frames, stretched.frames);
    ASSERT_EQ(result.audio.channels, stretched.channels);

    // Away from the edges the output is each tone scaled by the curve at its frequency (decibels
    // straight in octaves between 100, 700 and 5000 Hz), in phase. The tolerance is far below any
    // misapplied gain (0.3 x 3 dB ~ 0.12) or a shift of one frame at 5 kHz.
    const double anchors[] = {std::log2(100.0), std::log2(700.0), std::log2(5000.0)};
    std::vector<Tone> expected = c.parts;
    for (Tone& t : expected) {
        const double x = std::clamp(std::log2(t.hz), anchors[0], anchors[2]);
        const int seg = x <= anchors[1] ? 0 : 1;
        const double along = (x - anchors[seg]) / (anchors[seg + 1] - anchors[seg]);
        const double db = result.gains_db[seg] + along * (result.gains_db[seg + 1] - result.gains_db[seg]);
        t.stretched_amplitude *= std::pow(10.0, db / 20.0);
    }
    const AudioBuffer want = tones(2 * RATE, 2, expected, true);
    double worst = 0.0;
    for (std::size_t i = RATE / 2; i < stretched.frames - RATE / 2; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, std::fabs(double(result.audio.at(i, ch)) - want.at(i, ch)));
    EXPECT_LT(worst, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Bands, MatchBalance, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchBalanceShape, OneFrameOutputKeepsItsShapeAndValue)
{
    // One frame: padding 1, a transform of three frames. Its only bin below 25 Hz belongs to no band,
    // so nothing is active and the frame passes through.
    const AudioBuffer source = tones(RATE, 2, {{100, 0.3, 0.3}}, false);
    AudioBuffer one(1, 2);
    one.at(0, 0) = 0.5f;
    one.at(0, 1) = -0.25f;

    const BalanceResult result = match_balance(source, one, RATE);

    EXPECT_EQ(result.gains_db, (std::array<double, 3>{0.0, 0.0, 0.0}));
    ASSERT_EQ(result.audio.frames, 1u);
    ASSERT_EQ(result.audio.channels, 2);
    EXPECT_NEAR(result.audio.at(0, 0), 0.5f, 1e-6);
    EXPECT_NEAR(result.audio.at(0, 1), -0.25f, 1e-6);
}

TEST(MatchBalanceShape, OddPrimeLengthsKeepTheirShape)
{
    // Exact-length transforms of prime lengths, mono, at 48 kHz.
    const AudioBuffer source = tones(48017, 1, {{100, 0.3, 0.3}, {3000, 0.1, 0.1}}, false);
    const AudioBuffer stretched = tones(96079, 1, {{100, 0.3, 0.3}, {3000, 0.1, 0.1}}, true);
    const BalanceResult result = match_balance(source, stretched, 48000);
    EXPECT_EQ(result.audio.frames, stretched.frames);
    EXPECT_EQ(result.audio.channels, 1);
    // The tones' bands match; the empty mid band holds only edge leakage, which depends on length.
    EXPECT_NEAR(result.gains_db[0], 0.0, 0.05);
    EXPECT_NEAR(result.gains_db[2], 0.0, 0.05);
}

TEST(MatchBalanceShape, RefusesAResultOfAnotherLengthThanPrepared)
{
    // Measured against the wrong length, the gains would silently be wrong.
    const AudioBuffer source = tones(RATE, 1, {{100, 0.3, 0.3}}, false);
    const AudioBuffer stretched = tones(2 * RATE + 1, 1, {{100, 0.3, 0.3}}, true);
    EXPECT_THROW(match_balance(PreparedBalance(source, 2 * RATE, RATE), stretched, RATE), std::invalid_argument);
}

}  // namespace
}  // namespace velloran::bass_analysis
