// The first-in-first-out queue through which worker threads hand messages to the window's thread.
#pragma once

#include <deque>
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
};

}  // namespace velloran::app
