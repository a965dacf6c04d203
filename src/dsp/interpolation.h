#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace velloran::dsp {

// Linear interpolation in the table (xs ascending, ys beside it), holding the end values outside it.
// Equal neighbouring xs are allowed: the first of them answers at that point.
inline double interpolate(double x, std::span<const double> xs, std::span<const double> ys)
{
    if (xs.empty()) return 0.0;
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    const std::size_t hi = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    const std::size_t lo = hi - 1;
    const double span = xs[hi] - xs[lo];
    if (span <= 0.0) return ys[lo];
    return ys[lo] + (x - xs[lo]) * (ys[hi] - ys[lo]) / span;
}

}  // namespace velloran::dsp
