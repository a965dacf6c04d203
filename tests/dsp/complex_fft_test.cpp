#include "dsp/any_length_fft.h"
#include "dsp/complex_fft.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velloran::dsp {
namespace {

// One complex transform of x + i·y must give the summed power of both real spectra, at odd and
// even lengths (the Nyquist bin of an even length is its own mirror).
TEST(ComplexFft, PairPowerEqualsSummedRealPowers)
{
    for (std::size_t n : {16u, 441u, 480u}) {
        std::vector<double> x(n), y(n);
        for (std::size_t j = 0; j < n; ++j) {
            x[j] = std::sin(0.37 * static_cast<double>(j)) + 0.25 * std::cos(2.9 * static_cast<double>(j));
            y[j] = j % 7 == 0 ? -1.0 : 0.1 * static_cast<double>(j % 5);
        }
        ComplexFft complex(n);
        for (std::size_t j = 0; j < n; ++j) complex.input()[j] = {x[j], y[j]};
        complex.forward();
        std::vector<double> power(n / 2 + 1, 0.0);
        add_pair_power(complex.spectrum(), power);

        RealFft real(n);
        const auto spectrum_x = real.forward(x);
        const auto spectrum_y = real.forward(y);
        for (std::size_t k = 0; k < power.size(); ++k)
            EXPECT_NEAR(power[k], std::norm(spectrum_x[k]) + std::norm(spectrum_y[k]), 1e-9 * n) << "n " << n << ", bin " << k;
    }
}

// Lengths with a large prime factor take the chirp-z route, the others FFTW's transform directly;
// both must give FFTW's spectrum, and a twin on another thread the very same one.
TEST(AnyLengthFft, MatchesTheDirectTransformAtEveryLength)
{
    for (std::size_t n : {1u, 2u, 11u, 441u, 1009u, 2 * 7717u}) {
        AnyLengthFft transform(n);
        const std::unique_ptr<AnyLengthFft> twin = transform.twin();
        ComplexFft direct(n);
        for (int round = 0; round < 2; ++round) {  // a second call must not depend on what the first left
            for (std::size_t j = 0; j < n; ++j) {
                const double t = static_cast<double>(j + 31 * static_cast<std::size_t>(round));
                direct.input()[j] = {std::sin(0.37 * t) + 0.25 * std::cos(2.9 * t), j % 7 == 0 ? -1.0 : 0.1 * (j % 5)};
            }
            std::copy(direct.input().begin(), direct.input().end(), transform.input().begin());
            std::copy(direct.input().begin(), direct.input().end(), twin->input().begin());
            direct.forward();
            transform.forward();
            twin->forward();
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_NEAR(std::abs(transform.spectrum()[k] - direct.spectrum()[k]), 0.0, 1e-9 * static_cast<double>(n))
                    << "n " << n << ", bin " << k;
                EXPECT_EQ(twin->spectrum()[k], transform.spectrum()[k]) << "n " << n << ", bin " << k;
            }
        }
    }
}

}  // namespace
}  // namespace velloran::dsp
