// Messages from worker threads to the window, and the queue that carries them.
#pragma once

#include "audio/audio_buffer.h"
#include "audio/render.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace velloran::app {

struct LoadedEvent {
    std::string path;  // exactly as handed to load
    AudioBuffer audio;
    int rate = 0;
};
struct ErrorEvent {
    std::string message;
};
struct ProgressEvent {
    std::string text;
};
struct RenderedEvent {
    AudioBuffer audio;
    audio_engine::RenderDetails details;
    double ratio = 0.0;
};

using AppEvent = std::variant<LoadedEvent, ErrorEvent, ProgressEvent, RenderedEvent>;

// First in, first out; workers post, the window's thread takes without ever waiting.
class EventQueue {
public:
    void post(AppEvent event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::optional<AppEvent> take()
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) return std::nullopt;
        AppEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::deque<AppEvent> events_;
};

}  // namespace velloran::app
