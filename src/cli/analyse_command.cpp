#include "analysis/bass_analysis.h"
#include "audio/audio_files.h"
#include "cli/commands.h"
#include "cli/json_writer.h"

#include <ostream>

namespace velloran::cli {

int run_analyse(Arguments args, std::ostream& out, std::ostream&)
{
    const auto decoded = audio_engine::decode_audio(single_path(args, "analyse"));
    const auto analysis = bass_analysis::analyse(decoded.audio, decoded.rate);
    JsonWriter json;
    json.begin_object()
        .field("bass_detected", analysis.bass_detected)
        .field("low_energy_percent", analysis.low_energy_percent)
        .field("dominant_low_hz", analysis.dominant_low_hz)
        .field("attacks", analysis.attacks)
        .end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli
