// Files dragged onto the window: before the drop, the place it will land says what will happen;
// the drop itself loads the file.
#include "app/app.h"

#include "app/drop_overlay.h"
#include "app/library_page.h"
#include "app/name_text.h"
#include "library/filename_hints.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QUrl>

namespace velloran::app {
namespace {

QStringList dropped_paths(const QMimeData* data)
{
    QStringList paths;
    for (const QUrl& url : data->urls()) paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return paths;
}

struct DropVerdict {
    bool accepted = false;
    QString heading;
    QString detail;
};

const QString OPENS = QStringLiteral("Velloran opens WAV · FLAC · MP3 · OGG/Vorbis");

DropVerdict verdict(const QStringList& paths, bool busy, bool library_shown)
{
    if (busy) return {false, QStringLiteral("Wait a moment"), QStringLiteral("A sample is being opened or stretched.")};
    if (paths.size() != 1)
        return {false, QStringLiteral("Please drop one sample at a time."),
                QString::number(paths.size()) + QStringLiteral(" files")};
    const QFileInfo file(paths.front());
    const QString name = file.fileName().isEmpty() ? paths.front() : file.fileName();
    if (!file.isFile() || !sample_library::has_audio_extension(to_name_text(name)))
        return {false, QStringLiteral("Unsupported file: ") + name, OPENS};
    return {true, QStringLiteral("Drop to open ") + name,
            library_shown ? QStringLiteral("It opens on the main page.") : QString()};
}

}  // namespace

void App::drag_over(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasUrls()) return event->ignore();
    const DropVerdict answer = verdict(dropped_paths(event->mimeData()), busy, library_visible);
    if (!drop_overlay) drop_overlay = new DropOverlay(root);
    QWidget* target = library_visible && library_page ? static_cast<QWidget*>(library_page->frame) : drop;
    drop_overlay->show_over(target, answer.heading, answer.detail, answer.accepted);
    if (answer.accepted)
        event->acceptProposedAction();
    else if (event->type() == QEvent::DragEnter)
        event->accept();  // a refused enter would never hear that the drag left; the move right after refuses
    else
        event->ignore();
}

void App::drag_left()
{
    if (drop_overlay) drop_overlay->hide();
}

void App::drop_event(QDropEvent* event)
{
    drag_left();
    // The refusing move normally prevents the drop; should a platform deliver it anyway, the same
    // rule holds, and the status line says why nothing opens.
    const QStringList paths = dropped_paths(event->mimeData());
    const DropVerdict answer = verdict(paths, busy, library_visible);
    if (!answer.accepted) {
        event->ignore();
        if (!busy) warn(answer.heading);
        return;
    }
    event->acceptProposedAction();
    drop_file(paths);
}

}  // namespace velloran::app
