// Reading and writing a minute of stereo audio, beside a plain copy of the same bytes, and overview
// peaks of the largest buffer allowed.
#include "audio/audio_files.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

using namespace velloran;
using namespace velloran::audio_engine;

namespace {

namespace fs = std::filesystem;

constexpr int RATE = 44100;

AudioBuffer noise(std::size_t frames, int channels)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    AudioBuffer audio(frames, channels);
    for (float& s : audio.samples) s = dist(rng);
    return audio;
}

// A minute of stereo at 44.1 kHz written once to a folder of its own: 21,168,056 bytes.
struct MinuteFile {
    fs::path folder = fs::temp_directory_path() / ("velloran-bench-" + std::to_string(std::random_device{}()));
    AudioBuffer audio = noise(60 * RATE, 2);
    fs::path path = folder / "minute.wav";

    MinuteFile()
    {
        fs::create_directories(folder);
        write_audio(audio, path, RATE);
    }
    ~MinuteFile() { fs::remove_all(folder); }
};

MinuteFile& minute_file()
{
    static MinuteFile file;
    return file;
}

void BM_ReadWave(benchmark::State& state)
{
    const MinuteFile& file = minute_file();
    for (auto _ : state) benchmark::DoNotOptimize(read_wave(file.path));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file.path)));
}

void BM_WriteAudio(benchmark::State& state)
{
    const MinuteFile& file = minute_file();
    for (auto _ : state) write_audio(file.audio, file.folder / "written.wav", RATE);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file.path)));
}

// The yardstick: the same bytes copied file to file by the system, as `cp` does.
void BM_CopyFile(benchmark::State& state)
{
    const MinuteFile& file = minute_file();
    for (auto _ : state) fs::copy_file(file.path, file.folder / "copied.wav", fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file.path)));
}

void BM_Peaks(benchmark::State& state)
{
    const AudioBuffer audio = noise(MAX_CHANNEL_SAMPLES / 2, 2);
    for (auto _ : state) benchmark::DoNotOptimize(peaks(audio));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(audio.size()));
}

}  // namespace

BENCHMARK(BM_ReadWave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peaks)->Unit(benchmark::kMillisecond);
