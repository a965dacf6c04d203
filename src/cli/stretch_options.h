// The render settings that `stretch` and `batch` share: the app's first-run defaults and the options
// that change them.
#pragma once

#include "audio/export_audio.h"
#include "cli/commands.h"
#include "pipeline/render.h"

#include <charconv>
#include <optional>
#include <string>

namespace velloran::cli {

// 2x, Bass Mode, balance off, tails on: what the app starts with.
pipeline::RenderSettings first_run_settings();

// Applies the settings option at args[i] (--ratio R, --mode M, --balance, --no-balance, --tails,
// --no-tails), moving i past its value. False when args[i] is not one of them.
bool read_settings_option(Arguments args, std::size_t& i, pipeline::RenderSettings& settings);

// Applies the export option at args[i] (--format F, --rate HZ, --normalise off|-1|0, --mono), moving i
// past its value. False when args[i] is not one of them. An unknown format or a rate that is not a
// whole number is a UsageError; a rate outside 8 to 384 kHz a UserError with the reader's sentence.
bool read_export_option(Arguments args, std::size_t& i, audio_engine::ExportSettings& settings);

// What standard error says about a fixed-point export whose result went beyond full scale, or
// nothing when no sample was clipped.
std::optional<std::string> clipping_note(const audio_engine::ExportReport& report);

// The value that follows the option at args[i], moving i onto it.
const std::string& option_value(Arguments args, std::size_t& i);

template <typename Number>
Number parse_number(const std::string& text, const std::string& option)
{
    Number value{};
    const char* last = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || ptr != last) throw UsageError(option + " needs a number, not '" + text + "'");
    return value;
}

}  // namespace velloran::cli
