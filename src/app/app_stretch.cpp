// The stretch command: its checks, the render worker, and the handling of what the worker posts.
#include "app/app.h"

#include "audio/audio_files.h"
#include "dsp/rounding.h"

#include <QCheckBox>
#include <QLabel>

#include <algorithm>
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

double largest_peak(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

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
    drop_render_behind_result();
    stop();
    busy = true;
    kept_result = KeptResult{std::move(output), std::move(output_peaks), details, render_ratio};
    output.reset();
    output_peaks.clear();
    start_render(false);
    update_controls();
    draw_waves();
}

void App::restretch()
{
    if (busy || !source || !output) return;
    drop_render_behind_result();
    start_render(true);
    // The result stays playable meanwhile; the status line and the playing label say which is which.
    set_status(QStringLiteral("Re-stretching behind the current result…"));
    if (playing_row && playing_row->stretched) playing_label->setText(QStringLiteral("Stretched · previous settings"));
    update_controls();
}

void App::start_render(bool behind_result)
{
    running_render = std::make_shared<RenderControl>();
    running_render->behind_result = behind_result;
    RenderSnapshot snapshot{ratio(), balance_button->isChecked(), tails_button->isChecked(), mode().toStdString(),
                            selection, crop_button->isChecked()};
    // The worker shares the sample read-only, and a new sample cancels it before it lands.
    workers.start([events = events, control = running_render, audio = source, audio_rate = rate,
                   snapshot = std::move(snapshot)] { render_worker(events, control, audio, audio_rate, snapshot); });
}

void App::drop_render_behind_result()
{
    if (!running_render || !running_render->behind_result) return;
    const std::lock_guard lock(running_render->post_lock);
    running_render->cancelled = true;
    // No load runs beside it (a load cancels it first), so whatever waits in the queue came from it.
    while (events->take()) {
    }
    running_render.reset();
}

bool App::cancel_render()
{
    if (!running_render) return false;
    if (running_render->behind_result) {
        // The result it was to replace never left.
        drop_render_behind_result();
        set_status(QStringLiteral("Render cancelled."));
        update_controls();
        return true;
    }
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

void App::handle(ProgressEvent& event)
{
    const QString text = QString::fromStdString(event.text);
    if (running_render && running_render->behind_result)
        set_status(QStringLiteral("Re-stretching behind the current result · ") + text);
    else
        set_status(text);
}

void App::handle(RenderedEvent& event)
{
    const bool behind_result = running_render && running_render->behind_result;
    const bool result_playing = playing_row && playing_row->stretched && !player.finished();
    const std::size_t old_position = result_playing ? player.position() : 0;
    const double old_ratio = render_ratio;
    running_render.reset();
    kept_result.reset();
    output = std::move(event.audio);
    details = std::move(event.details);
    render_ratio = event.ratio;
    output_peaks = audio_engine::peaks(*output);
    if (behind_result && result_playing) swap_playing_result(old_position, old_ratio);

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

void App::swap_playing_result(std::size_t old_position, double old_ratio)
{
    // The same musical moment: a source frame lands at source frame x ratio in either result.
    const auto frames = output->frames;
    std::size_t start = std::size_t(std::llround(double(old_position) * render_ratio / old_ratio));
    if (start >= frames) start = loop_button->isChecked() ? 0 : frames;
    const double common_peak = std::max(largest_peak(original_peaks), largest_peak(output_peaks));
    if (player.replace(*output, rate, common_peak, start))
        playing_label->setText(QStringLiteral("Stretched"));
    else
        stop();
}

}  // namespace velloran::app
