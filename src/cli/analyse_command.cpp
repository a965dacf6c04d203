#include "audio/audio_buffer.h"
#include "cli/commands.h"

namespace velloran::cli {

// Placeholder until the analyse command is built; replaced by its own implementation.
int run_analyse(Arguments, std::ostream&, std::ostream&)
{
    throw UserError("velloran-cli analyse is not available in this build.");
}

}  // namespace velloran::cli
