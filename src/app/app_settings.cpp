// Changing a setting that shaped the result throws the result away; the finishing options are remembered.
#include "app/app.h"

#include "app/preferences.h"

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
        preferences::save_preferences(preferences_path, balance_button->isChecked(), tails_button->isChecked(),
                                      mode() == QLatin1String("drums"), mode().toStdString());
    } catch (const std::exception&) {
        set_status(QStringLiteral("Could not save audio settings. Check access to your user data folder."));
    }
}

}  // namespace velloran::app
