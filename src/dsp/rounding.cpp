#include "dsp/rounding.h"

#include <cstdio>
#include <cstdlib>

namespace velloran::dsp {

double round_decimal(double x, int places)
{
    if (!std::isfinite(x)) return x;
    // glibc's printf rounds the exact binary value, ties to even; strtod reads it back exactly.
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", places, x);
    return std::strtod(text, nullptr);
}

}  // namespace velloran::dsp
