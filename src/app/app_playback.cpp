// Play original, play stretched, stop, the playhead and Loop, and saving the result.
#include "app/app.h"

#include "app/name_text.h"
#include "app/peak_texts.h"
#include "audio/audio_files.h"
#include "audio/export_audio.h"
#include "library/output_name.h"
#include "pipeline/batch_paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace velloran::app {
namespace {

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// One screen refresh, so the playhead moves once per frame the screen can show.
int refresh_interval_ms(const QWidget* widget)
{
    const QScreen* screen = widget->screen();
    const double hertz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60.0;
    return std::max(1, static_cast<int>(std::lround(1000.0 / hertz)));
}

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
        player.play(*data, rate, common_peak, loop_button->isChecked());
    } catch (const std::exception& failure) {
        warn(QStringLiteral("Audio playback failed: ") + QString::fromUtf8(failure.what()));
        return;
    }
    playing_label->setText(stretched   ? QStringLiteral("Stretched")
                           : selection ? QStringLiteral("Original selection")
                                       : QStringLiteral("Original"));
    playing_row = PlayingRow{stretched, !stretched && selection ? selection->first : 0};
    playhead_timer->start(refresh_interval_ms(wave));
    show_playhead();
}

void App::stop()
{
    audition_after->stop();
    player.stop();
    playing_label->clear();
    playing_row.reset();
    show_playhead();
}

void App::show_playhead()
{
    if (!playing_row || player.finished()) {
        playing_row.reset();
        playhead_timer->stop();
        wave->set_playhead(std::nullopt);
        return;
    }
    wave->set_playhead(Playhead{playing_row->stretched, playing_row->first_frame + std::int64_t(player.position())});
}

void App::loop_changed()
{
    // The sound now playing follows the toggle: on, it repeats; off, its current pass is the last.
    if (playing_row) player.set_looping(loop_button->isChecked());
}

void App::save()
{
    if (!output) return;
    save_audio();
}

QString App::proposed_name() const
{
    std::filesystem::path name = sample_library::proposed_output_name(to_path(source_path.value_or(QString())), render_ratio,
                                                                details.cropped.value_or(false));
    name.replace_extension(audio_engine::file_extension(export_settings().format));
    return to_qstring(name);
}

audio_engine::ExportSettings App::export_settings() const
{
    return places.export_settings.value_or(audio_engine::ExportSettings{});
}

void App::refuse_source(const QString& chosen) const
{
    if (source_path && same_file(chosen, *source_path))
        throw UserError("Choose a new name to preserve your source sample.");
}

void App::write_result(const QString& chosen)
{
    refuse_source(chosen);
    const audio_engine::ExportReport report = audio_engine::export_audio(*output, rate, to_path(chosen), export_settings());
    const QString saved = QStringLiteral("Saved: ") + QFileInfo(chosen).fileName();
    if (report.clipped_samples == 0) {
        set_status(saved);
        return;
    }
    // Written as asked, but never clipped silently.
    warn(saved + QStringLiteral(" · %1 samples clipped at %2 dBFS")
                     .arg(QLocale(QLocale::English).toString(qulonglong(report.clipped_samples)),
                          peak_dbfs_text(report.peak)));
}

QString App::export_folder() const
{
    const QString remembered = to_qstring(places.export_folder);
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    return QFileInfo(source_path.value_or(QString())).absolutePath();
}

void App::save_audio()
{
    *dialogs.save_choices = SaveChoices{export_settings(), details.peak, rate};
    const QString chosen = dialogs.save_wav(QDir(export_folder()).filePath(proposed_name()));
    if (chosen.isEmpty()) return;
    // The choices are remembered once they differ from what was remembered (or the defaults).
    if (dialogs.save_choices->settings != export_settings()) {
        places.export_settings = dialogs.save_choices->settings;
        remember_places();
    }
    try {
        // The source is refused before anything asks about replacing it, so the only answer the
        // user sees for it is the refusal.
        refuse_source(chosen);
        if (QFileInfo::exists(chosen) && !dialogs.confirm_replace(chosen)) return;
        write_result(chosen);
    } catch (const std::exception& failure) {
        // The status line must not go on reading "Saved: " from an earlier save.
        warn(QStringLiteral("Could not save: ") + QString::fromUtf8(failure.what()));
        dialogs.save_failed(QString::fromUtf8(failure.what()));
        return;
    }
    places.export_folder = to_name_text(QFileInfo(chosen).absolutePath());
    remember_places();
}

}  // namespace velloran::app
