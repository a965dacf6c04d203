#include "dsp/fft.h"

#include "dsp/fftw_planner.h"
#include "memory/fresh_block.h"
#include "memory/huge_pages.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace velloran::dsp {
namespace {

using memory::HUGE_PAGE_BYTES;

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

// Whole-buffer transforms fill megabytes of fresh memory once per call. Arrays of a huge page or
// more are therefore mapped on their own, in huge pages (see memory/fresh_block.h). They stay out of
// the heap, so taking and returning them does not disturb how the heap recycles the engines' buffers.
// The huge-page alignment also satisfies FFTW's SIMD alignment: the plans are those of fftw_malloc'd
// arrays.
#if defined(__linux__)
bool on_huge_pages(std::size_t bytes) { return bytes >= HUGE_PAGE_BYTES; }
#else
bool on_huge_pages(std::size_t) { return false; }
#endif

template <typename Real>
void* allocate_array(std::size_t bytes)
{
    return on_huge_pages(bytes) ? memory::map_huge_pages(bytes) : Fftw<Real>::malloc(bytes);
}

template <typename Real>
void free_array(void* array, std::size_t bytes)
{
    if (on_huge_pages(bytes))
        memory::unmap_huge_pages(array, bytes);
    else
        Fftw<Real>::free(array);
}

// Lengths up to this are kept once made: engines use a handful of them over and over. Longer ones
// (whole-buffer transforms, a new length for every sample) are shared only while some object or
// hold uses them and released with the last, so a long session does not accumulate plans and their
// twiddle tables.
constexpr std::size_t KEPT_PLAN_LIMIT = std::size_t{1} << 16;

enum class Direction { forward, inverse };

// FFTW_ESTIMATE planning leaves the arrays untouched, so a plan may be made while they hold data.
template <typename Real>
void* make_plan(std::size_t n, Direction direction, Real* in, void* out)
{
    const int length = static_cast<int>(n);
    void* plan = direction == Direction::forward ? Fftw<Real>::r2c(length, in, out) : Fftw<Real>::c2r(length, out, in);
    if (!plan) throw std::bad_alloc();
    return plan;
}

struct CachedPlan {
    void* plan = nullptr;
    std::size_t users = 0;  // long lengths only: the objects and holds using the plan
};

// The plans, made on first use; the kept ones are released when the process ends.
template <typename Real>
struct PlanCache {
    std::map<std::pair<std::size_t, Direction>, CachedPlan> plans;
    ~PlanCache()
    {
        for (auto& [key, cached] : plans) Fftw<Real>::destroy(cached.plan);
    }
};

template <typename Real>
PlanCache<Real>& plan_cache()
{
    static PlanCache<Real> cache;
    return cache;
}

template <typename Real>
void* plan_for(std::size_t n, Direction direction, Real* in, void* out)
{
    std::lock_guard lock(fftw_planner_mutex<Real>());
    auto& plans = plan_cache<Real>().plans;
    auto found = plans.find({n, direction});
    if (found == plans.end()) found = plans.emplace(std::pair{n, direction}, CachedPlan{make_plan<Real>(n, direction, in, out)}).first;
    if (n > KEPT_PLAN_LIMIT) ++found->second.users;
    return found->second.plan;
}

template <typename Real>
void release_plan(std::size_t n, Direction direction)
{
    if (n <= KEPT_PLAN_LIMIT) return;
    std::lock_guard lock(fftw_planner_mutex<Real>());
    auto& plans = plan_cache<Real>().plans;
    const auto found = plans.find({n, direction});
    if (found == plans.end() || --found->second.users > 0) return;
    Fftw<Real>::destroy(found->second.plan);
    plans.erase(found);
}

}  // namespace

template <typename Real>
BasicRealFft<Real>::BasicRealFft(std::size_t n, std::size_t capacity) : n_(std::max<std::size_t>(n, 1))
{
    allocate(std::max(n_, capacity));
    try {
        forward_plan_ = plan_for<Real>(n_, Direction::forward, in_, out_);
    } catch (...) {
        free_arrays();
        throw;
    }
}

template <typename Real>
BasicRealFft<Real>::~BasicRealFft()
{
    release_plans();
    free_arrays();
}

// Fresh arrays for lengths up to `capacity`, the input cleared.
template <typename Real>
void BasicRealFft<Real>::allocate(std::size_t capacity)
{
    free_arrays();
    in_ = static_cast<Real*>(allocate_array<Real>(input_bytes(capacity)));
    out_ = static_cast<Complex*>(allocate_array<Real>(spectrum_bytes(capacity)));
    capacity_ = capacity;
    if (!in_ || !out_) {
        free_arrays();
        throw std::bad_alloc();
    }
    // A freshly mapped array is zero already; writing it would only fault its pages in early.
    if (!on_huge_pages(input_bytes(capacity))) std::fill(in_, in_ + capacity, Real(0));
}

template <typename Real>
void BasicRealFft<Real>::free_arrays()
{
    if (in_) free_array<Real>(in_, input_bytes(capacity_));
    if (out_) free_array<Real>(out_, spectrum_bytes(capacity_));
    in_ = nullptr;
    out_ = nullptr;
    capacity_ = 0;
}

template <typename Real>
void BasicRealFft<Real>::release_plans()
{
    if (forward_plan_) release_plan<Real>(n_, Direction::forward);
    if (inverse_plan_) release_plan<Real>(n_, Direction::inverse);
    forward_plan_ = nullptr;
    inverse_plan_ = nullptr;
}

template <typename Real>
void BasicRealFft<Real>::resize(std::size_t n)
{
    n = std::max<std::size_t>(n, 1);
    if (n == n_) return;
    release_plans();
    if (n > capacity_) allocate(n);
    n_ = n;
    forward_plan_ = plan_for<Real>(n_, Direction::forward, in_, out_);
}

template <typename Real>
void BasicRealFft<Real>::forward()
{
    Fftw<Real>::exec_r2c(forward_plan_, in_, out_);
}

template <typename Real>
void BasicRealFft<Real>::inverse_unscaled()
{
    if (!inverse_plan_) inverse_plan_ = plan_for<Real>(n_, Direction::inverse, in_, out_);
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

template <typename Real>
PlanHold<Real>::PlanHold(std::size_t n, bool inverse) : n_(std::max<std::size_t>(n, 1)), inverse_(inverse)
{
    // Plans follow the arrays' alignment only: any arrays from FFTW's allocator stand in for the
    // transform objects' own, which ESTIMATE planning does not touch.
    Real* in = static_cast<Real*>(Fftw<Real>::malloc(4 * sizeof(Real)));
    void* out = Fftw<Real>::malloc(4 * sizeof(Real));
    try {
        if (!in || !out) throw std::bad_alloc();
        plan_for<Real>(n_, Direction::forward, in, out);
        try {
            if (inverse_) plan_for<Real>(n_, Direction::inverse, in, out);
        } catch (...) {
            release_plan<Real>(n_, Direction::forward);
            throw;
        }
    } catch (...) {
        Fftw<Real>::free(in);
        Fftw<Real>::free(out);
        throw;
    }
    Fftw<Real>::free(in);
    Fftw<Real>::free(out);
}

template <typename Real>
PlanHold<Real>::~PlanHold()
{
    release_plan<Real>(n_, Direction::forward);
    if (inverse_) release_plan<Real>(n_, Direction::inverse);
}

template class PlanHold<double>;
template class PlanHold<float>;

template <typename Real>
std::mutex& fftw_planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}

template std::mutex& fftw_planner_mutex<double>();
template std::mutex& fftw_planner_mutex<float>();

std::size_t next_power_of_two(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace velloran::dsp
