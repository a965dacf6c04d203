/*
 * Wraps one FFTW double-precision forward plan over an input array and a spectrum array held in
 * one block, each at an aligned offset. It also provides helpers that transform two real channels
 * in one complex pass: load_channel_pair packs channels c and c + 1 as real and imaginary parts,
 * and after forward(), add_pair_power recovers their summed power. Planning and plan destruction
 * hold the shared planner mutex, because FFTW's planner is not thread-safe.
 */
#include "dsp/complex_fft.h"

#include "dsp/fftw_planner.h"

#include <fftw3.h>

#include <algorithm>
#include <new>

namespace velloran::dsp {

ComplexFft::ComplexFft(std::size_t n)
    : n_(std::max<std::size_t>(n, 1)), arrays_(2 * memory::aligned_bytes(sizeof(Complex) * n_)),
      in_(arrays_.array<Complex>(0, n_).data()),
      out_(arrays_.array<Complex>(memory::aligned_bytes(sizeof(Complex) * n_), n_).data())
{
    std::lock_guard lock(fftw_planner_mutex<double>());
    plan_ = fftw_plan_dft_1d(static_cast<int>(n_), reinterpret_cast<fftw_complex*>(in_),
                             reinterpret_cast<fftw_complex*>(out_), FFTW_FORWARD, FFTW_ESTIMATE);
    // A null plan becomes bad_alloc, so construction fails rather than leaving a transform that
    // cannot run.
    if (!plan_) throw std::bad_alloc();
}

ComplexFft::~ComplexFft()
{
    std::lock_guard lock(fftw_planner_mutex<double>());
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void ComplexFft::forward()
{
    fftw_execute(static_cast<fftw_plan>(plan_));
}

void add_pair_power(std::span<const std::complex<double>> spectrum, std::span<double> power)
{
    const auto norm = [](std::complex<double> z) { return z.real() * z.real() + z.imag() * z.imag(); };
    const std::size_t n = spectrum.size();
    if (power.empty()) return;
    power[0] += norm(spectrum[0]);  // its own mirror: 0.5 * (|Z[0]|² + |Z[0]|²)
    // Bin k pairs with its mirror n − k. For example, with n = 8 and five bins, bin 3 pairs with
    // 5, and bin 4 pairs with itself.
    for (std::size_t k = 1; k < power.size(); ++k) power[k] += 0.5 * (norm(spectrum[k]) + norm(spectrum[n - k]));
}

void load_channel_pair(std::span<std::complex<double>> block, const float* samples, std::size_t channels,
                       std::size_t c, std::span<const double> window, std::size_t frames)
{
    const float* source = samples + c;
    const bool paired = c + 1 < channels;
    for (std::size_t j = 0; j < frames; ++j)
        block[j] = {window[j] * static_cast<double>(source[j * channels]),
                    paired ? window[j] * static_cast<double>(source[j * channels + 1]) : 0.0};
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(frames), block.end(), std::complex<double>{});
}

}  // namespace velloran::dsp
