#include "dsp/complex_fft.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace velloran::dsp
