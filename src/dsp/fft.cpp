#include "dsp/fft.h"

#include "dsp/fftw_planner.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace velloran::dsp {
namespace {

template <typename Real> struct Fftw;

template <> struct Fftw<double> {
    using Plan = fftw_plan;
    static void* malloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void destroy(void* p) { fftw_destroy_plan(static_cast<Plan>(p)); }
    static void free(void* p) { fftw_free(p); }
    static Plan r2c(int n, double* in, void* out) { return fftw_plan_dft_r2c_1d(n, in, static_cast<fftw_complex*>(out), FFTW_ESTIMATE); }
    static Plan c2r(int n, void* in, double* out) { return fftw_plan_dft_c2r_1d(n, static_cast<fftw_complex*>(in), out, FFTW_ESTIMATE); }
    static void exec_r2c(void* p, double* in, void* out) { fftw_execute_dft_r2c(static_cast<Plan>(p), in, static_cast<fftw_complex*>(out)); }
    static void exec_c2r(void* p, void* in, double* out) { fftw_execute_dft_c2r(static_cast<Plan>(p), static_cast<fftw_complex*>(in), out); }
};

template <> struct Fftw<float> {
    using Plan = fftwf_plan;
    static void* malloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void destroy(void* p) { fftwf_destroy_plan(static_cast<Plan>(p)); }
    static void free(void* p) { fftwf_free(p); }
    static Plan r2c(int n, float* in, void* out) { return fftwf_plan_dft_r2c_1d(n, in, static_cast<fftwf_complex*>(out), FFTW_ESTIMATE); }
    static Plan c2r(int n, void* in, float* out) { return fftwf_plan_dft_c2r_1d(n, static_cast<fftwf_complex*>(in), out, FFTW_ESTIMATE); }
    static void exec_r2c(void* p, float* in, void* out) { fftwf_execute_dft_r2c(static_cast<Plan>(p), in, static_cast<fftwf_complex*>(out)); }
    static void exec_c2r(void* p, void* in, float* out) { fftwf_execute_dft_c2r(static_cast<Plan>(p), static_cast<fftwf_complex*>(in), out); }
};

// Lengths up to this are kept once made: engines use a handful of them over and over. Longer ones
// (whole-buffer transforms, a new length for every sample) are planned per object and released with
// it, so a long session does not accumulate plans and their twiddle tables.
constexpr std::size_t KEPT_PLAN_LIMIT = std::size_t{1} << 16;

template <typename Real>
std::pair<void*, void*> make_plans(std::size_t n, Real* in, void* out)
{
    // Planning may scribble on the arrays it is given; these are the caller's fresh scratch arrays.
    void* forward = Fftw<Real>::r2c(static_cast<int>(n), in, out);
    void* inverse = Fftw<Real>::c2r(static_cast<int>(n), out, in);
    if (!forward || !inverse) throw std::bad_alloc();
    return {forward, inverse};
}

// One pair of plans per kept length, made on first use and released when the process ends.
template <typename Real>
struct PlanCache {
    std::map<std::size_t, std::pair<void*, void*>> plans;
    ~PlanCache()
    {
        for (auto& [n, pair] : plans) {
            Fftw<Real>::destroy(pair.first);
            Fftw<Real>::destroy(pair.second);
        }
    }
};

template <typename Real>
std::pair<void*, void*> plans_for(std::size_t n, Real* in, void* out)
{
    static PlanCache<Real> cache;
    std::lock_guard lock(fftw_planner_mutex());
    if (n > KEPT_PLAN_LIMIT) return make_plans<Real>(n, in, out);
    auto found = cache.plans.find(n);
    if (found != cache.plans.end()) return found->second;
    return cache.plans.emplace(n, make_plans<Real>(n, in, out)).first->second;
}

}  // namespace

template <typename Real>
BasicRealFft<Real>::BasicRealFft(std::size_t n) : n_(std::max<std::size_t>(n, 1))
{
    using F = Fftw<Real>;
    in_ = static_cast<Real*>(F::malloc(sizeof(Real) * n_));
    out_ = static_cast<Complex*>(F::malloc(sizeof(Complex) * bins()));
    if (!in_ || !out_) {
        F::free(in_);
        F::free(out_);
        throw std::bad_alloc();
    }
    std::tie(forward_plan_, inverse_plan_) = plans_for<Real>(n_, in_, out_);
    std::fill(in_, in_ + n_, Real(0));
}

template <typename Real>
BasicRealFft<Real>::~BasicRealFft()
{
    if (n_ > KEPT_PLAN_LIMIT) {
        std::lock_guard lock(fftw_planner_mutex());
        Fftw<Real>::destroy(forward_plan_);
        Fftw<Real>::destroy(inverse_plan_);
    }
    Fftw<Real>::free(in_);
    Fftw<Real>::free(out_);
}

template <typename Real>
void BasicRealFft<Real>::forward()
{
    Fftw<Real>::exec_r2c(forward_plan_, in_, out_);
}

template <typename Real>
void BasicRealFft<Real>::inverse_unscaled()
{
    Fftw<Real>::exec_c2r(inverse_plan_, out_, in_);
}

template <typename Real>
std::vector<typename BasicRealFft<Real>::Complex> BasicRealFft<Real>::forward(std::span<const Real> input)
{
    const std::size_t count = std::min(input.size(), n_);
    std::copy_n(input.begin(), count, in_);
    std::fill(in_ + count, in_ + n_, Real(0));
    forward();
    return {out_, out_ + bins()};
}

template <typename Real>
std::vector<Real> BasicRealFft<Real>::inverse(std::span<const Complex> spectrum)
{
    std::copy_n(spectrum.begin(), std::min(spectrum.size(), bins()), out_);
    inverse_unscaled();
    std::vector<Real> result(in_, in_ + n_);
    const Real scale = Real(1) / static_cast<Real>(n_);
    for (Real& x : result) x *= scale;
    return result;
}

template class BasicRealFft<double>;
template class BasicRealFft<float>;

std::mutex& fftw_planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::size_t next_power_of_two(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace velloran::dsp
