// The library page's folder list at the size of a very large library: labels for 10,000 registered
// folders, most of which share their last name with hundreds of others ("Drums", "Bass"), so that
// most labels need one or two parents. The page lays its folder list out with these labels when it
// appears and after every added or removed location.
#include "app/path_labels.h"

#include <benchmark/benchmark.h>

namespace {

const char* const KINDS[] = {"Drums", "Bass", "Loops", "FX", "One Shots"};

// Vendors, each with packs, each with the same five kinds of folder.
QStringList library_folders(int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i)
        folders << QStringLiteral("/home/me/Samples/Vendor %1/Pack %2/%3").arg(i / 500).arg(i / 5 % 100).arg(KINDS[i % 5]);
    return folders;
}

void BM_FolderLabels(benchmark::State& state)
{
    const QStringList folders = library_folders(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velloran::app::folder_labels(folders));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FolderLabels)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
