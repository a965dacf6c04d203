#include "app/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace velloran::app {

Dialogs standard_dialogs(QWidget* window)
{
    Dialogs dialogs;
    dialogs.open_sample = [window](const QString& folder) {
        return QFileDialog::getOpenFileName(window, QStringLiteral("Choose an audio sample"), folder,
                                            QStringLiteral("Audio (*.wav *.wave *.flac *.mp3 *.ogg);;All files (*)"));
    };
    dialogs.save_wav = [window](const QString& proposed) {
        QFileDialog dialog(window, QStringLiteral("Save stretched WAV"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("32-bit float WAV (*.wav)"));
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        // Replacing is asked afterwards, once the path is known not to be the source sample.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDirectory(QFileInfo(proposed).absolutePath());
        dialog.selectFile(QFileInfo(proposed).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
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
