#include "engines/traditional_stretch.h"

#include "dsp/fft.h"
#include "dsp/rounding.h"
#include "dsp/window.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace velloran::traditional_stretch {
namespace {

using Complex = std::complex<double>;

constexpr char PROGRESS_TEXT[] = "Stretching with automatic overlap envelopes...";
constexpr double WINDOW_SECONDS = 0.046;
constexpr double RESET_SECONDS = 0.035;
constexpr double ONSET_FLUX_SHARE = 0.28;    // of the frame's summed magnitude
constexpr double FLATNESS_LIMIT = 0.005;     // standard deviation over mean of a lone impulse's spectrum
constexpr double PEAK_RIPPLE = 1e-7;         // of the largest magnitude
constexpr double PEAK_FLOOR = 0.01;          // of the largest magnitude
constexpr double SILENCE = 1e-12;
constexpr double WEIGHT_FLOOR = 1e-8;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

void find_peaks(std::span<const double> magnitude, std::vector<std::size_t>& peaks)
{
    peaks.clear();
    if (magnitude.size() < 3) return;
    const double largest = *std::max_element(magnitude.begin(), magnitude.end());
    const double tolerance = largest * PEAK_RIPPLE;
    const double floor = largest * PEAK_FLOOR;
    for (std::size_t k = 1; k + 1 < magnitude.size(); ++k) {
        const double m = magnitude[k];
        if (m > magnitude[k - 1] + tolerance && m > magnitude[k + 1] + tolerance && m > floor) peaks.push_back(k);
    }
}

// The bin whose correction bin k takes: bins past a border (p[j] + p[j+1]) / 2 move to the next peak.
// Borders are compared doubled so half-bin borders stay exact.
template <typename Visit>
void for_each_governing_peak(std::span<const std::size_t> peaks, std::size_t bins, Visit visit)
{
    if (peaks.empty()) {
        for (std::size_t k = 0; k < bins; ++k) visit(k, k);
        return;
    }
    std::size_t j = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        while (j + 1 < peaks.size() && peaks[j] + peaks[j + 1] < 2 * k) ++j;
        visit(k, peaks[j]);
    }
}

// The angle of (x, y) in (-pi, pi], within 2e-9 rad; the angle of 0 is 0. A polynomial for atan on
// [0, 1] (odd, degree 19, fitted to Chebyshev nodes) folded out to the four quadrants: several times
// cheaper than std::atan2, and branch-free so the bin loop stays tight.
inline double angle(double y, double x)
{
    constexpr double c[] = {0.9999999975460199,   -0.3333328229550831,  0.19998230640345455, -0.14261573680207215,
                            0.10940198965166155,  -0.08372063948457395, 0.0574635578552261,  -0.030717508908510355,
                            0.010680719446554576, -0.001743701143495855};
    const double ax = std::abs(x), ay = std::abs(y);
    const double big = std::max(ax, ay), small = std::min(ax, ay);
    const double t = big > 0.0 ? small / big : 0.0;
    // Estrin's scheme: short dependency chains, so neighbouring bins overlap in the pipeline.
    const double s = t * t, s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    const double p = (c[0] + c[1] * s) + s2 * (c[2] + c[3] * s) + s4 * ((c[4] + c[5] * s) + s2 * (c[6] + c[7] * s)) +
                     s8 * (c[8] + c[9] * s);
    double a = p * t;
    a = ay > ax ? std::numbers::pi / 2 - a : a;
    a = x < 0.0 ? std::numbers::pi - a : a;
    return y < 0.0 ? -a : a;
}

// ((phase + pi) mod 2 pi) - pi, with mod in [0, 2 pi). Corrections stay within a few thousand radians,
// so the floor can come from a truncating conversion, which is far cheaper than std::floor here.
inline double wrap_phase(double phase)
{
    const double turns = (phase + std::numbers::pi) / TWO_PI;
    const double truncated = static_cast<double>(static_cast<std::int64_t>(turns));
    const double floor = truncated > turns ? truncated - 1.0 : truncated;
    return phase - TWO_PI * floor;
}

// A lone impulse has a flat magnitude spectrum: its spread is a tiny share of its mean.
bool is_flat(std::span<const double> magnitude)
{
    const double largest = *std::max_element(magnitude.begin(), magnitude.end());
    if (!(largest > SILENCE)) return false;
    double sum = 0.0;
    for (double m : magnitude) sum += m;
    const double mean = sum / static_cast<double>(magnitude.size());
    double squares = 0.0;
    for (double m : magnitude) squares += (m - mean) * (m - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(magnitude.size()));
    return deviation < FLATNESS_LIMIT * mean;
}

// Offset from the block centre of the block's first frame with the most energy (all channels).
std::int64_t strongest_frame_offset(const AudioBuffer& audio, std::int64_t block_start, std::int64_t size)
{
    const std::int64_t frames = static_cast<std::int64_t>(audio.frames);
    const std::int64_t first = std::max<std::int64_t>(block_start, 0);
    const std::int64_t last = std::min(block_start + size, frames);
    double best_energy = 0.0;
    std::int64_t best = 0;  // an all-silent block keeps its first frame, as padding counts as silence
    for (std::int64_t source = first; source < last; ++source) {
        double energy = 0.0;
        for (float s : audio.frame(static_cast<std::size_t>(source))) energy += double(s) * double(s);
        if (energy > best_energy) {
            best_energy = energy;
            best = source - block_start;
        }
    }
    return best - size / 2;
}

// Unit rotations e^(-i omega[k] delta), one table per analysis hop met (at most three per call:
// the rounded positions differ by the floor or ceiling of hop / ratio, or one more on exact ties).
class AdvanceTables {
public:
    explicit AdvanceTables(std::span<const double> omega) : omega_(omega) {}

    std::span<const Complex> for_hop(std::int64_t delta)
    {
        for (const auto& [hop, table] : tables_)
            if (hop == delta) return table;
        std::vector<Complex> table(omega_.size());
        for (std::size_t k = 0; k < omega_.size(); ++k) table[k] = std::polar(1.0, -omega_[k] * double(delta));
        return tables_.emplace_back(delta, std::move(table)).second;
    }

private:
    std::span<const double> omega_;
    std::vector<std::pair<std::int64_t, std::vector<Complex>>> tables_;
};

// Overlap-add through a ring one transform long, one row per channel. Once the frame at
// `destination` is added, no later frame reaches below destination + hop: those frames are final,
// so they are normalised by their summed squared window and leave for the output.
class OverlapAdd {
public:
    OverlapAdd(AudioBuffer& output, std::int64_t size)
        : output_(output), size_(size), mask_(size - 1),
          rows_(static_cast<std::size_t>(size) * output.channels, 0.0f), weight_(static_cast<std::size_t>(size), 0.0f) {}

    // Adds frame[n] x window[n] for n < count at accumulator frame destination + n.
    void add(int channel, std::int64_t destination, std::span<const double> frame, std::span<const double> window,
             std::int64_t count)
    {
        float* row = rows_.data() + channel * size_;
        const std::int64_t start = destination & mask_, before_wrap = std::min(count, size_ - start);
        for (std::int64_t n = 0; n < before_wrap; ++n) row[start + n] += static_cast<float>(frame[n] * window[n]);
        for (std::int64_t n = before_wrap; n < count; ++n) row[n - before_wrap] += static_cast<float>(frame[n] * window[n]);
    }

    void add_weight(std::int64_t destination, std::span<const float> squared_window, std::int64_t count)
    {
        const std::int64_t start = destination & mask_, before_wrap = std::min(count, size_ - start);
        for (std::int64_t n = 0; n < before_wrap; ++n) weight_[start + n] += squared_window[n];
        for (std::int64_t n = before_wrap; n < count; ++n) weight_[n - before_wrap] += squared_window[n];
    }

    // Moves accumulator frames [first, first + count) to output frames [first - offset, ...), keeping
    // those inside the output. `first` is a multiple of `count`, which divides the ring.
    void release(std::int64_t first, std::int64_t count, std::int64_t offset)
    {
        const int channels = output_.channels;
        const std::int64_t frames = static_cast<std::int64_t>(output_.frames);
        const std::int64_t start = first & mask_;
        for (std::int64_t n = 0; n < count; ++n) {
            const std::int64_t target = first + n - offset;
            const std::int64_t slot = start + n;
            if (target >= 0 && target < frames) {
                const float norm = std::max(weight_[slot], static_cast<float>(WEIGHT_FLOOR));
                for (int c = 0; c < channels; ++c) output_.samples[target * channels + c] = rows_[c * size_ + slot] / norm;
            }
            for (int c = 0; c < channels; ++c) rows_[c * size_ + slot] = 0.0f;
            weight_[slot] = 0.0f;
        }
    }

private:
    AudioBuffer& output_;
    std::int64_t size_, mask_;
    std::vector<float> rows_;
    std::vector<float> weight_;
};

}  // namespace

std::size_t transform_size(int rate)
{
    const double exponent = std::clamp(dsp::round_even(std::log2(double(rate) * WINDOW_SECONDS)), 8.0, 13.0);
    return std::size_t{1} << static_cast<int>(std::isnan(exponent) ? 8.0 : exponent);
}

std::int64_t reset_spacing_frames(int rate, double ratio)
{
    return dsp::round_to_int(double(rate) * RESET_SECONDS * ratio);
}

std::vector<std::size_t> spectral_peaks(std::span<const double> magnitude)
{
    std::vector<std::size_t> peaks;
    find_peaks(magnitude, peaks);
    return peaks;
}

std::vector<std::size_t> governing_peaks(std::span<const std::size_t> peaks, std::size_t bins)
{
    std::vector<std::size_t> owner(bins);
    for_each_governing_peak(peaks, bins, [&](std::size_t k, std::size_t peak) { owner[k] = peak; });
    return owner;
}

Result stretch(const AudioBuffer& audio, int rate, double ratio, const ProgressReporter& report)
{
    if (ratio == 1.0) return {audio, {}};
    report_progress(report, PROGRESS_TEXT);

    const int channels = audio.channels;
    const std::int64_t size = static_cast<std::int64_t>(transform_size(rate));
    const std::int64_t hop = size / 8;
    const std::int64_t half = size / 2;
    const std::size_t bins = static_cast<std::size_t>(half + 1);
    const std::int64_t length = dsp::round_to_int(double(audio.frames) * ratio);
    const std::int64_t spacing = reset_spacing_frames(rate, ratio);

    const std::vector<double> window = dsp::hann(static_cast<std::size_t>(size));
    std::vector<double> synthesis_window(window.size());  // also undoes the unscaled inverse's factor
    std::vector<float> squared_window(window.size());
    for (std::size_t n = 0; n < window.size(); ++n) {
        synthesis_window[n] = window[n] / double(size);
        squared_window[n] = static_cast<float>(window[n] * window[n]);
    }
    std::vector<double> omega(bins);
    for (std::size_t k = 0; k < bins; ++k) omega[k] = TWO_PI * double(k) / double(size);

    dsp::RealFft fft(static_cast<std::size_t>(size));
    AdvanceTables advance(omega);
    std::vector<std::vector<Complex>> spectrum(channels, std::vector<Complex>(bins));
    std::vector<std::vector<Complex>> previous(channels, std::vector<Complex>(bins));
    std::vector<double> magnitude(bins), previous_magnitude(bins), correction(bins, 0.0);
    std::vector<Complex> rotation(bins);
    std::vector<std::size_t> peaks;
    peaks.reserve(bins);

    AudioBuffer stretched(static_cast<std::size_t>(length), channels);
    OverlapAdd overlap_add(stretched, size);

    const std::int64_t source_frames = static_cast<std::int64_t>(audio.frames);
    bool has_previous = false;
    std::int64_t previous_position = 0;
    std::int64_t last_reset = -size;
    int resets = 0;

    for (std::int64_t destination = 0; destination < length + half; destination += hop) {
        const std::int64_t position = dsp::round_to_int(double(destination) / ratio);
        const std::int64_t block_start = position - half;  // the block's first source frame

        // Windowed analysis of every channel; frames outside the source are the zero padding.
        const std::int64_t first = std::clamp<std::int64_t>(-block_start, 0, size);
        const std::int64_t last = std::clamp<std::int64_t>(source_frames - block_start, first, size);
        for (int c = 0; c < channels; ++c) {
            const std::span<double> block = fft.input();
            std::fill(block.begin(), block.begin() + first, 0.0);
            const float* source = audio.samples.data() + (block_start + first) * channels + c;
            for (std::int64_t n = first; n < last; ++n, source += channels) block[n] = window[n] * double(*source);
            std::fill(block.begin() + last, block.end(), 0.0);
            fft.forward();
            std::copy_n(fft.spectrum().begin(), bins, spectrum[c].begin());
        }
        if (!has_previous) {
            for (std::size_t k = 0; k < bins; ++k) {
                double power = 0.0;
                for (int c = 0; c < channels; ++c) power += std::norm(spectrum[c][k]);
                magnitude[k] = std::sqrt(power);
            }
        } else {
            // Each bin's measured phase advance over this analysis hop, scaled up to the synthesis hop.
            const std::int64_t delta = position - previous_position;
            const double growth = double(hop) / double(delta) - 1.0;
            const std::span<const Complex> centre_advance = advance.for_hop(delta);
            double flux = 0.0, total = 0.0;
            for (std::size_t k = 0; k < bins; ++k) {
                double power = 0.0, cross_re = 0.0, cross_im = 0.0;  // cross: sum of spectrum x conj(previous)
                for (int c = 0; c < channels; ++c) {
                    const Complex now = spectrum[c][k], then = previous[c][k];
                    power += now.real() * now.real() + now.imag() * now.imag();
                    cross_re += now.real() * then.real() + now.imag() * then.imag();
                    cross_im += now.imag() * then.real() - now.real() * then.imag();
                }
                magnitude[k] = std::sqrt(power);
                const Complex turn = centre_advance[k];
                const double residual = angle(cross_re * turn.imag() + cross_im * turn.real(),
                                              cross_re * turn.real() - cross_im * turn.imag());
                correction[k] += (omega[k] * double(delta) + residual) * growth;
                flux += std::max(magnitude[k] - previous_magnitude[k], 0.0);
                total += magnitude[k];
            }
            const bool onset = flux > ONSET_FLUX_SHARE * std::max(total, SILENCE);
            if (onset && destination - last_reset > spacing) {
                std::fill(correction.begin(), correction.end(), 0.0);
                last_reset = destination;
                ++resets;
            }
        }

        // A phase ramp delays the block circularly: what it pushes past one end comes back in at the
        // other as an echo one transform length away. Those frames [wrapped_first, wrapped_last) are
        // cleared after synthesis, so the delay behaves like a plain one.
        std::int64_t wrapped_first = 0, wrapped_last = 0;
        if (is_flat(magnitude)) {
            // A lone impulse: delay the frame so its strongest frame lands where the stretch puts it.
            const double delay = (ratio - 1.0) * double(strongest_frame_offset(audio, block_start, size));
            for (std::size_t k = 0; k < bins; ++k) rotation[k] = std::polar(1.0, -omega[k] * delay);
            if (delay > 0.0) wrapped_last = std::min<std::int64_t>(size, std::int64_t(std::ceil(delay)));
            if (delay < 0.0) {
                wrapped_first = std::max<std::int64_t>(0, size + std::int64_t(std::floor(delay)));
                wrapped_last = size;
            }
        } else {
            // Every bin turns with its peak, so the turn is computed once per peak.
            find_peaks(magnitude, peaks);
            std::size_t turned = bins;
            Complex turn;
            for_each_governing_peak(peaks, bins, [&](std::size_t k, std::size_t peak) {
                if (peak != turned) {
                    turned = peak;
                    turn = std::polar(1.0, correction[peak]);
                }
                rotation[k] = turn;
            });
        }

        const std::int64_t count = std::min(size, length + size - destination);
        for (int c = 0; c < channels; ++c) {
            const std::span<Complex> turned = fft.spectrum();
            for (std::size_t k = 0; k < bins; ++k) {
                const Complex x = spectrum[c][k], r = rotation[k];
                turned[k] = {x.real() * r.real() - x.imag() * r.imag(), x.real() * r.imag() + x.imag() * r.real()};
            }
            fft.inverse_unscaled();
            const std::span<double> frame = fft.input();
            std::fill(frame.begin() + wrapped_first, frame.begin() + wrapped_last, 0.0);
            overlap_add.add(c, destination, frame, synthesis_window, count);
        }
        overlap_add.add_weight(destination, squared_window, count);
        overlap_add.release(destination, hop, half);

        // The phases of this frame used the unwrapped corrections; keep them bounded from here on.
        for (double& phase : correction) phase = wrap_phase(phase);

        std::swap(spectrum, previous);
        std::swap(magnitude, previous_magnitude);
        previous_position = position;
        has_previous = true;
    }

    return {std::move(stretched), {resets}};
}

}  // namespace velloran::traditional_stretch
