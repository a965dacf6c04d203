#pragma once

#include <cstddef>
#include <vector>

namespace velloran::dsp {

// Symmetric Hann window: w[n] = 0.5 - 0.5 cos(2 pi n / (N - 1)); a one-point window is {1}.
std::vector<double> hann(std::size_t length);

}  // namespace velloran::dsp
