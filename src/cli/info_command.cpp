#include "audio/audio_files.h"
#include "cli/commands.h"
#include "cli/json_writer.h"

#include <ostream>

namespace velloran::cli {

int run_info(Arguments args, std::ostream& out, std::ostream&)
{
    const auto decoded = audio_engine::decode_audio(single_path(args, "info"));
    JsonWriter json;
    json.begin_object()
        .field("frames", static_cast<std::int64_t>(decoded.audio.frames))
        .field("channels", decoded.audio.channels)
        .field("rate", decoded.rate)
        .field("duration", static_cast<double>(decoded.audio.frames) / decoded.rate)
        .end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli
