/*
 * Builds the stretch's time map: a straight line from frame 0 to the stretched end, plus, when the
 * sample is lengthened, anchors that play a short span after each attack at the original speed, so
 * the stretch falls on the rest of each gap. The anchors end up sorted by input frame, which the
 * reader's search needs.
 */
#include "analysis/bass_analysis.h"

#include "dsp/rounding.h"

#include <algorithm>

namespace velloran::bass_analysis {
namespace {

constexpr double FALLBACK_HZ = 60.0;

// Two periods of the dominant low frequency, held between 25 ms and 80 ms.
std::int64_t hold_frames(int rate, const AnalysisResult& analysis)
{
    // An absent or zero frequency uses the fallback, which keeps the division by hz defined.
    const double hz = analysis.dominant_low_hz.value_or(0.0) != 0.0 ? *analysis.dominant_low_hz : FALLBACK_HZ;
    // At 48000 Hz and 60 Hz: 2/60 s is 33.3 ms, inside the clamp, so 1600 frames. At 10 Hz it
    // would be 200 ms, held at 80 ms (3840 frames).
    return dsp::round_to_int(rate * std::clamp(2.0 / hz, 0.025, 0.08));
}

}  // namespace

TimeMap time_map(std::int64_t frames, int rate, double ratio, const AnalysisResult& analysis)
{
    const auto stretched = [ratio](std::int64_t frame) { return dsp::round_to_int(static_cast<double>(frame) * ratio); };
    TimeMap map = TimeMap::straight(frames, stretched(frames));
    // A ratio of 1 or less gets no attack anchors, only the straight line.
    if (ratio <= 1.0) return map;

    // The start and end bound the first and last gaps. Duplicates among them and the attacks are
    // removed, so no gap is empty.
    std::vector<std::int64_t> onsets{0, frames};
    onsets.insert(onsets.end(), analysis.attacks.begin(), analysis.attacks.end());
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());

    const std::int64_t hold = hold_frames(rate, analysis);
    const double min_hold = rate * 0.005;
    for (std::size_t k = 0; k + 1 < onsets.size(); ++k) {
        const std::int64_t start = onsets[k], end = onsets[k + 1];
        // The held attack never takes more than 40 % of the stretch up to the next onset.
        const std::int64_t length = std::min(hold, static_cast<std::int64_t>(static_cast<double>(end - start) * 0.4));
        const std::int64_t start_output = stretched(start);
        // Frame 0 already has its anchor in the straight map.
        if (start != 0) map.anchors.push_back({start, start_output});
        // A hold shorter than 5 ms is dropped, and that onset's gap is stretched evenly.
        if (static_cast<double>(length) >= min_hold) map.anchors.push_back({start + length, start_output + length});
    }
    std::sort(map.anchors.begin(), map.anchors.end(),
              [](const TimeMap::Anchor& a, const TimeMap::Anchor& b) { return a.input < b.input; });
    return map;
}

}  // namespace velloran::bass_analysis
