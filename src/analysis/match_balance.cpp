// The static three-band tone correction applied after stretching: measure the broad balance of the
// source and of the stretched output, then filter the output once with a zero-phase curve that moves
// its balance back toward the source's, bounded to +-3 dB per band.
#include "analysis/bass_analysis.h"
#include "dsp/fft.h"
#include "dsp/interpolation.h"
#include "dsp/rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

namespace velloran::bass_analysis {
namespace {

constexpr double LOW_BAND_FROM_HZ = 25.0;
constexpr double MID_BAND_FROM_HZ = 220.0;
constexpr double HIGH_BAND_FROM_HZ = 2000.0;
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

// -1 for bins below the low band.
int band_of(double hz)
{
    if (hz < LOW_BAND_FROM_HZ) return -1;
    if (hz < MID_BAND_FROM_HZ) return 0;
    if (hz < HIGH_BAND_FROM_HZ) return 1;
    return 2;
}

// Whole-buffer band energies, each divided by N^2 so buffers of different lengths compare by
// mean power. Single-precision transforms keep the largest jobs within memory; the sums are in double.
BandEnergies band_energies(const AudioBuffer& audio, int rate)
{
    const std::size_t frames = audio.frames;
    dsp::RealFftF fft(frames);
    BandEnergies energies{};
    for (int channel = 0; channel < audio.channels; ++channel) {
        auto input = fft.input();
        for (std::size_t i = 0; i < frames; ++i) input[i] = audio.at(i, channel);
        fft.forward();
        const auto spectrum = fft.spectrum();
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            const int band = band_of(bin_hz(k, frames, rate));
            if (band >= 0) energies[band] += std::norm(std::complex<double>(spectrum[k]));
        }
    }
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

// Filters every channel with the real factor exp(c(k)), c being ln(gain) interpolated over log2
// frequency between the anchors. Zero frames on both sides take up the circular spill-over.
AudioBuffer apply_curve(const AudioBuffer& stretched, int rate, const std::array<double, 3>& gains)
{
    const std::size_t frames = stretched.frames;
    const std::size_t padding = std::min<std::size_t>(
        frames, static_cast<std::size_t>(std::max<std::int64_t>(1, dsp::round_to_int(rate * 0.1))));
    const std::size_t padded = frames + 2 * padding;

    std::array<double, 3> anchor_octaves{}, log_gains{};
    for (std::size_t i = 0; i < 3; ++i) {
        anchor_octaves[i] = std::log2(ANCHOR_HZ[i]);
        log_gains[i] = std::log(gains[i]);
    }

    dsp::RealFftF fft(padded);
    const std::size_t bins = fft.bins();
    std::vector<float> factors(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double octave = std::log2(std::max(bin_hz(k, padded, rate), 1.0));
        factors[k] = static_cast<float>(std::exp(dsp::interpolate(octave, anchor_octaves, log_gains)));
    }

    AudioBuffer result(frames, stretched.channels);
    const float scale = 1.0f / static_cast<float>(padded);
    for (int channel = 0; channel < stretched.channels; ++channel) {
        auto input = fft.input();
        std::fill(input.begin(), input.end(), 0.0f);
        for (std::size_t i = 0; i < frames; ++i) input[padding + i] = stretched.at(i, channel);
        fft.forward();
        auto spectrum = fft.spectrum();
        for (std::size_t k = 0; k < bins; ++k) spectrum[k] *= factors[k];
        fft.inverse_unscaled();
        for (std::size_t i = 0; i < frames; ++i) result.at(i, channel) = input[padding + i] * scale;
    }
    return result;
}

}  // namespace

BalanceResult match_balance(const AudioBuffer& source, const AudioBuffer& stretched, int rate)
{
    const auto gains = band_gains(band_energies(source, rate), band_energies(stretched, rate));
    BalanceResult result{apply_curve(stretched, rate, gains), {}};
    for (std::size_t band = 0; band < gains.size(); ++band)
        result.gains_db[band] = dsp::round_decimal(20.0 * std::log10(gains[band]), 2);
    return result;
}

}  // namespace velloran::bass_analysis
