// The library page on its own, under Qt's offscreen platform and SDL's dummy audio driver, with a
// temporary settings file and a small sample tree made in code.
#include "app/library_page.h"

#include "app/name_text.h"

#include "app/app_fixture.h"

#include "app/library_batch.h"
#include "app/preview_canvas.h"
#include "app/sample_table_model.h"
#include "app/theme.h"
#include "audio/audio_files.h"
#include "fixtures/disk_device.h"
#include "fixtures/drum_loop_fixture.h"
#include "fixtures/loop_output.h"
#include "fixtures/signals.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velloran::app {
namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;

using testing::run_until;

// Runs the event loop for a while, for checks that something does not happen.
void run_for(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream{path};
}

class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(6, 6, 6, 6);
        window->resize(1080, 820);
        host.window = window.get();
        host.library_icon = QImage(30, 26, QImage::Format_ARGB32);
        host.library_icon.fill(Qt::cyan);
        host.toggle_library = [this] { ++toggles; };
        host.use_library_sample = [this](const QString& path) { used.push_back(path); };

        drums = scratch / "Drums";
        loops = scratch / "Loops";
        touch(drums / "Kick_Hard.wav");
        touch(drums / "Snare 808.wav");
        touch(loops / "Funk_Loop_95bpm_Am.wav");
        settings_path = scratch / "state" / "library.json";
    }

    // A page whose settings name the given folders.
    void make_page(const QStringList& registered, bool auto_preview = true, bool loop = false)
    {
        std::vector<std::string> folders;
        for (const QString& folder : registered) folders.push_back(to_name_text(folder));
        sample_library::write_settings(settings_path, {folders, auto_preview, loop});
        page = std::make_unique<LibraryPage>(host, settings_path);
    }

    void show_and_wait_for_scan()
    {
        page->show();
        const std::uint64_t token = page->scan_id();
        ASSERT_TRUE(run_until([&] { return !page->info_text().startsWith(u"Scanning"_s); }));
        run_for(80);  // one more poll, so nothing else is on its way
        ASSERT_EQ(page->scan_id(), token);
    }

    int rows() const { return page->model->rowCount(); }

    void select_named(const QString& name)
    {
        for (int row = 0; row < rows(); ++row)
            if (to_qstring(page->model->record(row)->name) == name) return select_row(row);
        FAIL() << "no row " << name.toStdString();
    }

    void select_row(int row)
    {
        page->table->selectionModel()->select(page->model->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    QString write_wav(const std::string& name, std::size_t frames, int channels, int rate)
    {
        const fs::path file = loops / name;
        audio_engine::write_audio(fixtures::sine(frames, channels, rate, 220.0), file, rate);
        return qpath(file);
    }

    void TearDown() override
    {
        if (page) page->close();
        page.reset();
        window.reset();
    }

    fixtures::ScratchFolder scratch;
    fs::path drums, loops;
    fs::path settings_path;

    QStringList registered_folders() const
    {
        QStringList folders;
        for (const std::string& folder : page->settings.folders) folders.append(to_qstring(folder));
        return folders;
    }
    std::unique_ptr<QWidget> window;
    LibraryHost host;
    int toggles = 0;
    std::vector<QString> used;
    std::unique_ptr<LibraryPage> page;
};

TEST_F(LibraryPageTest, ScansOnFirstShowingOnlyAndAgainWhenTheLastScanFoundNothing)
{
    make_page({qpath(drums), qpath(loops)});
    EXPECT_EQ(page->scan_id(), 0u);  // constructing does not scan
    page->show();
    EXPECT_EQ(page->info_text(), u"Scanning your folders…"_s);
    show_and_wait_for_scan();
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(page->info_text(), u"3 samples • 3 shown. Select a row to audition; Enter or Use sample to load."_s);
    EXPECT_EQ(page->model->data(page->model->index(0, 0), Qt::DisplayRole).toString(), u"Funk_Loop_95bpm_Am.wav"_s);
    EXPECT_EQ(page->model->data(page->model->index(0, 2), Qt::DisplayRole).toString(), u"Loop"_s);
    EXPECT_EQ(page->model->data(page->model->index(0, 3), Qt::DisplayRole).toString(), u"95"_s);
    EXPECT_EQ(page->model->data(page->model->index(0, 4), Qt::DisplayRole).toString(), u"Am"_s);

    const std::uint64_t scans = page->scan_id();
    page->hide();
    EXPECT_FALSE(page->frame->isVisibleTo(window.get()));
    page->show();
    EXPECT_EQ(page->scan_id(), scans);
    EXPECT_EQ(rows(), 3);

    // An empty library is looked at again each time it is shown.
    page.reset();
    make_page({});
    show_and_wait_for_scan();
    EXPECT_EQ(page->info_text(), u"Your library is empty. Add a folder to start."_s);
    page->hide();
    page->show();
    EXPECT_EQ(page->scan_id(), 2u);
}

TEST_F(LibraryPageTest, ReportsTheFirstScanErrorWithTheCount)
{
    make_page({qpath(scratch / "Gone"), qpath(drums)});
    show_and_wait_for_scan();
    EXPECT_EQ(page->info_text(), u"2 samples. Unavailable: "_s + qpath(scratch / "Gone"));
    EXPECT_EQ(rows(), 2);
}

TEST_F(LibraryPageTest, OneSampleIsCountedInTheSingular)
{
    make_page({qpath(loops)});
    show_and_wait_for_scan();
    EXPECT_EQ(page->info_text(), u"1 sample • 1 shown. Select a row to audition; Enter or Use sample to load."_s);
    page->search->setText(u"nothing like it"_s);
    page->apply_filter();
    EXPECT_TRUE(page->info_text().startsWith(u"0 samples • 0 shown."_s)) << page->info_text().toStdString();

    page.reset();
    make_page({qpath(scratch / "Gone"), qpath(loops)});
    show_and_wait_for_scan();
    EXPECT_EQ(page->info_text(), u"1 sample. Unavailable: "_s + qpath(scratch / "Gone"));
}

TEST_F(LibraryPageTest, OnlyTheNewestScanResultIsShown)
{
    make_page({qpath(drums), qpath(loops)});
    show_and_wait_for_scan();
    const auto stale = [](std::uint64_t token) {
        sample_library::ScanResult result;
        result.records.push_back(sample_library::sample_record("/old/Stale.wav", "/old"));
        return ScanEvent{token, result};
    };
    page->events->post(stale(page->scan_id() - 1));
    page->poll();
    EXPECT_EQ(page->records.size(), 3u);

    // A result of the previous scan arriving after a refresh is dropped as well.
    const std::uint64_t previous = page->scan_id();
    page->refresh();
    page->events->post(stale(previous));
    show_and_wait_for_scan();
    EXPECT_EQ(page->records.size(), 3u);
    for (const auto& record : page->records) EXPECT_NE(record.name, "Stale.wav");
}

TEST_F(LibraryPageTest, LocationsAreAddedOnceAndRemovedOnlyWhenOneIsSelected)
{
    make_page({qpath(drums)});
    show_and_wait_for_scan();
    ASSERT_EQ(page->folders->count(), 2);
    EXPECT_EQ(page->folders->item(0)->text(), u"All locations"_s);
    EXPECT_EQ(page->folders->item(1)->text(), u"Drums"_s);

    // "All locations" is selected: nothing to remove.
    page->remove_folder();
    EXPECT_EQ(page->info_text(), u"Select a location to remove from this library. Files are kept on disk."_s);
    EXPECT_EQ(registered_folders(), QStringList{qpath(drums)});

    // The same folder again, spelt differently, changes nothing and shows nothing.
    const std::uint64_t scans = page->scan_id();
    const QString info = page->info_text();
    page->choose_folder = [&](const QString&) { return qpath(scratch.path()) + u"/./Drums/"_s; };
    page->add_folder();
    EXPECT_EQ(registered_folders(), QStringList{qpath(drums)});
    EXPECT_EQ(page->scan_id(), scans);
    EXPECT_EQ(page->info_text(), info);

    // A new folder, reached through a link, is stored resolved, saved and scanned.
    fs::create_directory_symlink(loops, scratch / "link-to-loops");
    page->choose_folder = [&](const QString&) { return qpath(scratch / "link-to-loops"); };
    page->add_folder();
    EXPECT_EQ(registered_folders(), (QStringList{qpath(drums), qpath(fs::canonical(loops))}));
    EXPECT_EQ(sample_library::read_settings(settings_path).settings.folders, page->settings.folders);
    show_and_wait_for_scan();
    EXPECT_EQ(rows(), 3);

    // Removing the selected location drops its samples once the new scan is in; files stay.
    page->folders->setCurrentRow(1);
    page->remove_folder();
    show_and_wait_for_scan();
    EXPECT_EQ(registered_folders(), QStringList{qpath(fs::canonical(loops))});
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(fs::exists(drums / "Kick_Hard.wav"));

    // A chooser that is cancelled does nothing.
    page->choose_folder = [](const QString&) { return QString(); };
    page->add_folder();
    EXPECT_EQ(page->settings.folders.size(), 1u);
}

TEST_F(LibraryPageTest, ListsAFolderByItsLastComponentAndARootByItsWholeText)
{
    make_page({u"/"_s, qpath(drums) + u"/"_s});  // never shown, so never scanned
    ASSERT_EQ(page->folders->count(), 3);
    EXPECT_EQ(page->folders->item(1)->text(), u"/"_s);
    EXPECT_EQ(page->folders->item(2)->text(), u"Drums"_s);
}

TEST_F(LibraryPageTest, ShowsAThousandRowsAtATime)
{
    make_page({});
    for (int i = 0; i < 2500; ++i)
        page->records.push_back(sample_library::sample_record("/lib/Kick_" + std::to_string(i) + ".wav", "/lib"));
    page->records.push_back(sample_library::sample_record("/lib/Pad.wav", "/lib"));
    page->search->setText(u"kick"_s);
    page->apply_filter();
    EXPECT_EQ(rows(), 1000);
    EXPECT_TRUE(page->info_text().startsWith(u"2,500 samples • 1,000 shown."_s)) << page->info_text().toStdString();
    EXPECT_TRUE(page->more->isEnabled());
    page->show_more();
    EXPECT_EQ(rows(), 2000);
    EXPECT_TRUE(page->more->isEnabled());
    page->show_more();
    EXPECT_EQ(rows(), 2500);
    EXPECT_FALSE(page->more->isEnabled());
    EXPECT_TRUE(page->info_text().startsWith(u"2,500 samples • 2,500 shown."_s));
}

TEST_F(LibraryPageTest, FiltersByTypeAndLocationAndAfterAPauseInTyping)
{
    make_page({qpath(drums), qpath(loops)});
    show_and_wait_for_scan();
    page->kind_box->setCurrentText(u"Loop"_s);
    page->apply_filter();
    EXPECT_EQ(rows(), 1);
    page->kind_box->setCurrentText(u"All"_s);
    page->folders->setCurrentRow(1);  // a user's choice of location filters at once
    EXPECT_EQ(rows(), 2);
    page->folders->setCurrentRow(0);
    EXPECT_EQ(rows(), 3);

    // Typing filters once the text has rested 150 ms.
    page->search->setText(u"snare"_s);
    EXPECT_EQ(rows(), 3);
    ASSERT_TRUE(run_until([&] { return rows() == 1; }));

    // Escape empties the search at once; the table follows after the delay.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(page->search, &escape);
    EXPECT_TRUE(page->search->text().isEmpty());
    EXPECT_EQ(rows(), 1);
    ASSERT_TRUE(run_until([&] { return rows() == 3; }));
}

TEST_F(LibraryPageTest, PreviewsTheRowTheUserRestsOn)
{
    write_wav("Tone.wav", 110250, 2, 44100);  // 2.5 s of stereo
    make_page({qpath(loops)}, /*auto_preview=*/false);
    show_and_wait_for_scan();
    ASSERT_EQ(page->model->record(1)->name, "Tone.wav");

    select_row(1);
    EXPECT_EQ(page->info_text(), qpath(loops / "Tone.wav"));
    ASSERT_TRUE(run_until([&] { return page->preview.has_value(); }));
    EXPECT_EQ(page->canvas->text(), u"2.50 s · 44,100 Hz · 2 channels"_s);
    EXPECT_EQ(page->canvas->peaks().size(), 600u);
    EXPECT_TRUE(page->player.finished());  // Auto-preview off: drawn, not played

    page->toggle_play();
    EXPECT_FALSE(page->player.finished());
    page->toggle_play();
    EXPECT_TRUE(page->player.finished());

    // A result for a selection the user has left changes nothing.
    const std::uint64_t current = page->selection_id();
    page->events->post(PreviewEvent{current - 1, fixtures::sine(100, 1, 8000, 100.0), 8000});
    page->events->post(PreviewErrorEvent{current - 1, "stale"});
    page->poll();
    EXPECT_EQ(page->preview_rate, 44100);
    EXPECT_EQ(page->info_text(), qpath(loops / "Tone.wav"));

    // Play pressed before the preview has arrived plays it on arrival.
    select_row(0);
    select_row(1);
    page->toggle_play();
    EXPECT_TRUE(page->want_play);
    ASSERT_TRUE(run_until([&] { return page->preview.has_value(); }));
    EXPECT_FALSE(page->player.finished());

    // Escape and "s" in the table stop playback.
    QKeyEvent s_key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, u"s"_s);
    QCoreApplication::sendEvent(page->table, &s_key);
    EXPECT_TRUE(page->player.finished());
}

TEST_F(LibraryPageTest, AutoPreviewPlaysAndLoopReplaysWithinOnePoll)
{
    write_wav("Blip.wav", 2205, 1, 44100);  // 50 ms of mono
    make_page({qpath(loops)}, /*auto_preview=*/true, /*loop=*/false);
    show_and_wait_for_scan();
    select_named(u"Blip.wav"_s);
    ASSERT_TRUE(run_until([&] { return page->preview.has_value(); }));
    EXPECT_EQ(page->canvas->text(), u"0.05 s · 44,100 Hz · 1 channels"_s);
    EXPECT_TRUE(page->looping);

    // Left to end without the event loop: with Loop off the next poll leaves it ended.
    const auto wait_for_end = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!page->player.finished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return page->player.finished();
    };
    ASSERT_TRUE(wait_for_end());
    page->poll();
    EXPECT_TRUE(page->player.finished());

    // Loop turned on after the end (no stop since): the next poll starts it again.
    page->loop_box->click();
    EXPECT_TRUE(sample_library::read_settings(settings_path).settings.loop);
    page->poll();
    EXPECT_FALSE(page->player.finished());
    // From then on the player repeats it by itself, with no poll needed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (page->player.frames_played() < 3 * 2205 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(page->player.frames_played(), 3u * 2205);
    EXPECT_FALSE(page->player.finished());

    // Stop ends the repetition.
    page->stop_button->click();
    page->poll();
    EXPECT_TRUE(page->player.finished());
    EXPECT_FALSE(page->looping);
}

// What the device plays is written to a file: a looped preview must hold whole passes back to back.
TEST_F(LibraryPageTest, ALoopedPreviewRepeatsWithoutAGapAndLoopOffEndsItsPass)
{
    const fixtures::DiskDevice device(scratch / "device.raw");
    const fixtures::ScopedEnvironment paced("SDL_DISKAUDIODELAY", "5");  // faster than real time
    const AudioBuffer sound = fixtures::loop_sound(4410, 1);              // 100 ms, never zero
    audio_engine::write_audio(sound, loops / "Loop.wav", 44100);
    make_page({qpath(loops)}, /*auto_preview=*/true, /*loop=*/true);
    show_and_wait_for_scan();

    select_named(u"Loop.wav"_s);
    ASSERT_TRUE(run_until([&] { return page->player.frames_played() >= 3 * sound.frames; }));
    EXPECT_FALSE(page->player.finished());
    page->loop_box->click();
    ASSERT_TRUE(run_until([&] { return page->player.finished(); }));
    run_for(120);  // two polls: Loop is off, so nothing starts again
    EXPECT_TRUE(page->player.finished());
    const std::uint64_t played_frames = page->player.frames_played();
    page->stop();

    EXPECT_TRUE(fixtures::plays_back_to_back(device.played(sound.samples), sound, played_frames));
}

TEST_F(LibraryPageTest, AnUndecodableFileIsReportedAndCanStillBeUsed)
{
    std::ofstream(loops / "Broken.wav") << "not a wave file";
    make_page({qpath(loops)});
    show_and_wait_for_scan();
    page->use();
    EXPECT_EQ(page->info_text(), u"Select a sample first."_s);
    EXPECT_TRUE(used.empty());

    select_row(0);
    ASSERT_EQ(*page->selected, (loops / "Broken.wav").string());
    // The reason appears in the preview strip, in the warning colour, under the file's name; the
    // info line keeps the file's path.
    ASSERT_TRUE(run_until([&] { return page->canvas->failure().startsWith(u"Cannot preview this file: "_s); }));
    EXPECT_EQ(page->canvas->text(), u"Broken.wav"_s);
    EXPECT_EQ(page->info_text(), qpath(loops / "Broken.wav"));
    EXPECT_FALSE(page->preview.has_value());
    window->show();
    const QImage strip = page->canvas->grab().toImage();
    int warning_pixels = 0;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) warning_pixels += strip.pixelColor(x, y) == QColor(WARNING);
    EXPECT_GT(warning_pixels, 20);

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(page->table, &enter);
    EXPECT_EQ(used, std::vector<QString>{qpath(loops / "Broken.wav")});
    page->use_button->click();
    EXPECT_EQ(used.size(), 2u);
    page->back_button->click();
    page->icon_button->click();
    EXPECT_EQ(toggles, 2);
}

TEST_F(LibraryPageTest, OptionsAreSavedAndAFailedSaveIsReported)
{
    make_page({});
    page->auto_box->click();
    EXPECT_FALSE(sample_library::read_settings(settings_path).settings.auto_preview);

    // A folder where the settings file should be cannot be replaced.
    fs::remove(settings_path);
    fs::create_directories(settings_path / "x");
    page->loop_box->click();
    EXPECT_TRUE(page->info_text().startsWith(u"Could not save library settings: "_s)) << page->info_text().toStdString();
    EXPECT_TRUE(page->settings.loop);  // kept in memory
}

TEST_F(LibraryPageTest, ClosingDuringAScanLetsNothingMoreThrough)
{
    for (int i = 0; i < 400; ++i) touch(scratch / "Many" / ("d" + std::to_string(i)) / "Kick.wav");
    make_page({qpath(scratch / "Many")});
    page->show();
    page->close();
    EXPECT_TRUE(page->closed());
    run_for(200);
    EXPECT_TRUE(page->records.empty());
    EXPECT_EQ(page->info_text(), u"Scanning your folders…"_s);
    page.reset();  // joins the scan worker, whose scan stops at its next directory
}

// Every column orders by a click on its heading and a second click reverses it; lengths come from the
// headers in the background; the order is remembered for the next page. Rows tell their folder below
// the library folder and their full path.
TEST_F(LibraryPageTest, SortsByAClickedHeadingWithLengthsAndRemembersTheOrder)
{
    const QString long_one = write_wav("long.wav", 44100, 1, 44100);
    write_wav("short.wav", 11025, 1, 44100);
    touch(drums / "Claps" / "short.wav");  // no header: no length
    make_page({qpath(scratch.path())});
    show_and_wait_for_scan();
    ASSERT_TRUE(run_until([&] { return page->durations.size() == 2; }));

    const auto column = [&](int row, sample_library::SampleColumn shown, int role = Qt::DisplayRole) {
        return page->model->data(page->model->index(row, SampleTableModel::column_of(shown)), role).toString();
    };
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < rows(); ++row)
            shown << column(row, sample_library::SampleColumn::folder) + u"/"_s + column(row, sample_library::SampleColumn::name);
        return shown;
    };
    const int length_column = SampleTableModel::column_of(sample_library::SampleColumn::duration);
    QHeaderView* heading = page->table->header();

    emit heading->sectionClicked(length_column);
    // Rows without a length last, in the scan's order (by name).
    EXPECT_EQ(names(), (QStringList{u"Loops/short.wav"_s, u"Loops/long.wav"_s, u"Loops/Funk_Loop_95bpm_Am.wav"_s,
                                    u"Drums/Kick_Hard.wav"_s, u"Drums/Claps/short.wav"_s, u"Drums/Snare 808.wav"_s}));
    EXPECT_EQ(column(1, sample_library::SampleColumn::duration), u"1.00 s"_s);
    EXPECT_EQ(column(1, sample_library::SampleColumn::name, Qt::ToolTipRole), long_one);
    EXPECT_EQ(heading->sortIndicatorSection(), length_column);
    EXPECT_EQ(heading->sortIndicatorOrder(), Qt::AscendingOrder);

    emit heading->sectionClicked(length_column);
    EXPECT_EQ(names().mid(0, 2), (QStringList{u"Loops/long.wav"_s, u"Loops/short.wav"_s}));
    EXPECT_EQ(heading->sortIndicatorOrder(), Qt::DescendingOrder);

    // The previewed row stays selected where it moves to, and can still be stretched.
    select_named(u"long.wav"_s);
    emit heading->sectionClicked(SampleTableModel::column_of(sample_library::SampleColumn::folder));
    EXPECT_EQ(page->table->currentIndex().row(), 3);  // first of Loops, as it was first by length
    EXPECT_TRUE(page->table->selectionModel()->isRowSelected(3, {}));
    EXPECT_TRUE(page->batch->button->isEnabled());
    EXPECT_EQ(names().mid(0, 3), (QStringList{u"Drums/Kick_Hard.wav"_s, u"Drums/Snare 808.wav"_s, u"Drums/Claps/short.wav"_s}));

    emit heading->sectionClicked(length_column);  // another column's first click orders upwards
    page->close();
    page = std::make_unique<LibraryPage>(host, settings_path);
    EXPECT_EQ(page->settings.sort, (sample_library::RecordSort{sample_library::SampleColumn::duration, false}));
    show_and_wait_for_scan();
    // Once the lengths are known the remembered order holds again.
    ASSERT_TRUE(run_until([&] { return names().mid(0, 2) == QStringList{u"Loops/short.wav"_s, u"Loops/long.wav"_s}; }));
    EXPECT_EQ(page->table->header()->sortIndicatorSection(), length_column);
}

// The tempo and type the audio gives fill the table where the name says nothing, look muted with
// their source in the tooltip, sort and filter with the name's values, and are kept for the next run.
TEST_F(LibraryPageTest, TheAudioFillsInTempoAndTypeWhichSortFilterAndAreKept)
{
    fixtures::DrumLoopOptions options;
    options.bpm = 100;
    options.bars = 2;
    const fs::path beats = scratch / "Beats";  // a folder whose name says nothing
    fs::create_directories(beats);
    audio_engine::write_audio(fixtures::drum_loop(options).audio, beats / "groove.wav", options.rate);
    make_page({qpath(loops), qpath(beats)});
    show_and_wait_for_scan();
    const auto cell = [&](const QString& name, sample_library::SampleColumn shown, int role = Qt::DisplayRole) {
        for (int row = 0; row < rows(); ++row)
            if (to_qstring(page->model->record(row)->name) == name)
                return page->model->data(page->model->index(row, SampleTableModel::column_of(shown)), role);
        return QVariant();
    };
    using sample_library::SampleColumn;
    ASSERT_TRUE(run_until([&] { return cell(u"groove.wav"_s, SampleColumn::bpm).toString() == u"100"_s; }));
    EXPECT_EQ(cell(u"groove.wav"_s, SampleColumn::kind).toString(), u"Loop"_s);
    EXPECT_EQ(cell(u"groove.wav"_s, SampleColumn::bpm, Qt::ToolTipRole).toString(),
              u"100 BPM (detected)\n"_s + qpath(beats / "groove.wav"));
    EXPECT_EQ(cell(u"groove.wav"_s, SampleColumn::kind, Qt::ToolTipRole).toString(),
              u"Loop (from the audio)\n"_s + qpath(beats / "groove.wav"));
    EXPECT_EQ(cell(u"groove.wav"_s, SampleColumn::bpm, Qt::ForegroundRole).value<QColor>(), QColor(QLatin1StringView(MUTED)));
    // The name's own values look as they always did.
    EXPECT_EQ(cell(u"Funk_Loop_95bpm_Am.wav"_s, SampleColumn::bpm).toString(), u"95"_s);
    EXPECT_EQ(cell(u"Funk_Loop_95bpm_Am.wav"_s, SampleColumn::bpm, Qt::ToolTipRole).toString(),
              qpath(loops / "Funk_Loop_95bpm_Am.wav"));
    EXPECT_FALSE(cell(u"Funk_Loop_95bpm_Am.wav"_s, SampleColumn::bpm, Qt::ForegroundRole).isValid());

    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < rows(); ++row) shown << to_qstring(page->model->record(row)->name);
        return shown;
    };
    emit page->table->header()->sectionClicked(SampleTableModel::column_of(SampleColumn::bpm));
    EXPECT_EQ(names(), (QStringList{u"Funk_Loop_95bpm_Am.wav"_s, u"groove.wav"_s}));
    emit page->table->header()->sectionClicked(SampleTableModel::column_of(SampleColumn::bpm));
    EXPECT_EQ(names(), (QStringList{u"groove.wav"_s, u"Funk_Loop_95bpm_Am.wav"_s}));

    const struct {
        const char* from;
        const char* to;
        const char* kind;
        QStringList shown;
    } filters[] = {
        {"96", "", "All", {u"groove.wav"_s}},
        {"", "99.5", "All", {u"Funk_Loop_95bpm_Am.wav"_s}},
        {"95", "100", "All", {u"groove.wav"_s, u"Funk_Loop_95bpm_Am.wav"_s}},
        {"101", "", "All", {}},
        {"", "", "Loop", {u"groove.wav"_s, u"Funk_Loop_95bpm_Am.wav"_s}},  // one by its audio, one by its name
        {"", "", "Unknown", {}},
    };
    for (const auto& filter : filters) {
        page->bpm_from->setText(QString::fromLatin1(filter.from));
        page->bpm_to->setText(QString::fromLatin1(filter.to));
        page->kind_box->setCurrentText(QString::fromLatin1(filter.kind));
        page->apply_filter();
        EXPECT_EQ(names(), filter.shown) << filter.from << " to " << filter.to << ", " << filter.kind;
    }

    // Kept in library.json; a restart shows the kept values without decoding (a marked entry shows
    // which was used), and the file as it is today is not analysed again.
    sample_library::LibrarySettings kept = sample_library::read_settings(settings_path).settings;
    const std::string groove = to_name_text(qpath(beats / "groove.wav"));
    ASSERT_TRUE(kept.analysis.contains(groove));
    EXPECT_EQ(kept.analysis.at(groove).analysis, (sample_library::SampleAnalysis{100.0, "Loop"}));
    page->close();
    kept.analysis.at(groove).analysis = {42.0, "One-shot"};
    sample_library::write_settings(settings_path, kept);
    page = std::make_unique<LibraryPage>(host, settings_path);
    show_and_wait_for_scan();
    ASSERT_TRUE(run_until([&] { return cell(u"groove.wav"_s, SampleColumn::bpm).toString() == u"42"_s; }));
    EXPECT_EQ(cell(u"groove.wav"_s, SampleColumn::kind).toString(), u"One-shot"_s);
}

// A row reached with the arrow keys is decoded at once, a clicked one after a short rest; moving
// fast never leaves two previews sounding, and the last row reached is the one that plays.
TEST_F(LibraryPageTest, ArrowKeysPreviewAtOnceAndOneSoundAtATime)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) write_wav(name, 44100, 1, 44100);
    make_page({qpath(loops)});
    show_and_wait_for_scan();
    page->table->setFocus();
    select_row(0);
    EXPECT_EQ(page->selection_after->interval(), 90);
    ASSERT_TRUE(run_until([&] { return !page->player.finished(); }));

    page->table->setCurrentIndex(page->model->index(0, 0));
    for (int press = 0; press < 3; ++press) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(page->table, &down);
        EXPECT_EQ(page->selection_after->interval(), 0);
        EXPECT_TRUE(page->player.finished());  // the row left stops sounding before the next is decoded
        EXPECT_FALSE(page->preview.has_value());
    }
    const std::string last = page->model->record(3)->path;
    EXPECT_EQ(page->selected, last);
    ASSERT_TRUE(run_until([&] { return !page->player.finished(); }));
    EXPECT_EQ(page->selected, last);
}

// A drag carries the files themselves, once each however many cells of a row are selected.
TEST_F(LibraryPageTest, DraggedRowsCarryTheirFiles)
{
    make_page({qpath(drums), qpath(loops)});
    show_and_wait_for_scan();
    QModelIndexList cells;
    for (int row : {0, 2})
        for (int at = 0; at < SampleTableModel::COLUMN_COUNT; ++at) cells << page->model->index(row, at);
    const std::unique_ptr<QMimeData> data(page->model->mimeData(cells));
    ASSERT_TRUE(data);
    QStringList files;
    for (const QUrl& url : data->urls()) files << url.toLocalFile();
    EXPECT_EQ(files, (QStringList{to_qstring(page->model->record(0)->path), to_qstring(page->model->record(2)->path)}));
    EXPECT_TRUE(page->model->flags(page->model->index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(page->table->dragDropMode(), QAbstractItemView::DragOnly);
}

// The preview volume starts full, is remembered once moved, and the next page starts where it was left.
TEST_F(LibraryPageTest, ThePreviewVolumeIsRemembered)
{
    make_page({qpath(loops)});
    EXPECT_EQ(page->volume_slider->value(), 100);
    EXPECT_EQ(page->settings.preview_volume, std::nullopt);
    page->volume_slider->setValue(40);
    EXPECT_EQ(sample_library::read_settings(settings_path).settings.preview_volume, 0.4);
    page->close();
    page = std::make_unique<LibraryPage>(host, settings_path);
    EXPECT_EQ(page->volume_slider->value(), 40);
}

// A click on the waveform plays from that point; the playhead and its position show where the
// preview is, and leave with Stop.
TEST_F(LibraryPageTest, AClickOnTheWaveformPlaysFromThereUnderAPlayhead)
{
    write_wav("Pad.wav", 88200, 1, 44100);  // 2 s
    make_page({qpath(loops)}, /*auto_preview=*/false);
    show_and_wait_for_scan();
    select_named(u"Pad.wav"_s);
    ASSERT_TRUE(run_until([&] { return page->preview.has_value(); }));
    EXPECT_TRUE(page->player.finished());
    EXPECT_EQ(page->canvas->playhead(), std::nullopt);

    page->canvas->resize(524, 105);
    const QPointF at(12 + 0.75 * 500, 50);
    QMouseEvent press(QEvent::MouseButtonPress, at, page->canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(page->canvas, &press);
    EXPECT_FALSE(page->player.finished());
    ASSERT_TRUE(page->canvas->playhead().has_value());
    EXPECT_GE(*page->canvas->playhead(), 0.75);
    EXPECT_TRUE(page->canvas->position_text().startsWith(u"1.5"_s)) << page->canvas->position_text().toStdString();
    EXPECT_TRUE(page->canvas->position_text().endsWith(u" s / 2.00 s"_s));

    page->stop_button->click();
    EXPECT_EQ(page->canvas->playhead(), std::nullopt);
}

}  // namespace
}  // namespace velloran::app
