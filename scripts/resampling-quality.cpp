// Measures the export's sample-rate conversion (audio_engine::resample) on tones and a sweep.
// Built and run by scripts/measure-resampling; prints one table per conversion and exits 1 when a
// limit is missed:
//   - length: round(frames x new / old), exactly;
//   - passband: tones from 20 Hz to 20 kHz keep their level within 0.1 dB;
//   - aliasing and imaging: everything in the output that is not the tone (or, for the sweep, not
//     the part of the spectrum the sweep passes through in that stretch of time) below -100 dB;
//   - tones and sweep above the new Nyquist frequency (downsampling): what comes out below -100 dB.
#include "audio/export_audio.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using velloran::AudioBuffer;
using velloran::audio_engine::resample;

constexpr double PI = std::numbers::pi;
constexpr double AMPLITUDE = 0.5;
constexpr double LIMIT_DB = -100.0;
constexpr double FLATNESS_DB = 0.1;

double decibels_power(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); }

// A tone or sweep with 50 ms raised-cosine fades, so that its ends ring no filter.
template <typename Phase>
AudioBuffer faded(std::size_t frames, int rate, Phase phase)
{
    AudioBuffer audio(frames, 1);
    const auto fade = static_cast<std::size_t>(0.05 * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t edge = std::min(i, frames - 1 - i);
        const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(PI * double(edge) / double(fade));
        audio.samples[i] = float(AMPLITUDE * gain * std::sin(phase(double(i) / rate)));
    }
    return audio;
}

struct ToneResult {
    double gain_db = 0.0;      // level of the tone at the output, relative to the input
    double residual_db = 0.0;  // power of everything else, relative to the tone's input power
};

// Least-squares fit of a sine and a cosine at `hz` over the middle of the output (away from the
// fades); the rest is the residual.
ToneResult measure_tone(const AudioBuffer& out, int rate, double hz)
{
    const std::size_t first = out.frames / 5, last = out.frames - out.frames / 5;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double p = 2 * PI * hz * double(i) / rate, s = std::sin(p), c = std::cos(p), x = out.samples[i];
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double left = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double p = 2 * PI * hz * double(i) / rate;
        const double e = out.samples[i] - (a * std::sin(p) + b * std::cos(p));
        left += e * e;
    }
    const double tone_power = AMPLITUDE * AMPLITUDE / 2;
    return {20.0 * std::log10(std::hypot(a, b) / AMPLITUDE), decibels_power(left / double(last - first) / tone_power)};
}

// Output power of a tone that lies above the output's Nyquist frequency, relative to its input
// power: all of it is aliasing.
double measure_leak(const AudioBuffer& out)
{
    const std::size_t first = out.frames / 5, last = out.frames - out.frames / 5;
    double power = 0.0;
    for (std::size_t i = first; i < last; ++i) power += double(out.samples[i]) * out.samples[i];
    return decibels_power(power / double(last - first) / (AMPLITUDE * AMPLITUDE / 2));
}

// A linear sweep from f0 to f1 over the whole signal, analysed in Kaiser-windowed frames (sidelobes
// far below the float noise floor). In each frame the bins the sweep passes through, widened by the
// window's main lobe, hold the sweep; the power of all other bins, against the sweep's input power,
// is the aliasing and imaging of that frame. Frames where the sweep lies above the output's
// Nyquist frequency count every bin. Returns the worst frame.
double measure_sweep(const AudioBuffer& out, int out_rate, double f0, double f1, double seconds)
{
    constexpr int N = 16384;
    constexpr double BETA = 30.0;
    std::vector<double> window(N);
    const auto bessel_i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    double window_power = 0.0;
    for (int n = 0; n < N; ++n) {
        const double r = 2.0 * n / (N - 1) - 1.0;
        window[n] = bessel_i0(BETA * std::sqrt(1.0 - r * r)) / bessel_i0(BETA);
        window_power += window[n] * window[n];
    }
    // A sinusoid of the sweep's amplitude puts N * A^2 / 4 * sum(w^2) into the positive bins.
    const double reference = double(N) * AMPLITUDE * AMPLITUDE / 4.0 * window_power;
    const double bin_hz = double(out_rate) / N;
    const double lobe_hz = 12.0 * bin_hz;  // main lobe half-width of this window is under 10 bins
    const double nyquist = out_rate / 2.0;

    std::vector<double> frame(N);
    std::vector<fftw_complex> spectrum(N / 2 + 1);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(N, frame.data(), spectrum.data(), FFTW_ESTIMATE);
    double worst = -400.0;
    const auto skip = static_cast<std::size_t>(0.1 * out_rate);  // past the fades
    for (std::size_t start = skip; start + N + skip <= out.frames; start += N / 4) {
        for (int n = 0; n < N; ++n) frame[n] = out.samples[start + n] * window[n];
        fftw_execute(plan);
        const double t0 = double(start) / out_rate, t1 = double(start + N) / out_rate;
        const double low = f0 + (f1 - f0) * t0 / seconds - lobe_hz, high = f0 + (f1 - f0) * t1 / seconds + lobe_hz;
        // Where the sweep passes the output's Nyquist frequency, aliases land right beside it and
        // the filter's transition band is at work: those frames are neither in nor out of band.
        if (low < nyquist && high > nyquist) continue;
        double stray = 0.0;
        for (int k = 0; k <= N / 2; ++k) {
            const double hz = k * bin_hz;
            const bool sweep_bin = hz >= low && hz <= high && high < nyquist;
            if (!sweep_bin) stray += spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        }
        worst = std::max(worst, decibels_power(stray / reference));
    }
    fftw_destroy_plan(plan);
    return worst;
}

bool check(bool ok, const char* what)
{
    if (!ok) std::printf("    FAIL: %s\n", what);
    return ok;
}

bool measure(int from, int to)
{
    bool ok = true;
    std::printf("%d Hz -> %d Hz\n", from, to);

    // Length, on an odd number of frames.
    const std::size_t frames = std::size_t(from) * 2 + 1;
    const auto expected = static_cast<std::size_t>(std::nearbyint(double(frames) * to / from));
    const AudioBuffer one_k = resample(faded(frames, from, [](double t) { return 2 * PI * 1000.0 * t; }), from, to);
    std::printf("  length: %zu frames -> %zu (round(frames x new / old) = %zu)\n", frames, one_k.frames, expected);
    ok &= check(one_k.frames == expected, "length");

    // Tones through the passband.
    const double tones[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 18000, 19000, 20000};
    double flat_low = 0.0, flat_high = 0.0, residual = -400.0;
    std::printf("  %8s %10s %12s\n", "tone Hz", "gain dB", "residual dB");
    for (const double hz : tones) {
        const AudioBuffer out =
            resample(faded(std::size_t(from) * 2, from, [hz](double t) { return 2 * PI * hz * t; }), from, to);
        const ToneResult r = measure_tone(out, to, hz);
        std::printf("  %8.0f %+10.4f %12.1f\n", hz, r.gain_db, r.residual_db);
        flat_low = std::min(flat_low, r.gain_db);
        flat_high = std::max(flat_high, r.gain_db);
        residual = std::max(residual, r.residual_db);
    }
    std::printf("  passband 20 Hz-20 kHz: %+.4f to %+.4f dB; worst residual %.1f dB\n", flat_low, flat_high, residual);
    ok &= check(flat_low >= -FLATNESS_DB && flat_high <= FLATNESS_DB, "passband flatness");
    ok &= check(residual < LIMIT_DB, "aliasing and imaging of tones");

    // Tones the output cannot hold.
    if (to < from) {
        double leak = -400.0;
        for (double hz = to / 2.0 + 250.0; hz < from / 2.0; hz += 500.0) {
            const AudioBuffer out =
                resample(faded(std::size_t(from) * 2, from, [hz](double t) { return 2 * PI * hz * t; }), from, to);
            leak = std::max(leak, measure_leak(out));
        }
        std::printf("  tones above %d Hz: at most %.1f dB come through\n", to / 2, leak);
        ok &= check(leak < LIMIT_DB, "aliasing of tones above the new Nyquist frequency");
    }

    // The sweep: 20 Hz to 99% of the source's Nyquist frequency over 10 s.
    const double seconds = 10.0, f0 = 20.0, f1 = 0.99 * from / 2.0;
    const auto sweep_frames = static_cast<std::size_t>(seconds * from);
    const AudioBuffer sweep = resample(
        faded(sweep_frames, from, [=](double t) { return 2 * PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds)); }),
        from, to);
    const double sweep_stray = measure_sweep(sweep, to, f0, f1, seconds);
    std::printf("  sweep %.0f Hz-%.0f Hz: worst frame's aliasing and imaging %.1f dB\n", f0, f1, sweep_stray);
    ok &= check(sweep_stray < LIMIT_DB, "aliasing and imaging of the sweep");
    std::printf("  %s\n\n", ok ? "pass" : "FAIL");
    return ok;
}

}  // namespace

int main()
{
    bool ok = true;
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{48000, 44100}}) ok &= measure(from, to);
    return ok ? 0 : 1;
}
