// Traditional Mode's phase vocoder on music-like stereo material: partials with vibrato, noise and
// drum-like bursts, so peaks, onset resets and the per-bin phase work all take part.
#include "engines/traditional_stretch.h"

#include "dsp/fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace velloran;

constexpr int RATE = 44100;

AudioBuffer material(double seconds)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * RATE);
    AudioBuffer audio(frames, 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / RATE;
        const double beat = std::fmod(t, 0.5);  // a burst every half second
        const double burst = std::exp(-beat / 0.01) * noise(rng);
        double chord = 0.0;
        for (int h = 1; h <= 6; ++h)
            chord += std::sin(two_pi * 110.0 * h * t + 0.3 * std::sin(two_pi * 5.0 * t)) / h;
        const double left = 0.2 * chord + 0.3 * burst + 0.01 * noise(rng);
        const double right = 0.2 * chord * 0.8 + 0.25 * burst + 0.01 * noise(rng);
        audio.at(i, 0) = static_cast<float>(left);
        audio.at(i, 1) = static_cast<float>(right);
    }
    return audio;
}

// Args: tenths of a second of source, ratio in tenths. Reports how many seconds of source are
// stretched per second ("x_realtime").
void BM_TraditionalStretch(benchmark::State& state)
{
    const double seconds = double(state.range(0)) / 10.0;
    const double ratio = double(state.range(1)) / 10.0;
    const AudioBuffer audio = material(seconds);
    for (auto _ : state) {
        auto result = traditional_stretch::stretch(audio, RATE, ratio);
        benchmark::DoNotOptimize(result.audio.samples.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetComplexityN(static_cast<benchmark::IterationCount>(audio.frames));
}
BENCHMARK(BM_TraditionalStretch)
    ->Args({100, 20})->Args({100, 40})                 // 10 s at 2x and 4x
    ->Args({25, 20})->Args({50, 20})->Args({200, 20})  // length sweep at 2x
    ->Unit(benchmark::kMillisecond);

// The transforms alone for the same job as 10 s of stereo at 2x: one forward and one inverse
// transform of 2048 points per channel and frame. The rest of a stretch is phase work and overlap-add.
void BM_TraditionalTransformsOnly(benchmark::State& state)
{
    const double ratio = double(state.range(0)) / 10.0;
    const std::size_t size = 2048, hop = size / 8;
    const std::size_t frames_out = static_cast<std::size_t>(10.0 * RATE * ratio) + size / 2;
    const std::size_t synthesis_frames = (frames_out + hop - 1) / hop;
    dsp::RealFft fft(size);
    for (std::size_t n = 0; n < size; ++n) fft.input()[n] = std::sin(0.01 * double(n));
    for (auto _ : state) {
        for (std::size_t f = 0; f < synthesis_frames * 2; ++f) {
            fft.forward();
            fft.inverse_unscaled();
            benchmark::DoNotOptimize(fft.input().data());
        }
    }
}
BENCHMARK(BM_TraditionalTransformsOnly)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
