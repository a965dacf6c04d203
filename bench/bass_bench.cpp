// Bass Mode kernels on stereo bass material, 10 s at 44.1 kHz unless the name says otherwise: the
// analysis, the sustain engine at 2x and 4x (counters: seconds of audio per second of CPU, and time
// per grain), on one thread and two, and one grain's similarity search.
#include "analysis/bass_analysis.h"
#include "engines/waveform_sustain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

using namespace velloran;

constexpr int RATE = 44100;
constexpr double SECONDS = 10.0;

// A bass line: a plucked note every half second cycling through four pitches, with a little hiss,
// the right channel slightly different from the left.
AudioBuffer make_bass_line(int rate, double seconds)
{
    const std::size_t frames = std::size_t(seconds * rate), note_frames = std::size_t(rate / 2);
    const double pitches[] = {55.0, 41.2, 49.0, 61.7};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
    AudioBuffer out(frames, 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double hz = pitches[(i / note_frames) % 4];
        const double t = double(i % note_frames) / rate, phase = 2.0 * std::numbers::pi * hz * t;
        const double v = std::exp(-2.0 * t) * (0.5 * std::sin(phase) + 0.2 * std::sin(2.0 * phase));
        out.at(i, 0) = float(v) + hiss(rng);
        out.at(i, 1) = float(0.9 * v) + hiss(rng);
    }
    return out;
}

const AudioBuffer& bass_line()
{
    static const AudioBuffer audio = make_bass_line(RATE, SECONDS);
    return audio;
}

// Argument: the sample rate. The spectral windows are 15,434 frames at 44.1 kHz (twice a prime)
// and 16,800 at 48 kHz.
void Analyse(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const AudioBuffer audio = make_bass_line(rate, SECONDS);
    for (auto _ : state) benchmark::DoNotOptimize(bass_analysis::analyse(audio, rate));
    state.counters["audio_s_per_s"] = benchmark::Counter(SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Analyse)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// Arguments: the ratio and the length in seconds.
void SustainStretch(benchmark::State& state)
{
    const double ratio = double(state.range(0)), seconds = double(state.range(1));
    const AudioBuffer audio = make_bass_line(RATE, seconds);
    const auto analysis = bass_analysis::analyse(audio, RATE);
    const auto points = bass_analysis::time_map(std::int64_t(audio.frames), RATE, ratio, analysis);
    // The engine's grain count: a quarter grain apart over the output, plus the closing grain.
    const double hz = analysis.dominant_low_hz.value_or(80.0);
    const auto grain = std::size_t(std::nearbyint(RATE * std::clamp(4.0 / hz, 0.045, 0.14)));
    const std::size_t grains = (std::size_t(std::nearbyint(double(audio.frames) * ratio)) - grain) / (grain / 4) + 2;
    for (auto _ : state) {
        auto result = waveform_sustain::stretch(audio, RATE, ratio, points, analysis.dominant_low_hz);
        benchmark::DoNotOptimize(result.audio.samples.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s_per_grain"] = benchmark::Counter(double(grains * state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SustainStretch)->Args({2, 10})->Args({4, 10})->Args({2, 20})->Unit(benchmark::kMillisecond);

// Arguments: the ratio and the threads, on 10 s. Wall time, as a second thread only shortens that.
void SustainStretchThreads(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    const auto threads = unsigned(state.range(1));
    const AudioBuffer& audio = bass_line();
    const auto analysis = bass_analysis::analyse(audio, RATE);
    const auto points = bass_analysis::time_map(std::int64_t(audio.frames), RATE, ratio, analysis);
    for (auto _ : state) {
        auto result = waveform_sustain::stretch(audio, RATE, ratio, points, analysis.dominant_low_hz, {}, threads);
        benchmark::DoNotOptimize(result.audio.samples.data());
    }
}
BENCHMARK(SustainStretchThreads)->Args({2, 1})->Args({2, 2})->Args({4, 1})->Args({4, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// One grain's search at the default 80 Hz sizes: a 1654-frame reference against 827 frames either
// side of the predicted start (8192-point transforms), made from scratch as a single call makes it.
void BestMatchOneGrain(benchmark::State& state)
{
    const AudioBuffer& audio = bass_line();
    const AudioBuffer reference = slice_frames(audio, 100551, 100551 + 1654);
    for (auto _ : state) benchmark::DoNotOptimize(waveform_sustain::best_match(audio, reference, 100000 - 827, 100000 + 827, 100000));
}
BENCHMARK(BestMatchOneGrain)->Unit(benchmark::kMicrosecond);

}  // namespace
