#include "audio/audio_buffer.h"
#include "cli/commands.h"

namespace velloran::cli {

// Placeholder until the stretch command is built; replaced by its own implementation.
int run_stretch(Arguments, std::ostream&, std::ostream&)
{
    throw UserError("velloran-cli stretch is not available in this build.");
}

}  // namespace velloran::cli
