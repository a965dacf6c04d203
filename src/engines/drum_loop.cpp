#include "engines/drum_loop.h"

#include "dsp/complex_fft.h"
#include "dsp/rounding.h"
#include "dsp/thread_team.h"
#include "dsp/window.h"
#include "memory/fresh_block.h"
#include "memory/prefault.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <future>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace velloran::drum_loop {
namespace {

// One value per band: below 250 Hz, 250 Hz to below 2 kHz, 2 kHz and above.
using Bands = std::array<double, 3>;
constexpr std::size_t BAND_COUNT = 3;
constexpr std::array<std::int64_t, 2> BAND_EDGES_HZ = {250, 2000};
constexpr std::size_t LOW_BAND = 0;
// The high band in half octaves from 2 to 16 kHz, and its air above. A hat's or a stick's attack
// under a ringing cymbal, a snare's tail or a long kick fills only part of the band, and the whole
// band averages it away.
constexpr std::array<std::int64_t, 7> HIGH_PART_EDGES_HZ = {2000, 2828, 4000, 5657, 8000, 11314, 16000};
constexpr std::size_t HIGH_PART_COUNT = HIGH_PART_EDGES_HZ.size();  // the last runs to the top bin
constexpr std::size_t AIR_PART = HIGH_PART_COUNT - 1;               // 16 kHz and above
using HighParts = std::array<double, HIGH_PART_COUNT>;

constexpr double FLOOR_OF_MAX_LEVEL = 0.025;        // a band quieter than this never makes a hit
constexpr double MIN_FLOOR = 1e-9;
constexpr double NOVELTY_FLOOR_OF_MAX_LEVEL = 0.015;
constexpr double AUDIBLE_OF_PEAK = 0.002;           // "audible" for the start-at-0 rule and the snap
constexpr double MIN_AUDIBLE = 1e-10;
constexpr double ISOLATED_JUMP = 1.8;               // level against the loudest of the last 20 ms
// A band must rise 3 dB above its last 40 ms: the bursts of a clap and the grains of a shaker
// swell by less than that on the way to their peak, one sound rather than new hits.
constexpr double RISING_JUMP = 1.4;
// A band that doubles its level stands for a hit of its own even when the whole spectrum hardly
// moves: a quiet hat over a ringing kick.
constexpr double OWN_JUMP = 2.0;
constexpr double OWN_SHARE_OF_BROADBAND = 0.01;        // -40 dB: the least such a band holds of the whole
constexpr double UPPER_SHARE_OVER_RINGING_LOW = 0.1;   // -20 dB: an upper band that is part of the sound
constexpr double WHOLE_HOLDS = 0.5;                    // the whole level 10 ms on, against two hops back
constexpr std::size_t WINDOW_HOPS = 4;                 // 10 ms
constexpr double LEAD_IN_OF_ATTACK = 0.03;             // -30 dB: far quieter than a grace note or a ghost note
constexpr double BROADBAND_JUMP = 1.12;
// A part of the high band 7 dB above its last 40 ms, at a peak of its spectral rise, is a drum of its
// own; the grains of a shaker and the shimmer of a ringing cymbal swing a part by less.
constexpr double PART_JUMP = 2.25;
constexpr double PART_SHARE_OF_BROADBAND = 0.005;      // -46 dB: a part under that is only noise
constexpr double PART_HOLDS = 0.1;                     // -20 dB 10 ms on: a click is gone by then, a hat is not
// Where a sound is cut off, the step flares up in the high parts, and 10 ms on the whole spectrum has
// fallen away. A hat struck as a long kick fades out lets the whole fall as well, but 10 ms on its part
// still stands 12 dB above its 40 ms before, where a flare has left nothing.
constexpr double PART_STAYS = 4.0;
// Kicks, snares and most cymbal rings hold little above 16 kHz, so a hat that a ride or an open hat
// masks below it still shows its air there. But lossy-coded samples hold sound there only in bursts
// around transients, pre-echo up to 20 ms early included, and some samples hiss there faintly: the air
// must jump 12 dB, and the part just below it must rise 3 dB over the same two hops, as a hat's attack
// does and a coder's burst does not.
constexpr double AIR_JUMP = 4.0;
// A hat under a cymbal or a kick's fading tail spreads over the parts above 8 kHz, where a ring
// shimmers in one part at a time: two neighbouring parts each 4 dB above their last 40 ms are a
// drum of its own. A drum's own ring still develops that way for tens of ms after its hit, so only
// a rise 30 ms clear of the last hit counts.
constexpr double SPREAD_JUMP = 1.6;
constexpr std::size_t SPREAD_FIRST_PART = 4;            // 8 kHz
// A quiet hat over the decaying tail of a louder sound (the hat before it, a snare, a clap) rises
// well above the tail's last 5 ms, yet not above its louder 40 ms before: the tail decays by as much
// as the hat adds. Two neighbouring parts from 4 kHz up to 16 kHz that each step 4 dB above their
// level 5 ms back, and 3.5 dB more than they stepped over any 5 ms of their 40 ms before, are a drum
// of its own: a ring's shimmer and a shaker's grains step that way all the time, a fading tail never.
// 10 ms on they must still sound within 10 dB, and like a spread rise only a step 30 ms clear of the
// last hit counts.
constexpr double STEP_JUMP = 1.6;
constexpr double STEP_OVER_SWING = 1.5;
constexpr double STEP_HOLDS = 0.3;
constexpr std::size_t STEP_FIRST_PART = 2;              // 4 kHz
// The part from 11.3 to 16 kHz and the air above it, where a bright hat shows most, step the same way;
// but a crash's or an open hat's ring steps faintly there too, so that pair must step 6 dB, each part
// holding -30 dB or more of the whole.
constexpr double AIR_STEP_JUMP = 2.0;
constexpr double AIR_STEP_SHARE_OF_BROADBAND = 0.03;
// A shaker or a hat under a ringing ride swells over 10-15 ms, so no hop outgrows the one two back by
// much: its part is judged against its 40 ms up to 10 ms back. Only the parts from 8 kHz up, where
// their grains lie; below, a cymbal's or a snare's own ring swells as much. A drum's own high part may
// swell for tens of ms after its hit (a snare's wires, a tom's overtones), so only a part well clear
// of the last hit counts as a new drum this way.
constexpr std::size_t SWELL_FIRST_PART = 4;             // 8 kHz
constexpr std::size_t SWELL_GAP_FRAMES = 4;             // 10 ms
constexpr std::int64_t SWELL_CLEAR_OF_HIT_FRAMES = 28;  // 70 ms
constexpr std::size_t SWELL_START_FRAMES = 3;           // a swell starts at most 7.5 ms before its peak frame
// In a fill, drums follow 40-90 ms apart and each still rings under the next: its attack stays in the
// 40 ms history of the next, and its ringing low band holds up the whole. The band above 250 Hz of a
// new drum jumps 6 dB above its 12.5 ms just before, where the last one has died away.
constexpr std::size_t FILL_HISTORY_FRAMES = 5;          // 12.5 ms, ending two hops back
constexpr double BACKGROUND_OF_PEAK = 0.5;             // -6 dB: a sound before a hit that it clearly outgrows
constexpr double BAND_SHARE_OF_BROADBAND = 0.3;
constexpr double DEVIATIONS_ABOVE_BASELINE = 4.0;
constexpr std::size_t REFERENCE_FRAMES = 8;         // 20 ms of hops
constexpr std::size_t HISTORY_FRAMES = 16;          // 40 ms of hops ...
constexpr std::size_t HISTORY_GAP_FRAMES = 2;       // ... ending two hops back, clear of the attack's own ramp
constexpr float SOUND_THRESHOLD = 1e-5f;            // a cut next to a louder sample falls inside sound

// round(rate x duration); the product is formed exactly, so a true half frame rounds to even.
std::int64_t duration_frames(int rate, std::int64_t microseconds)
{
    return dsp::round_to_int(static_cast<double>(static_cast<std::int64_t>(rate) * microseconds) / 1e6);
}

// The largest absolute sample of any channel in source frames [first, last) (0 when empty).
float peak_between(const AudioBuffer& audio, std::size_t first, std::size_t last)
{
    const auto channels = static_cast<std::size_t>(audio.channels);
    float peak = 0.0f;
    for (std::size_t s = first * channels; s < last * channels; ++s) peak = std::max(peak, std::fabs(audio.samples[s]));
    return peak;
}

// The first source frame in [first, last) with some channel louder than `threshold`, else `last`.
std::size_t first_frame_above(const AudioBuffer& audio, std::size_t first, std::size_t last, double threshold)
{
    for (std::size_t f = first; f < last; ++f)
        for (float x : audio.frame(f))
            if (std::fabs(x) > threshold) return f;
    return last;
}

bool frame_has_sound(const AudioBuffer& audio, std::size_t frame)
{
    return std::ranges::any_of(audio.frame(frame), [](float x) { return std::fabs(x) > SOUND_THRESHOLD; });
}

// Multiplies `count` interleaved frames by a straight ramp from `from` to `to`, both ends reached exactly.
void apply_ramp(float* samples, std::size_t channels, std::int64_t count, double from, double to)
{
    for (std::int64_t k = 0; k < count; ++k) {
        const double gain = from + (to - from) * static_cast<double>(k) / static_cast<double>(count - 1);
        float* frame = samples + static_cast<std::size_t>(k) * channels;
        for (std::size_t c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * gain);
    }
}

// Multiplies `count` interleaved frames by a half cosine rising from exactly 0 to exactly 1. It starts
// and ends flat, so a slice that starts inside a low tone does not click: a straight ramp kinks the
// tone where it starts, which bends the waveform far more than the tone itself does.
void apply_rise(float* samples, std::size_t channels, std::int64_t count)
{
    for (std::int64_t k = 0; k < count; ++k) {
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(count - 1));
        float* frame = samples + static_cast<std::size_t>(k) * channels;
        for (std::size_t c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * gain);
    }
}

// Per analysis frame (one every hop), all in 64-bit.
struct Features {
    explicit Features(std::size_t count);
    memory::FreshBlock storage;  // megabytes for a long source, each frame written once: one fresh block
    std::span<Bands> levels;     // sqrt of the band's summed power
    std::span<Bands> novelty;    // sqrt of the band's summed squared positive spectral rise
    std::span<double> broadband;  // the frame's whole spectral level
    std::span<HighParts> part_levels;   // per part of the high band, like `levels`
    std::span<HighParts> part_novelty;  // and like `novelty`
};

Features::Features(std::size_t count)
{
    // The arrays one after another, each aligned.
    const auto bytes = [count](std::size_t size) { return memory::aligned_bytes(count * size); };
    storage = memory::FreshBlock(2 * bytes(sizeof(Bands)) + bytes(sizeof(double)) + 2 * bytes(sizeof(HighParts)));
    std::size_t offset = 0;
    const auto take = [&]<class T>(std::span<T>& array) {
        array = storage.array<T>(offset, count);
        offset += bytes(sizeof(T));
    };
    take(levels);
    take(novelty);
    take(broadband);
    take(part_levels);
    take(part_novelty);
}

// Where the three bands and the high band's parts start, in bins of the analysis transform; bin k lies
// at k * rate / size Hz, compared in integers so that an edge bin is placed exactly.
struct BinRanges {
    std::array<std::size_t, BAND_COUNT + 1> band_start{};
    std::array<std::size_t, HIGH_PART_COUNT + 1> part_start{};
};

BinRanges bin_ranges(int rate, std::size_t size)
{
    const std::size_t bin_count = size / 2 + 1;
    BinRanges ranges;
    ranges.band_start = {0, 0, 0, bin_count};
    for (std::size_t b = 0; b < BAND_EDGES_HZ.size(); ++b) {
        std::size_t k = b == 0 ? 0 : ranges.band_start[b];
        while (k < bin_count && static_cast<std::int64_t>(k) * rate < BAND_EDGES_HZ[b] * static_cast<std::int64_t>(size)) ++k;
        ranges.band_start[b + 1] = k;
    }
    for (std::size_t q = 0; q < HIGH_PART_COUNT; ++q) {
        std::size_t k = q == 0 ? 0 : ranges.part_start[q - 1];
        while (k < bin_count && static_cast<std::int64_t>(k) * rate < HIGH_PART_EDGES_HZ[q] * static_cast<std::int64_t>(size)) ++k;
        ranges.part_start[q] = k;
    }
    ranges.part_start[HIGH_PART_COUNT] = bin_count;
    return ranges;
}

// One thread's transform and per-bin work arrays.
struct FrameScratch {
    explicit FrameScratch(std::size_t size)
        : fft(size), power(size / 2 + 1), squared_rise(size / 2 + 1), spectrum(size / 2 + 1), previous_spectrum(size / 2 + 1)
    {
    }
    dsp::ComplexFft fft;
    std::vector<double> power;
    std::vector<double> squared_rise;
    std::vector<double> spectrum;
    std::vector<double> previous_spectrum;
};

// The windowed power spectrum of the analysis frame starting at source frame `start`, channel powers
// summed so that opposite polarities add up instead of cancelling. Channels go through the complex
// transform in pairs, as the real and imaginary parts of one block.
void frame_power(const AudioBuffer& audio, const std::vector<double>& window, std::size_t start, FrameScratch& s)
{
    const std::size_t size = window.size();
    const auto channels = static_cast<std::size_t>(audio.channels);
    const std::size_t available = std::min(size, audio.frames - start);
    const std::span<std::complex<double>> block = s.fft.input();
    std::fill(s.power.begin(), s.power.end(), 0.0);
    for (std::size_t c = 0; c < channels; c += 2) {
        dsp::load_channel_pair(block, audio.samples.data() + start * channels, channels, c, window, available);
        s.fft.forward();
        dsp::add_pair_power(s.fft.spectrum(), s.power);
    }
}

// The features of analysis frames [first, last), one every `hop` source frames. A run that starts
// after frame 0 first measures the frame before it, so every frame's spectral rise is the same
// whichever run it falls in.
void measure_frames(const AudioBuffer& audio, const std::vector<double>& window, const BinRanges& bins, std::size_t hop,
                    std::size_t first, std::size_t last, FrameScratch& s, Features& features)
{
    const std::size_t bin_count = s.power.size();
    // Loops of their own, so that the square roots and the rises vectorise.
    const auto take_spectrum = [&] {
        for (std::size_t k = 0; k < bin_count; ++k) s.spectrum[k] = std::sqrt(s.power[k]);
    };
    if (first > 0) {
        frame_power(audio, window, (first - 1) * hop, s);
        take_spectrum();
        std::swap(s.spectrum, s.previous_spectrum);
    }
    const auto sum_of = [](const std::vector<double>& values, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t k = from; k < to; ++k) sum += values[k];
        return sum;
    };
    for (std::size_t i = first; i < last; ++i) {
        frame_power(audio, window, i * hop, s);
        take_spectrum();
        for (std::size_t k = 0; k < bin_count; ++k) {
            const double change = s.spectrum[k] - s.previous_spectrum[k];
            const double rise = change > 0.0 ? change : 0.0;  // compiles to maxsd; a branch here mispredicts
            s.squared_rise[k] = rise * rise;
        }
        Bands& level = features.levels[i];
        Bands& novelty = features.novelty[i];
        for (std::size_t b = 0; b < BAND_COUNT; ++b) {
            level[b] = std::sqrt(sum_of(s.power, bins.band_start[b], bins.band_start[b + 1]));
            novelty[b] = i == 0 ? 0.0 : std::sqrt(sum_of(s.squared_rise, bins.band_start[b], bins.band_start[b + 1]));
        }
        for (std::size_t q = 0; q < HIGH_PART_COUNT; ++q) {
            features.part_levels[i][q] = std::sqrt(sum_of(s.power, bins.part_start[q], bins.part_start[q + 1]));
            features.part_novelty[i][q] =
                i == 0 ? 0.0 : std::sqrt(sum_of(s.squared_rise, bins.part_start[q], bins.part_start[q + 1]));
        }
        features.broadband[i] = std::sqrt(level[0] * level[0] + level[1] * level[1] + level[2] * level[2]);
        std::swap(s.spectrum, s.previous_spectrum);
    }
}

// Analysis frames are measured in runs of this many, so that the team's threads share them evenly
// while the frame each run measures twice stays a small part of the work.
constexpr std::size_t FRAMES_PER_RUN = 256;

// One windowed transform per channel and hop over the whole source, the runs of frames shared by the
// team.
Features spectral_features(const AudioBuffer& audio, int rate, const Parameters& p, dsp::ThreadTeam& team)
{
    const auto hop = static_cast<std::size_t>(p.hop_frames);
    const auto size = static_cast<std::size_t>(p.window_frames);
    const std::size_t count = (audio.frames + hop - 1) / hop;
    const std::vector<double> window = dsp::hann(size);
    const BinRanges bins = bin_ranges(rate, size);

    Features features(count);
    std::vector<std::optional<FrameScratch>> scratch(team.size());
    team.for_each((count + FRAMES_PER_RUN - 1) / FRAMES_PER_RUN, [&](std::size_t run, unsigned member) {
        if (!scratch[member]) scratch[member].emplace(size);
        const std::size_t first = run * FRAMES_PER_RUN;
        measure_frames(audio, window, bins, hop, first, std::min(count, first + FRAMES_PER_RUN), *scratch[member], features);
    });
    return features;
}

// Band by band, the largest value of frames [first, last) (zeros when empty).
Bands band_max(std::span<const Bands> values, std::size_t first, std::size_t last)
{
    Bands result{};
    for (std::size_t i = first; i < last; ++i)
        for (std::size_t b = 0; b < BAND_COUNT; ++b) result[b] = std::max(result[b], values[i][b]);
    return result;
}

// The middle of sorted values; the mean of the middle two for an even count.
double middle_of_sorted(std::span<const double> sorted)
{
    const std::size_t half = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[half] : 0.5 * (sorted[half - 1] + sorted[half]);
}

// The median of |v - center| over sorted values, center being their median. The distances grow
// outwards from the middle on both sides, so merging the two sides from the middle yields them in
// ascending order without a second sort.
double median_distance_of_sorted(std::span<const double> sorted, double center)
{
    const std::size_t half = sorted.size() / 2;
    std::size_t below = half, above = half;  // next candidates: sorted[below - 1] and sorted[above]
    double previous = 0.0, current = 0.0;
    for (std::size_t taken = 0; taken <= half; ++taken) {
        previous = current;
        const bool take_below =
            above == sorted.size() || (below > 0 && std::fabs(sorted[below - 1] - center) <= std::fabs(sorted[above] - center));
        current = take_below ? std::fabs(sorted[--below] - center) : std::fabs(sorted[above++] - center);
    }
    return sorted.size() % 2 == 1 ? current : 0.5 * (previous + current);
}

// Novelty a band must exceed at frame i: four median absolute deviations above the median of the
// recent novelty (frames [i - 16, i - 2)), and never below the band's novelty floor.
Bands flux_threshold(std::span<const Bands> novelty, std::size_t i, const Bands& novelty_floor)
{
    const std::size_t first = i >= HISTORY_FRAMES ? i - HISTORY_FRAMES : 0;
    const std::size_t last = i >= HISTORY_GAP_FRAMES ? i - HISTORY_GAP_FRAMES : 0;
    Bands threshold = novelty_floor;
    if (first >= last) return threshold;

    std::array<double, HISTORY_FRAMES> history{};
    const std::span<double> values(history.data(), last - first);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        for (std::size_t j = first; j < last; ++j) values[j - first] = novelty[j][b];
        std::sort(values.begin(), values.end());
        const double baseline = middle_of_sorted(values);
        const double deviation = median_distance_of_sorted(values, baseline);
        threshold[b] = std::max(baseline + DEVIATIONS_ABOVE_BASELINE * deviation, novelty_floor[b]);
    }
    return threshold;
}

// Floors from the band's loudest level over the whole source.
struct Floors {
    Bands level;           // a band no louder than this makes no hit
    Bands novelty;         // the least novelty threshold
    HighParts part_level;  // a part of the high band no louder than this makes no hit
};

Floors floors_of(const Features& f)
{
    const Bands max_level = band_max(f.levels, 0, f.levels.size());
    Floors floors;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        floors.level[b] = std::max(FLOOR_OF_MAX_LEVEL * max_level[b], MIN_FLOOR);
        floors.novelty[b] = NOVELTY_FLOOR_OF_MAX_LEVEL * max_level[b];
    }
    floors.part_level.fill(MIN_FLOOR);
    for (const HighParts& parts : f.part_levels)
        for (std::size_t q = 0; q < HIGH_PART_COUNT; ++q)
            floors.part_level[q] = std::max(floors.part_level[q], FLOOR_OF_MAX_LEVEL * parts[q]);
    return floors;
}

// How a part of the high band starts a drum of its own at analysis frame i while the whole band
// hardly moves: one part jumps against its last 40 ms at a local peak of its spectral rise (`own`), or
// two neighbouring parts from 8 kHz up rise together, one of them at such a peak (`spread`); either
// way 10 ms on they still sound within 20 dB of the rise while the whole spectrum holds (or, as it
// falls, still stand 12 dB above their 40 ms before). Or two neighbouring parts from 4 kHz up, the
// air included, step out of a fading tail, one of them at such a peak (`step`).
enum class PartAttack : char { none, own, spread, step };

PartAttack high_part_attack(const Features& f, std::size_t i, const Floors& floors)
{
    const std::size_t count = f.levels.size();
    if (i == 0) return PartAttack::none;
    const std::size_t just_before = i >= HISTORY_GAP_FRAMES ? i - HISTORY_GAP_FRAMES : 0;
    const std::size_t window_on = std::min(count - 1, i + WINDOW_HOPS);
    const bool whole_holds = f.broadband[window_on] > WHOLE_HOLDS * f.broadband[just_before];

    const std::size_t history_first = i >= HISTORY_FRAMES ? i - HISTORY_FRAMES : 0;
    HighParts recent{};
    for (std::size_t j = history_first; j < std::max<std::size_t>(1, just_before); ++j)
        for (std::size_t q = 0; q < HIGH_PART_COUNT; ++q) recent[q] = std::max(recent[q], f.part_levels[j][q]);
    const HighParts& level = f.part_levels[i];
    const HighParts& two_back = f.part_levels[just_before];
    const HighParts& novelty = f.part_novelty[i];
    const HighParts& before = f.part_novelty[i - 1];
    const HighParts& after = f.part_novelty[std::min(count - 1, i + 1)];
    const HighParts& later = f.part_levels[window_on];
    // A part above its noise floor, holding `share` of the whole, and still at `holds` of its level 10 ms on.
    const auto sounds = [&](std::size_t q, double share, double holds) {
        return level[q] > floors.part_level[q] && level[q] > share * f.broadband[i] && later[q] > holds * level[q];
    };
    const auto rises = [&](std::size_t q, double jump) {
        return sounds(q, PART_SHARE_OF_BROADBAND, PART_HOLDS) && level[q] > jump * recent[q] &&
               (whole_holds || later[q] > PART_STAYS * recent[q]);
    };
    const auto at_peak = [&](std::size_t q) { return novelty[q] >= before[q] && novelty[q] > after[q]; };
    for (std::size_t q = 0; q < AIR_PART; ++q)
        if (rises(q, PART_JUMP) && at_peak(q)) return PartAttack::own;
    if (rises(AIR_PART, AIR_JUMP) && at_peak(AIR_PART) && level[AIR_PART - 1] > RISING_JUMP * two_back[AIR_PART - 1])
        return PartAttack::own;
    for (std::size_t q = SPREAD_FIRST_PART; q + 1 < HIGH_PART_COUNT; ++q)
        if (rises(q, SPREAD_JUMP) && rises(q + 1, SPREAD_JUMP) && (at_peak(q) || at_peak(q + 1))) return PartAttack::spread;

    // Each step of the 40 ms before is weighed without a division, so that digital silence needs no
    // guard: level / two_back > STEP_OVER_SWING * a / b for every earlier step from b to a.
    const auto steps = [&](std::size_t q, double jump, double share) {
        if (!whole_holds || !sounds(q, share, STEP_HOLDS) || level[q] <= jump * two_back[q]) return false;
        for (std::size_t j = history_first + HISTORY_GAP_FRAMES; j < just_before; ++j)
            if (level[q] * f.part_levels[j - HISTORY_GAP_FRAMES][q] <=
                STEP_OVER_SWING * two_back[q] * f.part_levels[j][q])
                return false;
        return true;
    };
    const auto pair_steps = [&](std::size_t q, double jump, double share) {
        return (at_peak(q) || at_peak(q + 1)) && steps(q, jump, share) && steps(q + 1, jump, share);
    };
    for (std::size_t q = STEP_FIRST_PART; q + 1 < AIR_PART; ++q)
        if (pair_steps(q, STEP_JUMP, PART_SHARE_OF_BROADBAND)) return PartAttack::step;
    if (pair_steps(AIR_PART - 1, AIR_STEP_JUMP, AIR_STEP_SHARE_OF_BROADBAND)) return PartAttack::step;
    return PartAttack::none;
}

// Where a part of the high band from 8 kHz up that swells into a drum of its own at analysis frame i
// began to swell, if one does: at a peak of its level, it is 7 dB above its 40 ms up to 10 ms back,
// and 10 ms on it still sounds within 20 dB of that peak while the whole spectrum holds. Its swell
// begins at the first frame of its unbroken rise, at most 7.5 ms back.
std::optional<std::size_t> high_part_swell(const Features& f, std::size_t i, const Floors& floors)
{
    const std::size_t count = f.levels.size();
    if (i <= SWELL_GAP_FRAMES) return std::nullopt;
    const std::size_t window_on = std::min(count - 1, i + WINDOW_HOPS);
    if (f.broadband[window_on] <= WHOLE_HOLDS * f.broadband[i - HISTORY_GAP_FRAMES]) return std::nullopt;

    HighParts earlier{};
    for (std::size_t j = i >= HISTORY_FRAMES ? i - HISTORY_FRAMES : 0; j < i - SWELL_GAP_FRAMES; ++j)
        for (std::size_t q = 0; q < HIGH_PART_COUNT; ++q) earlier[q] = std::max(earlier[q], f.part_levels[j][q]);
    const HighParts& level = f.part_levels[i];
    const HighParts& previous = f.part_levels[i - 1];
    const HighParts& next = f.part_levels[std::min(count - 1, i + 1)];
    const HighParts& later = f.part_levels[window_on];
    for (std::size_t q = SWELL_FIRST_PART; q < AIR_PART; ++q) {
        if (level[q] > floors.part_level[q] && level[q] > PART_JUMP * earlier[q] &&
            level[q] > PART_SHARE_OF_BROADBAND * f.broadband[i] && level[q] >= previous[q] && level[q] > next[q] &&
            later[q] > PART_HOLDS * level[q]) {
            std::size_t first = i;
            while (first > 0 && i - first < SWELL_START_FRAMES && f.part_levels[first - 1][q] < f.part_levels[first][q]) --first;
            return first;
        }
    }
    return std::nullopt;
}

// Whether a part swelling into a drum peaks at analysis frame i or within the 7.5 ms after it. A
// shaker's swell peaks in its spectral rise before it peaks in level; the swell, which starts where
// it does, decides on it.
bool swell_peaks_soon(const Features& f, std::size_t i, const Floors& floors)
{
    for (std::size_t j = i; j < std::min(f.levels.size(), i + SWELL_START_FRAMES + 1); ++j)
        if (high_part_swell(f, j, floors)) return true;
    return false;
}

// Whether analysis frame i shows a fresh attack: isolated (some band far above its last 20 ms) or
// internal (a significant local peak of spectral rise in a band that is still rising; a low band
// already ringing needs another band rising with it), and in either case meaningful for the whole
// spectrum; or a drum struck as the last one dies away; or a part of the high band starts a drum of
// its own. (A part that swells into one is judged apart, as that depends on the hits before.) Only a
// rise spread over the high parts or a step of them out of a fading tail, and nothing else, gives
// `spread`.
enum class Candidate : char { none, attack, spread };

Candidate is_candidate(const Features& f, std::size_t i, const Floors& floors, std::uint32_t* tests = nullptr)
{
    const std::size_t count = f.levels.size();
    const Bands& level = f.levels[i];
    const Bands& novelty = f.novelty[i];
    const std::size_t reference_first = i >= REFERENCE_FRAMES ? i - REFERENCE_FRAMES : 0;
    const Bands reference = band_max(f.levels, reference_first, i);
    // Recent windows end two hops back: the nearer ones already overlap this frame's attack.
    const std::size_t recent_end = std::max<std::size_t>(1, i >= HISTORY_GAP_FRAMES ? i - HISTORY_GAP_FRAMES : 0);
    const Bands recent_level = band_max(f.levels, i >= HISTORY_FRAMES ? i - HISTORY_FRAMES : 0, recent_end);
    const Bands threshold = flux_threshold(f.novelty, i, floors.novelty);
    const Bands& before = f.novelty[i == 0 ? 0 : i - 1];
    const Bands& after = f.novelty[std::min(count - 1, i + 1)];
    const double recent_broadband =
        *std::max_element(f.broadband.begin() + static_cast<std::ptrdiff_t>(reference_first),
                          f.broadband.begin() + static_cast<std::ptrdiff_t>(recent_end));

    bool isolated = false, stands_out = false;
    std::array<bool, BAND_COUNT> rising{}, peaks{};
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        const bool above_floor = level[b] > floors.level[b];
        const bool jumped = level[b] > ISOLATED_JUMP * reference[b];
        const bool local_peak = novelty[b] >= before[b] && novelty[b] > after[b];
        rising[b] = above_floor && level[b] > RISING_JUMP * recent_level[b];
        // The low level of a ringing kick or tom beats by 6-8 dB within 20 ms, yet stays within its
        // louder 40 ms; a drum struck over it rises above those too.
        isolated = isolated || (above_floor && jumped && (b != LOW_BAND || rising[b]));
        peaks[b] = local_peak && rising[b] && novelty[b] > threshold[b];
        stands_out = stands_out || (jumped && level[b] > BAND_SHARE_OF_BROADBAND * f.broadband[i]);
    }
    // A 10 ms window holds less than two periods of a 45-120 Hz kick body, so the low level of a
    // ringing kick swings with the tone's phase and its beating by more than the rising margin, for as
    // long as the kick rings, and its upper partials swing with it by a few dB. A new drum over it
    // brings its own click or skin above 250 Hz, which jumps.
    const bool low_ringing = recent_level[LOW_BAND] > floors.level[LOW_BAND];
    // A band 40 dB under the whole is no drum of its own, only the noise above a bass tone.
    const auto jumps_on_its_own = [&](std::size_t b) {
        return rising[b] && level[b] > OWN_JUMP * recent_level[b] && level[b] > OWN_SHARE_OF_BROADBAND * f.broadband[i];
    };
    const bool low_confirmed = !low_ringing || jumps_on_its_own(LOW_BAND + 1) || jumps_on_its_own(LOW_BAND + 2);
    // Over a ringing low sound the whole spectrum swings with it, so it cannot vouch for an upper
    // band's small rise: the band must jump, or be a real part of the sound.
    const auto upper_peak = [&](std::size_t b) {
        return peaks[b] && (!low_ringing || jumps_on_its_own(b) || level[b] > UPPER_SHARE_OVER_RINGING_LOW * f.broadband[i]);
    };
    const bool internal = (peaks[LOW_BAND] && low_confirmed) || upper_peak(LOW_BAND + 1) || upper_peak(LOW_BAND + 2);
    // Where a sound is cut off, the step flares up in the upper bands, and once the window has passed
    // it the whole spectrum has fallen away; under a new hat it holds.
    const std::size_t window_on = std::min(count - 1, i + WINDOW_HOPS);
    const std::size_t just_before = i >= HISTORY_GAP_FRAMES ? i - HISTORY_GAP_FRAMES : 0;
    const bool whole_holds = f.broadband[window_on] > WHOLE_HOLDS * f.broadband[just_before];
    // A click inside a ringing sound has left its band 10 ms on, which is back under both the band's
    // level just before it and its last 40 ms; a new drum still sounds there above one of them.
    const auto own_attack_in = [&](std::size_t b) {
        return peaks[b] && jumps_on_its_own(b) &&
               f.levels[window_on][b] > std::min(f.levels[just_before][b], recent_level[b]);
    };
    const bool own_attack = whole_holds && (own_attack_in(LOW_BAND + 1) || own_attack_in(LOW_BAND + 2));
    const bool meaningful = f.broadband[i] > BROADBAND_JUMP * recent_broadband || stands_out || own_attack;
    // The band above 250 Hz of a drum in a fill: a real part of the whole, jumping at a peak of its
    // spectral rise above the 12.5 ms just before, and still above it 10 ms on while the whole holds.
    constexpr std::size_t MID = LOW_BAND + 1;
    const bool has_fill_history = i >= FILL_HISTORY_FRAMES + HISTORY_GAP_FRAMES;
    const double just_before_mid =
        has_fill_history ? band_max(f.levels, just_before + 1 - FILL_HISTORY_FRAMES, just_before + 1)[MID] : 0.0;
    const bool fill_attack = has_fill_history && level[MID] > floors.level[MID] &&
                             level[MID] > OWN_JUMP * just_before_mid &&
                             level[MID] > UPPER_SHARE_OVER_RINGING_LOW * f.broadband[i] && novelty[MID] >= before[MID] &&
                             novelty[MID] > after[MID] && novelty[MID] > threshold[MID] && whole_holds &&
                             f.levels[window_on][MID] > just_before_mid;
    const bool attack = (meaningful && (isolated || internal)) || fill_attack;
    // What a frame is, given how its high parts start a drum (only worked out when it matters).
    const auto classify = [&](PartAttack part) {
        if (attack || part == PartAttack::own) return Candidate::attack;
        if ((part == PartAttack::spread || part == PartAttack::step) && !swell_peaks_soon(f, i, floors))
            return Candidate::spread;
        return Candidate::none;
    };
    if (!tests) return attack ? Candidate::attack : classify(high_part_attack(f, i, floors));

    const PartAttack part = high_part_attack(f, i, floors);
    const bool swell = high_part_swell(f, i, floors).has_value();
    const std::array<bool, 16> passed = {rising[0], rising[1], rising[2], peaks[0], peaks[1], peaks[2], isolated,
                                         internal, f.broadband[i] > BROADBAND_JUMP * recent_broadband,
                                         stands_out, own_attack, part == PartAttack::own, fill_attack, swell,
                                         part == PartAttack::spread, part == PartAttack::step};
    *tests = 0;
    for (std::size_t t = 0; t < passed.size(); ++t) *tests |= passed[t] ? 1u << t : 0u;
    return classify(part);
}

// Whether some band above 250 Hz at analysis frame i grows past its own peak since the hit at frame
// `hit_frame` (up to the hop before i). A drum's body swelling after its click, or a clap's next
// burst, adds nothing new there; the main stroke of a flam, struck harder than its grace note, does.
// The hop just before counts too: a hat still swelling 10-15 ms in outgrows the frames two hops
// back, but hardly the one before it, whose window already holds most of this one.
bool upper_bands_grow(const Features& f, std::int64_t hit_frame, std::size_t i)
{
    const std::size_t to = i >= 1 ? i - 1 : 0;
    const Bands since = band_max(f.levels, std::min(to, static_cast<std::size_t>(hit_frame)), to + 1);
    return f.levels[i][LOW_BAND + 1] > BROADBAND_JUMP * since[LOW_BAND + 1] ||
           f.levels[i][LOW_BAND + 2] > BROADBAND_JUMP * since[LOW_BAND + 2];
}

// Whether the sound from `previous` to `hit` is only a faint lead-in to the attack at `hit`: 30 dB
// or more under the attack's first window. The attack then stays in the lead-in's slice, so the
// two play together instead of a short burst, a silence and then the drum.
bool is_lead_in(const AudioBuffer& audio, std::int64_t previous, std::int64_t hit, std::size_t window)
{
    const auto from = static_cast<std::size_t>(previous), at = static_cast<std::size_t>(hit);
    return peak_between(audio, from, at) < LEAD_IN_OF_ATTACK * peak_between(audio, at, std::min(audio.frames, at + window));
}

// Where the drum hit at `hit` rises out of the sound before it: the first frame of its window above
// the loudest of the `reference` frames before, when that sound stays under half the window's peak;
// else `hit` itself. Over a sound still ringing the snap keeps a hit at the start of its window, up
// to a window before the drum; a drum that swells to its peak 10-20 ms in, as snares, open hats and
// claps do, would outlast a lockout counted from there and be hit again on its swell.
std::size_t onset_over_background(const AudioBuffer& audio, std::size_t hit, std::size_t window, std::size_t reference)
{
    const std::size_t end = std::min(audio.frames, hit + window);
    const double before = peak_between(audio, hit >= reference ? hit - reference : 0, hit);
    if (before >= BACKGROUND_OF_PEAK * peak_between(audio, hit, end)) return hit;
    return first_frame_above(audio, hit, end, before);
}

// Whether band b at frame j is above its floor and 3 dB above its last 40 ms (ending two hops back).
bool band_rising(const Features& f, std::size_t j, std::size_t b, const Floors& floors)
{
    const std::size_t recent_end = std::max<std::size_t>(1, j >= HISTORY_GAP_FRAMES ? j - HISTORY_GAP_FRAMES : 0);
    const Bands recent_level = band_max(f.levels, j >= HISTORY_FRAMES ? j - HISTORY_FRAMES : 0, recent_end);
    return f.levels[j][b] > floors.level[b] && f.levels[j][b] > RISING_JUMP * recent_level[b];
}

// The first frame of the unbroken rise, at most 20 ms long, of the bands rising at frame i.
std::size_t rise_start(const Features& f, std::size_t i, const Floors& floors)
{
    std::size_t earliest = i;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
        if (!band_rising(f, i, b, floors)) continue;
        std::size_t first = i;
        while (first > 0 && i - first < REFERENCE_FRAMES && band_rising(f, first - 1, b, floors)) --first;
        earliest = std::min(earliest, first);
    }
    return earliest;
}

// Finds the hits on up to `threads` threads; with a trace, also notes every analysis frame, the tests
// it passed and its verdict.
std::vector<std::int64_t> find_hits(const AudioBuffer& audio, int rate, unsigned threads, std::vector<FrameTrace>* trace)
{
    const Parameters p = parameters(rate);
    const auto hop = static_cast<std::size_t>(p.hop_frames);
    const auto size = static_cast<std::size_t>(p.window_frames);
    const std::size_t frames = audio.frames;

    dsp::ThreadTeam team(threads);
    const Features f = spectral_features(audio, rate, p, team);
    const Floors floors = floors_of(f);
    // Each frame's test reads only the features, so the frames are judged side by side; the hits
    // are then chosen in order.
    std::vector<Candidate> candidate(f.levels.size());
    team.for_each((candidate.size() + FRAMES_PER_RUN - 1) / FRAMES_PER_RUN, [&](std::size_t run, unsigned) {
        const std::size_t first = run * FRAMES_PER_RUN;
        for (std::size_t i = first; i < std::min(candidate.size(), first + FRAMES_PER_RUN); ++i)
            candidate[i] = is_candidate(f, i, floors);
    });

    std::vector<std::int64_t> hits;
    const double source_peak = peak_between(audio, 0, frames);
    if (frames > 0 && peak_between(audio, 0, 1) > std::max(AUDIBLE_OF_PEAK * source_peak, MIN_AUDIBLE)) hits.push_back(0);
    std::int64_t last_onset = 0;  // of the last hit
    // Where the drum seen by a candidate at the frame before rises, when the lockout dropped that candidate.
    std::optional<std::int64_t> locked_out_onset;

    for (std::size_t i = 0; i < f.levels.size(); ++i) {
        const std::optional<std::int64_t> follows_locked_out = std::exchange(locked_out_onset, std::nullopt);
        std::uint32_t tests = 0;
        const auto note = [&](std::int64_t frame, Verdict verdict) {
            if (trace) trace->push_back({frame, verdict, tests, f.levels[i], f.part_levels[i]});
        };
        // A part that swells into a drum starts where its swell does.
        std::optional<std::size_t> swell_start;
        if (trace) is_candidate(f, i, floors, &tests);  // again, for the tests it passed
        if (candidate[i] == Candidate::none) {
            const bool clear_of_last_hit =
                hits.empty() || static_cast<std::int64_t>(i) - hits.back() / p.hop_frames > SWELL_CLEAR_OF_HIT_FRAMES;
            if (clear_of_last_hit) swell_start = high_part_swell(f, i, floors);
            if (!swell_start) {
                note(static_cast<std::int64_t>(i * hop), Verdict::no_attack);
                continue;
            }
        }

        std::size_t start = i * hop;
        // A window running past the end sees the source stop, which is no attack: the rest must
        // clearly outpeak the 20 ms before it.
        if (start + size > frames && start > 0) {
            const std::size_t previous_first = start >= REFERENCE_FRAMES * hop ? start - REFERENCE_FRAMES * hop : 0;
            if (peak_between(audio, start, frames) <= ISOLATED_JUMP * peak_between(audio, previous_first, start)) {
                note(static_cast<std::int64_t>(start), Verdict::runs_past_end);
                continue;
            }
        }
        // An attack reaches its peak of spectral rise within one window; a sound that swells for
        // longer, such as a shaker, peaks well after it began, so it starts where its rise began.
        const std::size_t rise = swell_start ? *swell_start : rise_start(f, i, floors);
        if (swell_start || i - rise >= WINDOW_HOPS) start = rise * hop;
        const std::size_t window_end = std::min(frames, start + size);
        // Snap to the first audible frame of the window.
        const double audible = std::max(AUDIBLE_OF_PEAK * peak_between(audio, start, window_end), MIN_AUDIBLE);
        const std::size_t first_audible = first_frame_above(audio, start, window_end, audible);
        if (first_audible < window_end) start = first_audible;

        const auto hit = static_cast<std::int64_t>(start);
        const auto onset = static_cast<std::int64_t>(onset_over_background(audio, start, size, REFERENCE_FRAMES * hop));
        // An attack found in frame after frame is one attack: where its first frame fell within the
        // lockout, a later frame must not cut into it once the lockout has passed.
        if (follows_locked_out && hit > *follows_locked_out) {
            locked_out_onset = follows_locked_out;
            note(hit, Verdict::same_attack);
            continue;
        }
        // A rise that began before the last hit is that hit's sound still swelling.
        if (!hits.empty() && static_cast<std::int64_t>(rise * hop) <= hits.back()) {
            note(hit, Verdict::still_swelling);
            continue;
        }
        // The lockout holds between the hits, and between where their drums rise out of what sounds
        // before them.
        if (!hits.empty() && (hit - hits.back() < p.lockout_frames || onset - last_onset < p.lockout_frames)) {
            locked_out_onset = onset;
            note(hit, Verdict::locked_out);
            continue;
        }
        if (!hits.empty() && hit - hits.back() < p.development_frames) {
            if (candidate[i] == Candidate::spread) {
                note(hit, Verdict::spread_near_hit);
                continue;
            }
            if (!upper_bands_grow(f, hits.back() / p.hop_frames, i)) {
                note(hit, Verdict::no_upper_growth);
                continue;
            }
            if (is_lead_in(audio, hits.back(), hit, size)) {
                note(hit, Verdict::lead_in);
                continue;
            }
        }
        note(hit, Verdict::hit);
        hits.push_back(hit);
        last_onset = onset;
    }
    return hits;
}

}  // namespace

Parameters parameters(int rate)
{
    Parameters p;
    p.hop_frames = std::max<std::int64_t>(1, duration_frames(rate, 2'500));
    p.window_frames = std::max<std::int64_t>(16, duration_frames(rate, 10'000));
    p.lockout_frames = duration_frames(rate, 15'000);
    p.development_frames = duration_frames(rate, 30'000);
    p.fade_out_frames = duration_frames(rate, 2'000);
    p.fade_in_frames = std::max<std::int64_t>(2, duration_frames(rate, 1'000));
    return p;
}

std::vector<std::int64_t> detect_hits(const AudioBuffer& audio, int rate, unsigned threads)
{
    return find_hits(audio, rate, threads, nullptr);
}

std::vector<std::int64_t> detect_hits(const AudioBuffer& audio, int rate, std::vector<FrameTrace>& trace)
{
    trace.clear();
    return find_hits(audio, rate, 1, &trace);
}

Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report, unsigned threads)
{
    const auto frames = static_cast<std::int64_t>(audio.frames);
    const auto output_frames = dsp::round_to_int(static_cast<double>(frames) * ratio);
    const auto channels = static_cast<std::size_t>(audio.channels);
    const std::size_t output_samples = static_cast<std::size_t>(output_frames) * channels;

    // The output is written front to back, every sample once: the silence of each gap, then the slice.
    // Its memory is taken now and, with a second thread, faulted in while the hits are found, so the
    // writes below neither clear nor fault a page.
    AudioBuffer output;
    std::future<void> faulted;
    if (ratio != 1.0) {
        output.samples = sample_storage(output_samples);
        if (threads > 1)
            faulted = std::async(std::launch::async, [block = output.samples.data(), output_samples] {
                memory::prefault_pages_within(block, output_samples * sizeof(float));
            });
    }

    report_progress(report, "Finding drum hits...");
    std::vector<std::int64_t> hits = detect_hits(audio, rate, threads);
    const int hit_count = static_cast<int>(hits.size());
    if (ratio == 1.0) return {audio, {std::move(hits), hit_count}};
    if (faulted.valid()) faulted.get();

    std::vector<std::int64_t> boundaries;
    boundaries.reserve(hits.size() + 2);
    boundaries.push_back(0);
    for (std::int64_t hit : hits)
        if (hit > boundaries.back()) boundaries.push_back(hit);
    if (frames > boundaries.back()) boundaries.push_back(frames);
    report_progress(report, "Spacing drum hits with silence...");

    const Parameters p = parameters(rate);
    std::vector<float>& out = output.samples;
    for (std::size_t s = 0; s + 1 < boundaries.size(); ++s) {
        report.check_cancel();
        const std::int64_t start = boundaries[s], end = boundaries[s + 1];
        const std::int64_t length = end - start;
        // For a ratio of at least 1, round(end * ratio) - round(start * ratio) >= end - start, so a
        // slice never reaches into the next one nor past round(frames * ratio).
        const std::int64_t destination = dsp::round_to_int(static_cast<double>(start) * ratio);

        out.resize(static_cast<std::size_t>(destination) * channels);  // the silence before the slice
        out.insert(out.end(), audio.samples.begin() + static_cast<std::ptrdiff_t>(start * audio.channels),
                   audio.samples.begin() + static_cast<std::ptrdiff_t>(end * audio.channels));
        float* slice = out.data() + static_cast<std::size_t>(destination) * channels;

        // Fades only where the cut falls inside sound, so a hit that follows silence keeps its edge.
        const std::int64_t fade_out = std::min(p.fade_out_frames, length / 4);
        if (fade_out > 1 && end < frames && frame_has_sound(audio, static_cast<std::size_t>(end - 1)))
            apply_ramp(slice + static_cast<std::size_t>(length - fade_out) * channels, channels, fade_out, 1.0, 0.0);
        const std::int64_t fade_in = std::min(p.fade_in_frames, length / 4);
        if (fade_in > 1 && start > 0 && frame_has_sound(audio, static_cast<std::size_t>(start - 1)))
            apply_rise(slice, channels, fade_in);
    }
    out.resize(output_samples);  // the silence after the last slice
    output.frames = static_cast<std::size_t>(output_frames);
    output.channels = audio.channels;
    return {std::move(output), {std::move(hits), hit_count}};
}

}  // namespace velloran::drum_loop
