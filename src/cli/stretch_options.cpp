/*
 * Holds the option readers that stretch and batch share, and the wording of the clipping warning.
 * Each read_* function checks args[i] and, when it recognises the option, takes its value through
 * option_value, which moves i onto that value. The caller's loop then steps past it. Numbers go
 * through parse_number, which refuses text with trailing characters, such as "2x".
 */
#include "cli/stretch_options.h"

#include "dsp/rounding.h"

#include <cstdio>

namespace velloran::cli {

pipeline::RenderSettings first_run_settings()
{
    pipeline::RenderSettings settings;
    settings.ratio = 2.0;
    settings.mode = "sustain";
    settings.balance = false;
    settings.tail_smoothing = true;
    return settings;
}

const std::string& option_value(Arguments args, std::size_t& i)
{
    // When i + 1 reaches the end, the option was the last argument, so "stretch a b --ratio" fails
    // here.
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
}

bool read_settings_option(Arguments args, std::size_t& i, pipeline::RenderSettings& settings)
{
    const std::string& arg = args[i];
    if (arg == "--ratio") settings.ratio = parse_number<double>(option_value(args, i), arg);
    else if (arg == "--mode") settings.mode = option_value(args, i);
    else if (arg == "--balance") settings.balance = true;
    else if (arg == "--no-balance") settings.balance = false;
    else if (arg == "--tails") settings.tail_smoothing = true;
    else if (arg == "--no-tails") settings.tail_smoothing = false;
    else if (arg == "--threads") {
        const int threads = parse_number<int>(option_value(args, i), arg);
        // Zero and negative counts are refused before the cast to unsigned, which would turn -1
        // into a huge count.
        if (threads < 1) throw UsageError("--threads needs at least 1");
        settings.threads = static_cast<unsigned>(threads);
    }
    else return false;
    return true;
}

}  // namespace velloran::cli

namespace velloran::cli {

bool read_export_option(Arguments args, std::size_t& i, audio_engine::ExportSettings& settings)
{
    const std::string& arg = args[i];
    if (arg == "--format") {
        const std::string& name = option_value(args, i);
        const auto format = audio_engine::export_format_named(name);
        if (!format) throw UsageError("--format takes wav-f32, wav-24, wav-16, flac-24 or flac-16, not '" + name + "'");
        settings.format = *format;
    } else if (arg == "--rate") {
        const int rate = parse_number<int>(option_value(args, i), arg);
        // An out-of-range rate is a UserError, not a UsageError, and it carries the general
        // supported-audio sentence.
        if (rate < audio_engine::MIN_EXPORT_RATE || rate > audio_engine::MAX_EXPORT_RATE)
            throw UserError("Supported audio: 1-8 channels, 8-384 kHz.");
        settings.rate = rate;
    } else if (arg == "--normalise") {
        const std::string& name = option_value(args, i);
        const auto normalise = audio_engine::normalise_named(name);
        if (!normalise) throw UsageError("--normalise takes off, -1 or 0, not '" + name + "'");
        settings.normalise = *normalise;
    } else if (arg == "--mono") {
        settings.mono = true;
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> clipping_note(const audio_engine::ExportReport& report)
{
    // When no sample clipped, there is no note, and the caller prints nothing.
    if (report.clipped_samples == 0) return std::nullopt;
    std::string count = std::to_string(report.clipped_samples);
    // Inserts thousands separators from the right. For 1234567, commas go in at 4 and then at 1,
    // giving 1,234,567.
    for (auto at = count.size(); at > 3; at -= 3) count.insert(at - 3, ",");
    char peak[32];
    // The peak in dBFS is rounded to one decimal and printed with an explicit sign, so a level
    // above full scale shows a leading +.
    std::snprintf(peak, sizeof peak, "%+.1f", dsp::round_decimal(audio_engine::peak_dbfs(report.peak), 1));
    return "Clipped " + count + " samples: the peak is " + peak + " dBFS. Use --normalise -1 to fit.";
}

}  // namespace velloran::cli
