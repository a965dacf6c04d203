// Texts about a result that peaks beyond full scale.
#pragma once

#include "audio/export_audio.h"

#include <QString>

namespace velloran::app {

// "+5.1": the peak in dBFS to one decimal, with its sign.
QString peak_dbfs_text(double peak);

// Beside the STRETCHED row: "Peak +5.1 dBFS: playing 5.1 dB quieter"; empty when the peak is
// within full scale. The player scales such a result down to fit (see playback::Player).
QString loudness_note(double peak);

// In the save dialog, when `format` would clip the result and normalising is off:
// "Peak +5.1 dBFS: a 16-bit file clips it. Normalise to fit."; empty otherwise.
QString clipping_warning(double peak, const audio_engine::ExportSettings& settings);

}  // namespace velloran::app
