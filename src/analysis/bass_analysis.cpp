#include "analysis/bass_analysis.h"

#include "dsp/any_length_fft.h"
#include "dsp/complex_fft.h"
#include "dsp/rounding.h"
#include "dsp/thread_team.h"
#include "dsp/window.h"
#include "memory/fresh_block.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace velloran::bass_analysis {
namespace {

constexpr double LOW_BAND_MIN_HZ = 25.0;
constexpr double LOW_BAND_MAX_HZ = 220.0;
constexpr double BASS_FRACTION = 0.18;
constexpr std::size_t MAX_WINDOWS = 32;

struct Spectrum {
    double low_fraction = 0.0;
    double total_power = 0.0;
    double dominant_hz = 0.0;
};

// Memory for the rows of window powers held at once: small enough to stay in cache and to be
// reused batch after batch rather than faulted in afresh.
constexpr std::size_t ROW_BYTES_PER_BATCH = std::size_t{512} << 10;

// The windowed power spectrum of up to 32 evenly spread windows, summed over windows and channels,
// reduced to the low band's share of the energy at 25 Hz and above and its strongest bin. Up to
// `threads` threads transform the windows; each power goes to a row of its own, and the rows are
// added in window order, so the sum is the same for every count. Channels go through the complex
// transform in pairs, as the real and imaginary parts of one block; the window's length is often
// 2 x a large prime (15,434 frames at 44.1 kHz), which the transform handles without scratch memory.
Spectrum low_band_spectrum(const AudioBuffer& audio, int rate, unsigned threads)
{
    const std::size_t frames = audio.frames;
    const auto nominal_size = static_cast<std::size_t>(static_cast<double>(rate) * 0.35);
    const std::size_t size = std::min(frames, std::max<std::size_t>(2048, nominal_size));
    const std::size_t windows = std::clamp<std::size_t>(frames / size, 1, MAX_WINDOWS);
    const double spacing = windows > 1 ? static_cast<double>(frames - size) / static_cast<double>(windows - 1) : 0.0;
    const auto channels = static_cast<std::size_t>(audio.channels);
    const std::size_t pairs = (channels + 1) / 2;
    // The last of several windows ends exactly at the source's end; a single window starts at 0.
    const auto window_start = [&](std::size_t k) {
        return windows > 1 && k + 1 == windows ? frames - size
                                               : static_cast<std::size_t>(std::floor(static_cast<double>(k) * spacing));
    };

    const std::vector<double> taper = dsp::hann(size);
    const std::size_t items = windows * pairs;
    dsp::ThreadTeam team(static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), items)));
    std::vector<std::unique_ptr<dsp::AnyLengthFft>> ffts;
    ffts.push_back(std::make_unique<dsp::AnyLengthFft>(size));
    while (ffts.size() < team.size()) ffts.push_back(ffts.front()->twin());
    const std::size_t bins = size / 2 + 1;
    std::vector<double> power(bins, 0.0);
    const std::size_t rows_per_batch = std::clamp<std::size_t>(ROW_BYTES_PER_BATCH / (bins * sizeof(double)), 1, items);
    const memory::FreshBlock row_storage(rows_per_batch * bins * sizeof(double));
    const std::span<double> rows = row_storage.array<double>(0, rows_per_batch * bins);
    for (std::size_t first = 0; first < items; first += rows_per_batch) {
        const std::size_t count = std::min(rows_per_batch, items - first);
        team.for_each(count, [&](std::size_t row, unsigned member) {
            const std::size_t item = first + row;
            const std::size_t start = window_start(item / pairs);
            dsp::AnyLengthFft& fft = *ffts[member];
            dsp::load_channel_pair(fft.input(), audio.samples.data() + start * channels, channels, 2 * (item % pairs),
                                   taper, size);
            fft.forward();
            const std::span<double> out(rows.data() + row * bins, bins);
            std::fill(out.begin(), out.end(), 0.0);
            dsp::add_pair_power(fft.spectrum(), out);
        });
        for (std::size_t row = 0; row < count; ++row)
            for (std::size_t b = 0; b < bins; ++b) power[b] += rows[row * bins + b];
    }

    Spectrum result;
    double low = 0.0;
    double strongest = -1.0;
    const double bin_hz = 1.0 / (static_cast<double>(size) * (1.0 / static_cast<double>(rate)));
    for (std::size_t b = 0; b < power.size(); ++b) {
        const double hz = static_cast<double>(b) * bin_hz;
        if (hz < LOW_BAND_MIN_HZ) continue;
        result.total_power += power[b];
        if (hz > LOW_BAND_MAX_HZ) continue;
        low += power[b];
        if (power[b] > strongest) {
            strongest = power[b];
            result.dominant_hz = hz;
        }
    }
    result.low_fraction = low / std::max(result.total_power, 1e-30);
    return result;
}

// Frames where the block level jumps well above the recent past, at least 100 ms apart.
std::vector<std::int64_t> find_attacks(const AudioBuffer& audio, int rate)
{
    const auto hop = static_cast<std::size_t>(std::max<std::int64_t>(1, dsp::round_to_int(rate * 0.005)));
    std::vector<double> levels;
    levels.reserve(audio.frames / hop + 1);
    for (std::size_t start = 0; start < audio.frames; start += hop) {
        const std::size_t end = std::min(audio.frames, start + hop);
        double sum = 0.0;
        for (std::size_t i = start * audio.channels; i < end * audio.channels; ++i) {
            const double s = audio.samples[i];
            sum += s * s;
        }
        levels.push_back(std::sqrt(sum / static_cast<double>((end - start) * audio.channels)));
    }

    const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
    const double threshold = std::max(0.1 * loudest, 1e-6);
    const double min_spacing = rate * 0.1;
    constexpr std::size_t HISTORY_BLOCKS = 8;

    std::vector<std::int64_t> attacks;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::size_t first = i > HISTORY_BLOCKS ? i - HISTORY_BLOCKS : 0;
        double reference = 0.0;
        if (i > 0) {
            for (std::size_t j = first; j < i; ++j) reference += levels[j];
            reference /= static_cast<double>(i - first);
        }
        if (!(levels[i] > threshold && levels[i] > 1.8 * std::max(reference, 1e-9))) continue;
        // One hop before the block where the level jumped, so the attack's rise is kept whole.
        const auto position = static_cast<std::int64_t>(i > 0 ? (i - 1) * hop : 0);
        if (attacks.empty() || static_cast<double>(position - attacks.back()) >= min_spacing)
            attacks.push_back(position);
    }
    return attacks;
}

}  // namespace

AnalysisResult analyse(const AudioBuffer& audio, int rate, unsigned threads)
{
    const Spectrum spectrum = low_band_spectrum(audio, rate, threads);
    AnalysisResult result;
    result.bass_detected = spectrum.low_fraction >= BASS_FRACTION && spectrum.total_power > 1e-12 &&
                           static_cast<double>(audio.frames) >= rate * 0.06;
    result.low_energy_percent = dsp::round_decimal(spectrum.low_fraction * 100.0, 1);
    if (result.bass_detected) result.dominant_low_hz = dsp::round_decimal(spectrum.dominant_hz, 1);
    result.attacks = find_attacks(audio, rate);
    return result;
}

}  // namespace velloran::bass_analysis
