// A few threads that work through the independent items of one step together: the calling thread
// and up to threads - 1 helpers, started once and woken for every step. Items are handed out one at
// a time, so a busy core slows the step without unbalancing it, and a helper that wakes only after
// the caller has taken every item is not waited for; what each item computes must not depend on
// which thread ran it, so the result is the same for every thread count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velloran::dsp {

// The threads a render may use when nobody says: one per core the system reports, at least one.
unsigned hardware_threads();

class ThreadTeam {
public:
    // `threads` counts the calling thread; 0 and 1 both run every step on the caller alone.
    explicit ThreadTeam(unsigned threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // The threads that take part in a step; member indices passed to a body are below this.
    unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    // Calls body(item, member) for every item in [0, count) and returns when all calls have ended.
    // No two calls run at once with the same member index, so per-member scratch needs no lock.
    // Once a call throws, no further items start, and the first exception is rethrown here.
    template <class Body>
    void for_each(std::size_t count, Body&& body)
    {
        using Callable = std::remove_reference_t<Body>;
        run(count, [](void* callable, std::size_t item, unsigned member) { (*static_cast<Callable*>(callable))(item, member); },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

private:
    using Invoke = void (*)(void*, std::size_t, unsigned);

    void run(std::size_t count, Invoke invoke, void* callable);
    void take_items(unsigned member);
    void helper_loop(unsigned member, std::stop_token stop);

    std::vector<std::jthread> helpers_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable finished_;
    std::uint64_t step_ = 0;     // counts the steps started, so a helper sees each one once
    bool open_ = false;          // helpers may still join the current step
    unsigned working_ = 0;       // helpers that joined the current step and have not left it
    Invoke invoke_ = nullptr;
    void* callable_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
};

}  // namespace velloran::dsp
