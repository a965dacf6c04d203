// The static three-band tone correction applied after stretching: measure the broad balance of the
// source and of the stretched output, then filter the output once with a zero-phase curve that moves
// its balance back toward the source's, bounded to +-3 dB per band.
#include "analysis/bass_analysis.h"
#include "dsp/fft.h"
#include "dsp/interpolation.h"
#include "dsp/rounding.h"
#include "dsp/thread_team.h"
#include "memory/fresh_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velloran::bass_analysis {
namespace {

constexpr std::array<double, 3> BAND_FROM_HZ = {25.0, 220.0, 2000.0};  // low, mid, high
constexpr std::array<double, 3> ANCHOR_HZ = {100.0, 700.0, 5000.0};
constexpr double MIN_GAIN = 0.7079457843841379;  // -3 dB
constexpr double MAX_GAIN = 1.4125375446227544;  // +3 dB
constexpr double SILENT_ENERGY = 1e-20;

using BandEnergies = std::array<double, 3>;

// Bin frequency of bin k for a transform of `length` frames, evaluated in this order so that bins
// land exactly on band edges the same way every time.
double bin_hz(std::size_t k, std::size_t length, int rate)
{
    return static_cast<double>(k) * (1.0 / (static_cast<double>(length) * (1.0 / rate)));
}

// The first bin of each band and the end of the last, placed by the bin frequencies above: bins
// below the low band belong to none, the high band runs to the last bin.
std::array<std::size_t, 4> band_bounds(std::size_t bins, std::size_t length, int rate)
{
    std::array<std::size_t, 4> bounds{};
    std::size_t k = 0;
    for (std::size_t band = 0; band < BAND_FROM_HZ.size(); ++band) {
        while (k < bins && bin_hz(k, length, rate) < BAND_FROM_HZ[band]) ++k;
        bounds[band] = k;
    }
    bounds.back() = bins;
    return bounds;
}

// One transform object per thread of the team, each large enough for every length of the stage.
struct Transforms {
    Transforms(unsigned threads, std::size_t first_length, std::size_t capacity) : team(threads)
    {
        for (unsigned i = 0; i < team.size(); ++i) objects.push_back(std::make_unique<dsp::RealFftF>(first_length, capacity));
    }
    dsp::ThreadTeam team;
    std::vector<std::unique_ptr<dsp::RealFftF>> objects;

    // Runs transform(fft, channel) for as many channels at once as there are objects, each channel
    // with an object of its own, then collect(first, count) on the calling thread for that group of
    // channels, whose objects are the first `count`.
    template <class Transform, class Collect>
    void for_each_channel(int channels, const Transform& transform, const Collect& collect)
    {
        const auto total = static_cast<std::size_t>(channels);
        for (std::size_t group = 0; group < total; group += objects.size()) {
            const std::size_t count = std::min(objects.size(), total - group);
            team.for_each(count, [&](std::size_t item, unsigned) { transform(*objects[item], int(group + item)); });
            collect(int(group), count);
        }
    }
};

// Frames written back per item of the team: each item writes every channel of its frames, so the
// threads share the interleaved buffer's cache lines only at the edges of their runs.
constexpr std::size_t WRITE_BACK_FRAMES = std::size_t{1} << 16;

// Whole-buffer band energies, each divided by N^2 so buffers of different lengths compare by
// mean power. Single-precision transforms keep the largest jobs within memory; the sums are in double.
BandEnergies band_energies(Transforms& ffts, const AudioBuffer& audio, int rate, const ProgressReporter& report)
{
    const std::size_t frames = audio.frames;
    for (auto& fft : ffts.objects) fft->resize(frames);
    const auto bounds = band_bounds(frames / 2 + 1, frames, rate);
    BandEnergies energies{};
    ffts.for_each_channel(
        audio.channels,
        [&](dsp::RealFftF& fft, int channel) {
            report.check_cancel();
            auto input = fft.input();
            for (std::size_t i = 0; i < frames; ++i) input[i] = audio.at(i, channel);
            fft.forward();
        },
        [&](int, std::size_t count) {
            // Summed in channel order.
            for (std::size_t item = 0; item < count; ++item) {
                const auto spectrum = ffts.objects[item]->spectrum();
                for (std::size_t band = 0; band < energies.size(); ++band) {
                    for (std::size_t k = bounds[band]; k < bounds[band + 1]; ++k)
                        energies[band] += std::norm(std::complex<double>(spectrum[k]));
                }
            }
        });
    const double scale = static_cast<double>(frames) * static_cast<double>(frames);
    for (double& e : energies) e /= scale;
    return energies;
}

std::array<double, 3> band_gains(const BandEnergies& source, const BandEnergies& stretched)
{
    const double total = source[0] + source[1] + source[2];
    const double source_floor = std::max(total * 1e-6, SILENT_ENERGY);
    std::array<double, 3> gains{1.0, 1.0, 1.0};
    for (std::size_t band = 0; band < gains.size(); ++band) {
        if (source[band] > source_floor && stretched[band] > SILENT_ENERGY)
            gains[band] = std::clamp(std::sqrt(source[band] / stretched[band]), MIN_GAIN, MAX_GAIN);
    }
    return gains;
}

// Zero frames on each side of the output while it is filtered: 100 ms, at most the output's length.
std::size_t padding_frames(std::size_t frames, int rate)
{
    return std::min<std::size_t>(frames, static_cast<std::size_t>(std::max<std::int64_t>(1, dsp::round_to_int(rate * 0.1))));
}

// The real factor exp(c(k)) of every bin, c being ln(gain) interpolated over log2 frequency between
// the anchors. Below the first anchor and above the last the curve is flat, so only the bins between
// them hold a factor of their own. That range reaches 1% beyond both anchors: a bin next to an
// anchor is evaluated in full, so no rounding of log2 can put it on the wrong side.
class CorrectionCurve {
public:
    CorrectionCurve(std::size_t bins, std::size_t length, int rate, const std::array<double, 3>& gains)
    {
        std::array<double, 3> anchor_octaves{}, log_gains{};
        for (std::size_t i = 0; i < 3; ++i) {
            anchor_octaves[i] = std::log2(ANCHOR_HZ[i]);
            log_gains[i] = std::log(gains[i]);
        }
        low_factor_ = static_cast<float>(std::exp(log_gains.front()));
        high_factor_ = static_cast<float>(std::exp(log_gains.back()));

        const auto hz = [&](std::size_t k) { return std::max(bin_hz(k, length, rate), 1.0); };
        while (first_sloped_bin_ < bins && hz(first_sloped_bin_) < ANCHOR_HZ.front() * 0.99) ++first_sloped_bin_;
        std::size_t sloped_end = first_sloped_bin_;
        while (sloped_end < bins && hz(sloped_end) <= ANCHOR_HZ.back() * 1.01) ++sloped_end;
        // Hundreds of kilobytes for a long result, filled once: a fresh block.
        storage_ = memory::FreshBlock((sloped_end - first_sloped_bin_) * sizeof(float));
        sloped_factors_ = storage_.array<float>(0, sloped_end - first_sloped_bin_);
        for (std::size_t k = first_sloped_bin_; k < sloped_end; ++k)
            sloped_factors_[k - first_sloped_bin_] =
                static_cast<float>(std::exp(dsp::interpolate(std::log2(hz(k)), anchor_octaves, log_gains)));
    }

    void apply(std::span<std::complex<float>> spectrum) const
    {
        const std::size_t sloped_end = first_sloped_bin_ + sloped_factors_.size();
        for (std::size_t k = 0; k < first_sloped_bin_; ++k) spectrum[k] *= low_factor_;
        for (std::size_t k = first_sloped_bin_; k < sloped_end; ++k) spectrum[k] *= sloped_factors_[k - first_sloped_bin_];
        for (std::size_t k = sloped_end; k < spectrum.size(); ++k) spectrum[k] *= high_factor_;
    }

private:
    float low_factor_ = 1.0f;
    float high_factor_ = 1.0f;
    std::size_t first_sloped_bin_ = 0;
    memory::FreshBlock storage_;
    std::span<float> sloped_factors_;
};

// Filters every channel of `audio` in place with the correction curve, channels side by side. Zero
// frames on both sides take up the circular spill-over.
AudioBuffer apply_curve(Transforms& ffts, AudioBuffer audio, int rate, const std::array<double, 3>& gains,
                        const ProgressReporter& report)
{
    const std::size_t frames = audio.frames;
    const std::size_t padding = padding_frames(frames, rate);
    const std::size_t length = frames + 2 * padding;
    for (auto& fft : ffts.objects) fft->resize(length);
    const CorrectionCurve curve(length / 2 + 1, length, rate, gains);

    const float scale = 1.0f / static_cast<float>(length);
    ffts.for_each_channel(
        audio.channels,
        [&](dsp::RealFftF& fft, int channel) {
            report.check_cancel();
            auto input = fft.input();
            std::fill(input.begin(), input.begin() + std::ptrdiff_t(padding), 0.0f);
            for (std::size_t i = 0; i < frames; ++i) input[padding + i] = audio.at(i, channel);
            std::fill(input.begin() + std::ptrdiff_t(padding + frames), input.end(), 0.0f);
            fft.forward();
            curve.apply(fft.spectrum());
            report.check_cancel();
            fft.inverse_unscaled();
        },
        [&](int first, std::size_t count) {
            ffts.team.for_each((frames + WRITE_BACK_FRAMES - 1) / WRITE_BACK_FRAMES, [&](std::size_t run, unsigned) {
                const std::size_t begin = run * WRITE_BACK_FRAMES, end = std::min(frames, begin + WRITE_BACK_FRAMES);
                for (std::size_t item = 0; item < count; ++item) {
                    const float* filtered = ffts.objects[item]->input().data() + padding;
                    for (std::size_t i = begin; i < end; ++i) audio.at(i, first + int(item)) = filtered[i] * scale;
                }
            });
        });
    return audio;
}

}  // namespace

struct PreparedBalance::State {
    std::size_t stretched_frames = 0;
    std::unique_ptr<Transforms> ffts;
    BandEnergies source_energies{};
    std::unique_ptr<dsp::PlanHold<float>> filter_plans;
};

PreparedBalance::PreparedBalance(const AudioBuffer& source, std::size_t stretched_frames, int rate,
                                 const ProgressReporter& report, unsigned threads)
    : state_(std::make_unique<State>())
{
    state_->stretched_frames = stretched_frames;
    // One set of transform arrays per thread, sized for the longest of the three lengths, serves all of them.
    const std::size_t padded_frames = stretched_frames + 2 * padding_frames(stretched_frames, rate);
    const auto channels = static_cast<unsigned>(std::max(source.channels, 1));
    // Each thread needs arrays of its own: for the longest results that would add hundreds of
    // megabytes to the render's peak, so they take their channels one at a time.
    const bool side_by_side = padded_frames <= BALANCE_SIDE_BY_SIDE_FRAMES;
    state_->ffts = std::make_unique<Transforms>(side_by_side ? std::clamp(threads, 1u, channels) : 1u, source.frames,
                                                std::max(stretched_frames, padded_frames));
    state_->source_energies = band_energies(*state_->ffts, source, rate, report);
    // The measuring transforms move on to the stretched length now, so its plan is made here too; the
    // source's is done with. With a thread to spare, the filter's plans are made ahead as well.
    for (auto& fft : state_->ffts->objects) fft->resize(stretched_frames);
    if (side_by_side && threads > 1) state_->filter_plans = std::make_unique<dsp::PlanHold<float>>(padded_frames, true);
}

PreparedBalance::~PreparedBalance() = default;
PreparedBalance::PreparedBalance(PreparedBalance&&) noexcept = default;
PreparedBalance& PreparedBalance::operator=(PreparedBalance&&) noexcept = default;

std::size_t PreparedBalance::stretched_frames() const { return state_->stretched_frames; }

BalanceResult match_balance(PreparedBalance prepared, AudioBuffer stretched, int rate, const ProgressReporter& report)
{
    PreparedBalance::State& state = *prepared.state_;
    if (stretched.frames != state.stretched_frames)
        throw std::invalid_argument("match_balance: the balance was prepared for another length");
    const auto gains = band_gains(state.source_energies, band_energies(*state.ffts, stretched, rate, report));
    BalanceResult result{apply_curve(*state.ffts, std::move(stretched), rate, gains, report), {}};
    for (std::size_t band = 0; band < gains.size(); ++band)
        result.gains_db[band] = dsp::round_decimal(20.0 * std::log10(gains[band]), 2);
    return result;
}

BalanceResult match_balance(const AudioBuffer& source, AudioBuffer stretched, int rate, const ProgressReporter& report,
                            unsigned threads)
{
    PreparedBalance prepared(source, stretched.frames, rate, report, threads);
    return match_balance(std::move(prepared), std::move(stretched), rate, report);
}

}  // namespace velloran::bass_analysis
