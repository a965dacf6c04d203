// Rounding rules used throughout: whole numbers with ties to even, and decimal rounding of the
// exact binary value (so 0.25 -> 0.2 and 0.35, stored just below, -> 0.3).
#pragma once

#include <cmath>
#include <cstdint>

namespace velloran::dsp {

// Nearest whole number, exact ties to the even neighbour (the default floating-point mode).
inline double round_even(double x) { return std::nearbyint(x); }
inline std::int64_t round_to_int(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

// Rounds the exact value of x to `places` decimals, exact ties to the even digit.
double round_decimal(double x, int places);

}  // namespace velloran::dsp
