// Auditioning on the library page: selecting a row, decoding it after a short rest, drawing and
// playing the preview, looping it, and handing the file to the main page.
#include "app/library_page.h"

#include "app/preview_canvas.h"
#include "app/sample_table_model.h"
#include "audio/audio_files.h"
#include "library/path_text.h"
#include "app/name_text.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace velloran::app {
namespace {

// Resting this long on a row clicked with the mouse decodes it, so that a drag across rows decodes
// only where it ends. A row reached with the keys is decoded at once: browsing by keys is auditioning.
constexpr int DECODE_DELAY_MS = 90;

}  // namespace

void LibraryPage::select()
{
    // Several rows may be selected: the current one is auditioned, and only when that changes, so
    // extending the selection leaves the preview alone. When the current row was just deselected,
    // the preview stays while its own row is still selected, else moves to the first selected one.
    const QItemSelectionModel* selection = table->selectionModel();
    QModelIndex row = table->currentIndex();
    if (!row.isValid() || !selection->isRowSelected(row.row(), {})) {
        const QModelIndexList rows = selection->selectedRows();
        if (rows.isEmpty()) return;
        const auto still_selected = [&](const QModelIndex& index) { return model->record(index.row())->path == selected; };
        if (std::any_of(rows.begin(), rows.end(), still_selected)) return;
        row = rows.front();
    }
    const sample_library::SampleRecord* record = model->record(row.row());
    if (!record || record->path == selected) return;
    stop();
    pending_decode_token_ = new_selection();
    selected = record->path;
    preview.reset();
    draw();
    set_info(to_qstring(*selected));
    want_play = auto_box->isChecked();
    // The sound of the row left was stopped above and its decode, if still queued, is dropped by
    // the next one: however fast the keys move, one preview sounds at a time.
    selection_after->start(key_move_ ? 0 : DECODE_DELAY_MS);
}

void LibraryPage::decode(std::uint64_t token, const std::string& file)
{
    selection_after->stop();
    if (!visible || token != selection_id()) return;
    if (future) decoder.cancel(*future);
    future = decoder.submit([shared = shared_, events = events, token, file = sample_library::text_path(file)] {
        if (shared->selection_id.load() != token || shared->closed.load()) return;
        try {
            audio_engine::DecodedAudio decoded = audio_engine::decode_audio(file);
            events->post(PreviewEvent{token, std::move(decoded.audio), decoded.rate});
        } catch (const std::exception& failure) {
            events->post(PreviewErrorEvent{token, failure.what()});
        }
    });
}

void LibraryPage::handle(PreviewEvent& event)
{
    if (event.token != selection_id() || !visible) return;
    preview = std::move(event.audio);
    preview_rate = event.rate;
    draw();
    if (want_play) play();
}

void LibraryPage::handle(PreviewErrorEvent& event)
{
    if (event.token != selection_id() || !visible) return;
    show_preview_error(QString::fromStdString(event.message));
}

void LibraryPage::play(std::size_t from_frame)
{
    if (!preview) {
        want_play = true;
        return;
    }
    try {
        // Played at its own peak: loud previews are turned down to the player's ceiling, quiet
        // ones keep their level; the volume slider scales what that gives. Started within the
        // sample, the rest plays once and a loop then starts again from the beginning (poll).
        const double volume = volume_slider->value() / 100.0;
        from_frame = std::min(from_frame, preview->frames);
        const bool whole = from_frame == 0;
        if (whole && volume >= 1.0) {
            player.play(*preview, preview_rate, peak_level(*preview), loop_box->isChecked());
        } else {
            AudioBuffer part(preview->frames - from_frame, preview->channels);
            const auto first = preview->samples.begin() + std::ptrdiff_t(from_frame * std::size_t(preview->channels));
            std::transform(first, preview->samples.end(), part.samples.begin(),
                           [volume](float sample) { return float(sample * volume); });
            player.play(part, preview_rate, peak_level(*preview), whole && loop_box->isChecked());
        }
        play_offset_ = from_frame;
        looping = true;
    } catch (const std::exception& failure) {
        looping = false;
        set_info(QStringLiteral("Preview failed: ") + QString::fromStdString(failure.what()));
    }
    show_playhead();
}

void LibraryPage::play_from(double fraction)
{
    if (!preview) return;
    play(std::size_t(fraction * double(preview->frames)));
}

// Moved at every poll while the preview sounds, as on the main page: the line over the waveform and
// "0.42 s / 1.50 s" above it.
void LibraryPage::show_playhead()
{
    if (!preview || preview->frames == 0 || player.finished()) {
        canvas->set_playhead(std::nullopt);
        return;
    }
    const std::size_t frame = std::min(preview->frames, play_offset_ + player.position());
    const auto seconds = [this](std::size_t frames) { return QString::number(double(frames) / preview_rate, 'f', 2); };
    canvas->set_playhead(double(frame) / double(preview->frames),
                         seconds(frame) + QStringLiteral(" s / ") + seconds(preview->frames) + QStringLiteral(" s"));
}

void LibraryPage::loop_changed()
{
    // The player repeats the preview itself, without a gap; turned off, the current pass is the last.
    if (looping) player.set_looping(loop_box->isChecked());
}

void LibraryPage::volume_changed()
{
    const double volume = volume_slider->value() / 100.0;
    if (settings.preview_volume == volume) return;
    settings.preview_volume = volume;
    save();
    // A sounding preview takes the new level at once, where it is.
    if (!player.finished()) play(std::min(preview ? preview->frames : 0, play_offset_ + player.position()));
}

void LibraryPage::toggle_play()
{
    if (!player.finished())
        stop();
    else
        play();
}

void LibraryPage::use()
{
    if (selected)
        host.use_library_sample(to_qstring(*selected));
    else
        set_info(QStringLiteral("Select a sample first."));
}

bool LibraryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == search && key->key() == Qt::Key_Escape) {
            search->clear();  // a change of the text: the filter follows after its delay
            return true;
        }
        if (watched == table) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                use();
                return true;
            case Qt::Key_Space:
                toggle_play();
                return true;
            case Qt::Key_Escape:
                stop();
                return false;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                // The table moves the current row as it handles the key, which selects it.
                key_move_ = true;
                QTimer::singleShot(0, this, [this] { key_move_ = false; });
                return false;
            default:
                if (key->text() == QStringLiteral("s")) stop();
                return false;
            }
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == table->viewport() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        use();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velloran::app
