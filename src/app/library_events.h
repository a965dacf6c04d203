// Messages from the library page's two workers to the page, and the queue that carries them.
// Each carries the token (scan_id or selection_id) that was current when its work was requested.
#pragma once

#include "app/event_queue.h"
#include "audio/audio_buffer.h"
#include "library/folder_scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::app {

struct ScanEvent {
    std::uint64_t token = 0;
    sample_library::ScanResult result;
};
// Lengths read from the headers of a scan's files, a batch at a time; `last` with the final batch.
struct DurationsEvent {
    std::uint64_t token = 0;
    std::vector<std::pair<std::string, double>> seconds;  // path, seconds
    bool last = false;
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

using PageEvent = std::variant<ScanEvent, DurationsEvent, PreviewEvent, PreviewErrorEvent>;

using PageEventQueue = EventQueue<PageEvent>;

}  // namespace velloran::app
