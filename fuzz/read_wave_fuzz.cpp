// Feeds arbitrary bytes to the WAV chunk walk and sample conversion. Besides the sanitizers' checks,
// every buffer that comes back must obey the buffer rules.
#include "audio/wave_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace velloran;
using namespace velloran::audio_engine;

namespace {

bool obeys_buffer_rules(const DecodedAudio& decoded)
{
    const AudioBuffer& audio = decoded.audio;
    if (audio.channels < 1 || audio.channels > 8 || audio.frames < 1) return false;
    if (audio.samples.size() != audio.frames * audio.channels || audio.samples.size() > MAX_CHANNEL_SAMPLES) return false;
    if (decoded.rate < 8'000 || decoded.rate > 384'000) return false;
    for (float sample : audio.samples)
        if (!std::isfinite(sample)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemorySource source(std::as_bytes(std::span(data, size)));
    try {
        if (!obeys_buffer_rules(parse_wave(source))) std::abort();
    } catch (const UserError&) {
        // Refusing a bad file with its sentence is the expected outcome for most inputs.
    }
    return 0;
}
