// The render settings that `stretch` and `batch` share: the app's first-run defaults and the options
// that change them.
#pragma once

#include "cli/commands.h"
#include "pipeline/render.h"

#include <charconv>
#include <string>

namespace velloran::cli {

// 2x, Bass Mode, balance off, tails on: what the app starts with.
pipeline::RenderSettings first_run_settings();

// Applies the settings option at args[i] (--ratio R, --mode M, --balance, --no-balance, --tails,
// --no-tails), moving i past its value. False when args[i] is not one of them.
bool read_settings_option(Arguments args, std::size_t& i, pipeline::RenderSettings& settings);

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
