/*
 * Finds a file's source tempo and turns the --tempo, --to-bpm and --ratio options into a stretch
 * ratio. A tempo given by the user keeps the name from being read and detection from running, and
 * detection runs only when neither the user nor the name gives a tempo. tempo::sample_tempo
 * combines the three candidates. read_tempo_option is called for each argument while parsing,
 * check_tempo_options once all arguments are read, and ratio_to_target only when --to-bpm was
 * given.
 */
#include "cli/source_tempo.h"

#include "analysis/tempo.h"
#include "cli/stretch_options.h"
#include "library/filename_hints.h"
#include "library/path_text.h"

#include <cmath>
#include <string>

namespace velloran::cli {
namespace {

// The tempo the file's name carries ("Funk_Loop_95bpm.wav"), if any.
std::optional<double> name_bpm(const std::filesystem::path& path)
{
    // An empty result means the name carries no tempo; otherwise the digits "95" read as 95.0.
    const std::string digits = sample_library::filename_bpm(sample_library::path_text(path));
    if (digits.empty()) return std::nullopt;
    return std::stod(digits);
}

double parse_tempo(const std::string& text, const std::string& option)
{
    const auto bpm = parse_number<double>(text, option);
    // Rejects NaN, infinities, zero and negative tempos, so "--tempo 0" is a usage error naming
    // the option and the text.
    if (!std::isfinite(bpm) || bpm <= 0.0) throw UsageError(option + " needs a tempo above 0 BPM, not '" + text + "'");
    return bpm;
}

}  // namespace

std::optional<SourceTempo> source_tempo(const std::filesystem::path& path, const AudioBuffer& audio, int rate,
                                        std::optional<double> given_bpm)
{
    // Detection runs only when neither the user nor the name says the tempo.
    const std::optional<double> named = given_bpm ? std::nullopt : name_bpm(path);
    return tempo::sample_tempo(given_bpm, named, given_bpm || named ? std::nullopt : tempo::detect(audio, rate));
}

void write_tempo(JsonWriter& json, const std::optional<SourceTempo>& tempo)
{
    // A missing tempo is written as JSON null in place of the object.
    if (!tempo) {
        json.null();
        return;
    }
    json.begin_object()
        .field("bpm", tempo->bpm)
        .field("source", tempo->source)
        .field("confidence", tempo->confidence)
        .field("downbeat_frame", tempo->downbeat_frame)
        .end_object();
}

bool read_tempo_option(Arguments args, std::size_t& i, TempoOptions& options)
{
    const std::string& arg = args[i];
    // --ratio is only noted here. The chain below still returns false for it, so the caller reads
    // its value, and the note lets check_tempo_options reject it together with --to-bpm.
    if (arg == "--ratio") options.ratio_given = true;
    if (arg == "--tempo") options.source_bpm = parse_tempo(option_value(args, i), arg);
    else if (arg == "--to-bpm") options.target_bpm = parse_tempo(option_value(args, i), arg);
    else return false;
    return true;
}

void check_tempo_options(const TempoOptions& options)
{
    // Checked after all arguments are read, so the order of the options on the command line does
    // not matter.
    if (options.target_bpm && options.ratio_given) throw UsageError("--ratio and --to-bpm exclude each other");
    if (options.source_bpm && !options.target_bpm) throw UsageError("--tempo goes with --to-bpm");
}

double ratio_to_target(const std::filesystem::path& path, const AudioBuffer& audio, int rate,
                       const TempoOptions& options)
{
    const auto tempo = source_tempo(path, audio, rate, options.source_bpm);
    // With no --tempo, no tempo in the name and none detected, the stretch has nothing to aim from
    // and fails as a user error naming the file.
    if (!tempo)
        throw UserError("No tempo found in the name or the sound of " + path.filename().string() +
                        "; give it with --tempo BPM.");
    // Dereferences target_bpm, so it must be set, which holds only when --to-bpm was given.
    return tempo::ratio_for_target(tempo->bpm, *options.target_bpm);
}

}  // namespace velloran::cli
