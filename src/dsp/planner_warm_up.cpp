/*
 * Makes and destroys a throwaway one-point real transform plan of each precision asked for, on a
 * thread of its own, each under that precision's planner lock so it cannot race another planner
 * call; the destructor joins the thread.
 */
#include "dsp/planner_warm_up.h"

#include "dsp/fftw_planner.h"

#include <fftw3.h>

#include <mutex>
#include <system_error>

namespace velloran::dsp {
namespace {

void warm_up_double()
{
    std::lock_guard lock(fftw_planner_mutex<double>());
    double in[2] = {};
    fftw_complex out[2] = {};
    if (fftw_plan plan = fftw_plan_dft_r2c_1d(1, in, out, FFTW_ESTIMATE)) fftw_destroy_plan(plan);
}

void warm_up_single()
{
    std::lock_guard lock(fftw_planner_mutex<float>());
    float in[2] = {};
    fftwf_complex out[2] = {};
    if (fftwf_plan plan = fftwf_plan_dft_r2c_1d(1, in, out, FFTW_ESTIMATE)) fftwf_destroy_plan(plan);
}

}  // namespace

PlannerWarmUp::PlannerWarmUp(Precisions precisions)
{
    try {
        // The lambda copies precisions, so the thread reads nothing of this object.
        thread_ = std::thread([precisions] {
            warm_up_double();
            if (precisions == Precisions::double_and_single) warm_up_single();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the first plan of the render sets the planner up instead.
    }
}

PlannerWarmUp::~PlannerWarmUp()
{
    if (thread_.joinable()) thread_.join();
}

}  // namespace velloran::dsp
