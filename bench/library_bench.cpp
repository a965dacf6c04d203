// The sample library at the size of a large collection: scanning 100,000 audio files (against `find`
// over the same tree) and one filter pass over 100,000 records, as happens at every search change.
#include "library/folder_scan.h"
#include "library/record_order.h"
#include "library/sample_record.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace velloran::sample_library;

constexpr int PACKS = 100, FOLDERS_PER_PACK = 10, FILES_PER_FOLDER = 100;
constexpr int TOTAL_FILES = PACKS * FOLDERS_PER_PACK * FILES_PER_FOLDER;

const char* const GENRES[] = {"Funk", "House", "Trap", "DnB", "Lo-Fi", "Techno", "Garage", "Dub"};
const char* const SOUNDS[] = {"Kick", "Snare", "Hat", "Clap", "Bass", "Keys", "Pad", "Vox", "Perc", "FX"};
const char* const KEYS[] = {"Am", "F#m", "Cmin", "Ebmaj", "G", "Bb", "D"};
const char* const FOLDERS[] = {"Drum Loops", "One Shots", "Melodic Loops", "FX", "Bass", "Vocals", "Kicks", "Snares", "Tops", "Fills"};

// A sample-pack style relative path for file `index` of the collection.
std::string sample_path(int index)
{
    const int pack = index / (FOLDERS_PER_PACK * FILES_PER_FOLDER);
    const int folder = index / FILES_PER_FOLDER % FOLDERS_PER_PACK;
    const int file = index % FILES_PER_FOLDER;
    const std::string genre = GENRES[pack % 8];
    return genre + " Pack " + std::to_string(pack) + "/" + FOLDERS[folder] + "/" + genre + "_" + SOUNDS[file % 10] + "_" +
           std::to_string(70 + file) + "bpm_" + KEYS[file % 7] + "_" + std::to_string(index) + ".wav";
}

// The tree of empty audio files, made once and removed at exit.
class SampleTree {
public:
    SampleTree() : top_(fs::temp_directory_path() / ("velloran-bench-" + std::to_string(std::random_device{}())))
    {
        for (int i = 0; i < TOTAL_FILES; ++i) {
            const fs::path path = top_ / sample_path(i);
            if (i % FILES_PER_FOLDER == 0) fs::create_directories(path.parent_path());
            std::ofstream{path};
        }
    }
    ~SampleTree()
    {
        std::error_code ignored;
        fs::remove_all(top_, ignored);
    }
    const fs::path& top() const { return top_; }

private:
    fs::path top_;
};

const SampleTree& tree()
{
    static const SampleTree instance;
    return instance;
}

void BM_ScanFolders(benchmark::State& state)
{
    const std::vector<std::string> folders = {tree().top().string()};
    for (auto _ : state) {
        const ScanResult scan = scan_folders(folders);
        if (scan.records.size() != TOTAL_FILES) state.SkipWithError("scan missed files");
        benchmark::DoNotOptimize(scan.records.data());
    }
    state.counters["files/s"] = benchmark::Counter(TOTAL_FILES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The floor a scan is compared with: `find` listing the same tree (process start-up included).
void BM_FindSameTree(benchmark::State& state)
{
    const std::string command = "find '" + tree().top().string() + "' -type f -name '*.wav' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    state.counters["files/s"] = benchmark::Counter(TOTAL_FILES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

std::vector<SampleRecord> in_memory_records()
{
    std::vector<SampleRecord> records;
    records.reserve(TOTAL_FILES);
    const std::string top = "/home/producer/Samples";
    for (int i = 0; i < TOTAL_FILES; ++i) records.push_back(sample_record(top + '/' + sample_path(i), top));
    return records;
}

// Building the records alone: the part of a scan that is not directory listing.
void BM_SampleRecords(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(in_memory_records().data());
    state.counters["records/s"] = benchmark::Counter(TOTAL_FILES, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SampleRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// One search change over the whole library: two tokens, about one record in twenty kept.
void BM_FilterTwoTokens(benchmark::State& state)
{
    const std::vector<SampleRecord> records = in_memory_records();
    const std::string query = "kick am";
    std::size_t kept = 0;
    for (auto _ : state) {
        const RecordList filtered = filter_records(records, query);
        kept = filtered.size();
        benchmark::DoNotOptimize(filtered.data());
    }
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_FilterTwoTokens)->Unit(benchmark::kMillisecond)->UseRealTime();

// A blank query keeps all 100,000 records: the largest result.
void BM_FilterKeepsAll(benchmark::State& state)
{
    const std::vector<SampleRecord> records = in_memory_records();
    for (auto _ : state) benchmark::DoNotOptimize(filter_records(records, "").data());
}
BENCHMARK(BM_FilterKeepsAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a heading over 10,000 shown rows in 1,000 folders (every tenth file of the collection):
// each column, both directions, lengths looked up by path as the page does.
void BM_SortTenThousandRows(benchmark::State& state)
{
    constexpr int ROWS = 10'000;
    const SampleColumn column = static_cast<SampleColumn>(state.range(0));
    std::vector<SampleRecord> all = in_memory_records(), records;
    for (std::size_t i = 0; i < all.size(); i += all.size() / ROWS) records.push_back(std::move(all[i]));
    std::unordered_map<std::string, double> seconds;  // as the page keeps them
    for (int i = 0; i < ROWS; ++i) seconds.emplace(records[std::size_t(i)].path, 0.1 + (i * 7919 % 1000) / 100.0);
    const DurationOf duration_of = [&](const SampleRecord& record) -> std::optional<double> {
        const auto found = seconds.find(record.path);
        return found == seconds.end() ? std::nullopt : std::optional<double>(found->second);
    };
    const RecordList shown = filter_records(records, "");
    bool descending = false;
    for (auto _ : state) {
        RecordList sorted = shown;
        sort_records(sorted, {column, descending}, duration_of);
        descending = !descending;
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetLabel(std::string(column_word(column)));
}
BENCHMARK(BM_SortTenThousandRows)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
