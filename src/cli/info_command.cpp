/*
 * Decodes one audio file and prints its frame count, channels, sample rate, duration in seconds
 * and tempo as one JSON object; the tempo comes from the file's name or is detected from its
 * audio.
 */
#include "audio/audio_files.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/source_tempo.h"

#include <ostream>

namespace velloran::cli {

int run_info(Arguments args, std::ostream& out, std::ostream&)
{
    const std::string& path = single_path(args, "info");
    const auto decoded = audio_engine::decode_audio(path);
    JsonWriter json;
    // Duration is frames over rate, so 96000 frames at 48000 Hz give 2.0 seconds; the cast of
    // frames selects the writer's integer overload.
    json.begin_object()
        .field("frames", static_cast<std::int64_t>(decoded.audio.frames))
        .field("channels", decoded.audio.channels)
        .field("rate", decoded.rate)
        .field("duration", static_cast<double>(decoded.audio.frames) / decoded.rate)
        .key("tempo");
    // When no tempo is found, write_tempo puts null after the "tempo" key.
    write_tempo(json, source_tempo(path, decoded.audio, decoded.rate));
    json.end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli
