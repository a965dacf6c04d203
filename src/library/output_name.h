// The name the app and the command line propose for a stretched result.
#pragma once

#include <filesystem>
#include <string>

namespace velloran::sample_library {

// The input's stem, "-Velloran-", the ratio with at most two decimals (1.5, 2, 1.42), "x", "-crop" for a
// cropped selection, ".wav": kick.wav at 2x gives kick-Velloran-2x.wav. A stem whose name carries a
// tempo carries the result's instead (beat_120bpm.wav at 2x gives beat_60bpm-Velloran-2x.wav), so that
// the library reads the result's tempo from it; where the result's tempo is not a whole number the name
// rule can hold, the tempo's digits are left out, so that it reads no tempo rather than a wrong one.
std::filesystem::path proposed_output_name(const std::filesystem::path& input, double ratio, bool cropped = false);

// The ratio as result names write it: at most two decimals, no trailing zeros ("1.5", "2", "1.42").
std::string ratio_text(double ratio);

}  // namespace velloran::sample_library
