// The library page at the size of a large collection: 10,000 samples in 1,000 folders, half of them
// with a tempo in the name and all of them analysed. How long the page takes to show a scan's result
// (filtered, sorted by tempo and the first rows drawn), to answer a click on the BPM heading, and to
// answer a change of the BPM range; the goals are 1 s for the first and 100 ms for the others.
#include "app/library_page.h"
#include "app/sample_table_model.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace velloran;

constexpr int SAMPLES = 10'000, FOLDERS = 1'000;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "library_page_ui_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

const char* const SOUNDS[] = {"Kick", "Snare", "Hat", "Clap", "Bass", "Keys", "Pad", "Vox", "Perc", "FX"};

sample_library::ScanResult collection()
{
    sample_library::ScanResult scan;
    const std::string top = "/home/producer/Samples";
    for (int i = 0; i < SAMPLES; ++i) {
        const int folder = i % FOLDERS;
        const std::string tempo = i % 2 == 0 ? "_" + std::to_string(70 + i % 110) + "bpm" : "";
        scan.records.push_back(sample_library::sample_record(top + "/Pack " + std::to_string(folder / 10) + "/Folder " +
                                                                 std::to_string(folder % 10) + "/" + SOUNDS[i % 10] +
                                                                 tempo + "_" + std::to_string(i) + ".wav",
                                                             top));
    }
    return scan;
}

// A page in a window, its settings in a temporary folder, every sample already analysed.
struct Fixture {
    Fixture() : folder(fs::temp_directory_path() / ("velloran-bench-" + std::to_string(std::random_device{}())))
    {
        application();
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        window->resize(1080, 820);
        app::LibraryHost host;
        host.window = window.get();
        host.toggle_library = [] {};
        host.use_library_sample = [](const QString&) {};
        page = std::make_unique<app::LibraryPage>(host, folder / "library.json");
        page->show();
        window->show();
        scan = collection();
        for (std::size_t i = 0; i < scan.records.size(); ++i)
            page->settings.analysis[scan.records[i].path] = {{1, 1}, {90.0 + double(i % 500) / 10.0, i % 3 ? "Loop" : "One-shot"}};
        page->settings.sort = sample_library::RecordSort{sample_library::SampleColumn::bpm, false};
        settle();
    }
    ~Fixture()
    {
        page->close();
        page.reset();
        window.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Lets the page take what its workers have posted.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            page->poll();
        }
    }
    void show_scan()
    {
        page->events->post(app::ScanEvent{page->scan_id(), scan});
        page->poll();
        benchmark::DoNotOptimize(page->table->grab());
    }

    fs::path folder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<app::LibraryPage> page;
    sample_library::ScanResult scan;
};

void BM_ShowTenThousandSamples(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        fixture.show_scan();
        state.PauseTiming();
        fixture.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowTenThousandSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortByBpm(benchmark::State& state)
{
    Fixture fixture;
    fixture.show_scan();
    fixture.settle();
    const int column = app::SampleTableModel::column_of(sample_library::SampleColumn::bpm);
    for (auto _ : state) {
        fixture.page->sort_by_column(column);
        benchmark::DoNotOptimize(fixture.page->table->grab());
    }
}
BENCHMARK(BM_SortByBpm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterByBpmRange(benchmark::State& state)
{
    Fixture fixture;
    fixture.show_scan();
    fixture.settle();
    bool narrow = false;
    for (auto _ : state) {
        fixture.page->bpm_from->setText(narrow ? QStringLiteral("100") : QStringLiteral("90"));
        fixture.page->bpm_to->setText(narrow ? QStringLiteral("110") : QString());
        fixture.page->apply_filter();
        benchmark::DoNotOptimize(fixture.page->table->grab());
        narrow = !narrow;
    }
}
BENCHMARK(BM_FilterByBpmRange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
