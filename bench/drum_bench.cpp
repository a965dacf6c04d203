// Drums Mode on 10 s of stereo 44.1 kHz drum loop: detection alone, and detection plus slicing.
// The x_realtime counter is seconds of audio processed per second of one core.
#include "dsp/fft.h"
#include "engines/drum_loop.h"

#include "../tests/fixtures/drum_loop_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velloran;

constexpr int RATE = 44100;
constexpr double SECONDS = 10.0;

const AudioBuffer& ten_second_loop()
{
    // 120 bpm: five two-second bars.
    static const AudioBuffer audio = fixtures::drum_loop({RATE, 120.0, 5, 2, false}).audio;
    return audio;
}

void set_realtime_counter(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrumDetectHits(benchmark::State& state)
{
    const AudioBuffer& audio = ten_second_loop();
    for (auto _ : state) benchmark::DoNotOptimize(drum_loop::detect_hits(audio, RATE));
    set_realtime_counter(state);
}
BENCHMARK(BM_DrumDetectHits)->Unit(benchmark::kMillisecond);

void BM_DrumDetectHitsOnTwoThreads(benchmark::State& state)
{
    const AudioBuffer& audio = ten_second_loop();
    for (auto _ : state) benchmark::DoNotOptimize(drum_loop::detect_hits(audio, RATE, 2));
    set_realtime_counter(state);
}
BENCHMARK(BM_DrumDetectHitsOnTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrumStretch(benchmark::State& state)
{
    const AudioBuffer& audio = ten_second_loop();
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) benchmark::DoNotOptimize(drum_loop::stretch(audio, RATE, ratio));
    set_realtime_counter(state);
}
BENCHMARK(BM_DrumStretch)->Arg(150)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// The transforms detection needs for the same audio (one 441-point transform per channel and hop),
// to show how much of detection they take.
void BM_DrumTransformsOnly(benchmark::State& state)
{
    const AudioBuffer& audio = ten_second_loop();
    const drum_loop::Parameters p = drum_loop::parameters(RATE);
    const auto hop = static_cast<std::size_t>(p.hop_frames);
    const auto size = static_cast<std::size_t>(p.window_frames);
    dsp::RealFft fft(size);
    for (auto _ : state) {
        for (std::size_t start = 0; start < audio.frames; start += hop) {
            for (int c = 0; c < audio.channels; ++c) {
                const std::span<double> block = fft.input();
                for (std::size_t j = 0; j < size; ++j)
                    block[j] = start + j < audio.frames ? audio.at(start + j, c) : 0.0;
                fft.forward();
                benchmark::DoNotOptimize(fft.spectrum().data());
            }
        }
    }
    set_realtime_counter(state);
}
BENCHMARK(BM_DrumTransformsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
