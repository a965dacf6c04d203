// The target tempo beside the ratio list: a sample with a known tempo is fitted to it, the ratio
// being the sample's tempo ÷ the target. The target is remembered between runs.
#include "app/app.h"

#include "analysis/tempo.h"
#include "app/ratio_choice.h"
#include "app/text_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace velloran::app {
namespace {

QString bpm_qtext(double bpm) { return QString::fromStdString(tempo::bpm_text(bpm)); }

}  // namespace

void App::build_target_field(QHBoxLayout* ratio_cell)
{
    target_field = text_field(body, QStringLiteral("Target BPM"), 13, 120);
    target_field->setFixedHeight(ratio_box->sizeHint().height());  // level with the list beside it
    target_field->setToolTip(QStringLiteral("Type a tempo and press Enter to fit the sample to it"));
    if (places.target_bpm) target_field->setText(bpm_qtext(*places.target_bpm));
    connect(target_field, &QLineEdit::returnPressed, this, [this] { target_typed(); });
    ratio_cell->addSpacing(8);
    ratio_cell->addWidget(target_field);
}

void App::target_typed()
{
    const QString typed = target_field->text().trimmed();
    if (typed.isEmpty()) return forget_target();
    const std::optional<double> target = typed_bpm(typed);
    const auto holding = sample_tempo();
    const auto restore = [this] { target_field->setText(places.target_bpm ? bpm_qtext(*places.target_bpm) : QString()); };
    if (!target) {
        restore();
        return warn(QStringLiteral("Type a tempo from %1 to %2 BPM.").arg(SLOWEST_TYPED_BPM).arg(FASTEST_TYPED_BPM));
    }
    if (holding) {
        try {
            tempo::ratio_for_target(holding->bpm, *target);
        } catch (const UserError& refusal) {
            restore();
            return warn(QString::fromUtf8(refusal.what()));
        }
    }
    places.target_bpm = *target;
    target_field->setText(bpm_qtext(*target));
    remember_places();
    if (holding) return fit_to_target();
    set_status(source ? QStringLiteral("This sample has no known tempo: set its tempo to fit it to %1 BPM.").arg(bpm_qtext(*target))
                      : QStringLiteral("Samples with a known tempo will be fitted to %1 BPM.").arg(bpm_qtext(*target)));
}

void App::fit_to_target()
{
    const auto holding = sample_tempo();
    if (!places.target_bpm || busy) return;
    // A ratio fitted to another sample's tempo stays in use, shown as a plain ratio.
    const auto show_plain = [this] {
        if (ratio_box->currentIndex() >= int(std::size(RATIOS))) show_ratio(ratio(), ratio_text(ratio()));
    };
    if (!holding) return show_plain();
    double fitted = 0.0;
    try {
        fitted = tempo::ratio_for_target(holding->bpm, *places.target_bpm);
    } catch (const UserError& refusal) {
        show_plain();
        return warn(QString::fromUtf8(refusal.what()));
    }
    const QString text = fitted_ratio_text(fitted, holding->bpm, *places.target_bpm);
    // The same ratio needs no new result, only the new text.
    if (fitted == ratio()) show_ratio(fitted, text);
    else set_ratio(fitted, text);
}

void App::forget_target()
{
    if (!places.target_bpm) return;
    places.target_bpm.reset();
    target_field->clear();
    // A fitted ratio stays in use, now shown as a plain ratio.
    if (ratio_box->currentIndex() >= int(std::size(RATIOS))) show_ratio(ratio(), ratio_text(ratio()));
    remember_places();
}

}  // namespace velloran::app
