/*
 * Converts export formats and normalise targets to and from the names the command line uses,
 * through two fixed tables, and answers per-format questions: file extension, word length and
 * whether the samples are integers. A new format needs an entry in FORMAT_NAMES (with the array
 * size raised) and a case in bits_per_sample.
 */
#include "audio/export_audio.h"

#include <array>
#include <utility>

namespace velloran::audio_engine {
namespace {

constexpr std::array<std::pair<ExportFormat, std::string_view>, 5> FORMAT_NAMES{{
    {ExportFormat::wav_f32, "wav-f32"},
    {ExportFormat::wav_24, "wav-24"},
    {ExportFormat::wav_16, "wav-16"},
    {ExportFormat::flac_24, "flac-24"},
    {ExportFormat::flac_16, "flac-16"},
}};

constexpr std::array<std::pair<Normalise, std::string_view>, 3> NORMALISE_NAMES{{
    {Normalise::off, "off"},
    {Normalise::minus_one_dbfs, "-1"},
    {Normalise::zero_dbfs, "0"},
}};

// Returns the value of the first entry whose text matches exactly, case included, so "WAV-16" or "
// 0" gives nothing.
template <typename Value, std::size_t N>
std::optional<Value> named(const std::array<std::pair<Value, std::string_view>, N>& names, std::string_view name)
{
    for (const auto& [value, text] : names)
        if (text == name) return value;
    return std::nullopt;
}

template <typename Value, std::size_t N>
std::string_view name_of(const std::array<std::pair<Value, std::string_view>, N>& names, Value value)
{
    for (const auto& [entry, text] : names)
        if (entry == value) return text;
    // Reached only by a value that is no enumerator; it is named after the first entry, "wav-f32"
    // or "off".
    return names.front().second;
}

}  // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) { return named(FORMAT_NAMES, name); }
std::string_view export_format_name(ExportFormat format) { return name_of(FORMAT_NAMES, format); }
std::optional<Normalise> normalise_named(std::string_view name) { return named(NORMALISE_NAMES, name); }
std::string_view normalise_name(Normalise normalise) { return name_of(NORMALISE_NAMES, normalise); }

std::string_view file_extension(ExportFormat format)
{
    return format == ExportFormat::flac_24 || format == ExportFormat::flac_16 ? ".flac" : ".wav";
}

int bits_per_sample(ExportFormat format)
{
    switch (format) {
    case ExportFormat::wav_f32: return 32;
    case ExportFormat::wav_24:
    case ExportFormat::flac_24: return 24;
    case ExportFormat::wav_16:
    case ExportFormat::flac_16: return 16;
    }
    // Only a value outside the enumerators gets here, and it is treated as float.
    return 32;
}

bool is_fixed_point(ExportFormat format) { return format != ExportFormat::wav_f32; }

}  // namespace velloran::audio_engine
