// Changing a setting that shaped the result throws the result away; the finishing options are remembered.
#include "app/app.h"

#include <QCheckBox>
#include <QLabel>

namespace velloran::app {

void App::invalidate()
{
    stop();
    output.reset();
    output_peaks.clear();
    draw_waves();
    update_controls();
    if (source) set_status(QStringLiteral("Ready to stretch with these settings."));
}

void App::settings_changed()
{
    invalidate();
    try {
        write_preferences();
    } catch (const std::exception&) {
        warn(QStringLiteral("Could not save audio settings. Check access to your user data folder."));
    }
}

}  // namespace velloran::app
