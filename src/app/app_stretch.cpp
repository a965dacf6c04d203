// The stretch command: its checks, the render worker, and the handling of what the worker posts.
#include "app/app.h"

#include "audio/audio_files.h"
#include "dsp/rounding.h"

#include <QCheckBox>
#include <QLabel>

#include <cmath>
#include <thread>

namespace velloran::app {
namespace {

// The settings a render is made with, read on the window's thread before the worker starts.
struct RenderSnapshot {
    double ratio = 2.0;
    bool balance = false;
    bool tails = true;
    std::string mode;
    std::optional<FrameRange> selection;
    bool crop = true;
};

void render_worker(std::shared_ptr<AppEventQueue> events, std::shared_ptr<App::RenderControl> control,
                   std::shared_ptr<const AudioBuffer> source, int rate, RenderSnapshot snapshot)
{
    // Once the render is cancelled the window has moved on: nothing more of it may arrive.
    const auto post = [&events, &control](AppEvent event) {
        const std::lock_guard lock(control->post_lock);
        if (!control->cancelled.load()) events->post(std::move(event));
    };
    try {
        pipeline::RenderSettings settings;
        settings.ratio = snapshot.ratio;
        settings.balance = snapshot.balance;
        settings.tail_smoothing = snapshot.tails;
        settings.mode = snapshot.mode;
        settings.report = ProgressReporter([&post](const std::string& text) { post(ProgressEvent{text}); },
                                           &control->cancelled);
        pipeline::RenderResult result =
            snapshot.selection ? pipeline::render_selection(*source, rate, snapshot.selection->first,
                                                                snapshot.selection->second, snapshot.crop, settings)
                               : pipeline::render(*source, rate, settings);
        post(RenderedEvent{std::move(result.audio), std::move(result.details), snapshot.ratio});
    } catch (const RenderCancelled&) {
        // The window already shows the state from before the render.
    } catch (const std::exception& failure) {
        post(ErrorEvent{failure.what()});
    }
}

}  // namespace

void App::stretch()
{
    if (busy || !source) return;
    const double shortest_frames = rate * 0.08;
    if (double(source->frames) < shortest_frames) {
        set_status(QStringLiteral("Choose a sample at least 80 milliseconds long."));
        return;
    }
    if (selection && double(selection->second - selection->first) < shortest_frames) {
        set_status(QStringLiteral("Select at least 80 milliseconds of audio."));
        return;
    }
    stop();
    busy = true;
    kept_result = KeptResult{std::move(output), std::move(output_peaks), details, render_ratio};
    output.reset();
    output_peaks.clear();
    running_render = std::make_shared<RenderControl>();
    update_controls();
    draw_waves();

    RenderSnapshot snapshot{ratio(), balance_button->isChecked(), tails_button->isChecked(), mode().toStdString(),
                            selection, crop_button->isChecked()};
    // Detached: the worker shares the sample read-only, and nothing can replace it while busy.
    std::thread(render_worker, events, running_render, source, rate, std::move(snapshot)).detach();
}

bool App::cancel_render()
{
    if (!running_render) return false;
    {
        const std::lock_guard lock(running_render->post_lock);
        running_render->cancelled = true;
        // Busy, so no load runs: whatever waits in the queue came from this render.
        while (events->take()) {
        }
    }
    running_render.reset();
    if (kept_result) {
        output = std::move(kept_result->output);
        output_peaks = std::move(kept_result->peaks);
        details = std::move(kept_result->details);
        render_ratio = kept_result->ratio;
        kept_result.reset();
    }
    set_status(QStringLiteral("Render cancelled."));
    busy = false;
    update_controls();
    draw_waves();
    return true;
}

pipeline::RenderSettings App::stretch_settings() const
{
    pipeline::RenderSettings settings;
    settings.ratio = ratio();
    settings.balance = balance_button->isChecked();
    settings.tail_smoothing = tails_button->isChecked();
    settings.mode = mode().toStdString();
    return settings;
}

void App::handle(ProgressEvent& event) { set_status(QString::fromStdString(event.text)); }

void App::handle(RenderedEvent& event)
{
    running_render.reset();
    kept_result.reset();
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
