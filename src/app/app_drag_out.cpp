// The result leaves the app as a file: dragged from the STRETCHED row into another program or a
// folder, or copied to the clipboard with Ctrl+Shift+C.
#include "app/app.h"

#include "app/drag_out.h"
#include "audio/export_audio.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QShortcut>
#include <QUrl>

namespace velloran::app {

void App::start_drag_out(std::optional<std::filesystem::path> given_drag_folder)
{
    drag_folder = given_drag_folder ? *given_drag_folder : drag_out::default_folder();
    drag_out::remove_old(drag_folder);
    start_drag = [this](QMimeData* mime) {
        auto* drag = new QDrag(wave);  // Qt deletes it once the drag is over
        drag->setMimeData(mime);
        drag->setPixmap(QPixmap::fromImage(icon).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->exec(Qt::CopyAction);
    };
    auto* copy = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")), root);
    connect(copy, &QShortcut::activated, this, [this] { copy_result(); });
}

std::filesystem::path App::result_file()
{
    // Written once per result: dragging it again, or copying it, offers the same file.
    // The file is exported with the save dialog's choices, so a drag gives what a save would.
    const std::uint64_t fingerprint = drag_out::fingerprint(*output, rate);
    const std::filesystem::path name = proposed_name().toStdU16String();
    const audio_engine::ExportSettings settings = export_settings();
    if (drag_file && drag_file->fingerprint == fingerprint && drag_file->settings == settings &&
        drag_file->path.filename() == name && std::filesystem::exists(drag_file->path))
        return drag_file->path;
    const std::filesystem::path file = drag_out::new_subfolder(drag_folder) / name;
    audio_engine::export_audio(*output, rate, file, settings);
    drag_file = DragFile{file, fingerprint, settings};
    return file;
}

QMimeData* App::result_mime()
{
    try {
        return drag_out::file_mime(result_file());
    } catch (const std::exception& failure) {
        set_status(QStringLiteral("Could not prepare the WAV file: ") + QString::fromUtf8(failure.what()));
        return nullptr;
    }
}

void App::drag_result()
{
    if (busy || !output) return;
    if (QMimeData* mime = result_mime()) start_drag(mime);
}

void App::copy_result()
{
    if (busy || !output || library_visible) return;
    QMimeData* mime = result_mime();
    if (!mime) return;
    // GNOME's file managers paste files only from their own format; the others read the URL list.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + mime->urls().front().toEncoded());
    QGuiApplication::clipboard()->setMimeData(mime);
    set_status(QStringLiteral("Copied to the clipboard: ") + proposed_name());
}

}  // namespace velloran::app
