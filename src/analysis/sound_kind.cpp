#include "analysis/sound_kind.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace velloran::sound_kind {
namespace {

// A loop cut to its beats ends within this share of a beat of a whole number of them; the detected
// tempo itself is a few tenths of a percent off over a few bars.
constexpr double WHOLE_BEATS_TOLERANCE = 0.1;
// The level is read over about 23 ms steps of half that: long enough that a low note's cycles do not
// ripple it, short enough to see a second hit soon after the first.
constexpr double LEVEL_WINDOW_SECONDS = 0.023;
// A new event: the level rises at least this much (6 dB) over its lowest since the last event, to
// within 24 dB of the loudest point. Quieter rises are a tail's ripple, a room or a hat's bleed.
constexpr double EVENT_RISE = 2.0;
constexpr double EVENT_FLOOR = 0.063;
// A single event decays when its last tenth is at least 6 dB below its loudest point.
constexpr double DECAYED_LEVEL = 0.5;

// Root-mean-square level of all channels over each step.
std::vector<double> levels(const AudioBuffer& audio, int rate)
{
    const std::size_t window = std::max<std::size_t>(1, std::size_t(LEVEL_WINDOW_SECONDS * rate));
    const std::size_t hop = std::max<std::size_t>(1, window / 2);
    const std::size_t channels = std::size_t(audio.channels);
    std::vector<double> result;
    for (std::size_t first = 0; first < audio.frames; first += hop) {
        const std::size_t last = std::min(audio.frames, first + window);
        double sum = 0.0;
        for (std::size_t i = first * channels; i < last * channels; ++i) sum += double(audio.samples[i]) * audio.samples[i];
        result.push_back(std::sqrt(sum / double((last - first) * channels)));
        if (last == audio.frames) break;
    }
    return result;
}

bool whole_beats(double seconds, double bpm)
{
    const double beats = seconds * bpm / 60.0;
    return std::abs(beats - std::round(beats)) <= WHOLE_BEATS_TOLERANCE;
}

// How many events start in the level: rises over the lowest level since the previous event ended.
int count_events(const std::vector<double>& level, double loudest)
{
    const double floor = loudest * EVENT_FLOOR;
    int events = 0;
    bool rising = false;
    double valley = 0.0;  // silence before the first step
    double previous = 0.0;
    for (const double value : level) {
        if (rising && value >= previous) {
            previous = value;
            continue;
        }
        if (rising) {
            rising = false;
            valley = value;
        }
        valley = std::min(valley, value);
        if (value > floor && value >= valley * EVENT_RISE) {
            ++events;
            rising = true;
        }
        previous = value;
    }
    return events;
}

}  // namespace

std::optional<SoundKind> classify(const AudioBuffer& audio, int rate, const std::optional<tempo::DetectedTempo>& tempo)
{
    if (audio.frames == 0 || audio.channels <= 0 || rate <= 0) return std::nullopt;
    const double seconds = double(audio.frames) / rate;
    if (tempo && whole_beats(seconds, tempo->bpm)) return SoundKind::loop;
    if (seconds < ONE_SHOT_SECONDS) return SoundKind::one_shot;

    const std::vector<double> level = levels(audio, rate);
    const auto loudest = std::ranges::max_element(level);
    if (*loudest <= 0.0) return std::nullopt;
    if (count_events(level, *loudest) != 1) return std::nullopt;
    const std::size_t tail = std::max<std::size_t>(1, level.size() / 10);
    double tail_sum = 0.0;
    for (std::size_t i = level.size() - tail; i < level.size(); ++i) tail_sum += level[i];
    if (tail_sum / double(tail) > *loudest * DECAYED_LEVEL) return std::nullopt;
    return SoundKind::one_shot;
}

std::string_view kind_word(SoundKind kind) { return kind == SoundKind::loop ? "Loop" : "One-shot"; }

}  // namespace velloran::sound_kind
