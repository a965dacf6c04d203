/*
 * Turns stretch ratios and tempos into labels and parses typed text back into numbers. It also
 * keeps App's ratio list in step with the ratio in use. typed_ratio and typed_bpm read typed text
 * into rounded numbers. ratio_typed checks the typed ratio's range and, like ratio_listed, drops
 * any fitted target before calling set_ratio. set_ratio first updates the list through show_ratio
 * and then calls ratio_changed.
 */
#include "app/ratio_choice.h"

#include "analysis/tempo.h"
#include "app/app.h"
#include "dsp/rounding.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <cmath>

namespace velloran::app {
namespace {

// The leading number of `text`, a decimal comma read as a point; none when it has none.
std::optional<double> leading_number(const QString& text)
{
    // Accepts "2", "1.", "1,5" or ".5" after leading spaces. Anything that follows is ignored, so
    // "1.5× length" reads as 1.5.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+(?:[.,]\\d*)?|[.,]\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

// 1.5 -> "1.5", 1.4222 -> "1.42", 3 -> "3".
QString two_decimals(double value)
{
    // Strips the trailing zeros and then the point itself: "3.00" becomes "3", "1.50" becomes
    // "1.5". The 'f', 2 format always gives a point, so "10.00" keeps its integer zero and becomes
    // "10".
    static const QRegularExpression trailing_zeros(QStringLiteral("\\.?0+$"));
    return QString::number(dsp::round_decimal(value, 2), 'f', 2).remove(trailing_zeros);
}

}  // namespace

QString ratio_text(double ratio)
{
    // A ratio exactly equal to a preset's gets that preset's own label.
    for (const RatioChoice& choice : RATIOS)
        if (choice.ratio == ratio) return QString::fromUtf8(choice.text);
    // For example, 1.42 gives "1.42× length · 70% speed", since 100 / 1.42 = 70.4 rounds to 70.
    return two_decimals(ratio) + QStringLiteral("× length · ") + QString::number(std::lround(100.0 / ratio)) +
           QStringLiteral("% speed");
}

QString fitted_ratio_text(double ratio, double source_bpm, double target_bpm)
{
    return two_decimals(ratio) + QStringLiteral("× · ") + QString::fromStdString(tempo::bpm_text(source_bpm)) +
           QStringLiteral(" → ") + QString::fromStdString(tempo::bpm_text(target_bpm)) + QStringLiteral(" BPM");
}

std::optional<double> typed_ratio(const QString& text)
{
    const std::optional<double> number = leading_number(text);
    if (!number) return std::nullopt;
    // Rounded to two decimals before ratio_typed checks the range.
    return dsp::round_decimal(*number, 2);
}

std::optional<double> typed_bpm(const QString& text)
{
    // Unlike a ratio, the whole text must be the number, optionally followed by "bpm" in any case,
    // as in "128 BPM" or "97,5".
    static const QRegularExpression tempo(QStringLiteral("^\\s*(\\d+(?:[.,]\\d*)?|[.,]\\d+)\\s*(?:bpm)?\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = tempo.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const double bpm = dsp::round_decimal(match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), 1);
    // The range is checked on the value already rounded to one decimal.
    if (bpm < SLOWEST_TYPED_BPM || bpm > FASTEST_TYPED_BPM) return std::nullopt;
    return bpm;
}

// The ratio list: the four presets, and one more entry while a typed or fitted ratio is in use.

void App::show_ratio(double ratio_value, const QString& text)
{
    const int presets = int(std::size(RATIOS));
    // The match is by text. An index past the presets is the extra entry itself, which is handled
    // as a custom ratio below.
    const int preset = ratio_box->findText(text);
    if (preset >= 0 && preset < presets) {
        ratio_box->setCurrentIndex(preset);
        // Choosing a preset removes the extra entry.
        if (ratio_box->count() > presets) ratio_box->removeItem(presets);
        return;
    }
    // The extra entry is added once, at index `presets`, and relabelled in place on later calls.
    if (ratio_box->count() == presets) ratio_box->addItem(text, ratio_value);
    ratio_box->setItemText(presets, text);
    ratio_box->setItemData(presets, ratio_value);
    ratio_box->setCurrentIndex(presets);
}

void App::set_ratio(double ratio_value, const QString& text)
{
    show_ratio(ratio_value, text);
    ratio_changed();
}

void App::ratio_listed(int index)
{
    // The entry beyond the presets is the ratio already in use: choosing it changes nothing.
    if (index >= int(std::size(RATIOS))) return;
    // Choosing a preset discards any fitted target before the ratio is set.
    forget_target();
    set_ratio(RATIOS[index].ratio, QString::fromUtf8(RATIOS[index].text));
}

void App::ratio_typed()
{
    QLineEdit* typed = ratio_box->lineEdit();
    if (!typed->isModified()) return;  // leaving the list without typing keeps what it shows
    // Cleared so the same edit is not handled again.
    typed->setModified(false);
    const std::optional<double> ratio_value = typed_ratio(typed->text());
    if (!ratio_value || *ratio_value < SHORTEST_RATIO || *ratio_value > LONGEST_RATIO) {
        // Invalid input restores the text of the current entry.
        typed->setText(ratio_box->itemText(ratio_box->currentIndex()));
        warn(QStringLiteral("Type a ratio from 1 to 4, like 1.42."));
        return;
    }
    forget_target();
    // The label comes from ratio_text, so a typed value equal to a preset's ratio gets the
    // preset's text. show_ratio then selects that preset instead of adding an entry.
    set_ratio(*ratio_value, ratio_text(*ratio_value));
}

}  // namespace velloran::app
