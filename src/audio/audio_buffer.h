// The in-memory audio representation shared by every layer, and the one gate buffers pass through.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace velloran {

// An error whose message is a complete sentence meant for the user, shown verbatim.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Set by whoever started a render to ask it to stop; the render polls it between blocks of work.
using CancelFlag = std::atomic<bool>;

// Thrown where a render notices that it was cancelled; it unwinds the render without a result.
class RenderCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The render was cancelled."; }
};

// Receives the progress texts of a render, synchronously on the rendering thread, and carries the
// flag that cancels it, so that every stage handed the reporter can also notice a cancel. A default
// reporter ignores its texts and is never cancelled.
class ProgressReporter {
public:
    ProgressReporter() = default;
    template <class Receive>
        requires std::invocable<Receive&, const std::string&> && (!std::same_as<std::decay_t<Receive>, ProgressReporter>)
    ProgressReporter(Receive receive, const CancelFlag* cancel = nullptr) : receive_(std::move(receive)), cancel_(cancel)
    {
    }

    // Checks for a cancel first, so a cancelled render never reports again.
    void operator()(const std::string& text) const
    {
        check_cancel();
        if (receive_) receive_(text);
    }
    explicit operator bool() const { return bool(receive_); }

    // Throws RenderCancelled once the flag is set; cheap enough to call for every block of work.
    void check_cancel() const
    {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw RenderCancelled();
    }

private:
    std::function<void(const std::string&)> receive_;
    const CancelFlag* cancel_ = nullptr;
};

inline void report_progress(const ProgressReporter& report, const std::string& text) { report(text); }

// Reports "<text> N%" each time the work done reaches another 5 % of the total (0 % first, so the
// last report is below 100 %), and checks for a cancel at every step it is told about.
class ProgressSteps {
public:
    static constexpr int STEP_PERCENT = 5;

    ProgressSteps(const ProgressReporter& report, std::string text, std::size_t total)
        : report_(report), text_(std::move(text)), total_(std::max<std::size_t>(total, 1))
    {
    }

    void reached(std::size_t done)
    {
        report_.check_cancel();
        // Integer arithmetic: the step a count falls in never depends on rounding.
        const auto step = static_cast<int>(done * (100 / STEP_PERCENT) / total_);
        if (step <= last_step_ || step * STEP_PERCENT >= 100) return;
        last_step_ = step;
        report_(text_ + " " + std::to_string(step * STEP_PERCENT) + "%");
    }

private:
    const ProgressReporter& report_;
    std::string text_;
    std::size_t total_;
    int last_step_ = -1;
};

// An empty buffer with room for `count` samples. A large one lies in whole huge pages, offered to the
// kernel as such before anything touches them (see memory/huge_pages.h).
std::vector<float> sample_storage(std::size_t count);

// `count` zero samples in a block from sample_storage. The values are exactly those of
// std::vector<float>(count).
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
// The two halves of check_audio, for a reader that knows the shape before it has the samples and
// checks these piece by piece as they arrive.
void check_shape(std::size_t frames, int channels, std::size_t samples);
void check_finite(std::span<const float> samples);
// check_audio and peak_level in one pass: the peak of a buffer that passes the checks.
double checked_peak_level(const AudioBuffer& audio);
Validated validate_audio(std::span<const double> samples, std::size_t frames, int channels, double rate);
Validated validate_audio(AudioBuffer audio, double rate);

}  // namespace audio_engine
}  // namespace velloran
