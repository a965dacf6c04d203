#include "analysis/onset_envelope.h"

#include "dsp/fft.h"
#include "dsp/rounding.h"
#include "dsp/window.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace velloran::tempo {
namespace {

// The audio is filtered down to about this rate before its spectra are taken: drum onsets show well
// below 5.5 kHz, and the fewer samples keep a 10 s loop within a few milliseconds.
constexpr double ANALYSIS_RATE = 11025.0;
constexpr double WINDOW_SECONDS = 0.023;  // four hops of 5.8 ms
constexpr double KICK_BAND_HZ = 150.0;
constexpr double BODY_BAND_HZ = 1500.0;
// Magnitudes are compressed as log(1 + m / knee) with the knee this far below the loudest bin, so
// that a soft hat counts but the noise floor of a fade does not.
constexpr double KNEE_BELOW_PEAK = 1e-3;

// log(1 + x) for x >= 0 to about 2e-4: the onset strength needs its shape, not its last digits, and
// the library's log1p was the costliest step of a detection.
float compress(float x)
{
    const auto bits = std::bit_cast<std::uint32_t>(1.0f + x);
    const auto exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
    const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u) - 1.0f;  // mantissa - 1, in [0, 1)
    // log2(1 + m) by a polynomial fitted on [0, 1).
    const float log2_mantissa =
        m * (1.4425449f + m * (-0.7181452f + m * (0.4575485f + m * (-0.2779042f + m * (0.121797f + m * -0.02606f)))));
    return (exponent + log2_mantissa) * std::numbers::ln2_v<float>;
}

std::size_t nearest_power_of_two(double n)
{
    std::size_t p = 1;
    while (static_cast<double>(p) * 1.5 < n) p *= 2;
    return p;
}

// Each channel low-passed below half the reduced rate and kept every `factor`-th frame, channel
// after channel. A short windowed-sinc filter is enough: the spectra only need the hats' energy above
// the new Nyquist frequency kept out of the kick and snare bands it would fold into.
std::vector<float> reduce(const AudioBuffer& audio, std::size_t source_frames, std::size_t factor,
                          std::size_t reduced_frames)
{
    const auto channels = static_cast<std::size_t>(audio.channels);
    const auto reach = static_cast<std::ptrdiff_t>(2 * factor);
    std::vector<float> taps;
    double sum = 0.0;
    for (std::ptrdiff_t t = -reach; t <= reach; ++t) {
        const double x = static_cast<double>(t) / static_cast<double>(factor);
        const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(t) / double(reach + 1));
        taps.push_back(static_cast<float>(sinc * window));
        sum += sinc * window;
    }
    for (float& tap : taps) tap = static_cast<float>(tap / sum);

    std::vector<float> reduced(channels * reduced_frames);
    const auto frames = static_cast<std::ptrdiff_t>(source_frames);
    const auto filter = [&]<std::size_t N>(std::size_t channel) {
        // N channels at once from `channel` on, their sums kept in registers.
        for (std::size_t j = 0; j < reduced_frames; ++j) {
            const auto centre = static_cast<std::ptrdiff_t>(j * factor);
            const std::ptrdiff_t first = std::max(-reach, -centre), last = std::min(reach, frames - 1 - centre);
            const float* frame = audio.samples.data() + static_cast<std::size_t>(centre + first) * channels + channel;
            std::array<float, N> sums{};
            for (std::ptrdiff_t t = first; t <= last; ++t, frame += channels) {
                const float tap = taps[static_cast<std::size_t>(t + reach)];
                for (std::size_t c = 0; c < N; ++c) sums[c] += tap * frame[c];
            }
            for (std::size_t c = 0; c < N; ++c) reduced[(channel + c) * reduced_frames + j] = sums[c];
        }
    };
    std::size_t channel = 0;
    for (; channel + 2 <= channels; channel += 2) filter.template operator()<2>(channel);
    if (channel < channels) filter.template operator()<1>(channel);
    return reduced;
}

// The summed positive change of every row of `magnitudes` (bins [first, last)) against the row before
// it, the row before the first being silence.
void add_rises(const std::vector<float>& magnitudes, std::size_t bins, std::size_t first, std::size_t last,
               std::vector<double>& rises)
{
    for (std::size_t p = 0; p < rises.size(); ++p) {
        const float* row = magnitudes.data() + p * bins;
        float rise = 0.0f;
        if (p == 0) {
            for (std::size_t k = first; k < last; ++k) rise += row[k];
        } else {
            const float* previous = row - bins;
            for (std::size_t k = first; k < last; ++k) rise += std::max(0.0f, row[k] - previous[k]);
        }
        rises[p] = rise;
    }
}

}  // namespace

OnsetEnvelope onset_envelope(const AudioBuffer& audio, int rate, std::size_t frames)
{
    frames = std::min(frames, audio.frames);
    const auto factor = static_cast<std::size_t>(std::max<std::int64_t>(1, dsp::round_to_int(rate / ANALYSIS_RATE)));
    const double reduced_rate = static_cast<double>(rate) / static_cast<double>(factor);
    const std::size_t reduced_frames = frames / factor;
    const std::size_t size = std::max<std::size_t>(64, nearest_power_of_two(WINDOW_SECONDS * reduced_rate));
    const std::size_t hop = size / 4;
    const std::size_t points = reduced_frames / hop + 1;
    const auto channels = static_cast<std::size_t>(audio.channels);

    const std::vector<float> reduced = reduce(audio, frames, factor, reduced_frames);
    const std::vector<double> hann = dsp::hann(size);
    const std::vector<float> taper(hann.begin(), hann.end());
    dsp::RealFftF fft(size);
    const std::size_t bins = fft.bins();
    std::vector<float> magnitudes(points * bins);
    std::vector<float> power(bins);
    for (std::size_t p = 0; p < points; ++p) {
        const auto first = static_cast<std::ptrdiff_t>(p * hop) - static_cast<std::ptrdiff_t>(size / 2);
        std::fill(power.begin(), power.end(), 0.0f);
        for (std::size_t c = 0; c < channels; ++c) {
            const float* samples = reduced.data() + c * reduced_frames;
            // The window's part inside the audio; zeros before and after it.
            const auto input = fft.input();
            const auto length = static_cast<std::ptrdiff_t>(size);
            const auto available = static_cast<std::ptrdiff_t>(reduced_frames);
            const auto inside_from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, -first));
            const auto inside_to = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(available - first, 0, length));
            std::fill(input.begin(), input.end(), 0.0f);
            for (std::size_t j = inside_from; j < inside_to; ++j)
                input[j] = samples[first + static_cast<std::ptrdiff_t>(j)] * taper[j];
            fft.forward();
            const auto spectrum = fft.spectrum();
            for (std::size_t k = 0; k < bins; ++k) power[k] += std::norm(spectrum[k]);
        }
        float* row = magnitudes.data() + p * bins;
        for (std::size_t k = 0; k < bins; ++k) row[k] = std::sqrt(power[k]);
    }

    OnsetEnvelope envelope;
    envelope.points_per_second = reduced_rate / static_cast<double>(hop);
    envelope.source_frames_per_point = static_cast<double>(hop * factor);
    envelope.loudest = *std::max_element(magnitudes.begin(), magnitudes.end());
    envelope.strength.assign(points, 0.0);
    envelope.low_rise.assign(points, 0.0);
    envelope.middle_rise.assign(points, 0.0);
    if (envelope.loudest <= 0.0) return envelope;

    const auto bins_below = [&](double hz) {
        return static_cast<std::size_t>(hz * static_cast<double>(size) / reduced_rate) + 1;
    };
    const std::size_t kick_bins = bins_below(KICK_BAND_HZ), body_bins = bins_below(BODY_BAND_HZ);
    add_rises(magnitudes, bins, 1, kick_bins, envelope.low_rise);
    add_rises(magnitudes, bins, kick_bins, body_bins, envelope.middle_rise);
    const auto gain = static_cast<float>(1.0 / (KNEE_BELOW_PEAK * envelope.loudest));
    for (float& m : magnitudes) m = compress(gain * m);
    add_rises(magnitudes, bins, 1, bins, envelope.strength);
    return envelope;
}

}  // namespace velloran::tempo
