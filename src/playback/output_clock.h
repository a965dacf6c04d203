// Where the output device stands: which frames it took at its last request, and when.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace velloran::playback {

using OutputTime = std::chrono::steady_clock::time_point;

// One request of the device.
struct OutputStamp {
    std::uint64_t first_frame = 0;  // frames handed out before this request, repeats included
    std::uint64_t frames = 0;       // frames handed out in it
    OutputTime at{};                // when the device asked
};

// Hands the last stamp from the device's thread to the window's thread. A sequence lock: the
// device never waits, and a reader that overlapped a write simply reads again.
class OutputClock {
public:
    // Device thread only.
    void record(const OutputStamp& stamp)
    {
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        first_frame_.store(stamp.first_frame, std::memory_order_relaxed);
        frames_.store(stamp.frames, std::memory_order_relaxed);
        at_.store(stamp.at.time_since_epoch().count(), std::memory_order_relaxed);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    OutputStamp read() const
    {
        for (;;) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            const OutputStamp stamp{first_frame_.load(std::memory_order_relaxed),
                                    frames_.load(std::memory_order_relaxed),
                                    OutputTime(OutputTime::duration(at_.load(std::memory_order_relaxed)))};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before) return stamp;
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};  // odd while a write is under way
    std::atomic<std::uint64_t> first_frame_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<OutputTime::rep> at_{0};
};

}  // namespace velloran::playback
