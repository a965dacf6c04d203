// FFTW's planner is not thread-safe: every plan is made and destroyed under its precision's lock,
// while executing a finished plan needs none. The double and single precision libraries keep
// planners of their own, so a plan of one precision may be made while one of the other is.
#pragma once

#include <mutex>

namespace velloran::dsp {

template <typename Real>
std::mutex& fftw_planner_mutex();

}  // namespace velloran::dsp
