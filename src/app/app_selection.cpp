// The waveform view's contents and the selection tool: drag a region, snap it, hear the cursor.
#include "app/app.h"

#include "app/peak_texts.h"

#include "dsp/rounding.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velloran::app {
namespace {

// Delay after the latest drag movement before the cursor is auditioned, so a preview plays only
// once the pointer pauses.
constexpr int CURSOR_PREVIEW_DELAY_MS = 180;

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Frames shown as seconds with three decimals, e.g. 66150 frames at 44100 Hz reads 1.500.
QString seconds(std::int64_t frames, int rate) { return QString::number(double(frames) / rate, 'f', 3); }

}  // namespace

void App::draw_waves()
{
    WaveModel model;
    model.original_peaks = original_peaks;
    model.output_peaks = output_peaks;
    if (source) model.source_frames = source->frames;
    if (output) model.output_frames = output->frames;
    model.rate = rate;
    model.selection = selection;
    // The stretched region is marked only when a result, a selection and the render's own
    // selection details all exist.
    if (output && selection && details.selection) model.output_region = FrameRange(*details.selection);
    if (const auto holding = sample_tempo()) model.bpm = QString::number(holding->bpm, 'g', 10);
    model.beat_origin_frame = beat_origin_frame();
    if (output) model.output_note = loudness_note(details.peak);
    wave->set_model(std::move(model));
}

std::int64_t App::selection_frame(double x) const
{
    const auto frames = static_cast<std::int64_t>(source->frames);
    // The view keeps 20 px margins each side: at 840 px wide, x = 430 maps to (430−20)/800 ≈ 0.51
    // of the sample; the margins clamp to the ends and max(1, …) guards a very narrow view.
    const double fraction = std::clamp((x - 20.0) / std::max(1, wave->width() - 40), 0.0, 1.0);
    double frame = dsp::round_even(fraction * double(frames));
    const auto holding = sample_tempo();
    if (holding && snap_button->isChecked()) {
        // The grid runs through its origin, so snapping counts beats from there.
        const double beat_frames = rate * 60.0 / holding->bpm;
        const double origin = double(beat_origin_frame());
        // E.g. 120 bpm at 48000 Hz is 24000 frames per beat; with origin 1000, frame 13500 is 0.52
        // beats out, rounds to one beat and lands on 25000.
        frame = dsp::round_even(origin + dsp::round_even((frame - origin) / beat_frames) * beat_frames);
    }
    // Snapping can land past either end, so the frame is clamped to 0..frames; frames itself is a
    // valid selection end.
    return std::clamp(static_cast<std::int64_t>(frame), std::int64_t{0}, frames);
}

void App::audition_cursor(std::int64_t frame)
{
    // A pending delayed preview is cancelled first, so a direct call and a timer-fired one never
    // both play.
    audition_after->stop();
    if (busy || !source) return;
    const auto frames = static_cast<std::int64_t>(source->frames);
    // The preview lasts 0.35 s, cut short at the sample's end; from the end itself nothing plays.
    const std::int64_t last = std::min(frames, frame + static_cast<std::int64_t>(dsp::round_even(rate * 0.35)));
    if (last <= frame) return;
    AudioBuffer preview = slice_frames(*source, std::size_t(frame), std::size_t(last));

    // Short fades keep the cut edges from clicking.
    const auto fade = std::min<std::int64_t>(static_cast<std::int64_t>(dsp::round_even(rate * 0.005)),
                                             static_cast<std::int64_t>(preview.frames / 2));
    // At 48000 Hz the fade is 240 frames, but at most half the preview so the two ramps cannot
    // overlap; a one-frame fade silences the edge frames.
    for (std::int64_t i = 0; i < fade; ++i) {
        const float ramp = fade == 1 ? 0.0f : static_cast<float>(double(i) / double(fade - 1));
        for (int c = 0; c < preview.channels; ++c) {
            preview.at(std::size_t(i), c) *= ramp;
            preview.at(preview.frames - 1 - std::size_t(i), c) *= ramp;
        }
    }
    // The peak handed to the player comes from the original alone, or 1.0 before any peaks exist.
    const double common_peak = original_peaks.empty() ? 1.0 : largest(original_peaks);
    try {
        player.play(preview, rate, common_peak);
    } catch (const std::exception& failure) {
        warn(QStringLiteral("Audio playback failed: ") + QString::fromUtf8(failure.what()));
        return;
    }
    playing_label->setText(QStringLiteral("Cursor preview"));
}

void App::selection_start(QPointF position)
{
    // Only presses in the upper half of the view start a selection, and each new press discards
    // any existing result.
    if (busy || !source || !select_button->isChecked() || position.y() >= wave->height() / 2.0) return;
    invalidate();
    drag_anchor = selection_frame(position.x());
    // A press at the very end (frame == frames) is pulled back one frame so the preview has audio.
    audition_cursor(std::min<std::int64_t>(*drag_anchor, std::int64_t(source->frames) - 1));
}

void App::selection_drag(QPointF position)
{
    if (!drag_anchor || busy) return;
    stop();
    const std::int64_t frame = selection_frame(position.x());
    const std::int64_t start = std::min(*drag_anchor, frame);
    const std::int64_t end = std::max(*drag_anchor, frame);
    if (start != end) selection = FrameRange(start, end);
    else selection.reset();
    selection_info_label->setText(seconds(start, rate) + QStringLiteral("–") + seconds(end, rate) +
                                  QStringLiteral(" s · ") + seconds(end - start, rate) +
                                  QStringLiteral(" s selected"));
    draw_waves();
    update_controls();

    const std::int64_t preview_from = std::min<std::int64_t>(frame, std::int64_t(source->frames) - 1);
    // Each movement replaces the timer's handler and restarts it, so only the position where the
    // pointer rests is previewed.
    audition_after->disconnect();
    connect(audition_after, &QTimer::timeout, this, [this, preview_from] { audition_cursor(preview_from); });
    audition_after->start(CURSOR_PREVIEW_DELAY_MS);
}

void App::selection_end(QPointF position)
{
    if (!drag_anchor) return;
    // The release counts as a last drag step; the stop() after it cancels the preview that step
    // scheduled.
    selection_drag(position);
    drag_anchor.reset();
    stop();
    if (selection) {
        set_status(crop_button->isChecked()
                       ? QStringLiteral("Stretch selection keeps only the selected audio.")
                       : QStringLiteral("Stretch selection keeps the surrounding audio in playback and WAV export."));
    } else {
        selection_info_label->setText(QStringLiteral("Whole sample"));
    }
}

void App::selection_tool()
{
    stop();
    drag_anchor.reset();
    wave->setCursor(select_button->isChecked() ? Qt::CrossCursor : Qt::ArrowCursor);
    set_status(QStringLiteral("Drag on ORIGINAL. Pause while holding to hear the cursor position. "
                              "Clear selection to stretch everything."));
}

void App::clear_selection()
{
    if (busy) return;
    stop();
    selection.reset();
    drag_anchor.reset();
    draw_waves();
    update_controls();
    selection_info_label->setText(whole_sample_text());
    set_status(output ? QStringLiteral("Selection cleared. Stretched audio is ready to play or save.")
                      : QStringLiteral("Selection cleared."));
}

}  // namespace velloran::app
