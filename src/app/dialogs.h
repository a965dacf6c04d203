// The standard dialogs of the main page. Each is a replaceable function, so that tests can answer
// them without a modal loop.
#pragma once

#include "audio/export_audio.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace velloran::app {

// What the save dialog offers beside the path. The caller fills it before asking; the dialog
// replaces `settings` with the user's choices when a path is chosen.
struct SaveChoices {
    audio_engine::ExportSettings settings;
    double peak = 0.0;       // the result's sample peak, to warn before a fixed-point file clips
    int source_rate = 44100;  // the result's own rate, offered as "Keep"
};

struct Dialogs {
    // An audio file to open, starting in `folder`; empty when cancelled.
    std::function<QString(const QString& folder)> open_sample;
    // Where to save the result, offering `proposed` (a full path) and `save_choices`; empty when
    // cancelled. It never asks about replacing a file: the caller first refuses the source sample,
    // then asks.
    std::function<QString(const QString& proposed)> save_wav;
    std::shared_ptr<SaveChoices> save_choices = std::make_shared<SaveChoices>();
    // Whether the existing file at `path` may be replaced.
    std::function<bool(const QString& path)> confirm_replace;
    // Tells the user why a save failed.
    std::function<void(const QString& message)> save_failed;
    // Whether to close the window although a sample is being opened or stretched.
    std::function<bool()> confirm_close;
};

// The toolkit's dialogs, owned by `window`.
Dialogs standard_dialogs(QWidget* window);

}  // namespace velloran::app
