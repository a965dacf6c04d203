// The export choices under the save dialog's file list: format, sample rate, normalise and mono,
// with a warning when the chosen format would clip the result.
#pragma once

#include "app/dialogs.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace velloran::app {

class ExportChoices : public QWidget {
    Q_OBJECT
public:
    ExportChoices(const SaveChoices& choices, QWidget* parent = nullptr);

    audio_engine::ExportSettings settings() const;

    // The clipping warning now shown, empty when there is none.
    QString warning() const;

    QComboBox* format_box = nullptr;
    QComboBox* rate_box = nullptr;
    QComboBox* normalise_box = nullptr;
    QCheckBox* mono_box = nullptr;

signals:
    void format_changed(audio_engine::ExportFormat format);

private:
    void update_warning();

    double peak_;
    QLabel* warning_label_ = nullptr;
};

// The name filter a save dialog shows for `format`, e.g. "16-bit WAV (*.wav)".
QString name_filter(audio_engine::ExportFormat format);

}  // namespace velloran::app
