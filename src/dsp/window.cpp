/*
 * Builds symmetric Hann windows: both ends are 0, and for odd lengths the middle point is 1.
 */
#include "dsp/window.h"

#include <cmath>
#include <numbers>

namespace velloran::dsp {

std::vector<double> hann(std::size_t length)
{
    // length - 1 is zero here, so the step below would divide by zero.
    if (length == 1) return {1.0};
    std::vector<double> w(length);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(length - 1);
    for (std::size_t n = 0; n < length; ++n) w[n] = 0.5 - 0.5 * std::cos(step * static_cast<double>(n));
    return w;
}

}  // namespace velloran::dsp
