// FFTW's planner is not thread-safe: every plan is made and destroyed under this one lock, while
// executing a finished plan needs none.
#pragma once

#include <mutex>

namespace velloran::dsp {

std::mutex& fftw_planner_mutex();

}  // namespace velloran::dsp
