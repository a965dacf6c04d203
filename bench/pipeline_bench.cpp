// The whole render pipeline against its engine alone, and the largest job the pipeline accepts
// (7,500,000 stereo frames at 4x) with its peak memory.
#include "analysis/bass_analysis.h"
#include "pipeline/render.h"
#include "engines/tail_smoothing.h"
#include "engines/traditional_stretch.h"
#include "engines/waveform_sustain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <utility>

namespace {

using namespace velloran;

constexpr int RATE = 44100;

// A bass loop: plucked-looking 55 Hz notes every half second with a short noise tick on each beat,
// stereo. Long versions repeat the same half-second pattern.
AudioBuffer bass_loop(std::size_t frames)
{
    const std::size_t beat = RATE / 2;
    AudioBuffer pattern(beat, 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> tick(-0.2f, 0.2f);
    for (std::size_t i = 0; i < beat; ++i) {
        const double t = double(i) / RATE;
        const double note = 0.6 * std::exp(-t * 4.0) *
                            (std::sin(2 * std::numbers::pi * 55.0 * t) + 0.3 * std::sin(2 * std::numbers::pi * 110.0 * t));
        const float hat = i < RATE / 50 ? tick(rng) * float(1.0 - double(i) / (RATE / 50)) : 0.0f;
        pattern.at(i, 0) = float(note) + hat;
        pattern.at(i, 1) = float(note * 0.9) + hat;
    }
    AudioBuffer audio(frames, 2);
    for (std::size_t i = 0; i < audio.size(); ++i) audio.samples[i] = pattern.samples[i % pattern.size()];
    return audio;
}

const AudioBuffer& ten_second_loop()
{
    static const AudioBuffer audio = bass_loop(10 * RATE);
    return audio;
}

void report_realtime(benchmark::State& state, double source_seconds)
{
    state.counters["x_realtime"] = benchmark::Counter(source_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole pipeline with both finishing stages, as the app runs it.
void BM_RenderPipeline(benchmark::State& state, const char* mode)
{
    const AudioBuffer& audio = ten_second_loop();
    pipeline::RenderSettings settings;
    settings.ratio = 2.0;
    settings.mode = mode;
    for (auto _ : state) benchmark::DoNotOptimize(pipeline::render(audio, RATE, settings));
    report_realtime(state, 10.0);
}

// The engine alone, its inputs (analysis, time map) prepared outside the timing.
void BM_EngineAlone(benchmark::State& state, const char* mode)
{
    const AudioBuffer& audio = ten_second_loop();
    const auto analysis = bass_analysis::analyse(audio, RATE);
    const auto map = bass_analysis::time_map(std::int64_t(audio.frames), RATE, 2.0, analysis);
    for (auto _ : state) {
        if (std::string(mode) == "sustain")
            benchmark::DoNotOptimize(waveform_sustain::stretch(audio, RATE, 2.0, map, analysis.dominant_low_hz));
        else
            benchmark::DoNotOptimize(traditional_stretch::stretch(audio, RATE, 2.0));
    }
    report_realtime(state, 10.0);
}

BENCHMARK_CAPTURE(BM_RenderPipeline, sustain, "sustain")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_EngineAlone, sustain, "sustain")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RenderPipeline, traditional, "traditional")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_EngineAlone, traditional, "traditional")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The pipeline's own stages on the Bass Mode output of the same loop, to see where the difference
// between the two kernels above goes.
struct StageInputs {
    bass_analysis::AnalysisResult analysis;
    bass_analysis::TimeMap map;
    AudioBuffer stretched;
};

const StageInputs& stage_inputs()
{
    static const StageInputs inputs = [] {
        const AudioBuffer& audio = ten_second_loop();
        StageInputs made{bass_analysis::analyse(audio, RATE), {}, {}};
        made.map = bass_analysis::time_map(std::int64_t(audio.frames), RATE, 2.0, made.analysis);
        made.stretched = waveform_sustain::stretch(audio, RATE, 2.0, made.map, made.analysis.dominant_low_hz).audio;
        return made;
    }();
    return inputs;
}

// Each stage on as many threads as the argument says.
void BM_Analyse(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(bass_analysis::analyse(ten_second_loop(), RATE, threads));
    report_realtime(state, 10.0);
}

void BM_MatchBalance(benchmark::State& state)
{
    const StageInputs& in = stage_inputs();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(bass_analysis::match_balance(ten_second_loop(), in.stretched, RATE, {}, threads));
    report_realtime(state, 10.0);
}

// What is left of the balance stage once it was prepared beside the engine, as a render does it.
void BM_MatchBalancePrepared(benchmark::State& state)
{
    const StageInputs& in = stage_inputs();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bass_analysis::PreparedBalance prepared(ten_second_loop(), in.stretched.frames, RATE, {}, threads);
        AudioBuffer stretched = in.stretched;
        state.ResumeTiming();
        benchmark::DoNotOptimize(bass_analysis::match_balance(std::move(prepared), std::move(stretched), RATE));
    }
    report_realtime(state, 10.0);
}

void BM_SmoothTails(benchmark::State& state)
{
    const StageInputs& in = stage_inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tail_smoothing::smooth_tails(ten_second_loop(), in.stretched, RATE, in.map, in.analysis.attacks));
    report_realtime(state, 10.0);
}

BENCHMARK(BM_Analyse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchBalance)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchBalancePrepared)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothTails)->Unit(benchmark::kMillisecond);

// Linux keeps a high-water mark of resident memory that can be reset, so each job's own peak is seen.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// 7,500,000 stereo frames at 4x: exactly the largest result the pipeline accepts (60,000,000 samples).
void BM_LargestJob(benchmark::State& state, const char* mode)
{
    double peak_mb = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const AudioBuffer audio = bass_loop(7'500'000);
        pipeline::RenderSettings settings;
        settings.ratio = 4.0;
        settings.mode = mode;
        reset_peak_memory();
        state.ResumeTiming();
        const auto result = pipeline::render(audio, RATE, settings);
        state.PauseTiming();
        peak_mb = std::max(peak_mb, peak_memory_mb());
        state.ResumeTiming();
    }
    const double output_mb = 60'000'000.0 * sizeof(float) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak_mb;
    state.counters["peak_per_output_buffer"] = peak_mb / output_mb;
    report_realtime(state, 7'500'000.0 / RATE);
}

BENCHMARK_CAPTURE(BM_LargestJob, sustain, "sustain")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargestJob, traditional, "traditional")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LargestJob, drums, "drums")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
