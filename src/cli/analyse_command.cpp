/*
 * Decodes one file, runs the bass analysis on it and prints a single JSON object with the bass
 * fields and the file's tempo; failures leave as exceptions.
 */
#include "analysis/bass_analysis.h"
#include "audio/audio_files.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/source_tempo.h"

#include <ostream>

namespace velloran::cli {

int run_analyse(Arguments args, std::ostream& out, std::ostream&)
{
    const std::string& path = single_path(args, "analyse");
    const auto decoded = audio_engine::decode_audio(path);
    const auto analysis = bass_analysis::analyse(decoded.audio, decoded.rate);
    JsonWriter json;
    json.begin_object()
        .field("bass_detected", analysis.bass_detected)
        .field("low_energy_percent", analysis.low_energy_percent)
        .field("dominant_low_hz", analysis.dominant_low_hz)
        .field("attacks", analysis.attacks)
        .key("tempo");
    // write_tempo supplies the value for the "tempo" key just opened, so it must come before
    // end_object.
    write_tempo(json, source_tempo(path, decoded.audio, decoded.rate));
    json.end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli
