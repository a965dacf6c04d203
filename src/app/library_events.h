// Messages from the library page's workers to the page, and the queue that carries them.
// Each carries the token (scan_id or selection_id) that was current when its work was requested.
#pragma once

#include "app/event_queue.h"
#include "audio/audio_buffer.h"
#include "library/folder_scan.h"
#include "library/sample_analysis.h"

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
// What the audio of a scan's files says, a batch at a time, from the cache or found anew; `last`
// with the final batch.
struct AnalysisEvent {
    std::uint64_t token = 0;
    std::vector<std::pair<std::string, sample_library::CachedAnalysis>> results;  // path, analysis
    std::size_t computed = 0;  // how many of them were found anew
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

using PageEvent = std::variant<ScanEvent, DurationsEvent, AnalysisEvent, PreviewEvent, PreviewErrorEvent>;

using PageEventQueue = EventQueue<PageEvent>;

}  // namespace velloran::app
