// The standard dialogs of the main page. Each is a replaceable function, so that tests can answer
// them without a modal loop.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velloran::app {

struct Dialogs {
    // An audio file to open, starting in `folder`; empty when cancelled.
    std::function<QString(const QString& folder)> open_sample;
    // Where to save the result, offering `proposed` (a full path); empty when cancelled. It never
    // asks about replacing a file: the caller first refuses the source sample, then asks.
    std::function<QString(const QString& proposed)> save_wav;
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
