// The in-memory audio representation shared by every layer, and the one gate buffers pass through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloran {

// An error whose message is a complete sentence meant for the user, shown verbatim.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives one line of progress text; called synchronously on the rendering thread.
// An empty reporter ignores its text; call it through report_progress.
using ProgressReporter = std::function<void(const std::string&)>;

inline void report_progress(const ProgressReporter& report, const std::string& text)
{
    if (report) report(text);
}

// `count` zero samples in a fresh block, offered to huge pages before the zeros touch it when it is
// large (see memory/huge_pages.h). The values are exactly those of std::vector<float>(count).
std::vector<float> zeroed_samples(std::size_t count);

// Interleaved 32-bit samples, frame after frame. The sample rate travels beside it.
struct AudioBuffer {
    std::vector<float> samples;
    std::size_t frames = 0;
    int channels = 0;

    AudioBuffer() = default;
    AudioBuffer(std::size_t frame_count, int channel_count)
        : samples(zeroed_samples(frame_count * static_cast<std::size_t>(channel_count))),
          frames(frame_count), channels(channel_count) {}

    float& at(std::size_t frame, int channel) { return samples[frame * channels + channel]; }
    float at(std::size_t frame, int channel) const { return samples[frame * channels + channel]; }
    std::span<float> frame(std::size_t index) { return {samples.data() + index * channels, static_cast<std::size_t>(channels)}; }
    std::span<const float> frame(std::size_t index) const { return {samples.data() + index * channels, static_cast<std::size_t>(channels)}; }
    std::size_t size() const { return samples.size(); }
    bool operator==(const AudioBuffer&) const = default;
};

// Frames [first, last) of `audio` as a new buffer.
AudioBuffer slice_frames(const AudioBuffer& audio, std::size_t first, std::size_t last);

// The largest absolute sample over all channels (0 for an empty buffer).
double peak_level(const AudioBuffer& audio);

namespace audio_engine {

// The most samples (frames x channels) any buffer may hold, on input and after stretching.
inline constexpr std::size_t MAX_CHANNEL_SAMPLES = 60'000'000;

struct Validated {
    AudioBuffer audio;
    int rate = 0;
};

// Checks shape, size and finiteness; wider samples are rounded to 32-bit first, so a finite
// double beyond the float range is refused rather than let through as infinity.
AudioBuffer validate_audio(AudioBuffer audio);
// The same checks on a buffer the caller keeps, without a copy; throws what validate_audio throws.
void check_audio(const AudioBuffer& audio);
Validated validate_audio(std::span<const double> samples, std::size_t frames, int channels, double rate);
Validated validate_audio(AudioBuffer audio, double rate);

}  // namespace audio_engine
}  // namespace velloran
