// Messages from worker threads to the window, and the queue that carries them.
#pragma once

#include "app/event_queue.h"
#include "analysis/tempo.h"
#include "audio/audio_buffer.h"
#include "pipeline/render.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace velloran::app {

struct LoadedEvent {
    QString path;  // exactly as handed to load
    std::shared_ptr<const AudioBuffer> audio;  // kept by the load's worker while it detects the tempo
    int rate = 0;
};
// The tempo detected in a loaded sample, after its LoadedEvent; `audio` tells which load it belongs to.
struct TempoEvent {
    std::shared_ptr<const AudioBuffer> audio;
    std::optional<tempo::DetectedTempo> detected;
};
struct ErrorEvent {
    std::string message;
};
struct ProgressEvent {
    std::string text;
};
struct RenderedEvent {
    AudioBuffer audio;
    pipeline::RenderDetails details;
    double ratio = 0.0;
};

using AppEvent = std::variant<LoadedEvent, ErrorEvent, ProgressEvent, RenderedEvent, TempoEvent>;

using AppEventQueue = EventQueue<AppEvent>;

}  // namespace velloran::app
