// The stretch command: its checks, the render worker, and the handling of what the worker posts.
#include "app/app.h"

#include "audio/audio_files.h"
#include "dsp/rounding.h"

#include <QLabel>

#include <cmath>

namespace velloran::app {

void App::handle(ProgressEvent& event) { set_status(QString::fromStdString(event.text)); }

void App::handle(RenderedEvent& event)
{
    output = std::move(event.audio);
    details = std::move(event.details);
    render_ratio = event.ratio;
    output_peaks = audio_engine::peaks(*output);

    QString text = QStringLiteral("Ready to listen.");
    // A float file may go past full scale; say so rather than clip it.
    if (details.peak > 1.0)
        text += QStringLiteral(" Float peak +") + QString::number(dsp::round_decimal(20.0 * std::log10(details.peak), 1), 'f', 1) +
                QStringLiteral(" dBFS; playback level adjusted.");
    set_status(text);
    busy = false;
    update_controls();
    draw_waves();
}

}  // namespace velloran::app
