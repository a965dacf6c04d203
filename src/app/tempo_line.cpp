// The sample's tempo on the main page: the name's, else the detected one, unless the user sets one;
// halving and doubling it, and the beat grid's start.
#include "app/app.h"

#include "app/ratio_choice.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "dsp/rounding.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velloran::app {
namespace {

// A known tempo in bold CYAN; "No tempo" in MUTED.
void show_tempo_text(QLabel* label, const QString& text)
{
    // An empty text means no tempo; the bold flag follows the same test.
    label->setText(text.isEmpty() ? QStringLiteral("No tempo") : text);
    label->setFont(ui_font(11, !text.isEmpty()));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.isEmpty() ? MUTED : CYAN));
}

}  // namespace

std::optional<tempo::SampleTempo> App::sample_tempo() const
{
    // bpm holds the name's tempo as text; null or empty counts as no named tempo.
    const std::optional<double> named = bpm && !bpm->isEmpty() ? std::optional(bpm->toDouble()) : std::nullopt;
    return tempo::sample_tempo(set_bpm, named, detected_tempo);
}

std::int64_t App::beat_origin_frame() const
{
    // A name says nothing of where the beats lie; a tempo the user set keeps the detected phase.
    const auto holding = sample_tempo();
    // Also frame 0 when nothing has been detected.
    if (!holding || holding->source == "filename" || !detected_tempo) return 0;
    return detected_tempo->downbeat_frame;
}

QString App::tempo_text() const
{
    const auto holding = sample_tempo();
    return holding ? QString::fromStdString(tempo::tempo_text(*holding)) : QString();
}

void App::build_tempo_line(QGridLayout* card, int row)
{
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 9, 0, 0);
    line->setSpacing(0);
    tempo_label = new QLabel(drop);
    show_tempo_text(tempo_label, QString());
    line->addWidget(tempo_label);
    line->addSpacing(10);
    // These lambdas dereference sample_tempo() without a check; update_tempo_controls keeps both
    // buttons disabled while there is no tempo.
    halve_button = button(drop, QStringLiteral("½×"), [this] { set_tempo(sample_tempo()->bpm / 2.0); });
    set_inner_margin(halve_button, 9, 3);
    line->addWidget(halve_button);
    line->addSpacing(6);
    double_button = button(drop, QStringLiteral("2×"), [this] { set_tempo(sample_tempo()->bpm * 2.0); });
    set_inner_margin(double_button, 9, 3);
    line->addWidget(double_button);
    line->addSpacing(10);
    halve_button->setToolTip(QStringLiteral("Halve the sample's tempo"));
    double_button->setToolTip(QStringLiteral("Double the sample's tempo"));
    tempo_field = text_field(drop, QStringLiteral("Set BPM"), 10, 84);
    tempo_field->setToolTip(QStringLiteral("Type the sample's tempo and press Enter; it replaces the one shown"));
    connect(tempo_field, &QLineEdit::returnPressed, this, [this] { tempo_typed(); });
    line->addWidget(tempo_field);
    line->addStretch(1);
    card->addLayout(line, row, 0);
}

void App::set_tempo(double bpm_value)
{
    if (!source) return;
    // Rounded to one decimal, so halving 127 gives 63.5. The user's tempo replaces the one shown,
    // and any target is then refitted.
    set_bpm = dsp::round_decimal(bpm_value, 1);
    show_tempo();
    fit_to_target();
}

void App::tempo_typed()
{
    const QString typed = tempo_field->text();
    // The field is cleared before parsing, so a refused entry is gone as well and only the warning
    // remains.
    tempo_field->clear();
    if (const std::optional<double> typed_tempo = typed_bpm(typed)) {
        set_tempo(*typed_tempo);
        return;
    }
    warn(QStringLiteral("Type a tempo from %1 to %2 BPM.").arg(SLOWEST_TYPED_BPM).arg(FASTEST_TYPED_BPM));
}

void App::show_tempo()
{
    show_tempo_text(tempo_label, tempo_text());
    // The whole-sample text is refreshed only when there is neither a selection nor a drag in
    // progress.
    if (!selection && !drag_anchor && source) selection_info_label->setText(whole_sample_text());
    update_controls();
    draw_waves();
}

void App::update_tempo_controls()
{
    const auto holding = sample_tempo();
    const bool idle = !busy;
    // Halving and doubling stay within the typed range: 15 BPM cannot be halved (7.5 < 10), and
    // 600 BPM cannot be doubled (1200 > 999).
    halve_button->setEnabled(holding && idle && holding->bpm / 2.0 >= SLOWEST_TYPED_BPM);
    double_button->setEnabled(holding && idle && holding->bpm * 2.0 <= FASTEST_TYPED_BPM);
    tempo_field->setEnabled(source && idle);
    target_field->setEnabled(idle);
}

void App::handle(TempoEvent& event)
{
    if (event.audio != source) return;  // a sample loaded since has replaced it
    // Only a result for the current sample clears detecting_tempo.
    detecting_tempo = false;
    detected_tempo = event.detected;
    show_tempo();
    if (!busy) fit_to_target();
}

}  // namespace velloran::app
