// Feeds arbitrary bytes to the WAV chunk walk and sample conversion. Besides the sanitizers' checks,
// every buffer that comes back must obey the buffer rules.
#include "audio/wave_parser.h"
#include "buffer_rules.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace velloran;
using namespace velloran::audio_engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemorySource source(std::as_bytes(std::span(data, size)));
    try {
        if (!fuzz::obeys_buffer_rules(parse_wave(source))) std::abort();
    } catch (const UserError&) {
        // Refusing a bad file with its sentence is the expected outcome for most inputs.
    }
    return 0;
}
