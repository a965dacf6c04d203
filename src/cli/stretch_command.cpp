// velloran-cli stretch IN OUT: decode, render (whole or a selection), write a 32-bit float WAV and
// print the render details. Progress texts go to standard error, one per line.
#include "audio/audio_files.h"
#include "pipeline/render.h"
#include "cli/commands.h"
#include "cli/render_details_json.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velloran::cli {
namespace {

namespace fs = std::filesystem;

struct StretchOptions {
    fs::path input;
    fs::path output;
    pipeline::RenderSettings settings;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    bool crop = false;
};

template <typename Number>
Number parse_number(const std::string& text, const std::string& option)
{
    Number value{};
    const char* last = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || ptr != last) throw UsageError(option + " needs a number, not '" + text + "'");
    return value;
}

StretchOptions parse(Arguments args)
{
    StretchOptions options;
    // The app's first-run choices: 2x, Bass Mode, balance off, tails on.
    options.settings.ratio = 2.0;
    options.settings.mode = "sustain";
    options.settings.balance = false;
    options.settings.tail_smoothing = true;

    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto operand = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--ratio") options.settings.ratio = parse_number<double>(operand(), arg);
        else if (arg == "--mode") options.settings.mode = operand();
        else if (arg == "--balance") options.settings.balance = true;
        else if (arg == "--no-balance") options.settings.balance = false;
        else if (arg == "--tails") options.settings.tail_smoothing = true;
        else if (arg == "--no-tails") options.settings.tail_smoothing = false;
        else if (arg == "--start") options.start = parse_number<std::int64_t>(operand(), arg);
        else if (arg == "--end") options.end = parse_number<std::int64_t>(operand(), arg);
        else if (arg == "--crop") options.crop = true;
        else if (arg.starts_with("--")) throw UsageError("unknown option " + arg);
        else paths.push_back(arg);
    }
    if (paths.size() != 2) throw UsageError("stretch takes IN and OUT");
    if (options.start.has_value() != options.end.has_value()) throw UsageError("--start and --end go together");
    if (options.crop && !options.start) throw UsageError("--crop needs --start and --end");
    options.input = paths[0];
    options.output = paths[1];
    return options;
}

// True when `output` would overwrite `input`: the same file, also through a link, or the same path
// spelled differently.
bool names_same_file(const fs::path& input, const fs::path& output)
{
    std::error_code error;
    if (fs::equivalent(input, output, error)) return true;
    const fs::path a = fs::weakly_canonical(input, error);
    if (error) return false;
    const fs::path b = fs::weakly_canonical(output, error);
    return !error && a == b;
}

}  // namespace

int run_stretch(Arguments args, std::ostream& out, std::ostream& err)
{
    StretchOptions options = parse(args);
    if (names_same_file(options.input, options.output))
        throw UserError("Choose a new name to preserve your source sample.");
    // A wrong OUT fails now rather than after the render.
    audio_engine::check_audio_target(options.output);

    const auto decoded = audio_engine::decode_audio(options.input);
    options.settings.report = [&err](const std::string& text) { err << text << std::endl; };
    const pipeline::RenderResult result =
        options.start ? pipeline::render_selection(decoded.audio, decoded.rate, *options.start, *options.end,
                                                       options.crop, options.settings)
                      : pipeline::render(decoded.audio, decoded.rate, options.settings);
    audio_engine::write_audio(result.audio, options.output, decoded.rate);
    out << render_details_json(result.details) << "\n";
    return 0;
}

}  // namespace velloran::cli
