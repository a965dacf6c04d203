#include "engines/tail_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velloran::tail_smoothing {
namespace {

using bass_analysis::TimeMap;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr int RATE = 44100;
constexpr std::int64_t HOP = 882;  // 20 ms envelope blocks at 44.1 kHz

struct Level {
    int blocks;
    float value;
};

// A stereo source built from runs of whole envelope blocks at constant levels, so every block's
// envelope value is exactly its level.
AudioBuffer levels(const std::vector<Level>& runs)
{
    std::vector<float> frames;
    for (const Level& run : runs) frames.insert(frames.end(), std::size_t(run.blocks * HOP), run.value);
    AudioBuffer audio(frames.size(), 2);
    for (std::size_t i = 0; i < frames.size(); ++i) audio.at(i, 0) = audio.at(i, 1) = frames[i];
    return audio;
}

// An output of ones shows the applied gains directly.
AudioBuffer ones(std::size_t frames)
{
    AudioBuffer audio(frames, 2);
    std::fill(audio.samples.begin(), audio.samples.end(), 1.0f);
    return audio;
}

// A loud hit (blocks 0-19), a decay at 30 % (20-29) and a quiet gap (30-49) before a second
// attack at block 50, whose segment holds steady to the end.
const std::vector<Level> DECAY_INTO_GAP = {{20, 1.0f}, {10, 0.3f}, {20, 0.0f}, {50, 0.5f}};
const std::vector<std::int64_t> SECOND_ATTACK = {50 * HOP};

TEST(TailSmoothing, SoftensTheDecayBeforeTheGapWithExactGainsAtTheEdges)
{
    const AudioBuffer source = levels(DECAY_INTO_GAP);
    const auto source_frames = static_cast<std::int64_t>(source.frames);
    const AudioBuffer output = ones(2 * source.frames);

    const Result result = smooth_tails(source, output, RATE, TimeMap::straight(source_frames, 2 * source_frames),
                                       SECOND_ATTACK);

    // The fade starts at the end of the last block above 45 % of the peak (block 19 -> frame 17640),
    // the gap runs over blocks 30-49; on the two-anchor map each doubles.
    const std::int64_t a = 35280, b = 52920, c = 88200, restore = c - 1323;
    EXPECT_EQ(result.details.regions, 1);
    EXPECT_EQ(result.details.ranges, (Ranges{{a, c}}));
    ASSERT_EQ(result.audio.frames, output.frames);

    const AudioBuffer& out = result.audio;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(out.at(a - 1, ch), 1.0f);
        EXPECT_EQ(out.at(a, ch), 1.0f);
        EXPECT_FLOAT_EQ(out.at(a + (b - a) / 2, ch), 0.59f);  // halfway down the cosine
        EXPECT_EQ(out.at(b, ch), 0.18f);
        EXPECT_EQ(out.at(restore - 1, ch), 0.18f);
        EXPECT_EQ(out.at(restore, ch), 0.18f);  // the fade up starts from the floor
        EXPECT_GT(out.at(restore + 1, ch), 0.18f);
        EXPECT_EQ(out.at(c - 1, ch), 1.0f);
        EXPECT_EQ(out.at(c, ch), 1.0f);
    }
    for (std::int64_t f = a + 1; f < b; ++f) ASSERT_LE(out.at(f, 0), out.at(f - 1, 0)) << f;
    for (std::int64_t f = restore + 1; f < c; ++f) ASSERT_GE(out.at(f, 0), out.at(f - 1, 0)) << f;
    for (std::int64_t f = c; f < std::int64_t(out.frames); ++f) ASSERT_EQ(out.at(f, 1), 1.0f) << f;
}

TEST(TailSmoothing, MapsThroughTheTimeMapWithRoundingTiesToEven)
{
    // 1.25x: start 17640 -> 22050, gap end 44100 -> 55125. Then a map with a bend that sends the
    // start to exactly 22050.5, which rounds to the even neighbour.
    const AudioBuffer source = levels(DECAY_INTO_GAP);
    const auto source_frames = static_cast<std::int64_t>(source.frames);
    const TimeMap straight = TimeMap::straight(source_frames, source_frames * 5 / 4);
    EXPECT_EQ(smooth_tails(source, ones(source_frames * 5 / 4), RATE, straight, SECOND_ATTACK).details.ranges,
              (Ranges{{22050, 55125}}));

    const TimeMap with_tie{{{0, 0}, {2 * 17640, 2 * 22050 + 1}, {source_frames, 2 * source_frames}}};
    const auto ranges = smooth_tails(source, ones(2 * source_frames), RATE, with_tie, SECOND_ATTACK).details.ranges;
    ASSERT_TRUE(ranges && ranges->size() == 1);
    EXPECT_EQ(ranges->front().first, 22050);  // 22050.5, ties to even
}

TEST(TailSmoothing, GoesStraightFromFadeDownToFadeUpWhenTheMappedGapIsShort)
{
    // An output that ends 1000 frames into the gap: c is clipped to it, too close to b for a hold.
    const AudioBuffer source = levels(DECAY_INTO_GAP);
    const auto source_frames = static_cast<std::int64_t>(source.frames);
    const Result result = smooth_tails(source, ones(52920 + 1000), RATE,
                                       TimeMap::straight(source_frames, 2 * source_frames), SECOND_ATTACK);
    EXPECT_EQ(result.details.ranges, (Ranges{{35280, 53920}}));
    EXPECT_EQ(result.audio.at(52920, 0), 0.18f);
    EXPECT_GT(result.audio.at(52921, 0), 0.18f);
    EXPECT_EQ(result.audio.at(53919, 0), 1.0f);
}

struct SkipCase {
    const char* name;
    std::vector<Level> source;
    std::vector<std::int64_t> attacks;
    Ranges ranges;
};

// Every way a quiet run is passed over, beside cases that still soften exactly one region.
const SkipCase SKIPS[] = {
    {"softened", DECAY_INTO_GAP, SECOND_ATTACK, {{35280, 88200}}},
    // Attacks outside the source or repeated make no extra boundaries.
    {"attacks_outside_or_repeated", DECAY_INTO_GAP, {-5, 0, 50 * HOP, 50 * HOP, 100 * HOP, 200 * HOP}, {{35280, 88200}}},
    // Two qualifying gaps in one segment: only the first is softened.
    {"two_gaps_first_only", {{20, 1.0f}, {10, 0.3f}, {5, 0.0f}, {5, 0.3f}, {10, 0.0f}, {50, 0.5f}}, SECOND_ATTACK,
     {{35280, 61740}}},
    // A one-block quiet run (at the end of its segment: the median removes isolated dips elsewhere).
    {"one_block_run", {{20, 1.0f}, {29, 0.3f}, {1, 0.0f}, {50, 0.0f}}, SECOND_ATTACK, {}},
    // The quiet run comes before the segment's peak.
    {"run_before_peak", {{2, 0.3f}, {10, 0.0f}, {38, 1.0f}, {50, 0.5f}}, SECOND_ATTACK, {}},
    // The quiet run begins 140 ms after the onset (< 160 ms).
    {"run_too_soon_after_onset", {{7, 1.0f}, {43, 0.0f}, {50, 0.5f}}, SECOND_ATTACK, {}},
    // Loud right up to the gap: after the strong-level adjustment no 40 ms are left to fade over.
    {"fade_shorter_than_40ms", {{29, 1.0f}, {21, 0.0f}, {50, 0.5f}}, SECOND_ATTACK, {}},
    // An attack inside the gap ends the first segment's run there; the rest of the gap lies before
    // the second segment's peak and stays.
    {"attack_inside_gap", DECAY_INTO_GAP, {36 * HOP}, {{35280, 63504}}},
};

class TailSmoothingSkips : public testing::TestWithParam<SkipCase> {};

TEST_P(TailSmoothingSkips, SoftensOnlyQualifyingRuns)
{
    const SkipCase& c = GetParam();
    const AudioBuffer source = levels(c.source);
    const auto source_frames = static_cast<std::int64_t>(source.frames);
    const AudioBuffer output = ones(2 * source.frames);
    const Result result = smooth_tails(source, output, RATE, TimeMap::straight(source_frames, 2 * source_frames),
                                       c.attacks);
    EXPECT_EQ(result.details.regions, static_cast<int>(c.ranges.size()));
    EXPECT_EQ(result.details.ranges, c.ranges);
    if (c.ranges.empty()) {
        EXPECT_EQ(result.audio, output);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TailSmoothingSkips, testing::ValuesIn(SKIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TailSmoothing, SkipsARunWhoseMappedRangeIsEmpty)
{
    // The output ends before the gap's mapped start: b = c, nothing to fade into.
    const AudioBuffer source = levels(DECAY_INTO_GAP);
    const auto source_frames = static_cast<std::int64_t>(source.frames);
    const Result result = smooth_tails(source, ones(50000), RATE, TimeMap::straight(source_frames, 2 * source_frames),
                                       SECOND_ATTACK);
    EXPECT_EQ(result.details.ranges, Ranges{});
}

TEST(TailSmoothing, GivesUpOnShortOrSilentSourcesWithoutRanges)
{
    struct Case {
        const char* name;
        std::vector<Level> source;
    };
    const Case cases[] = {
        {"seven_blocks", {{3, 1.0f}, {4, 0.0f}}},
        {"silent", {{100, 0.0f}}},
    };
    for (const Case& c : cases) {
        const AudioBuffer source = levels(c.source);
        const auto source_frames = static_cast<std::int64_t>(source.frames);
        const AudioBuffer output = ones(2 * source.frames);
        const Result result = smooth_tails(source, output, RATE, TimeMap::straight(source_frames, 2 * source_frames), {});
        EXPECT_EQ(result.details.regions, 0) << c.name;
        EXPECT_FALSE(result.details.ranges.has_value()) << c.name;
        EXPECT_EQ(result.audio, output) << c.name;
    }
}

}  // namespace
}  // namespace velloran::tail_smoothing
