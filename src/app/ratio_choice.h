// The ratio list's texts beyond the four presets, and reading what the user types into the list
// and the tempo fields.
#pragma once

#include <QString>

#include <optional>

namespace velloran::app {

inline constexpr double SHORTEST_RATIO = 1.0;
inline constexpr double LONGEST_RATIO = 4.0;
// Tempos the user may type, for the sample or as the target.
inline constexpr double SLOWEST_TYPED_BPM = 10.0;
inline constexpr double FASTEST_TYPED_BPM = 999.0;

// The preset's own text ("2× length · half speed"), else the ratio with up to two decimals and its
// speed ("1.42× length · 70% speed").
QString ratio_text(double ratio);

// A ratio fitted to a target tempo: "1.42× · 128 → 90 BPM".
QString fitted_ratio_text(double ratio, double source_bpm, double target_bpm);

// The number a typed ratio starts with ("1.42", "1.42x", "2× length · half speed"), rounded to two
// decimals; none when the text does not start with a number. The range is the caller's to check.
std::optional<double> typed_ratio(const QString& text);

// A typed tempo ("96", "96.5 bpm"), rounded to one decimal; none unless it lies within the typed
// tempo range.
std::optional<double> typed_bpm(const QString& text);

}  // namespace velloran::app
