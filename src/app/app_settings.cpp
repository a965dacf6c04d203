// Changing a setting that shaped the result re-renders it or throws it away; the options are remembered.
#include "app/app.h"

#include <QCheckBox>
#include <QLabel>

namespace velloran::app {

// The background render is dropped before the result is cleared, so nothing it posts can bring a
// result back afterwards.
void App::invalidate()
{
    drop_render_behind_result();
    stop();
    output.reset();
    output_peaks.clear();
    draw_waves();
    update_controls();
    if (source) set_status(QStringLiteral("Ready to stretch with these settings."));
}

void App::shaping_setting_changed()
{
    // The result is re-rendered in place only with the option on, a finished result, a sample and
    // no render running; otherwise it is discarded.
    if (restretch_button->isChecked() && output && source && !busy)
        restretch();
    else
        invalidate();
}

void App::ratio_changed() { shaping_setting_changed(); }

void App::settings_changed()
{
    shaping_setting_changed();
    try {
        write_preferences();
    } catch (const std::exception&) {
        warn(QStringLiteral("Could not save audio settings. Check access to your user data folder."));
    }
}

void App::restretch_changed()
{
    // The toggle itself is remembered but leaves the current result alone.
    places.restretch_on_change = restretch_button->isChecked();
    try {
        write_preferences();
    } catch (const std::exception&) {
        warn(QStringLiteral("Could not save audio settings. Check access to your user data folder."));
    }
}

}  // namespace velloran::app
