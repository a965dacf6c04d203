// Messages from the library page's two workers to the page, and the queue that carries them.
// Each carries the token (scan_id or selection_id) that was current when its work was requested.
#pragma once

#include "audio/audio_buffer.h"
#include "library/folder_scan.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace velloran::app {

struct ScanEvent {
    std::uint64_t token = 0;
    sample_library::ScanResult result;
};
struct PreviewEvent {
    std::uint64_t token = 0;
    AudioBuffer audio;
    int rate = 0;
};
struct PreviewErrorEvent {
    std::uint64_t token = 0;
    std::string message;
};

using PageEvent = std::variant<ScanEvent, PreviewEvent, PreviewErrorEvent>;

// First in, first out; workers post, the page's thread takes without waiting.
class PageEventQueue {
public:
    void post(PageEvent event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::optional<PageEvent> take()
    {
        std::lock_guard lock(mutex_);
        if (events_.empty()) return std::nullopt;
        PageEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::deque<PageEvent> events_;
};

}  // namespace velloran::app
