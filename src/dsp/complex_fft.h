// Complex discrete Fourier transform of one fixed length over FFTW, double precision, forward only.
//
// For short odd lengths FFTW's complex transform is several times faster than its real one, and one
// complex transform of x + i·y yields the spectra of both real blocks x and y; see add_pair_power.
#pragma once

#include "memory/fresh_block.h"

#include <complex>
#include <cstddef>
#include <span>

namespace velloran::dsp {

class ComplexFft {
public:
    using Complex = std::complex<double>;

    explicit ComplexFft(std::size_t n);
    ~ComplexFft();
    ComplexFft(const ComplexFft&) = delete;
    ComplexFft& operator=(const ComplexFft&) = delete;

    std::size_t size() const { return n_; }

    // Fill input(), call forward(), read spectrum() (n bins, unscaled).
    std::span<Complex> input() { return {in_, n_}; }
    std::span<const Complex> spectrum() const { return {out_, n_}; }
    void forward();

private:
    std::size_t n_;
    memory::FreshBlock arrays_;  // the input, then the spectrum
    Complex* in_;
    Complex* out_;
    void* plan_;
};

// With spectrum = the transform of x + i·y, adds |X[k]|² + |Y[k]|² to power[k] for every k <
// power.size() (at most n / 2 + 1): the summed power of the two real blocks, from
// (|Z[k]|² + |Z[n − k]|²) / 2.
void add_pair_power(std::span<const std::complex<double>> spectrum, std::span<double> power);

// Fills `block` for the transform of a pair of channels: channel c of the interleaved `samples`
// (`channels` per frame, from the first frame wanted) times `window` as the real part, channel c + 1
// times `window` as the imaginary part, for the first `frames` values, and zeros after them. A last
// odd channel goes alone, its partner silent.
void load_channel_pair(std::span<std::complex<double>> block, const float* samples, std::size_t channels,
                       std::size_t c, std::span<const double> window, std::size_t frames);

}  // namespace velloran::dsp
