#include "dsp/any_length_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velloran::dsp {

bool has_small_factors_only(std::size_t n)
{
    if (n == 0) return false;
    for (std::size_t factor : {2u, 3u, 5u, 7u})
        while (n % factor == 0) n /= factor;
    return n == 1;
}

namespace {

std::size_t small_factor_length_at_least(std::size_t n)
{
    std::size_t length = n;
    while (!has_small_factors_only(length)) ++length;
    return length;
}

}  // namespace

AnyLengthFft::ChirpTables::ChirpTables(std::size_t n, ComplexFft& transform)
    : convolution_length(transform.size()),
      storage(memory::aligned_bytes(n * sizeof(Complex)) + convolution_length * sizeof(Complex)),
      chirp(storage.array<Complex>(0, n)),
      kernel_spectrum(storage.array<Complex>(memory::aligned_bytes(n * sizeof(Complex)), convolution_length))
{
    // The chirp repeats when j² grows by 2n, so j² is reduced first and the angle stays exact.
    for (std::size_t j = 0; j < n; ++j) {
        const double angle = -std::numbers::pi * static_cast<double>((j * j) % (2 * n)) / static_cast<double>(n);
        chirp[j] = {std::cos(angle), std::sin(angle)};
    }
    const std::size_t m = convolution_length;
    const std::span<Complex> kernel = transform.input();
    std::fill(kernel.begin(), kernel.end(), Complex{});
    kernel[0] = std::conj(chirp[0]);
    for (std::size_t j = 1; j < n; ++j) kernel[j] = kernel[m - j] = std::conj(chirp[j]);
    transform.forward();
    // The 1/m of the inverse transform, applied once here.
    const double scale = 1.0 / static_cast<double>(m);
    const std::span<const Complex> transformed = transform.spectrum();
    for (std::size_t k = 0; k < m; ++k) kernel_spectrum[k] = transformed[k] * scale;
}

AnyLengthFft::AnyLengthFft(std::size_t n) : n_(std::max<std::size_t>(n, 1))
{
    if (has_small_factors_only(n_)) {
        direct_.emplace(n_);
        return;
    }
    convolution_.emplace(small_factor_length_at_least(2 * n_ - 1));
    work_ = convolution_->input();
    tables_ = std::make_shared<const ChirpTables>(n_, *convolution_);
}

AnyLengthFft::AnyLengthFft(std::size_t n, std::shared_ptr<const ChirpTables> tables)
    : n_(n), tables_(std::move(tables))
{
    if (tables_) {
        convolution_.emplace(tables_->convolution_length);
        work_ = convolution_->input();
    } else {
        direct_.emplace(n_);
    }
}

std::unique_ptr<AnyLengthFft> AnyLengthFft::twin() const
{
    return std::unique_ptr<AnyLengthFft>(new AnyLengthFft(n_, tables_));
}

// With the chirp, the input is written straight into the convolution's array and the spectrum read
// back from it, so no array of length n is kept besides.
std::span<AnyLengthFft::Complex> AnyLengthFft::input()
{
    return direct_ ? direct_->input() : work_.first(n_);
}

std::span<const AnyLengthFft::Complex> AnyLengthFft::spectrum() const
{
    return direct_ ? direct_->spectrum() : std::span<const Complex>(work_.first(n_));
}

void AnyLengthFft::forward()
{
    if (direct_) {
        direct_->forward();
        return;
    }
    const std::span<const Complex> chirp = tables_->chirp;
    const std::span<const Complex> kernel_spectrum = tables_->kernel_spectrum;
    const std::size_t m = tables_->convolution_length;
    const std::span<Complex> work = work_;
    const std::span<const Complex> transformed = convolution_->spectrum();
    for (std::size_t j = 0; j < n_; ++j) work[j] *= chirp[j];
    std::fill(work.begin() + static_cast<std::ptrdiff_t>(n_), work.end(), Complex{});
    convolution_->forward();
    // The inverse transform as a forward one of conjugates: conj(F(conj(z))) = m · F⁻¹(z).
    for (std::size_t k = 0; k < m; ++k) work[k] = std::conj(transformed[k] * kernel_spectrum[k]);
    convolution_->forward();
    for (std::size_t k = 0; k < n_; ++k) work[k] = chirp[k] * std::conj(transformed[k]);
}

}  // namespace velloran::dsp
