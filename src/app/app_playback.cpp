// Play original, play stretched, stop, and saving the result.
#include "app/app.h"

#include "audio/audio_files.h"
#include "library/path_text.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace velloran::app {
namespace {

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

std::filesystem::path to_path(const QString& text) { return sample_library::to_path(text); }

// Two spellings of one file: made absolute with links resolved, compared by the platform's rule.
bool same_file(const QString& first, const QString& second)
{
    const std::filesystem::path a = std::filesystem::weakly_canonical(std::filesystem::absolute(to_path(first)));
    const std::filesystem::path b = std::filesystem::weakly_canonical(std::filesystem::absolute(to_path(second)));
#ifdef _WIN32
    return QString::fromStdU16String(a.u16string()).compare(QString::fromStdU16String(b.u16string()),
                                                             Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

}  // namespace

void App::play(bool stretched)
{
    const AudioBuffer* data = stretched ? (output ? &*output : nullptr) : source.get();
    if (!data) return;
    AudioBuffer selected;
    if (!stretched && selection) {
        selected = slice_frames(*data, std::size_t(selection->first), std::size_t(selection->second));
        data = &selected;
    }
    // One level for both buttons, so original and result compare fairly.
    const double common_peak = std::max(largest(original_peaks), largest(output_peaks));
    try {
        player.play(*data, rate, common_peak);
    } catch (const std::exception& failure) {
        set_status(QStringLiteral("Audio playback failed: ") + QString::fromUtf8(failure.what()));
        return;
    }
    playing_label->setText(stretched   ? QStringLiteral("Stretched")
                           : selection ? QStringLiteral("Original selection")
                                       : QStringLiteral("Original"));
}

void App::stop()
{
    audition_after->stop();
    player.stop();
    playing_label->clear();
}

void App::save()
{
    if (!output) return;
    save_audio();
}

QString App::proposed_name() const
{
    const bool cropped = details.cropped.value_or(false);
    return QFileInfo(source_path.value_or(QString())).completeBaseName() +
           QStringLiteral("-Velloran-") + QString::number(render_ratio, 'g', QLocale::FloatingPointShortest) + QStringLiteral("x") +
           (cropped ? QStringLiteral("-crop") : QString()) + QStringLiteral(".wav");
}

void App::write_result(const QString& chosen)
{
    if (source_path && same_file(chosen, *source_path))
        throw UserError("Choose a new name to preserve your source sample.");
    audio_engine::write_audio(*output, to_path(chosen), rate);
    set_status(QStringLiteral("Saved: ") + QFileInfo(chosen).fileName());
}

void App::save_audio()
{
    QFileDialog dialog(root, QStringLiteral("Save stretched WAV"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("32-bit float WAV (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.selectFile(proposed_name());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    try {
        write_result(dialog.selectedFiles().front());
    } catch (const std::exception& failure) {
        QMessageBox::critical(root, QStringLiteral("Could not save"), QString::fromUtf8(failure.what()));
    }
}

}  // namespace velloran::app
