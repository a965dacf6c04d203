// The first-in-first-out queue through which worker threads hand messages to the window's thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace velloran::app {

// Workers post; the window's thread takes without ever waiting for a worker.
template <typename Event>
class EventQueue {
public:
    void post(Event event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        // Only the first event of a batch wakes the window: one drain takes them all.
        if (wake_ && events_.size() == 1) wake_();
    }

    // Called from post, on the poster's thread and under the queue's lock, when an event arrives
    // in an empty queue; it must only schedule the drain. Cleared (empty) before its target goes:
    // a worker that outlives the window then posts without waking anything.
    void set_wake(std::function<void()> wake)
    {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    std::optional<Event> take()
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) return std::nullopt;
        Event event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::deque<Event> events_;
    std::function<void()> wake_;
};

}  // namespace velloran::app
