// Messages from worker threads to the window, and the queue that carries them.
#pragma once

#include "app/event_queue.h"
#include "audio/audio_buffer.h"
#include "pipeline/render.h"

#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace velloran::app {

struct LoadedEvent {
    QString path;  // exactly as handed to load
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
    pipeline::RenderDetails details;
    double ratio = 0.0;
};

using AppEvent = std::variant<LoadedEvent, ErrorEvent, ProgressEvent, RenderedEvent>;

using AppEventQueue = EventQueue<AppEvent>;

}  // namespace velloran::app
