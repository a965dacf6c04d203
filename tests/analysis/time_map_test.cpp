/*
 * Checks bass_analysis::time_map, which turns a length, rate, ratio and an analysis's attacks and
 * low frequency into anchors pairing input with output frames, and the TimeMap lookups between
 * them. The start, and each attack placed at frame × ratio, is held at source speed for two
 * periods of the low frequency (60 Hz when none or zero), and the end lands at length × ratio.
 */
#include "analysis/bass_analysis.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velloran::bass_analysis;
using Anchors = std::vector<TimeMap::Anchor>;

namespace {

AnalysisResult analysis_with(std::vector<std::int64_t> attacks, std::optional<double> low_hz = std::nullopt)
{
    AnalysisResult result;
    result.attacks = std::move(attacks);
    result.dominant_low_hz = low_hz;
    return result;
}

}  // namespace

TEST(TimeMap, HoldsEachAttackAtTheSourceSpeed)
{
    // Worked holds: 2 / 60 Hz × 44,100 = 1,470 frames; 2 / 54.3 Hz × 48,000 ≈ 1,768; at ratio 1.5
    // the first hold is cut to 40 % of the 3,001 frames before the attack, 1,200, and the attack
    // lands at 3,001 × 1.5 = 4,501.5, rounded to 4,502.
    const struct {
        const char* name;
        std::int64_t frames;
        int rate;
        double ratio;
        AnalysisResult analysis;
        Anchors expected;
    } cases[] = {
        {"ratio 1 ignores attacks", 44100, 44100, 1.0, analysis_with({5000}), {{0, 0}, {44100, 44100}}},
        {"no bass holds two periods of 60 Hz", 44100, 44100, 2.0, analysis_with({}), {{0, 0}, {1470, 1470}, {44100, 88200}}},
        {"zero frequency counts as none", 44100, 44100, 2.0, analysis_with({}, 0.0), {{0, 0}, {1470, 1470}, {44100, 88200}}},
        {"attack at 0 merges with the start", 48000, 48000, 2.0, analysis_with({0}, 54.3), {{0, 0}, {1768, 1768}, {48000, 96000}}},
        {"80 Hz hold rounds 1,102.5 to even", 44100, 44100, 2.0, analysis_with({}, 80.0), {{0, 0}, {1102, 1102}, {44100, 88200}}},
        {"25 ms floor", 44100, 44100, 2.0, analysis_with({}, 200.0), {{0, 0}, {1102, 1102}, {44100, 88200}}},
        {"80 ms ceiling", 44100, 44100, 2.0, analysis_with({}, 20.0), {{0, 0}, {3528, 3528}, {44100, 88200}}},
        // 40 % of 550 frames is 220, under the 220.5-frame minimum; 40 % of 553 is 221.
        {"short stretch gets no hold", 44100, 44100, 2.0, analysis_with({10000, 10550}),
         {{0, 0}, {1470, 1470}, {10000, 20000}, {10550, 21100}, {12020, 22570}, {44100, 88200}}},
        {"221 frames get a hold", 44100, 44100, 2.0, analysis_with({10000, 10553}),
         {{0, 0}, {1470, 1470}, {10000, 20000}, {10221, 20221}, {10553, 21106}, {12023, 22576}, {44100, 88200}}},
        {"onsets land at the ratio", 10000, 44100, 1.5, analysis_with({3001}),
         {{0, 0}, {1200, 1200}, {3001, 4502}, {4471, 5972}, {10000, 15000}}},
    };
    // Anchors compare as whole vectors, so an extra, missing or misplaced one fails the case.
    for (const auto& c : cases) EXPECT_EQ(time_map(c.frames, c.rate, c.ratio, c.analysis).anchors, c.expected) << c.name;
}

TEST(TimeMap, BothColumnsRiseStrictlyWithManyAttacks)
{
    std::vector<std::int64_t> attacks;
    // Ten attacks, 4,410 frames apart from 0 to 39,690, the first one on the start.
    for (std::int64_t a = 0; a < 40000; a += 4410) attacks.push_back(a);
    for (double ratio : {1.5, 2.0, 3.0, 4.0}) {
        const auto anchors = time_map(44100, 44100, ratio, analysis_with(attacks, 41.2)).anchors;
        for (std::size_t k = 1; k < anchors.size(); ++k) {
            EXPECT_GT(anchors[k].input, anchors[k - 1].input) << ratio;
            EXPECT_GT(anchors[k].output, anchors[k - 1].output) << ratio;
        }
        // The last anchor is the full length and its stretched length, such as 132,300 at ratio 3.
        EXPECT_EQ(anchors.back(), (TimeMap::Anchor{44100, std::int64_t(44100 * ratio)}));
    }
}

TEST(TimeMap, ReadsBothWaysWithHeldEnds)
{
    const TimeMap map{{{0, 0}, {1768, 1768}, {48000, 96000}}};
    // The middle row is the midpoint of the stretched segment in both columns; outputs before 0 or
    // past 96,000 read as the held ends.
    const struct { double output, input; } cases[] = {
        {-5.0, 0.0}, {1000.0, 1000.0}, {1768.0, 1768.0}, {1768.0 + 94232.0 / 2, 1768.0 + 46232.0 / 2}, {96000.0, 48000.0}, {1e9, 48000.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(map.to_input(c.output), c.input) << c.output;
        // Clamped rows do not round-trip, so only outputs within the map are checked in reverse.
        if (c.output >= 0 && c.output <= 96000) {
            EXPECT_DOUBLE_EQ(map.to_output(c.input), c.output) << c.input;
        }
    }
}
