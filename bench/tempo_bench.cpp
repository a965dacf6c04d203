// Tempo detection of 10 s of stereo 44.1 kHz drum loop: it runs on every load, so it must stay well
// within 15 ms.
#include "analysis/tempo.h"

#include "../tests/fixtures/drum_loop_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velloran;

constexpr int RATE = 44100;

void BM_DetectTempo(benchmark::State& state)
{
    // 120 bpm: five two-second bars.
    static const AudioBuffer audio = fixtures::drum_loop({RATE, 120.0, 5, 2, false}).audio;
    for (auto _ : state) benchmark::DoNotOptimize(tempo::detect(audio, RATE));
}
BENCHMARK(BM_DetectTempo)->Unit(benchmark::kMillisecond);

}  // namespace
