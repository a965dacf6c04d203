// What every buffer a reader returns must obey, checked on each fuzz input that is not refused.
#pragma once

#include "audio/audio_files.h"

#include <cmath>

namespace velloran::fuzz {

inline bool obeys_buffer_rules(const audio_engine::DecodedAudio& decoded)
{
    const AudioBuffer& audio = decoded.audio;
    if (audio.channels < 1 || audio.channels > 8 || audio.frames < 1) return false;
    if (audio.samples.size() != audio.frames * audio.channels ||
        audio.samples.size() > audio_engine::MAX_CHANNEL_SAMPLES)
        return false;
    if (decoded.rate < 8'000 || decoded.rate > 384'000) return false;
    for (float sample : audio.samples)
        if (!std::isfinite(sample)) return false;
    return true;
}

}  // namespace velloran::fuzz
