#include "engines/waveform_sustain.h"

#include "dsp/fft.h"
#include "dsp/rounding.h"
#include "dsp/lookahead.h"
#include "dsp/window.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloran::waveform_sustain {
namespace {

constexpr double DEFAULT_HZ = 80.0;
constexpr double SILENT_REFERENCE_ENERGY = 1e-16;
constexpr double ENERGY_PRODUCT_FLOOR = 1e-30;
// Score lost by a candidate at the far end of the search range from the predicted start.
constexpr double DISTANCE_PENALTY = 0.003;
// Grains whose candidates a second thread may hold loaded, the one being searched included.
constexpr std::size_t LOOKAHEAD_SLOTS = 6;

// Sum of squares in 64-bit, with independent partial sums so the adds do not wait on each other.
double sum_of_squares(const float* samples, std::size_t count)
{
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t j = 0; j < 4; ++j) partial[j] += static_cast<double>(samples[i + j]) * samples[i + j];
    for (; i < count; ++i) partial[0] += static_cast<double>(samples[i]) * samples[i];
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// A zero-padded transform input that remembers how far its previous contents reached, so that
// reloading it clears only what the new, shorter contents leave behind.
struct PaddedTransform {
    explicit PaddedTransform(std::size_t size) : fft(size) {}
    dsp::RealFft fft;
    std::size_t used_frames = 0;

    void load(const float* interleaved, int channels, int channel, std::size_t frames)
    {
        const std::span<double> input = fft.input();
        for (std::size_t n = 0; n < frames; ++n) input[n] = interleaved[n * static_cast<std::size_t>(channels) + channel];
        if (used_frames > frames) std::fill(input.begin() + std::ptrdiff_t(frames), input.begin() + std::ptrdiff_t(used_frames), 0.0);
        used_frames = frames;
        fft.forward();
    }
};

// One padded transform per channel for each transform size asked for, made once each.
class ChannelTransforms {
public:
    explicit ChannelTransforms(int channels) : channels_(channels) {}

    std::vector<std::unique_ptr<PaddedTransform>>& of_size(std::size_t size)
    {
        auto& set = sets_[size];
        if (set.empty())
            for (int c = 0; c < channels_; ++c) set.push_back(std::make_unique<PaddedTransform>(size));
        return set;
    }

private:
    int channels_;
    std::map<std::size_t, std::vector<std::unique_ptr<PaddedTransform>>> sets_;
};

// The source side of a search over the starts [low, high] for a reference of `length` frames: the
// window of source frames those starts' grains cover, each channel's transform of it, and per start
// its grain's energy, that energy's root and its distance penalty from the predicted start. None of
// it depends on the reference, so it can be loaded ahead of the grain that searches.
class Candidates {
public:
    explicit Candidates(const AudioBuffer& audio) : audio_(audio), transforms_(audio.channels) {}

    void load(std::int64_t low, std::int64_t high, std::size_t length, std::int64_t predicted)
    {
        first_ = static_cast<std::size_t>(low);
        frames_ = std::min(audio_.frames, static_cast<std::size_t>(high) + length) - first_;
        // Padding past candidates + reference - 1 keeps the circular correlation free of wrap-around.
        size_ = dsp::next_power_of_two(frames_ + length - 1);
        loaded_ = &transforms_.of_size(size_);
        const float* window = audio_.samples.data() + first_ * static_cast<std::size_t>(audio_.channels);
        for (int c = 0; c < audio_.channels; ++c) (*loaded_)[std::size_t(c)]->load(window, audio_.channels, c, frames_);

        running_energies();
        const std::size_t starts = static_cast<std::size_t>(high - low) + 1;
        energies_.resize(starts);
        roots_.resize(starts);
        penalties_.resize(starts);
        // Loops without a branch or an integer conversion inside, so they run on vectors. The
        // candidates that run past the window's end keep only the frames in it.
        const std::size_t whole = std::min(starts, frames_ >= length ? frames_ - length + 1 : 0);
        for (std::size_t k = 0; k < whole; ++k) energies_[k] = energy_sums_[k + length] - energy_sums_[k];
        for (std::size_t k = whole; k < starts; ++k) energies_[k] = energy_sums_[frames_] - energy_sums_[k];
        for (std::size_t k = 0; k < starts; ++k) roots_[k] = std::sqrt(energies_[k]);
        // Whole numbers of frames, exact in doubles, so the distances are those of the integers. A
        // search spans well under 2^31 starts.
        const double width = static_cast<double>(std::max<std::int64_t>(1, high - low));
        const double from_predicted = static_cast<double>(low - predicted);
        for (int k = 0; k < static_cast<int>(starts); ++k)
            penalties_[std::size_t(k)] = DISTANCE_PENALTY * std::abs(from_predicted + static_cast<double>(k)) / width;
    }

    std::size_t transform_size() const { return size_; }
    std::span<const std::complex<double>> spectrum(int channel) const
    {
        return (*loaded_)[std::size_t(channel)]->fft.spectrum();
    }
    // Per start from the search's low end on.
    std::span<const double> energies() const { return energies_; }
    std::span<const double> roots() const { return roots_; }
    std::span<const double> penalties() const { return penalties_; }

private:
    // Value n of energy_sums_ is the energy of the window's first n frames, all channels summed. A
    // window of zeros adds exact zeros, so its energy comes out as exactly 0.
    void running_energies()
    {
        const auto channels = static_cast<std::size_t>(audio_.channels);
        const float* samples = audio_.samples.data() + first_ * channels;
        energy_sums_.resize(frames_ + 1);
        double running = 0.0;
        energy_sums_[0] = 0.0;
        for (std::size_t n = 0; n < frames_; ++n) {
            double frame_energy = 0.0;
            for (std::size_t c = 0; c < channels; ++c) frame_energy += static_cast<double>(samples[n * channels + c]) * samples[n * channels + c];
            running += frame_energy;
            energy_sums_[n + 1] = running;
        }
    }

    const AudioBuffer& audio_;
    ChannelTransforms transforms_;
    std::vector<std::unique_ptr<PaddedTransform>>* loaded_ = nullptr;
    std::size_t first_ = 0, frames_ = 0, size_ = 0;
    std::vector<double> energy_sums_, energies_, roots_, penalties_;
};

// The similarity search, with its transforms and scratch space kept across grains so a whole
// stretch makes each transform size's plan arrays once.
class Matcher {
public:
    explicit Matcher(const AudioBuffer& audio) : audio_(audio), references_(audio.channels), own_candidates_(audio) {}

    // The start in [low, high] whose candidate best matches the reference, less its distance
    // penalty from `predicted`; the first wins ties. `reference` holds `reference_frames`
    // interleaved frames with the source's channel count. `prepared`, when given, holds the
    // candidates of exactly this search, loaded ahead; otherwise they are loaded here, only when the
    // search needs them.
    std::int64_t find(const float* reference, std::size_t reference_frames, std::int64_t low, std::int64_t high,
                      std::int64_t predicted, const Candidates* prepared = nullptr)
    {
        const std::size_t length = reference_frames;
        if (high <= low || length == 0) return low;

        const double reference_energy = sum_of_squares(reference, length * static_cast<std::size_t>(audio_.channels));
        if (reference_energy < SILENT_REFERENCE_ENERGY) return std::clamp(predicted, low, high);

        if (!prepared) {
            own_candidates_.load(low, high, length, predicted);
            prepared = &own_candidates_;
        }
        const Candidates& candidates = *prepared;
        const std::span<const double> correlation = correlate(reference, length, candidates);
        const double unscale = 1.0 / static_cast<double>(correlation.size());
        const double reference_scale = unscale / std::sqrt(reference_energy);

        const std::span<const double> energies = candidates.energies(), roots = candidates.roots(),
                                      penalties = candidates.penalties();
        // Every score first, in a loop that runs on vectors, then the best of them.
        scores_.resize(energies.size());
        for (std::size_t k = 0; k < energies.size(); ++k) {
            // A silent candidate window has nothing to match: its correlation is only transform
            // rounding noise, which must not be scaled up into a score.
            const bool measurable = energies[k] * reference_energy > ENERGY_PRODUCT_FLOOR;
            const double similarity = correlation[k] * reference_scale / roots[k];
            scores_[k] = (measurable ? similarity : 0.0) - penalties[k];
        }
        std::size_t best = 0;
        double best_score = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < scores_.size(); ++k) {
            if (scores_[k] > best_score) {
                best_score = scores_[k];
                best = k;
            }
        }
        return low + static_cast<std::int64_t>(best);
    }

private:
    dsp::RealFft& correlation_transform(std::size_t size)
    {
        auto& slot = correlations_[size];
        if (!slot) slot = std::make_unique<dsp::RealFft>(size);
        return *slot;
    }

    // The unscaled correlation of the candidates with the reference, summed over channels: value k
    // belongs to the candidate starting k frames after the window's first.
    std::span<const double> correlate(const float* reference, std::size_t length, const Candidates& candidates)
    {
        const int channels = audio_.channels;
        const std::size_t size = candidates.transform_size();
        auto& loaded = references_.of_size(size);
        for (int c = 0; c < channels; ++c) loaded[std::size_t(c)]->load(reference, channels, c, length);
        dsp::RealFft& correlation = correlation_transform(size);
        // Bins as pairs of doubles (real, imaginary), as std::complex lays them out, so the loop
        // below compiles to plain vector arithmetic.
        const std::size_t bins = correlation.bins();
        auto* sum = reinterpret_cast<double*>(correlation.spectrum().data());
        for (int c = 0; c < channels; ++c) {
            const auto* r = reinterpret_cast<const double*>(loaded[std::size_t(c)]->fft.spectrum().data());
            const auto* x = reinterpret_cast<const double*>(candidates.spectrum(c).data());
            // Candidate times conjugate reference, written out: std::complex's product also
            // guards against infinities, which these finite spectra cannot hold, at twice the cost.
            for (std::size_t b = 0; b < 2 * bins; b += 2) {
                const double real = x[b] * r[b] + x[b + 1] * r[b + 1];
                const double imag = x[b + 1] * r[b] - x[b] * r[b + 1];
                sum[b] = c == 0 ? real : sum[b] + real;
                sum[b + 1] = c == 0 ? imag : sum[b + 1] + imag;
            }
        }
        correlation.inverse_unscaled();
        return correlation.input();
    }

    const AudioBuffer& audio_;
    ChannelTransforms references_;
    std::map<std::size_t, std::unique_ptr<dsp::RealFft>> correlations_;
    std::vector<double> scores_;
    Candidates own_candidates_;  // for searches whose candidates nobody loaded ahead
};

// Adds a grain of interleaved frames, shaped by `taper`, onto the output. Mono and stereo, the
// usual cases, get loops of their own that run on vectors.
void add_grain(const float* in, float* out, std::span<const float> taper, int channels)
{
    const std::size_t frames = taper.size();
    if (channels == 1) {
        for (std::size_t n = 0; n < frames; ++n) out[n] += in[n] * taper[n];
    } else if (channels == 2) {
        for (std::size_t n = 0; n < frames; ++n) {
            out[2 * n] += in[2 * n] * taper[n];
            out[2 * n + 1] += in[2 * n + 1] * taper[n];
        }
    } else {
        const auto stride = static_cast<std::size_t>(channels);
        for (std::size_t n = 0; n < frames; ++n)
            for (std::size_t c = 0; c < stride; ++c) out[n * stride + c] += in[n * stride + c] * taper[n];
    }
}

// Divides every frame of the overlap-added output by the sum of the tapers laid over it. False when
// a sample came out infinite or not a number.
bool divide_by_weights(AudioBuffer& output, std::vector<float>& weights)
{
    for (float& weight : weights) weight = std::max(weight, 1e-15f);
    const auto channels = static_cast<std::size_t>(output.channels);
    float* samples = output.samples.data();
    if (channels == 2) {
        for (std::size_t f = 0; f < weights.size(); ++f) {
            samples[2 * f] /= weights[f];
            samples[2 * f + 1] /= weights[f];
        }
    } else {
        for (std::size_t f = 0; f < weights.size(); ++f)
            for (std::size_t c = 0; c < channels; ++c) samples[f * channels + c] /= weights[f];
    }
    // Counted rather than searched for, so the loop has no early exit and runs on vectors.
    std::size_t finite = 0;
    for (const float sample : output.samples) finite += std::isfinite(sample) ? 1 : 0;
    return finite == output.samples.size();
}

struct GrainPlan {
    std::size_t grain = 0;   // frames per grain: about four periods of the low note
    std::size_t hop = 0;     // output frames between grain starts
    std::size_t search = 0;  // search radius in source frames: about one and a half periods
};

GrainPlan plan_grains(std::size_t frames, int rate, std::optional<double> low_hz)
{
    const double hz = low_hz.value_or(0.0) != 0.0 ? *low_hz : DEFAULT_HZ;
    GrainPlan plan;
    plan.grain = std::min(frames, static_cast<std::size_t>(dsp::round_to_int(rate * std::clamp(4.0 / hz, 0.045, 0.14))));
    plan.hop = std::max<std::size_t>(1, plan.grain / 4);
    plan.search = static_cast<std::size_t>(dsp::round_to_int(rate * std::clamp(1.5 / hz, 0.006, 0.045)));
    return plan;
}

// Output starts every hop frames, plus one more so the last grain ends exactly at the output's end.
std::vector<std::size_t> grain_positions(std::size_t output_frames, std::size_t grain, std::size_t hop)
{
    const std::size_t last = output_frames - grain;
    std::vector<std::size_t> positions;
    positions.reserve(last / hop + 2);
    for (std::size_t target = 0; target <= last; target += hop) positions.push_back(target);
    if (positions.back() != last) positions.push_back(last);
    return positions;
}

// The onsets of the time map: anchors that a stretched segment leads into. (A held attack's end is
// reached by a segment of slope 1, the map's ends are no onsets.)
std::vector<bass_analysis::TimeMap::Anchor> onsets_of(const bass_analysis::TimeMap& map)
{
    std::vector<bass_analysis::TimeMap::Anchor> onsets;
    for (std::size_t k = 1; k + 1 < map.anchors.size(); ++k) {
        const auto& before = map.anchors[k - 1];
        const auto& anchor = map.anchors[k];
        if (anchor.output - before.output != anchor.input - before.input) onsets.push_back(anchor);
    }
    return onsets;
}

// The latest source start for a grain at output frame `target` that plays nothing from an onset on
// before the onset's place in the output. `onsets` starts at the first onset placed after `target`;
// only those the grain's candidate windows can reach, up to `reach`, are checked.
std::int64_t latest_start_before_onsets(std::span<const bass_analysis::TimeMap::Anchor> onsets, std::int64_t target,
                                        std::int64_t grain, std::int64_t reach)
{
    std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    for (const auto& onset : onsets) {
        if (onset.input >= reach) break;
        latest = std::min(latest, onset.input - std::min(grain, onset.output - target));
    }
    return latest;
}

// Where a grain's first search looks, fixed by the grain's place alone: the starts [low, high] around
// the one the time map gives, `nominal`, for a reference of `length` frames, what the previous grain
// plays under this one.
struct Search {
    std::int64_t nominal = 0, low = 0, high = 0;
    std::size_t length = 0;
    bool empty() const { return high <= low || length == 0; }
};

// The first search of every grain at `positions`; the first and last grains' starts are fixed, so
// theirs are empty.
std::vector<Search> first_searches(std::span<const std::size_t> positions, std::size_t frames, const GrainPlan& plan,
                                   const bass_analysis::TimeMap& points)
{
    const auto latest_start = static_cast<std::int64_t>(frames - plan.grain);
    const auto radius = static_cast<std::int64_t>(plan.search);
    const double half_grain = static_cast<double>(plan.grain) / 2.0;
    std::vector<Search> searches(positions.size());
    for (std::size_t i = 1; i + 1 < positions.size(); ++i) {
        Search& search = searches[i];
        search.nominal = std::clamp<std::int64_t>(
            dsp::round_to_int(points.to_input(static_cast<double>(positions[i]) + half_grain) - half_grain), 0, latest_start);
        search.low = std::max<std::int64_t>(0, search.nominal - radius);
        search.high = std::min(latest_start, search.nominal + radius);
        search.length = plan.grain - (positions[i] - positions[i - 1]);
    }
    return searches;
}

}  // namespace

Result stretch(const AudioBuffer& audio, int rate, double ratio, const bass_analysis::TimeMap& points,
               std::optional<double> low_hz, const ProgressReporter& report, unsigned threads)
{
    if (ratio < 1.0) throw UserError("Waveform sustain is intended for making audio longer (1x to 4x).");
    const std::size_t frames = audio.frames;
    if (static_cast<std::int64_t>(frames) < dsp::round_to_int(rate * 0.08))
        throw UserError("Waveform sustain needs at least 80 ms of audio. Use Bass impact for shorter samples.");
    if (ratio == 1.0) return {audio, {}};

    const int channels = audio.channels;
    const auto output_frames = static_cast<std::size_t>(dsp::round_to_int(static_cast<double>(frames) * ratio));
    const GrainPlan plan = plan_grains(frames, rate, low_hz);
    const std::size_t grain = plan.grain;
    const std::vector<std::size_t> positions = grain_positions(output_frames, grain, plan.hop);

    std::vector<float> window(grain);
    const std::vector<double> hann = dsp::hann(grain);
    std::copy(hann.begin(), hann.end(), window.begin());
    // The first grain starts at full level and the last one ends at full level, so the output's
    // opening and closing frames are the source's own.
    std::vector<float> first_taper = window, last_taper = window;
    std::fill(first_taper.begin(), first_taper.begin() + static_cast<std::ptrdiff_t>(grain / 2), 1.0f);
    std::fill(last_taper.begin() + static_cast<std::ptrdiff_t>(grain / 2), last_taper.end(), 1.0f);

    // The grains' candidates depend on their places alone, not on the previous grain's choice, so a
    // second thread loads those of the grains ahead while this one searches.
    const std::vector<Search> searches = first_searches(positions, frames, plan, points);
    std::vector<Candidates> prepared;
    std::optional<dsp::Lookahead> lookahead;
    if (threads > 1) {
        prepared.reserve(LOOKAHEAD_SLOTS);
        for (std::size_t k = 0; k < LOOKAHEAD_SLOTS; ++k) prepared.emplace_back(audio);
        lookahead.emplace(searches.size(), LOOKAHEAD_SLOTS, [&](std::size_t i, std::size_t slot) {
            const Search& ahead = searches[i];
            if (!ahead.empty()) prepared[slot].load(ahead.low, ahead.high, ahead.length, ahead.nominal);
        });
    }

    AudioBuffer output(output_frames, channels);
    std::vector<float> weights = zeroed_samples(output_frames);  // megabytes: on huge pages where it can
    Matcher matcher(audio);
    std::size_t previous_output = 0, previous_source = 0;
    const std::vector<bass_analysis::TimeMap::Anchor> onsets = onsets_of(points);
    std::size_t next_onset = 0;  // the first onset placed after the current grain's start

    ProgressSteps progress(report, "Matching sustain waveforms...", positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        progress.reached(i);
        // Candidates the lookahead has not loaded in time are loaded here, as on one thread.
        std::optional<std::size_t> ready;
        if (lookahead) ready = lookahead->take(i);
        const Candidates* candidates = ready ? &prepared[*ready] : nullptr;
        const std::size_t target = positions[i];
        const bool first = i == 0, last = !first && i + 1 == positions.size();
        std::size_t source = 0;
        if (last) {
            source = frames - grain;
        } else if (!first) {
            const auto [nominal, low, high, length] = searches[i];
            // The reference is what the previous grain would have played under this one.
            const float* reference = audio.samples.data() + (previous_source + target - previous_output) * channels;
            // A grain placed before an onset must not sound the onset early: its start is held to the
            // latest one that keeps the onset's frames out of the output before the onset's place.
            while (next_onset < onsets.size() && onsets[next_onset].output <= static_cast<std::int64_t>(target)) ++next_onset;
            const std::int64_t before_onsets = std::max<std::int64_t>(
                0, latest_start_before_onsets(std::span(onsets).subspan(next_onset), static_cast<std::int64_t>(target),
                                              static_cast<std::int64_t>(grain), high + static_cast<std::int64_t>(grain)));
            std::int64_t chosen = matcher.find(reference, length, low, high, nominal, candidates);
            if (chosen > before_onsets) {
                // Held to the few starts left below the limit, the grain would take a poor match and the
                // overlap-add would dip. A search as wide as the usual one, ending at the limit, finds a
                // start that continues the waveform as well: a sustained note repeats every period.
                const std::int64_t shifted_low = std::max<std::int64_t>(0, before_onsets - (high - low));
                chosen = matcher.find(reference, length, shifted_low, before_onsets,
                                      std::clamp(nominal, shifted_low, before_onsets));
            }
            source = static_cast<std::size_t>(chosen);
        }

        const std::vector<float>& taper = first ? first_taper : last ? last_taper : window;
        add_grain(audio.samples.data() + source * channels, output.samples.data() + target * channels, taper, channels);
        for (std::size_t n = 0; n < grain; ++n) weights[target + n] += taper[n];
        previous_source = source;
        previous_output = target;
    }

    if (!divide_by_weights(output, weights)) throw UserError("Waveform sustain produced invalid samples.");

    const Details details{dsp::round_decimal(1000.0 * static_cast<double>(grain) / rate, 1),
                          dsp::round_decimal(1000.0 * static_cast<double>(plan.search) / rate, 1)};
    return {std::move(output), details};
}

std::int64_t best_match(const AudioBuffer& audio, const AudioBuffer& reference, std::int64_t low, std::int64_t high,
                        std::int64_t predicted)
{
    // The search reads the reference with the source's frame layout and every candidate window from
    // the source itself, so a mismatched reference or a range outside the source would read past them.
    if (reference.channels != audio.channels && reference.frames > 0)
        throw std::invalid_argument("best_match: the reference must have the source's channel count");
    if (high > low && (low < 0 || high >= static_cast<std::int64_t>(audio.frames)))
        throw std::invalid_argument("best_match: the candidate range must lie inside the source");
    return Matcher(audio).find(reference.samples.data(), reference.frames, low, high, predicted);
}

}  // namespace velloran::waveform_sustain
