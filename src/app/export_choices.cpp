/*
 * Offers the export settings as drop-down lists and a check box, each list entry carrying its
 * ExportFormat, rate or Normalise value as item data. The constructor selects the entries matching
 * the given SaveChoices, and settings() reads the current item data back into ExportSettings. A
 * change of format or normalise recomputes the clipping warning from the peak captured at
 * construction; a format change also emits format_changed for the save dialog to follow.
 */
#include "app/export_choices.h"

#include "app/peak_texts.h"
#include "app/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>

namespace velloran::app {
namespace {

using audio_engine::ExportFormat;
using audio_engine::Normalise;

// The format list's entries, in this order.
constexpr ExportFormat FORMATS[] = {ExportFormat::wav_f32, ExportFormat::wav_24, ExportFormat::wav_16,
                                    ExportFormat::flac_24, ExportFormat::flac_16};
constexpr int RATES[] = {44'100, 48'000, 96'000};

QString format_text(ExportFormat format)
{
    switch (format) {
    case ExportFormat::wav_f32: return QStringLiteral("WAV · 32-bit float");
    case ExportFormat::wav_24: return QStringLiteral("WAV · 24-bit");
    case ExportFormat::wav_16: return QStringLiteral("WAV · 16-bit");
    case ExportFormat::flac_24: return QStringLiteral("FLAC · 24-bit");
    case ExportFormat::flac_16: return QStringLiteral("FLAC · 16-bit");
    }
    // A value outside the listed cases gets empty text.
    return {};
}

// The English locale groups thousands with commas: 44100 gives "44,100 Hz".
QString hertz(int rate) { return QLocale(QLocale::English).toString(rate) + QStringLiteral(" Hz"); }

// Selects the entry whose data is `value`, leaving the first one chosen when none is.
void select_data(QComboBox* box, const QVariant& value)
{
    const int index = box->findData(value);
    // A value not in the list keeps the first entry, e.g. an unknown format shows "WAV · 32-bit
    // float".
    if (index >= 0) box->setCurrentIndex(index);
}

}  // namespace

QString name_filter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::wav_f32: return QStringLiteral("32-bit float WAV (*.wav)");
    case ExportFormat::wav_24: return QStringLiteral("24-bit WAV (*.wav)");
    case ExportFormat::wav_16: return QStringLiteral("16-bit WAV (*.wav)");
    case ExportFormat::flac_24: return QStringLiteral("24-bit FLAC (*.flac)");
    case ExportFormat::flac_16: return QStringLiteral("16-bit FLAC (*.flac)");
    }
    return {};
}

ExportChoices::ExportChoices(const SaveChoices& choices, QWidget* parent) : QWidget(parent), peak_(choices.peak)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 6, 0, 0);

    format_box = new QComboBox(this);
    for (const ExportFormat format : FORMATS) format_box->addItem(format_text(format), int(format));
    select_data(format_box, int(choices.settings.format));

    // "Keep" carries no rate: the file then has the result's own.
    rate_box = new QComboBox(this);
    // Item data 0 stands for "Keep"; settings() turns it back into no rate.
    rate_box->addItem(QStringLiteral("Keep · ") + hertz(choices.source_rate), 0);
    for (const int rate : RATES) rate_box->addItem(hertz(rate), rate);
    // A saved rate not in RATES, such as 22050, gets an entry of its own so it can be shown as
    // selected.
    if (choices.settings.rate && rate_box->findData(*choices.settings.rate) < 0)
        rate_box->addItem(hertz(*choices.settings.rate), *choices.settings.rate);
    select_data(rate_box, choices.settings.rate.value_or(0));

    normalise_box = new QComboBox(this);
    normalise_box->addItem(QStringLiteral("Off"), int(Normalise::off));
    normalise_box->addItem(QStringLiteral("Peak to −1 dBFS"), int(Normalise::minus_one_dbfs));
    normalise_box->addItem(QStringLiteral("Peak to 0 dBFS"), int(Normalise::zero_dbfs));
    select_data(normalise_box, int(choices.settings.normalise));

    mono_box = new QCheckBox(QStringLiteral("Mono"), this);
    mono_box->setChecked(choices.settings.mono);

    warning_label_ = new QLabel(this);
    warning_label_->setStyleSheet(QStringLiteral("color: %1;").arg(WARNING));

    grid->addWidget(new QLabel(QStringLiteral("Format:"), this), 0, 0);
    grid->addWidget(format_box, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Sample rate:"), this), 0, 2);
    grid->addWidget(rate_box, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Normalise:"), this), 1, 0);
    grid->addWidget(normalise_box, 1, 1);
    grid->addWidget(mono_box, 1, 3);
    grid->addWidget(warning_label_, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // The warning is updated before the signal, so warning() already matches the new format when
    // format_changed is handled.
    connect(format_box, &QComboBox::currentIndexChanged, this, [this] {
        update_warning();
        emit format_changed(settings().format);
    });
    connect(normalise_box, &QComboBox::currentIndexChanged, this, [this] { update_warning(); });
    update_warning();
}

audio_engine::ExportSettings ExportChoices::settings() const
{
    audio_engine::ExportSettings settings;
    settings.format = ExportFormat(format_box->currentData().toInt());
    // Only a positive rate is set; "Keep" (0) leaves settings.rate empty.
    if (const int rate = rate_box->currentData().toInt(); rate > 0) settings.rate = rate;
    settings.normalise = Normalise(normalise_box->currentData().toInt());
    settings.mono = mono_box->isChecked();
    return settings;
}

QString ExportChoices::warning() const { return warning_label_->text(); }

void ExportChoices::update_warning()
{
    // Rate and mono changes do not call this; the label hides when clipping_warning returns empty
    // text.
    const QString text = clipping_warning(peak_, settings());
    warning_label_->setText(text);
    warning_label_->setVisible(!text.isEmpty());
}

}  // namespace velloran::app
