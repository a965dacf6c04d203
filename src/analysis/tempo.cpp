#include "analysis/tempo.h"

#include "analysis/onset_envelope.h"
#include "dsp/fft.h"
#include "dsp/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace velloran::tempo {
namespace {

// Pulses searched, wider than the reported range so that a loop whose strongest pulse lies outside
// it still shows its beat at the half or double.
constexpr double SEARCH_SLOWEST_BPM = 40.0;
constexpr double SEARCH_FASTEST_BPM = 240.0;
constexpr double SEARCH_STEP = 1.005;
// Preference among pulses: a log-Gaussian around the centre of the common range.
constexpr double PREFERRED_BPM = 120.0;
constexpr double PREFERENCE_OCTAVES = 1.0;

constexpr int SALIENCE_MULTIPLES = 4;
// Below this the strength hardly repeats at the beat: a one-shot's decay, a held note, noise.
constexpr double MIN_CONFIDENCE = 0.2;
// A kick or snare counts on a grid point when its band's rise there reaches this share of the band's
// largest rise; a grid whose points hold one at least a third of the time carries beats.
constexpr double DRUM_EVENT_SHARE = 0.25;
constexpr double BEAT_COVERAGE = 1.0 / 3.0;
// Kicks at this share of a grid's points make a pulse of their own.
constexpr double KICK_PULSE_COVERAGE = 2.0 / 3.0;
// A neighbour of the strongest pulse must meet drums this much more often to replace it.
constexpr double NEIGHBOUR_MARGIN = 0.1;
// A pulse that fills the loop with whole bars counts as meeting drums this much more often.
constexpr double WHOLE_BARS_BONUS = 0.15;
constexpr double WHOLE_BARS_TOLERANCE = 0.015;
// A measured tempo this close to one that fills the loop with whole bars is taken as that tempo: a
// loop cut to bars plays at it exactly, and the measurement alone is a few tenths of a percent off.
constexpr double SNAP_TOLERANCE = 0.004;
constexpr double MIN_BEATS = 3.0;  // fewer beats are no pulse to measure
// A long recording is measured over its first two minutes, which keeps the time and memory of a
// detection bounded whatever the length.
constexpr double MAX_ANALYSED_SECONDS = 120.0;
constexpr int BEATS_PER_BAR = 4;

// Autocorrelation of the mean-removed strength, each lag divided by its number of products; through
// the power spectrum, zero-padded so that the lags do not wrap.
std::vector<double> autocorrelation(const std::vector<double>& strength, std::size_t max_lag)
{
    double mean = 0.0;
    for (double s : strength) mean += s;
    mean /= static_cast<double>(strength.size());
    dsp::RealFft fft(dsp::next_power_of_two(strength.size() + max_lag + 1));
    const auto input = fft.input();
    std::fill(input.begin(), input.end(), 0.0);
    for (std::size_t t = 0; t < strength.size(); ++t) input[t] = strength[t] - mean;
    fft.forward();
    for (auto& bin : fft.spectrum()) bin = std::norm(bin);
    fft.inverse_unscaled();
    std::vector<double> result(max_lag + 1, 0.0);
    const auto scale = 1.0 / static_cast<double>(fft.size());
    for (std::size_t lag = 0; lag <= max_lag && lag < strength.size(); ++lag)
        result[lag] = input[lag] * scale / static_cast<double>(strength.size() - lag);
    return result;
}

// Linear interpolation of `values` at a real position inside them.
double sample_at(const std::vector<double>& values, double position)
{
    if (position <= 0.0) return values.front();
    const auto i = static_cast<std::size_t>(position);
    if (i + 1 >= values.size()) return values.back();
    const double fraction = position - static_cast<double>(i);
    return values[i] + fraction * (values[i + 1] - values[i]);
}

// How strongly the strength repeats at a period and its first multiples (up to four), relative to
// the strength's variance: 1 for a perfect repetition, about 0 for noise.
double salience(const std::vector<double>& correlation, double period)
{
    const auto max_lag = static_cast<double>(correlation.size() - 1);
    double sum = 0.0;
    int terms = 0;
    for (int k = 1; k <= SALIENCE_MULTIPLES && k * period <= max_lag; ++k, ++terms)
        sum += sample_at(correlation, k * period);
    return terms > 0 && correlation[0] > 0.0 ? sum / terms / correlation[0] : 0.0;
}

double preference(double bpm)
{
    const double octaves = std::log2(bpm / PREFERRED_BPM) / PREFERENCE_OCTAVES;
    return std::exp(-0.5 * octaves * octaves);
}

// The octave of `bpm` that lies from a little below the slowest reported tempo to its double.
double slowest_octave(double bpm)
{
    while (bpm >= 2.0 * SLOWEST_BPM * 0.97) bpm /= 2.0;
    while (bpm < SLOWEST_BPM * 0.97) bpm *= 2.0;
    return bpm;
}

// The tempo within `tolerance` (a fraction) of `bpm` at which a loop of `seconds` holds 1, 2, 4, 8 or
// 16 whole bars, if there is one: loops are cut to such lengths.
std::optional<double> whole_bars_bpm(double seconds, double bpm, double tolerance)
{
    for (int bars = 1; bars <= 16; bars *= 2) {
        const double fitting = 60.0 * BEATS_PER_BAR * bars / seconds;
        if (std::abs(bpm / fitting - 1.0) <= tolerance) return fitting;
    }
    return std::nullopt;
}

// Whether the loop holds whole bars at `bpm` or at its double. A pulse at 3:2 to the beat seldom does.
bool fills_whole_bars(double seconds, double bpm)
{
    return whole_bars_bpm(seconds, bpm, WHOLE_BARS_TOLERANCE) ||
           whole_bars_bpm(seconds, 2.0 * bpm, WHOLE_BARS_TOLERANCE);
}

struct Pulse {
    double period = 0.0;  // envelope points per beat
    double phase = 0.0;   // envelope point of the first beat, from -1.5 to period - 1.5
};

// The strength summed over `beats` beats of a grid with this period, at the best phase.
Pulse align(const std::vector<double>& smooth, double period, int beats, double& best_score)
{
    const auto grid_sum = [&](double phase) {
        double score = 0.0;
        for (int n = 0; n < beats; ++n) score += sample_at(smooth, phase + n * period);
        return score;
    };
    Pulse best{period, 0.0};
    best_score = -1.0;
    for (double phase = 0.0; phase < period; phase += 1.0) {
        const double score = grid_sum(phase);
        if (score > best_score) {
            best_score = score;
            best.phase = phase;
        }
    }
    // To a fraction of a point: the vertex of the parabola through the best phase and its neighbours.
    const double before = grid_sum(best.phase >= 1.0 ? best.phase - 1.0 : best.phase - 1.0 + period);
    const double after = grid_sum(best.phase + 1.0 < period ? best.phase + 1.0 : best.phase + 1.0 - period);
    const double curvature = before - 2.0 * best_score + after;
    if (curvature < 0.0) best.phase += std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
    // A beat just before the first point is the loop's first beat, not one a period later.
    if (best.phase > period - 1.5) best.phase -= period;
    return best;
}

// The strength with each point averaged with its neighbours (1/4, 1/2, 1/4), so that a grid that
// passes between two points still meets a peak.
std::vector<double> smoothed(const std::vector<double>& strength)
{
    std::vector<double> smooth(strength.size());
    for (std::size_t t = 0; t < strength.size(); ++t) {
        const double before = t > 0 ? strength[t - 1] : 0.0;
        const double after = t + 1 < strength.size() ? strength[t + 1] : 0.0;
        smooth[t] = 0.25 * before + 0.5 * strength[t] + 0.25 * after;
    }
    return smooth;
}

// Refines a beat period to a fraction of an envelope point: over a whole loop, a period off by a
// twentieth of a point drifts one point off the beats by the end.
Pulse refine(const std::vector<double>& smooth, double coarse_period)
{
    constexpr int STEPS = 20;
    constexpr double SPAN = 0.012;  // ± 1.2 %, a little more than the coarse grid's step
    // Every candidate period sums the same number of beats, as many as the longest period fits from
    // phase 0, so that a shorter one does not score an extra beat at the end.
    const auto last = static_cast<double>(smooth.size() - 1);
    const int beats = static_cast<int>(last / (coarse_period * (1.0 + SPAN))) + 1;
    std::vector<double> scores(2 * STEPS + 1);
    std::vector<Pulse> pulses(2 * STEPS + 1);
    for (int s = -STEPS; s <= STEPS; ++s) {
        const double period = coarse_period * (1.0 + SPAN * s / STEPS);
        pulses[s + STEPS] = align(smooth, period, beats, scores[s + STEPS]);
    }
    const auto best = static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    Pulse pulse = pulses[best];
    if (best > 0 && best + 1 < scores.size()) {
        // Parabola through the best score and its neighbours.
        const double a = scores[best - 1], b = scores[best], c = scores[best + 1];
        const double denominator = a - 2.0 * b + c;
        if (denominator < 0.0) {
            const double offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
            pulse.period = coarse_period * (1.0 + SPAN * (static_cast<double>(best) - STEPS + offset) / STEPS);
        }
    }
    return pulse;
}

// Where a drum starts in the given bands: a band's rise is a good share of that band's largest.
class DrumEvents {
public:
    DrumEvents(std::initializer_list<const std::vector<double>*> bands)
    {
        present_.assign(bands.begin()[0]->size(), false);
        for (const std::vector<double>* rise : bands) {
            const double peak = *std::max_element(rise->begin(), rise->end());
            if (peak <= 0.0) continue;
            for (std::size_t t = 0; t < present_.size(); ++t)
                present_[t] = present_[t] || (*rise)[t] >= DRUM_EVENT_SHARE * peak;
        }
    }

    // The share of the grid's points (those inside the loop) with a drum event within 1.5 points.
    double coverage(double first, double period) const
    {
        const auto last = static_cast<double>(present_.size()) - 2.0;
        int points = 0, hits = 0;
        for (double at = first; at <= last; at += period, ++points) {
            const auto from = static_cast<std::size_t>(std::max(0.0, std::floor(at - 1.5)));
            const auto to = std::min(present_.size() - 1, static_cast<std::size_t>(std::ceil(at + 1.5)));
            bool hit = false;
            for (std::size_t t = from; t <= to; ++t) hit = hit || present_[t];
            hits += hit ? 1 : 0;
        }
        return points > 0 ? static_cast<double>(hits) / points : 0.0;
    }

private:
    std::vector<bool> present_;
};

// The grid aligned on the broadband strength can sit on loud off-beat hats (house, techno) rather than
// on the kicks. When kicks land halfway between its points nearly every beat and seldom on them, the
// beats are those halfway points.
Pulse on_the_kicks(const OnsetEnvelope& envelope, Pulse pulse)
{
    const DrumEvents kicks({&envelope.low_rise});
    const double between = pulse.phase + pulse.period / 2.0;
    if (kicks.coverage(between, pulse.period) >= KICK_PULSE_COVERAGE &&
        kicks.coverage(pulse.phase, pulse.period) < BEAT_COVERAGE)
        pulse.phase = between > pulse.period - 1.5 ? between - pulse.period : between;
    return pulse;
}

// The largest of `values` within 1.5 points of a position: a kick's rise can peak a point off the grid.
double peak_near(const std::vector<double>& values, double position)
{
    const auto from = static_cast<std::size_t>(std::max(0.0, std::ceil(position - 1.5)));
    const auto to = std::min(values.size() - 1, static_cast<std::size_t>(std::max(0.0, std::floor(position + 1.5))));
    double peak = 0.0;
    for (std::size_t t = from; t <= to; ++t) peak = std::max(peak, values[t]);
    return peak;
}

// The beat (of the first four) on which bars start: the one whose beats, bar after bar, carry the
// most kick (uncompressed, so that a snare's faint low partials do not compete).
double first_downbeat(const OnsetEnvelope& envelope, const Pulse& pulse)
{
    const double last = static_cast<double>(envelope.strength.size() - 1);
    double best_point = pulse.phase;
    double best_score = 0.0;
    for (int beat = 0; beat < BEATS_PER_BAR; ++beat) {
        const double start = pulse.phase + beat * pulse.period;
        if (start > last) break;
        double score = 0.0;
        for (double at = start; at <= last; at += BEATS_PER_BAR * pulse.period)
            score += peak_near(envelope.low_rise, at);
        // Bars usually start where the loop starts: a later beat must clearly carry more.
        if (score > best_score * 1.1) {
            best_score = score;
            best_point = start;
        }
    }
    return best_point;
}

}  // namespace

std::optional<DetectedTempo> detect(const AudioBuffer& audio, int rate)
{
    if (audio.frames == 0 || audio.channels <= 0 || rate <= 0) return std::nullopt;
    const auto analysed_frames = static_cast<std::size_t>(MAX_ANALYSED_SECONDS * rate);
    const OnsetEnvelope envelope = onset_envelope(audio, rate, analysed_frames);
    const double seconds = static_cast<double>(audio.frames) / rate;
    if (envelope.loudest <= 0.0 || seconds * FASTEST_BPM / 60.0 < MIN_BEATS) return std::nullopt;

    // Beats per minute and beat periods in envelope points turn into each other alike.
    const auto lag_of = [&](double bpm) { return 60.0 * envelope.points_per_second / bpm; };
    const auto bpm_of = lag_of;
    const std::size_t points = envelope.strength.size();
    // The slowest pulse's fourth multiple, but no lag longer than two thirds of the loop, where too
    // few products remain to trust.
    const auto longest = static_cast<std::size_t>(SALIENCE_MULTIPLES * lag_of(SEARCH_SLOWEST_BPM)) + 2;
    const std::size_t max_lag = std::min(points * 2 / 3, longest);
    if (max_lag < 2) return std::nullopt;
    const std::vector<double> correlation = autocorrelation(envelope.strength, max_lag);

    double best_bpm = 0.0, best_score = 0.0;
    for (double bpm = SEARCH_SLOWEST_BPM; bpm <= SEARCH_FASTEST_BPM; bpm *= SEARCH_STEP) {
        if (lag_of(bpm) > static_cast<double>(max_lag)) continue;
        const double score = preference(bpm) * salience(correlation, lag_of(bpm));
        if (score > best_score) {
            best_score = score;
            best_bpm = bpm;
        }
    }
    if (best_bpm <= 0.0) return std::nullopt;
    // A rhythm also repeats every one and a half beats (a kick on 1 and the "and" of 2): of the
    // strongest pulse and its 3:2 and 2:3 neighbours, the beat is the one whose grid meets a kick or
    // a snare most often. Each is taken at its slowest form in the range first.
    const std::vector<double> smooth = smoothed(envelope.strength);
    const DrumEvents events({&envelope.low_rise, &envelope.middle_rise});
    Pulse pulse;
    double best_coverage = -1.0;
    for (const double factor : {1.0, 1.5, 1.0 / 1.5}) {
        const Pulse candidate = refine(smooth, lag_of(slowest_octave(best_bpm * factor)));
        const double coverage = events.coverage(candidate.phase, candidate.period) +
                                (fills_whole_bars(seconds, bpm_of(candidate.period)) ? WHOLE_BARS_BONUS : 0.0);
        if (coverage > best_coverage + NEIGHBOUR_MARGIN) {
            best_coverage = coverage;
            pulse = candidate;
        }
    }
    // Kicks and snares mark the beats, hats the half-beats: when the points halfway between the
    // beats also hold kicks or snares (a backbeat between kicks), the beat is twice as fast.
    if (2.0 * bpm_of(pulse.period) <= FASTEST_BPM * 1.02) {
        const double on = events.coverage(pulse.phase, pulse.period);
        const double between = events.coverage(pulse.phase + pulse.period / 2.0, pulse.period);
        // A loop too short for three slow beats is read at the faster pulse.
        const bool too_short = seconds * bpm_of(pulse.period) / 60.0 < MIN_BEATS;
        if (std::min(on, between) >= BEAT_COVERAGE || too_short) pulse = refine(smooth, pulse.period / 2.0);
    }
    pulse = on_the_kicks(envelope, pulse);
    const double bpm = bpm_of(pulse.period);
    const double confidence = std::clamp(salience(correlation, pulse.period), 0.0, 1.0);
    if (confidence < MIN_CONFIDENCE || seconds * bpm / 60.0 < MIN_BEATS) return std::nullopt;

    const double bar_frames = BEATS_PER_BAR * pulse.period * envelope.source_frames_per_point;
    double downbeat = first_downbeat(envelope, pulse) * envelope.source_frames_per_point;
    downbeat = std::max(0.0, std::fmod(downbeat, bar_frames));
    // The grid's resolution is a point (about 6 ms): a downbeat that near the loop's start, or a hair
    // before the end of its bar, is the loop's first frame.
    const double point = envelope.source_frames_per_point;
    if (downbeat < point || bar_frames - downbeat < 2.0 * point) downbeat = 0.0;

    DetectedTempo result;
    result.bpm = dsp::round_decimal(whole_bars_bpm(seconds, bpm, SNAP_TOLERANCE).value_or(bpm), 1);
    result.confidence = dsp::round_decimal(confidence, 2);
    result.downbeat_frame =
        std::min<std::int64_t>(dsp::round_to_int(downbeat), static_cast<std::int64_t>(audio.frames) - 1);
    return result;
}

double ratio_for_target(double source_bpm, double target_bpm)
{
    const double ratio = source_bpm / target_bpm;
    if (!(target_bpm > 0.0) || !(ratio >= 1.0 && ratio <= 4.0)) {
        // The slowest target rounded up and the fastest rounded down, so both named ends are allowed.
        // (The small allowance keeps 127.9, stored a hair below, from reading as 127.8.)
        const double slowest = std::ceil(source_bpm / 4.0 * 10.0 - 1e-9) / 10.0;
        const double fastest = std::floor(source_bpm * 10.0 + 1e-9) / 10.0;
        throw UserError("For this " + bpm_text(source_bpm) + " BPM loop choose " + bpm_text(slowest) + " to " +
                        bpm_text(fastest) + " BPM.");
    }
    return ratio;
}

std::string bpm_text(double bpm)
{
    const double tenths = dsp::round_decimal(bpm, 1);
    char text[32];
    if (tenths == std::floor(tenths)) std::snprintf(text, sizeof text, "%.0f", tenths);
    else std::snprintf(text, sizeof text, "%.1f", tenths);
    return text;
}

}  // namespace velloran::tempo
