/*
 * Checks peaks, which cuts a buffer into blocks of a stride of frames and gives the largest sample
 * magnitude over all channels of each block, and peak_level, the largest magnitude of a whole
 * buffer. The expected counts follow a stride of frames divided by count, rounded up, with a
 * shorter last block.
 */
#include "audio/audio_files.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace velloran;
using audio_engine::peaks;

TEST(Peaks, BlockCountFollowsTheStride)
{
    // For 1,000,001 frames and a count of 600 the stride is 1,667; 600 blocks reach 1,000,200
    // frames while 599 reach only 998,533, so 600 values.
    const struct {
        std::size_t frames, count, expected_values;
    } cases[] = {
        {1000, 650, 500},  // stride 2
        {650, 650, 650},   // stride 1
        {651, 650, 326},   // stride 2, last block of one frame
        {10, 650, 10},     // shorter than count: one value per frame
        {0, 650, 0},
        {1'000'001, 600, 600},  // stride 1,667
    };
    for (const auto& c : cases) {
        AudioBuffer audio(c.frames, 1);
        EXPECT_EQ(peaks(audio, c.count).size(), c.expected_values) << c.frames << " frames";
    }
}

TEST(Peaks, TakesTheLargestMagnitudeOverEveryChannelOfEachBlock)
{
    AudioBuffer audio(5, 2);
    // Frames: (0.1, -0.9) (0.2, 0.3) | (-0.4, 0.1) (0.0, 0.0) | (-2.5, 1.0)
    audio.samples = {0.1f, -0.9f, 0.2f, 0.3f, -0.4f, 0.1f, 0.0f, 0.0f, -2.5f, 1.0f};
    // Stride 2 gives blocks of frames 0-1, 2-3 and 4. The expected values are float literals
    // because the magnitudes come from float samples, which keeps the comparison exact.
    EXPECT_EQ(peaks(audio, 3), (std::vector<double>{0.9f, 0.4f, 2.5f}));
    EXPECT_EQ(peaks(audio).size(), 5u);
}

TEST(PeakLevel, IsTheLargestMagnitudeAndSkipsNaN)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::vector<float> samples;
        double expected;
    } cases[] = {
        {{0.0f, -0.0f}, 0.0},
        {{0.25f, -0.75f, 0.5f}, 0.75},
        {{1e-40f, -2e-40f}, 2e-40f},  // subnormals order like the rest
        {{nan, -0.5f, nan}, 0.5},
        {{0.5f, -infinity}, infinity},
    };
    for (const auto& c : cases) {
        AudioBuffer audio(c.samples.size(), 1);
        audio.samples = c.samples;
        EXPECT_EQ(peak_level(audio), c.expected) << c.samples.size() << " samples, first " << c.samples[0];
    }
}
