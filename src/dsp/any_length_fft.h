// Complex discrete Fourier transform of any length, forward only, that takes no memory per call.
//
// FFTW's own transforms of a length with a large prime factor take scratch memory on every call. On
// a thread whose freed memory goes straight back to the system (a process's first thread, under
// glibc), each call then faults all of it in again and runs several times slower. Such lengths go
// through Bluestein's chirp-z algorithm instead: the transform becomes a circular convolution, done
// with transforms of a length with only small prime factors, on arrays made once. Lengths with only
// small prime factors are transformed directly.
#pragma once

#include "dsp/complex_fft.h"
#include "memory/fresh_block.h"

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace velloran::dsp {

class AnyLengthFft {
public:
    using Complex = std::complex<double>;

    explicit AnyLengthFft(std::size_t n);

    // A transform of the same length for another thread, sharing this one's read-only tables.
    std::unique_ptr<AnyLengthFft> twin() const;

    std::size_t size() const { return n_; }

    // Fill input(), call forward(), read spectrum() (n bins, unscaled), as with ComplexFft. The two
    // may share memory: forward() leaves input() undefined.
    std::span<Complex> input();
    std::span<const Complex> spectrum() const;
    void forward();

private:
    // Bluestein's algorithm for one length: x's transform is chirp · (chirp · x ⊛ conj(chirp)).
    struct ChirpTables {
        // `transform` is of the convolution's length; it is used to make the tables and left dirty.
        ChirpTables(std::size_t n, ComplexFft& transform);
        std::size_t convolution_length;
        memory::FreshBlock storage;
        std::span<Complex> chirp;            // exp(-iπ j² / n), j < n
        std::span<Complex> kernel_spectrum;  // the transform of the conjugate chirp, over the convolution's length
    };

    AnyLengthFft(std::size_t n, std::shared_ptr<const ChirpTables> tables);

    std::size_t n_;
    std::optional<ComplexFft> direct_;
    std::shared_ptr<const ChirpTables> tables_;
    std::optional<ComplexFft> convolution_;  // both passes, the second on conjugates
    std::span<Complex> work_;                // the convolution's input: this transform's input and spectrum
};

// Whether every prime factor of n is 2, 3, 5 or 7, the lengths FFTW transforms without scratch.
bool has_small_factors_only(std::size_t n);

}  // namespace velloran::dsp
