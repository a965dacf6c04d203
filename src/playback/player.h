// Preview playback of one buffer at a time on the default output device.
#pragma once

#include "audio/audio_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velloran::playback {

// The gain that lets buffers play at one common level: a buffer whose peak equals `common_peak`
// peaks at 0.95, and quiet material is never raised.
double playback_gain(double common_peak);

// Hands out the frames of one scaled copy, request after request, on the device's thread.
class PlaybackStream {
public:
    PlaybackStream(std::vector<float> scaled_samples, int channels, std::atomic<bool>& finished);

    // Fills `out` (interleaved) from the read position, silence past the end. A request that finds
    // nothing left marks the stream finished. Returns the frames handed out.
    std::size_t produce(std::span<float> out);

private:
    std::vector<float> samples_;
    int channels_;
    std::size_t frames_;
    std::size_t read_frame_ = 0;
    std::atomic<bool>& finished_;
};

// Plays on the default output, opened for 32-bit float at the buffer's own channels and rate.
// play and stop belong to one thread; finished() may be polled from it at any time.
class Player {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Stops the previous sound, then plays a gain-scaled copy of `audio`. Returns at once.
    // Device failures throw std::runtime_error with the audio system's own text.
    void play(const AudioBuffer& audio, int rate, double common_peak = 1.0);

    // Closes the device (waiting for its callback to return) and marks the player finished.
    void stop();

    bool finished() const { return finished_.load(); }

    // The open device's id, 0 when none is open.
    std::uint32_t device() const { return device_; }

private:
    std::uint32_t device_ = 0;
    bool audio_initialised_ = false;
    std::unique_ptr<PlaybackStream> stream_;
    std::atomic<bool> finished_{true};
};

}  // namespace velloran::playback
