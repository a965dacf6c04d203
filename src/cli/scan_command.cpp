#include "audio/audio_buffer.h"
#include "cli/commands.h"

namespace velloran::cli {

// Placeholder until the scan command is built; replaced by its own implementation.
int run_scan(Arguments, std::ostream&, std::ostream&)
{
    throw UserError("velloran-cli scan is not available in this build.");
}

}  // namespace velloran::cli
