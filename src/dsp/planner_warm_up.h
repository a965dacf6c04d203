// FFTW builds its planner with the first plan a process makes, which takes milliseconds before the
// first transform of a sample can even be planned. A thread that makes that first plan, a one-point
// one of each precision, while the caller still reads the sample takes the set-up off the render's
// path. Later plans are made exactly as they would have been.
#pragma once

#include <thread>

namespace velloran::dsp {

class PlannerWarmUp {
public:
    enum class Precisions { double_only, double_and_single };

    explicit PlannerWarmUp(Precisions precisions);
    ~PlannerWarmUp();  // waits for the thread
    PlannerWarmUp(const PlannerWarmUp&) = delete;
    PlannerWarmUp& operator=(const PlannerWarmUp&) = delete;

private:
    std::thread thread_;
};

}  // namespace velloran::dsp
