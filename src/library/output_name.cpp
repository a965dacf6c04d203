#include "library/output_name.h"

#include "library/filename_hints.h"
#include "library/path_text.h"

#include <cmath>
#include <cstdio>

namespace velloran::sample_library {
namespace {

std::string full_name(const std::string& stem, double ratio, bool cropped)
{
    return stem + "-Velloran-" + ratio_text(ratio) + "x" + (cropped ? "-crop" : "") + ".wav";
}

// The stem with the tempo its name is read as replaced by `tempo` (empty: removed).
std::string with_tempo(const std::string& stem, const std::string& tempo)
{
    const TempoHintSpan span = tempo_hint_span(stem);
    return stem.substr(0, span.position) + tempo + stem.substr(span.position + span.length);
}

}  // namespace

std::string ratio_text(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    std::string written = text;
    while (written.back() == '0') written.pop_back();
    if (written.back() == '.') written.pop_back();
    return written;
}

std::filesystem::path proposed_output_name(const std::filesystem::path& input, double ratio, bool cropped)
{
    std::string stem = path_text(input.stem());
    const std::string source_tempo = filename_bpm(stem);
    if (source_tempo.empty()) return text_path(full_name(stem, ratio, cropped));

    const double result_bpm = std::stod(source_tempo) / ratio;
    const double whole_bpm = std::round(result_bpm);
    if (std::abs(result_bpm - whole_bpm) < 1e-9) {
        const std::string tempo = std::to_string(static_cast<long long>(whole_bpm));
        const std::string retagged = with_tempo(stem, tempo);
        if (filename_bpm(full_name(retagged, ratio, cropped)) == tempo) return text_path(full_name(retagged, ratio, cropped));
    }
    // No tempo the rule can read back: the digits go, and any other number then read as one too.
    while (!filename_bpm(full_name(stem, ratio, cropped)).empty()) stem = with_tempo(stem, "");
    return text_path(full_name(stem, ratio, cropped));
}

}  // namespace velloran::sample_library
