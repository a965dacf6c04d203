/*
 * Builds the texts shown when a result peaks beyond full scale. Each takes a linear peak, converts
 * it with audio_engine::peak_dbfs and rounds it to one decimal.
 */
#include "app/peak_texts.h"

#include "dsp/rounding.h"

#include <cmath>

namespace velloran::app {

QString peak_dbfs_text(double peak)
{
    const double decibels = dsp::round_decimal(audio_engine::peak_dbfs(peak), 1);
    // Zero and above get an explicit "+", so 0.0 reads "+0.0". Negative values carry their own "-"
    // from QString::number.
    return (decibels >= 0.0 ? QStringLiteral("+") : QString()) + QString::number(decibels, 'f', 1);
}

QString loudness_note(double peak)
{
    // Below 0.05 dB over full scale the note would read "+0.0"; the scaling then is inaudible.
    const double rounded = peak > 1.0 ? dsp::round_decimal(audio_engine::peak_dbfs(peak), 1) : 0.0;
    // A peak at or under full scale, or one that rounds to 0.0, gives no note.
    if (rounded <= 0.0) return {};
    const QString decibels = QString::number(rounded, 'f', 1);
    return QStringLiteral("Peak +%1 dBFS: playing %1 dB quieter").arg(decibels);
}

QString clipping_warning(double peak, const audio_engine::ExportSettings& settings)
{
    // The test is written as !(peak > 1.0) so that a NaN peak also gives no warning. Only
    // fixed-point formats with normalising off get one.
    if (!(peak > 1.0) || !audio_engine::is_fixed_point(settings.format) ||
        settings.normalise != audio_engine::Normalise::off)
        return {};
    return QStringLiteral("Peak %1 dBFS: a %2-bit file clips it. Normalise to fit.")
        .arg(peak_dbfs_text(peak))
        .arg(audio_engine::bits_per_sample(settings.format));
}

}  // namespace velloran::app
