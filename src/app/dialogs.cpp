/*
 * Builds the Dialogs set from Qt's modal dialogs, each lambda capturing `window` as the dialogs'
 * parent and running one dialog per call. The save dialog reads its starting format, rate,
 * normalise and mono from the shared SaveChoices, places an ExportChoices panel in its own grid,
 * and keeps the offered file type and extension in step with the chosen format through the panel's
 * format_changed signal. Only an accepted save writes the user's choices back into that shared
 * object.
 */
#include "app/dialogs.h"

#include "app/export_choices.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>

namespace velloran::app {

Dialogs standard_dialogs(QWidget* window)
{
    Dialogs dialogs;
    dialogs.open_sample = [window](const QString& folder) {
        return QFileDialog::getOpenFileName(window, QStringLiteral("Choose an audio sample"), folder,
                                            QStringLiteral("Audio (*.wav *.wave *.flac *.mp3 *.ogg);;All files (*)"));
    };
    // The lambda keeps its own copy of the shared pointer taken here, so it sees edits to the
    // pointed-to SaveChoices, not a different pointer later assigned to save_choices.
    dialogs.save_wav = [window, choices = dialogs.save_choices](const QString& proposed) {
        QFileDialog dialog(window, QStringLiteral("Save stretched WAV"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt's own dialog, so the export choices can sit under its file list.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Replacing is asked afterwards, once the path is known not to be the source sample.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDirectory(QFileInfo(proposed).absolutePath());
        // Parented to the stack-allocated dialog, so it is deleted with it when this call returns.
        auto* export_choices = new ExportChoices(*choices, &dialog);
        // Added as a new, full-width last row; if the layout is not a grid the panel stays unshown
        // and its settings are the ones it was built from.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(export_choices, grid->rowCount(), 0, 1, grid->columnCount());
        // The format decides the file type offered and the name's extension.
        const auto show_format = [&dialog](audio_engine::ExportFormat format) {
            // The extension without its leading dot, e.g. ".flac" becomes "flac".
            const QString suffix = QString::fromLatin1(audio_engine::file_extension(format).substr(1));
            dialog.setNameFilter(name_filter(format));
            dialog.setDefaultSuffix(suffix);
            // Keeps the name typed so far and swaps only its extension: "take.wav" becomes
            // "take.flac" after choosing a FLAC format.
            const QStringList chosen = dialog.selectedFiles();
            const QString name = chosen.isEmpty() ? QString() : QFileInfo(chosen.front()).completeBaseName();
            if (!name.isEmpty()) dialog.selectFile(name + '.' + suffix);
        };
        dialog.selectFile(QFileInfo(proposed).fileName());
        dialog.setNameFilter(name_filter(choices->settings.format));
        dialog.setDefaultSuffix(QString::fromLatin1(audio_engine::file_extension(choices->settings.format).substr(1)));
        QObject::connect(export_choices, &ExportChoices::format_changed, &dialog, show_format);
        // Cancelling, or accepting with no file, returns an empty string and leaves
        // choices->settings as it was.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        choices->settings = export_choices->settings();
        return dialog.selectedFiles().front();
    };
    dialogs.confirm_replace = [window](const QString& path) {
        return QMessageBox::question(window, QStringLiteral("Save stretched WAV"),
                                     QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                         .arg(QFileInfo(path).fileName())) == QMessageBox::Yes;
    };
    dialogs.save_failed = [window](const QString& message) {
        QMessageBox::critical(window, QStringLiteral("Could not save"), message);
    };
    dialogs.confirm_close = [window] {
        return QMessageBox::question(window, QStringLiteral("Close Velloran?"),
                                     QStringLiteral("A sample is being processed. Close the app?")) == QMessageBox::Yes;
    };
    return dialogs;
}

}  // namespace velloran::app
