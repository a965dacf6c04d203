// Auditioning on the library page: selecting a row, decoding it after a short rest, drawing and
// playing the preview, looping it, and handing the file to the main page.
#include "app/library_page.h"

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

// Resting this long on a row decodes it; moving on with the arrow keys decodes nothing.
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
    selection_after->start(DECODE_DELAY_MS);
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

void LibraryPage::play()
{
    if (!preview) {
        want_play = true;
        return;
    }
    try {
        // Played at its own peak: loud previews are turned down to the player's ceiling, quiet
        // ones keep their level; the volume slider scales what that gives.
        const double volume = volume_slider->value() / 100.0;
        if (volume >= 1.0) {
            player.play(*preview, preview_rate, peak_level(*preview), loop_box->isChecked());
        } else {
            AudioBuffer quieter = *preview;
            for (float& sample : quieter.samples) sample *= float(volume);
            player.play(quieter, preview_rate, peak_level(*preview), loop_box->isChecked());
        }
        looping = true;
    } catch (const std::exception& failure) {
        looping = false;
        set_info(QStringLiteral("Preview failed: ") + QString::fromStdString(failure.what()));
    }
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
    // A sounding preview takes the new level at once, from its start.
    if (!player.finished()) play();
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
