#include "playback/player.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace velloran::playback {
namespace {

void feed_device(void* userdata, Uint8* bytes, int length)
{
    auto* stream = static_cast<PlaybackStream*>(userdata);
    stream->produce({reinterpret_cast<float*>(bytes), static_cast<std::size_t>(length) / sizeof(float)});
}

// A gain-scaled copy: what the device is given.
std::vector<float> scaled_copy(const AudioBuffer& audio, double gain)
{
    std::vector<float> scaled(audio.samples.size());
    std::transform(audio.samples.begin(), audio.samples.end(), scaled.begin(),
                   [gain](float s) { return static_cast<float>(s * gain); });
    return scaled;
}

// A buffer louder than the common peak it was given (a result beyond full scale compared with a
// quieter one) sets the gain by its own peak, so nothing ever reaches the device past 0.95.
double gain_for(const AudioBuffer& audio, double common_peak)
{
    return playback_gain(std::max(common_peak, peak_level(audio)));
}

}  // namespace

double playback_gain(double common_peak)
{
    return std::min(1.0, 0.95 / std::max(0.95, common_peak));
}

PlaybackStream::PlaybackStream(std::vector<float> scaled_samples, int channels, int rate, bool loop,
                               std::atomic<bool>& finished)
    : samples_(std::move(scaled_samples)), channels_(channels), rate_(rate), frames_(samples_.size() / channels),
      fade_frames_(std::max<std::size_t>(1, std::size_t(rate) / 100)), faded_frames_(fade_frames_), looping_(loop),
      finished_(finished)
{
}

bool PlaybackStream::replace(std::vector<float>& scaled_samples, std::size_t start_frame)
{
    if (ended_) return false;
    // The sound playing now fades out from where it is; the one that faded out before goes back.
    outgoing_.swap(samples_);
    samples_.swap(scaled_samples);
    outgoing_frame_ = read_frame_;
    faded_frames_ = 0;
    frames_ = samples_.size() / channels_;
    read_frame_ = start_frame;
    pass_origin_.store(std::int64_t(handed_frames_) - std::int64_t(start_frame));
    return true;
}

void PlaybackStream::mix_outgoing(std::span<float> out)
{
    const std::size_t outgoing_frames = outgoing_.size() / channels_;
    const std::size_t frames = std::min(out.size() / channels_, fade_frames_ - faded_frames_);
    for (std::size_t i = 0; i < frames; ++i, ++faded_frames_) {
        if (outgoing_frame_ >= outgoing_frames && looping_.load()) outgoing_frame_ = 0;
        const bool outgoing_left = outgoing_frame_ < outgoing_frames;
        // Raised cosine: the two gains always sum to 1, and both start and end with zero slope.
        const double in = 0.5 - 0.5 * std::cos(std::numbers::pi * double(faded_frames_ + 1) / double(fade_frames_ + 1));
        for (int c = 0; c < channels_; ++c) {
            float& sample = out[i * channels_ + c];
            const float old = outgoing_left ? outgoing_[outgoing_frame_ * channels_ + c] : 0.0f;
            sample = static_cast<float>(sample * in + old * (1.0 - in));
        }
        if (outgoing_left) ++outgoing_frame_;
    }
}

std::size_t PlaybackStream::produce(std::span<float> out, OutputTime now)
{
    const std::size_t requested_frames = out.size() / channels_;
    std::size_t handed_frames = 0;
    while (handed_frames < requested_frames) {
        if (read_frame_ >= frames_) {
            if (ended_ || !looping_.load() || frames_ == 0) break;
            read_frame_ = 0;
        }
        const std::size_t count = std::min(requested_frames - handed_frames, frames_ - read_frame_);
        std::copy_n(samples_.begin() + read_frame_ * channels_, count * channels_,
                    out.begin() + handed_frames * channels_);
        read_frame_ += count;
        handed_frames += count;
    }
    if (handed_frames == 0) {
        ended_ = true;  // for good: a loop turned on after the end does not bring the sound back
        finished_.store(true);
    }
    std::fill(out.begin() + handed_frames * channels_, out.end(), 0.0f);
    if (faded_frames_ < fade_frames_) mix_outgoing(out);
    clock_.record({handed_frames_, handed_frames, now});
    handed_frames_ += handed_frames;
    return handed_frames;
}

std::uint64_t PlaybackStream::frames_played() const
{
    const OutputStamp last = clock_.read();
    return last.first_frame + last.frames;
}

std::size_t PlaybackStream::position(OutputTime now) const
{
    const OutputStamp last = clock_.read();
    const double seconds = std::chrono::duration<double>(now - last.at).count();
    const std::uint64_t since_request =
        seconds > 0.0 ? std::min<std::uint64_t>(last.frames, static_cast<std::uint64_t>(seconds * rate_)) : 0;
    const std::int64_t reached = std::int64_t(last.first_frame + since_request) - pass_origin_.load();
    // The end of a pass counts as that pass's last position rather than the next one's start, so
    // a sound that has played out shows its full length.
    return reached <= 0 || frames_ == 0 ? 0 : static_cast<std::size_t>((std::uint64_t(reached) - 1) % frames_ + 1);
}

Player::Player() = default;

Player::~Player()
{
    stop();
    if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Player::play(const AudioBuffer& audio, int rate, double common_peak, bool loop)
{
    stop();
    if (!audio_initialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
        audio_initialised_ = true;
    }

    auto stream = std::make_unique<PlaybackStream>(scaled_copy(audio, gain_for(audio, common_peak)), audio.channels,
                                                   rate, loop, finished_);

    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(audio.channels);
    wanted.callback = feed_device;
    wanted.userdata = stream.get();
    // No changes allowed: SDL converts to whatever the hardware wants, so the callback always
    // speaks the buffer's own format.
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) throw std::runtime_error(SDL_GetError());
    device_ = device;
    buffer_frames_ = obtained.samples;
    stream_ = std::move(stream);

    // Cleared before the device starts, so a sound short enough to end at once is never reported
    // as still playing.
    finished_.store(false);
    SDL_PauseAudioDevice(device_, 0);
}

bool Player::replace(const AudioBuffer& audio, int rate, double common_peak, std::size_t start_frame)
{
    if (!stream_ || finished() || audio.channels != stream_->channels() || rate != stream_->rate()) return false;
    std::vector<float> scaled = scaled_copy(audio, gain_for(audio, common_peak));
    // The callback cannot run while the device is locked; the swap itself only moves pointers, and
    // the sound handed back is freed after the lock is released.
    SDL_LockAudioDevice(device_);
    const bool taken = stream_->replace(scaled, start_frame);
    SDL_UnlockAudioDevice(device_);
    return taken;
}

void Player::set_looping(bool loop)
{
    if (stream_) stream_->set_looping(loop);
}

void Player::stop()
{
    if (device_ != 0) {
        // Returns only once the callback can no longer run, so no old stream can touch `finished_`.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    stream_.reset();
    finished_.store(true);
}

}  // namespace velloran::playback
