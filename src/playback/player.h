// Preview playback of one buffer at a time on the default output device.
#pragma once

#include "audio/audio_buffer.h"
#include "playback/output_clock.h"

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
    PlaybackStream(std::vector<float> scaled_samples, int channels, int rate, bool loop,
                   std::atomic<bool>& finished);

    // Fills `out` (interleaved) from the read position. While looping, the first frame follows the
    // last one within the same request, so repeats join without a gap; otherwise silence follows
    // the end, and a request that finds nothing left marks the stream finished. Returns the frames
    // handed out. `now` is when the device asked.
    std::size_t produce(std::span<float> out, OutputTime now = std::chrono::steady_clock::now());

    // Puts `scaled_samples` (same channels and rate) in place of the sound, to play on from
    // `start_frame` at the next request. The replaced sound goes on from where it was and fades out
    // over fade_frames() while the new one fades in, so the change has neither gap nor click. On
    // return `scaled_samples` holds the sound that finished fading before, for the caller to free.
    // False, taking nothing, once the stream has ended. Must not run beside produce: the player
    // calls it with the device locked.
    bool replace(std::vector<float>& scaled_samples, std::size_t start_frame);

    // The crossfade of replace: 10 ms at the stream's rate.
    std::size_t fade_frames() const { return fade_frames_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }

    // May change while the device runs, from any thread: turned off, the current pass plays to its
    // end and the stream finishes there; once finished, it stays so.
    void set_looping(bool loop) { looping_.store(loop); }

    // Frames handed to the device so far, repeats included.
    std::uint64_t frames_played() const;

    // The frame of the sound the output has reached at `now`, 0 to the sound's length, within the
    // current pass: the frames handed out before the device's last request, plus the time since
    // that request at the sound's rate, never past what the device was given. After replace it
    // counts in the new sound, from its start frame on.
    std::size_t position(OutputTime now = std::chrono::steady_clock::now()) const;

private:
    void mix_outgoing(std::span<float> out);

    std::vector<float> samples_;
    int channels_;
    int rate_;
    std::size_t frames_;
    std::size_t read_frame_ = 0;
    std::uint64_t handed_frames_ = 0;
    // The handed-out frame count at which the current sound's frame 0 would have begun; moves
    // with each replace so positions count in the new sound.
    std::atomic<std::int64_t> pass_origin_{0};
    // The replaced sound while it fades out.
    std::vector<float> outgoing_;
    std::size_t outgoing_frame_ = 0;
    std::size_t fade_frames_;
    std::size_t faded_frames_ = 0;  // fade_frames_ when no fade runs
    bool ended_ = false;
    std::atomic<bool> looping_;
    std::atomic<bool>& finished_;
    OutputClock clock_;
};

// Plays on the default output, opened for 32-bit float at the buffer's own channels and rate.
// play and stop belong to one thread; finished() may be polled from it at any time.
class Player {
public:
    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Stops the previous sound, then plays a gain-scaled copy of `audio`, over and over while
    // `loop` holds. The gain is playback_gain of `common_peak`, or of the buffer's own peak when
    // that is higher, so no sample reaches the device beyond full scale. Returns at once. Device failures throw std::runtime_error with the audio
    // system's own text.
    void play(const AudioBuffer& audio, int rate, double common_peak = 1.0, bool loop = false);

    // Swaps a new sound in for the one playing, on the same device, from `start_frame` of the new
    // one, with a short crossfade (PlaybackStream::replace); the gain is chosen as in play. False,
    // changing nothing, when nothing plays or the new sound has other channels or another rate:
    // the caller then plays it afresh.
    bool replace(const AudioBuffer& audio, int rate, double common_peak, std::size_t start_frame);

    // Repeat the sound now playing, or (off) let its current pass be the last. No effect when
    // nothing plays.
    void set_looping(bool loop);

    // Closes the device (waiting for its callback to return) and marks the player finished.
    void stop();

    bool finished() const { return finished_.load(); }

    // The open device's id, 0 when none is open.
    std::uint32_t device() const { return device_; }

    // Of the sound now playing (0 when none): frames handed to the device, repeats included; the
    // frame the output has reached within the current pass; the device's request size in frames.
    std::uint64_t frames_played() const { return stream_ ? stream_->frames_played() : 0; }
    std::size_t position() const { return stream_ ? stream_->position() : 0; }
    std::size_t buffer_frames() const { return stream_ ? buffer_frames_ : 0; }

private:
    std::uint32_t device_ = 0;
    std::size_t buffer_frames_ = 0;
    bool audio_initialised_ = false;
    std::unique_ptr<PlaybackStream> stream_;
    std::atomic<bool> finished_{true};
};

}  // namespace velloran::playback
