// Real-input discrete Fourier transforms over FFTW, any length (primes included).
//
// Plans are made once per length, direction and precision and shared by every transform object
// (very long lengths only while some object or PlanHold uses them); making and releasing them is
// serialised per precision because FFTW's planner is not thread-safe, while executing a kept plan
// is. An object plans its inverse only when first asked for one. Each object owns aligned scratch
// arrays, so use one object per thread.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace velloran::dsp {

// Transforms of one fixed length n, in double (`Real` = double) or single (`Real` = float) precision.
// forward: n reals -> n/2 + 1 bins, unscaled.
// inverse: n/2 + 1 bins -> n reals, scaled by 1/n, so inverse(forward(x)) == x.
template <typename Real>
class BasicRealFft {
public:
    using Complex = std::complex<Real>;

    // The arrays are made large enough for lengths up to `capacity` as well, so that resize() can
    // reuse them: several long transforms in turn then share one set of fresh pages.
    explicit BasicRealFft(std::size_t n, std::size_t capacity = 0);
    ~BasicRealFft();
    BasicRealFft(const BasicRealFft&) = delete;
    BasicRealFft& operator=(const BasicRealFft&) = delete;

    std::size_t size() const { return n_; }
    std::size_t bins() const { return n_ / 2 + 1; }

    // Switches to transforms of length n. The arrays are kept when they are large enough, and then
    // input() holds whatever was left in them: fill all of it before forward().
    void resize(std::size_t n);

    // Zero-copy use: fill input(), call forward(), read spectrum(); or fill spectrum(), call
    // inverse(), read input(). inverse() overwrites spectrum() and does not scale.
    std::span<Real> input() { return {in_, n_}; }
    std::span<Complex> spectrum() { return {out_, bins()}; }
    void forward();
    void inverse_unscaled();

    // Copying convenience forms. `input` shorter than n is zero-padded.
    std::vector<Complex> forward(std::span<const Real> input);
    std::vector<Real> inverse(std::span<const Complex> spectrum);

private:
    static std::size_t input_bytes(std::size_t capacity) { return sizeof(Real) * capacity; }
    static std::size_t spectrum_bytes(std::size_t capacity) { return sizeof(Complex) * (capacity / 2 + 1); }
    void allocate(std::size_t capacity);
    void free_arrays();
    void release_plans();

    std::size_t n_;
    std::size_t capacity_ = 0;
    Real* in_ = nullptr;
    Complex* out_ = nullptr;
    void* forward_plan_ = nullptr;
    void* inverse_plan_ = nullptr;
};

// Makes the plans of length n (forward, and inverse when asked) now and keeps them while it lives, so
// one thread can plan the transforms that another will run.
template <typename Real>
class PlanHold {
public:
    PlanHold(std::size_t n, bool inverse);
    ~PlanHold();
    PlanHold(const PlanHold&) = delete;
    PlanHold& operator=(const PlanHold&) = delete;

private:
    std::size_t n_;
    bool inverse_;
};

using RealFft = BasicRealFft<double>;
using RealFftF = BasicRealFft<float>;

// The smallest power of two that is >= n (1 for n = 0).
std::size_t next_power_of_two(std::size_t n);

}  // namespace velloran::dsp
