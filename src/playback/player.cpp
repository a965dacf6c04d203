#include "playback/player.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace velloran::playback {
namespace {

void feed_device(void* userdata, Uint8* bytes, int length)
{
    auto* stream = static_cast<PlaybackStream*>(userdata);
    stream->produce({reinterpret_cast<float*>(bytes), static_cast<std::size_t>(length) / sizeof(float)});
}

}  // namespace

double playback_gain(double common_peak)
{
    return std::min(1.0, 0.95 / std::max(0.95, common_peak));
}

PlaybackStream::PlaybackStream(std::vector<float> scaled_samples, int channels, std::atomic<bool>& finished)
    : samples_(std::move(scaled_samples)), channels_(channels), frames_(samples_.size() / channels),
      finished_(finished)
{
}

std::size_t PlaybackStream::produce(std::span<float> out)
{
    const std::size_t requested_frames = out.size() / channels_;
    std::size_t handed_frames = 0;
    if (read_frame_ < frames_) {
        handed_frames = std::min(requested_frames, frames_ - read_frame_);
        std::copy_n(samples_.begin() + read_frame_ * channels_, handed_frames * channels_, out.begin());
        read_frame_ += requested_frames;
    } else {
        finished_.store(true);
    }
    std::fill(out.begin() + handed_frames * channels_, out.end(), 0.0f);
    return handed_frames;
}

Player::Player() = default;

Player::~Player()
{
    stop();
    if (audio_initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Player::play(const AudioBuffer& audio, int rate, double common_peak)
{
    stop();
    if (!audio_initialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw std::runtime_error(SDL_GetError());
        audio_initialised_ = true;
    }

    const double gain = playback_gain(common_peak);
    std::vector<float> scaled(audio.samples.size());
    std::transform(audio.samples.begin(), audio.samples.end(), scaled.begin(),
                   [gain](float s) { return static_cast<float>(s * gain); });
    auto stream = std::make_unique<PlaybackStream>(std::move(scaled), audio.channels, finished_);

    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(audio.channels);
    wanted.callback = feed_device;
    wanted.userdata = stream.get();
    // No changes allowed: SDL converts to whatever the hardware wants, so the callback always
    // speaks the buffer's own format.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) throw std::runtime_error(SDL_GetError());
    device_ = device;
    stream_ = std::move(stream);

    // Cleared before the device starts, so a sound short enough to end at once is never reported
    // as still playing.
    finished_.store(false);
    SDL_PauseAudioDevice(device_, 0);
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
