#include "audio/audio_files.h"

#include <gtest/gtest.h>

using namespace velloran;
using audio_engine::peaks;

TEST(Peaks, BlockCountFollowsTheStride)
{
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
    EXPECT_EQ(peaks(audio, 3), (std::vector<double>{0.9f, 0.4f, 2.5f}));
    EXPECT_EQ(peaks(audio).size(), 5u);
}
