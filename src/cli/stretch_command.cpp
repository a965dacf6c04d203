// velloran-cli stretch IN OUT: decode, render (whole or a selection), export (a 32-bit float WAV
// unless told otherwise) and print the render details. Progress texts go to standard error, one per line.
#include "audio/audio_files.h"
#include "audio/export_audio.h"
#include "pipeline/batch_paths.h"
#include "pipeline/render.h"
#include "cli/commands.h"
#include "cli/render_details_json.h"
#include "cli/source_tempo.h"
#include "cli/stretch_options.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velloran::cli {
namespace {

namespace fs = std::filesystem;

// What parse gathers from the command line. start and end are either both set or both unset, and
// crop is set only with them.
struct StretchOptions {
    fs::path input;
    fs::path output;
    pipeline::RenderSettings settings;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    bool crop = false;
    TempoOptions tempo;
    audio_engine::ExportSettings export_settings;
};

StretchOptions parse(Arguments args)
{
    StretchOptions options;
    // The defaults come first, so the options read afterwards override them.
    options.settings = first_run_settings();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Each reader moves i past any value it takes, so the loop's ++i then lands on the next
        // argument.
        if (read_tempo_option(args, i, options.tempo)) continue;
        if (read_settings_option(args, i, options.settings)) continue;
        if (read_export_option(args, i, options.export_settings)) continue;
        // A missing value, or one that is not a whole number, throws a UsageError from
        // option_value or parse_number.
        if (arg == "--start") options.start = parse_number<std::int64_t>(option_value(args, i), arg);
        else if (arg == "--end") options.end = parse_number<std::int64_t>(option_value(args, i), arg);
        else if (arg == "--crop") options.crop = true;
        else if (arg.starts_with("--")) throw UsageError("unknown option " + arg);
        else paths.push_back(arg);
    }
    // Any argument not starting with -- is taken as a path. Exactly two are accepted, so three
    // paths fail here.
    if (paths.size() != 2) throw UsageError("stretch takes IN and OUT");
    if (options.start.has_value() != options.end.has_value()) throw UsageError("--start and --end go together");
    if (options.crop && !options.start) throw UsageError("--crop needs --start and --end");
    check_tempo_options(options.tempo);
    options.input = paths[0];
    options.output = paths[1];
    return options;
}

}  // namespace

int run_stretch(Arguments args, std::ostream& out, std::ostream& err)
{
    StretchOptions options = parse(args);
    // Refuses before any decoding when names_same_file says OUT names IN.
    if (pipeline::names_same_file(options.input, options.output))
        throw UserError("Choose a new name to preserve your source sample.");
    // A wrong OUT fails now rather than after the render.
    audio_engine::check_audio_target(options.output);

    const auto decoded = audio_engine::decode_audio(options.input);
    // A target tempo overwrites settings.ratio. check_tempo_options has already refused --ratio
    // together with --to-bpm.
    if (options.tempo.target_bpm)
        options.settings.ratio = ratio_to_target(options.input, decoded.audio, decoded.rate, options.tempo);
    // std::endl flushes each progress text, so it appears while the render runs.
    options.settings.report = [&err](const std::string& text) { err << text << std::endl; };
    // With --start, and therefore --end, only that span goes to render_selection along with the
    // crop flag. Otherwise the whole buffer is rendered.
    const pipeline::RenderResult result =
        options.start ? pipeline::render_selection(decoded.audio, decoded.rate, *options.start, *options.end,
                                                       options.crop, options.settings)
                      : pipeline::render(decoded.audio, decoded.rate, options.settings);
    const audio_engine::ExportReport report =
        audio_engine::export_audio(result.audio, decoded.rate, options.output, options.export_settings);
    // The clipping note goes to err, so out carries only the JSON details.
    if (const auto note = clipping_note(report)) err << *note << std::endl;
    out << render_details_json(result.details) << "\n";
    return 0;
}

}  // namespace velloran::cli
