#include "playback/player.h"
#include "fixtures/disk_device.h"
#include "fixtures/loop_output.h"
#include "fixtures/signals.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <span>
#include <thread>

namespace velloran::playback {
namespace {

using fixtures::ScratchFolder;

// Waits for the device thread to reach the end of a sound; the deadline only guards against a hang.
bool wait_until_finished(const Player& player)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!player.finished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(PlaybackGain, KeepsQuietMaterialAndScalesLoudPeaksTo095)
{
    const struct { double common_peak, gain; } cases[] = {
        {0.5, 1.0}, {0.95, 1.0}, {1.0, 0.95}, {1.9, 0.5}, {2.0, 0.475},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(playback_gain(c.common_peak), c.gain) << c.common_peak;
}

TEST(PlaybackStream, OneFrameComesAtTheFirstRequestAndTheEndAtTheSecond)
{
    std::atomic<bool> finished{false};
    PlaybackStream stream({0.25f, -0.5f}, 2, 44100, false, finished);
    std::vector<float> out(8, 9.0f);

    EXPECT_EQ(stream.produce(out), 1u);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.5f, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(finished);

    std::fill(out.begin(), out.end(), 9.0f);
    EXPECT_EQ(stream.produce(out), 0u);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    EXPECT_TRUE(finished);
}

TEST(PlaybackStream, TheLastRequestGetsOnlyTheRemainingFrames)
{
    std::atomic<bool> finished{false};
    std::vector<float> samples(10);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i + 1);
    PlaybackStream stream(samples, 1, 44100, false, finished);

    std::vector<float> out(4);
    EXPECT_EQ(stream.produce(out), 4u);
    EXPECT_EQ(stream.produce(out), 4u);
    EXPECT_EQ(stream.produce(out), 2u);
    EXPECT_EQ(out, (std::vector<float>{9, 10, 0, 0}));
    EXPECT_FALSE(finished);
    EXPECT_EQ(stream.produce(out), 0u);
    EXPECT_TRUE(finished);
}

TEST(PlaybackStream, ALoopRunsOnInsideTheRequestAndTurnedOffEndsAfterItsPass)
{
    std::atomic<bool> finished{false};
    PlaybackStream stream({1, 2, 3}, 1, 44100, true, finished);
    std::vector<float> out(4);

    EXPECT_EQ(stream.produce(out), 4u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(stream.produce(out), 4u);
    EXPECT_EQ(out, (std::vector<float>{2, 3, 1, 2}));
    stream.set_looping(false);
    EXPECT_EQ(stream.produce(out), 1u);
    EXPECT_EQ(out, (std::vector<float>{3, 0, 0, 0}));
    EXPECT_FALSE(finished);
    EXPECT_EQ(stream.produce(out), 0u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(stream.frames_played(), 9u);  // three whole passes
    stream.set_looping(true);
    EXPECT_EQ(stream.produce(out), 0u);  // an ended sound stays ended
}

TEST(PlaybackStream, ThePositionMovesWithTheClockInsideWhatTheDeviceWasGiven)
{
    using std::chrono::milliseconds;
    std::atomic<bool> finished{false};
    PlaybackStream stream(std::vector<float>(10, 0.5f), 1, 1000, true, finished);  // 1 frame per ms
    std::vector<float> out(4);
    const OutputTime start{std::chrono::seconds(100)};
    EXPECT_EQ(stream.position(start), 0u);  // nothing asked for yet

    stream.produce(out, start);
    const struct { OutputTime at; std::size_t position; } first_request[] = {
        {start, 0}, {start + milliseconds(2), 2}, {start + milliseconds(50), 4},  // never past the 4 handed out
    };
    for (const auto& c : first_request) EXPECT_EQ(stream.position(c.at), c.position);

    stream.produce(out, start + milliseconds(4));
    EXPECT_EQ(stream.position(start + milliseconds(7)), 7u);
    stream.produce(out, start + milliseconds(8));  // frames 8, 9, 0, 1: the second pass begins
    EXPECT_EQ(stream.position(start + milliseconds(10)), 10u);  // the end of the first pass
    EXPECT_EQ(stream.position(start + milliseconds(11)), 1u);
    EXPECT_EQ(stream.frames_played(), 12u);
}

// The largest change from one sample to the next: a click shows as a step far above the signal's own.
float largest_step(std::span<const float> samples)
{
    float step = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
}

TEST(PlaybackStream, AReplacementCrossfadesWithoutAClickAndPlaysOnFromItsStartFrame)
{
    using std::chrono::milliseconds;
    std::atomic<bool> finished{false};
    PlaybackStream stream(std::vector<float>(100, 0.5f), 1, 1000, false, finished);  // 1 frame per ms
    ASSERT_EQ(stream.fade_frames(), 10u);
    std::vector<float> replacement(100);
    for (std::size_t i = 0; i < replacement.size(); ++i) replacement[i] = -0.5f + 0.001f * float(i);
    const std::vector<float> expected_after = replacement;

    const OutputTime start{std::chrono::seconds(100)};
    std::vector<float> played(4);
    stream.produce(played, start);
    ASSERT_TRUE(stream.replace(replacement, 40));
    EXPECT_TRUE(replacement.empty());  // nothing had faded out before
    std::vector<float> after(30);
    EXPECT_EQ(stream.produce(after, start + milliseconds(4)), 30u);
    played.insert(played.end(), after.begin(), after.end());

    // From 0.5 to about -0.46: a cut would step by 0.96; the fade spreads it over its 10 frames.
    EXPECT_LT(largest_step(played), 0.15f);
    for (std::size_t k = 10; k < after.size(); ++k) ASSERT_EQ(after[k], expected_after[40 + k]) << k;
    EXPECT_EQ(stream.position(start + milliseconds(4 + 7)), 47u);  // counted in the new sound

    std::vector<float> third(100, 0.25f);
    ASSERT_TRUE(stream.replace(third, 0));
    EXPECT_EQ(third.size(), 100u);  // the first sound comes back to be freed
    std::vector<float> rest(200);
    stream.produce(rest, start + milliseconds(34));
    EXPECT_EQ(stream.produce(rest, start + milliseconds(234)), 0u);
    EXPECT_TRUE(finished);
    std::vector<float> late(10, 0.1f);
    EXPECT_FALSE(stream.replace(late, 0));  // an ended stream stays ended
    EXPECT_EQ(late.size(), 10u);
}

TEST(Player, StopIsSafeOnAFreshPlayerAndRepeatable)
{
    Player player;
    player.stop();
    player.stop();
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.device(), 0u);
    EXPECT_EQ(player.frames_played(), 0u);
    EXPECT_EQ(player.position(), 0u);
    player.set_looping(true);  // nothing plays: no effect
    EXPECT_TRUE(player.finished());
}

TEST(Player, ASecondPlayClosesTheFirstDeviceBeforeOpeningItsOwn)
{
    Player player;
    const AudioBuffer long_tone = fixtures::sine(48000 * 5, 2, 48000, 220.0);
    player.play(long_tone, 48000);
    const std::uint32_t first = player.device();
    ASSERT_NE(first, 0u);
    EXPECT_FALSE(player.finished());

    // SDL hands out the lowest free device id, so the same id means the first device was closed.
    player.play(fixtures::sine(48000 * 5, 1, 44100, 330.0), 44100);
    EXPECT_EQ(player.device(), first);
    EXPECT_FALSE(player.finished());

    player.stop();
    EXPECT_EQ(player.device(), 0u);
    EXPECT_TRUE(player.finished());
}

TEST(Player, AShortSoundFinishesByItselfAndKeepsItsDeviceUntilStop)
{
    Player player;
    player.play(AudioBuffer(1, 1), 44100);
    ASSERT_TRUE(wait_until_finished(player));
    EXPECT_NE(player.device(), 0u);
    player.stop();
    EXPECT_EQ(player.device(), 0u);
}

class DiskOutput : public ::testing::Test {
protected:
    ScratchFolder folder;
    fixtures::DiskDevice device{folder / "device.raw"};
};

TEST_F(DiskOutput, TheDeviceReceivesTheGainScaledCopyThenSilence)
{
    AudioBuffer loud = fixtures::sine(1000, 2, 44100, 441.0, 1.9);
    loud.at(10, 1) = -1.9f;
    {
        Player player;
        player.play(loud, 44100, 1.9);
        loud.samples.assign(loud.samples.size(), 0.0f);  // the player keeps its own copy
        ASSERT_TRUE(wait_until_finished(player));
    }
    const AudioBuffer expected = fixtures::sine(1000, 2, 44100, 441.0, 1.9);
    const std::vector<float> written = device.played(expected.samples);
    ASSERT_GT(written.size(), expected.samples.size());
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        const float want = i == 10 * 2 + 1 ? -0.95f : static_cast<float>(expected.samples[i] * 0.5);
        ASSERT_EQ(written[i], want) << "sample " << i;
    }
    for (std::size_t i = expected.samples.size(); i < written.size(); ++i) ASSERT_EQ(written[i], 0.0f) << i;
}

// A result at +5 dBFS, played with a common peak that only knows full scale: its own peak sets the
// gain, and nothing reaches the output beyond 0.95.
TEST_F(DiskOutput, AResultBeyondFullScaleNeverReachesTheDeviceBeyondIt)
{
    const double peak = std::pow(10.0, 5.0 / 20.0);
    const AudioBuffer loud = fixtures::sine(2000, 2, 44100, 441.0, peak);
    {
        Player player;
        player.play(loud, 44100, 1.0);
        ASSERT_TRUE(wait_until_finished(player));
    }
    const std::vector<float> written = device.played(loud.samples);
    ASSERT_GE(written.size(), loud.samples.size());
    float loudest = 0.0f;
    for (const float sample : written) loudest = std::max(loudest, std::fabs(sample));
    EXPECT_LE(loudest, 0.95f);
    EXPECT_NEAR(loudest, 0.95f * float(peak_level(loud) / peak), 1e-6f);
}

TEST_F(DiskOutput, ALoopRepeatsWithoutAGapUntilItsLastPassEnds)
{
    // Faster than real time, but not so fast that the file grows large while the test looks on.
    const fixtures::ScopedEnvironment paced("SDL_DISKAUDIODELAY", "5");
    const AudioBuffer sound = fixtures::loop_sound(1000, 2);
    Player player;
    player.play(sound, 44100, 0.95, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.frames_played() < 3 * sound.frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    player.set_looping(false);
    ASSERT_TRUE(wait_until_finished(player));
    const std::uint64_t played_frames = player.frames_played();
    player.stop();

    EXPECT_GE(played_frames, 3u * sound.frames);
    EXPECT_TRUE(fixtures::plays_back_to_back(device.played(sound.samples), sound, played_frames));
}

// Two sines of different pitch and phase, swapped while the device plays: what reaches the output
// never steps further than the louder signal's own steps allow, plus the fade's small share.
TEST_F(DiskOutput, AReplacementReachesTheOutputWithoutAClick)
{
    const fixtures::ScopedEnvironment paced("SDL_DISKAUDIODELAY", "5");
    const AudioBuffer first = fixtures::sine(44100 * 2, 1, 44100, 220.0, 0.5);
    AudioBuffer second = fixtures::sine(44100 * 2, 1, 44100, 330.0, 0.5);
    for (float& s : second.samples) s = -s;  // opposite phase at its start
    Player player;
    player.play(first, 44100, 0.5);
    const std::uint32_t device_id = player.device();
    while (player.frames_played() < 4410) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(player.replace(second, 44100, 0.5, 1234));
    EXPECT_EQ(player.device(), device_id);  // the same device plays on
    while (player.frames_played() < 44100 / 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    player.stop();

    EXPECT_FALSE(player.replace(second, 44100, 0.5, 0));  // nothing plays
    const std::vector<float> written = device.played(first.samples);
    ASSERT_GE(written.size(), 44100u / 2);
    const float own_step = largest_step(second.samples);  // the higher pitch steps most
    EXPECT_LT(largest_step(std::span(written).first(44100 / 2)), 1.25f * own_step);
}

}  // namespace
}  // namespace velloran::playback
