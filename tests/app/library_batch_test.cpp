// Stretching several library samples at once, through the real window: selecting rows with the mouse
// and keyboard, the button's states, the progress bar, Cancel and the summary.
#include "app/library_batch.h"

#include "app/app_fixture.h"
#include "app/library_page.h"
#include "app/preferences.h"
#include "app/sample_table_model.h"
#include "app/theme.h"
#include "fixtures/file_bytes.h"
#include "library/library_settings.h"
#include "library/output_name.h"
#include "pipeline/batch_paths.h"
#include "pipeline/render.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

namespace velloran::app {
namespace {

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;
using testing::run_until;

constexpr int RATE = 44100;

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

class LibraryBatchTest : public testing::AppTest {
protected:
    // Registers the folder "pack" holding `count` notes (and any extra files), opens the library and
    // waits for its scan.
    void open_library(int count, double seconds, bool with_junk = false)
    {
        pack = folder / "pack";
        fs::create_directories(pack);
        for (int i = 0; i < count; ++i) {
            AudioBuffer note = fixtures::sine(std::size_t(seconds * RATE), 2, RATE, 70.0 + 20 * i, 0.5);
            for (std::size_t f = 0; f < note.frames; ++f)
                for (int c = 0; c < 2; ++c) note.at(f, c) *= float(std::exp(-2.0 * double(f) / RATE));
            audio_engine::write_audio(note, pack / ("note" + std::to_string(i) + ".wav"), RATE);
        }
        if (with_junk) std::ofstream(pack / "broken.wav") << "not a sample";
        sample_library::write_settings(folder / "state" / "library.json", {{pack.string()}, false, false});
        root->resize(1080, 820);
        root->show();
        app->toggle_library();
        page = app->library_page.get();
        ASSERT_TRUE(run_until([&] { return page->model->rowCount() > 0; }));
        batch = page->batch;
        batch->choose_folder = [this](const QString& start) {
            offered.push_back(start);
            return qpath(out);
        };
        batch->open_folder = [this](const QString& folder) { opened.push_back(folder); };
    }

    void click_row(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint at = page->table->visualRect(page->model->index(row, 0)).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, page->table->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
            QCoreApplication::sendEvent(page->table->viewport(), &event);
        }
    }

    void select_all()
    {
        QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, u"\x01"_s);
        QCoreApplication::sendEvent(page->table, &ctrl_a);
    }

    int selected_rows() const { return int(page->table->selectionModel()->selectedRows().size()); }
    std::string path_of(int row) const { return page->model->record(row)->path; }

    std::set<std::string> written() const
    {
        std::set<std::string> names;
        if (fs::exists(out))
            for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path pack, out = folder / "stretched";
    LibraryPage* page = nullptr;
    LibraryBatch* batch = nullptr;
    std::vector<QString> offered, opened;
};

// Shift, Ctrl and Ctrl+A select several rows; the preview follows the current row only; the button
// needs a selection.
TEST_F(LibraryBatchTest, SeveralRowsSelectThePreviewFollowsTheCurrentOne)
{
    open_library(4, 0.3);
    EXPECT_FALSE(batch->button->isEnabled());

    click_row(0);
    EXPECT_EQ(selected_rows(), 1);
    EXPECT_TRUE(batch->button->isEnabled());
    EXPECT_EQ(page->selected, path_of(0));

    click_row(2, Qt::ShiftModifier);
    EXPECT_EQ(selected_rows(), 3);
    EXPECT_EQ(page->selected, path_of(2));

    click_row(3, Qt::ControlModifier);
    EXPECT_EQ(selected_rows(), 4);
    EXPECT_EQ(page->selected, path_of(3));

    // Neither selecting everything nor taking another row out changes what is auditioned.
    const std::uint64_t token = page->selection_id();
    select_all();
    EXPECT_EQ(selected_rows(), 4);
    click_row(1, Qt::ControlModifier);
    EXPECT_EQ(selected_rows(), 3);
    EXPECT_EQ(page->selected, path_of(3));
    EXPECT_EQ(page->selection_id(), token);

    page->table->clearSelection();
    EXPECT_FALSE(batch->button->isEnabled());
}

// The selected samples are stretched with the main page's settings into the chosen folder, which
// the next batch offers first; a broken file is listed with its sentence.
TEST_F(LibraryBatchTest, StretchesTheSelectionWithTheMainPageSettings)
{
    app->ratio_box->setCurrentIndex(0);  // 1.5x
    emit app->ratio_box->activated(0);
    app->mode_buttons[2]->click();  // Traditional Mode
    app->balance_button->click();
    const pipeline::RenderSettings expected_settings = app->stretch_settings();
    ASSERT_EQ(expected_settings.mode, "traditional");
    ASSERT_TRUE(expected_settings.balance);
    open_library(3, 0.4, true);

    select_all();
    batch->button->click();
    EXPECT_FALSE(batch->button->isEnabled());  // while it runs
    EXPECT_TRUE(batch->panel->isVisibleTo(root.get()));
    EXPECT_EQ(batch->progress->maximum(), 4);
    ASSERT_TRUE(run_until([&] { return !batch->running(); }));

    // The bar counts every finished file, as the summary does; a failure names the sample's path in
    // the warning colour.
    EXPECT_EQ(batch->progress->text(), u"4 of 4 processed"_s);
    EXPECT_TRUE(batch->summary->text().startsWith(u"Stretched 3 samples · 1 failed<br><span style=\"color: "_s +
                                                  QLatin1StringView(WARNING) + u";\">"_s + qpath(pack / "broken.wav") +
                                                  u": "_s))
        << batch->summary->text().toStdString();
    EXPECT_TRUE(batch->summary->text().contains(qpath(out))) << batch->summary->text().toStdString();
    EXPECT_TRUE(batch->button->isEnabled());
    EXPECT_FALSE(batch->cancel_button->isEnabled());
    EXPECT_EQ(offered, (std::vector<QString>{QString()}));

    EXPECT_EQ(written(), (std::set<std::string>{"note0-Velloran-1.5x.wav", "note1-Velloran-1.5x.wav",
                                                 "note2-Velloran-1.5x.wav"}));
    const auto source = audio_engine::decode_audio(pack / "note1.wav");
    audio_engine::write_audio(pipeline::render(source.audio, source.rate, expected_settings).audio, folder / "one.wav", RATE);
    EXPECT_EQ(fixtures::file_bytes(out / "note1-Velloran-1.5x.wav"), fixtures::file_bytes(folder / "one.wav"));

    emit batch->summary->linkActivated(u"folder"_s);
    EXPECT_EQ(opened, (std::vector<QString>{qpath(out)}));
    EXPECT_EQ(preferences::load_places(app->preferences_path).batch_folder, out.string());
    // Remembered alongside the finishing options, which keep their values.
    EXPECT_TRUE(preferences::load_preferences(app->preferences_path).preserve_balance);

    batch->button->click();  // the same files again: all there already
    ASSERT_TRUE(run_until([&] { return !batch->running(); }));
    EXPECT_EQ(offered.back(), qpath(out));
    EXPECT_TRUE(batch->summary->text().startsWith(u"Stretched 0 samples · 3 already there · 1 failed"_s))
        << batch->summary->text().toStdString();
}

// With a target tempo each sample's ratio is its own tempo ÷ the target; a sample without a tempo or
// one that would need a ratio outside 1 to 4 fails alone, saying why.
TEST_F(LibraryBatchTest, FitsEachSelectedSampleToATargetTempo)
{
    pack = folder / "pack";
    fs::create_directories(pack);
    for (const char* name : {"beat_120bpm.wav", "slow_80bpm.wav"})
        audio_engine::write_audio(fixtures::sine(RATE / 2, 1, RATE, 110.0, 0.4), pack / name, RATE);
    open_library(1, 0.4);  // note0.wav: no tempo in its name, none in its audio
    batch->target_bpm->setText(u"100"_s);
    select_all();
    batch->button->click();
    ASSERT_TRUE(run_until([&] { return !batch->running(); }));

    EXPECT_EQ(written(), (std::set<std::string>{"beat_100bpm-Velloran-1.2x.wav"}));
    EXPECT_EQ(audio_engine::decode_audio(out / "beat_100bpm-Velloran-1.2x.wav").audio.frames, std::size_t(RATE / 2 * 1.2));
    const QString text = batch->summary->text();
    EXPECT_TRUE(text.startsWith(u"Stretched 1 sample · 2 failed"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(qpath(pack / "slow_80bpm.wav") + u": For this 80 BPM loop choose 20 to 80 BPM."_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(qpath(pack / "note0.wav") +
                              u": No tempo is known for this sample (none in its name, none detected), so it cannot be"
                              u" fitted to 100 BPM."_s))
        << text.toStdString();
}

// Each sample's folder below its library folder is made again under the chosen folder, so that
// files of the same name from different folders all arrive.
TEST_F(LibraryBatchTest, MirrorsEachSampleFolderUnderTheChosenOne)
{
    open_library(1, 0.2);
    for (const char* sub : {"a", "b/deep"}) {
        fs::create_directories(pack / sub);
        fs::copy_file(pack / "note0.wav", pack / sub / "note0.wav");
    }
    page->refresh();
    ASSERT_TRUE(run_until([&] { return page->model->rowCount() == 3; }));

    select_all();
    batch->button->click();
    ASSERT_TRUE(run_until([&] { return !batch->running(); }));
    EXPECT_TRUE(batch->summary->text().startsWith(u"Stretched 3 samples<br>"_s)) << batch->summary->text().toStdString();
    EXPECT_EQ(batch->progress->text(), u"3 of 3 processed"_s);
    const fs::path name = sample_library::proposed_output_name("note0.wav", app->stretch_settings().ratio);
    for (const fs::path& output : {out / name, out / "a" / name, out / "b" / "deep" / name})
        EXPECT_TRUE(fs::is_regular_file(output)) << output;
}

// Cancel stops the batch while the page keeps working: what was not stretched is counted, and
// only whole files are left.
TEST_F(LibraryBatchTest, CancelStopsTheRestAndThePageStaysUsable)
{
    // Long enough that the cancel comes before the last files start, even on a fast machine.
    constexpr double seconds = 6.0;
    open_library(8, seconds);
    select_all();
    batch->button->click();
    ASSERT_TRUE(batch->running());
    EXPECT_TRUE(batch->cancel_button->isEnabled());

    page->search->setText(u"note3"_s);
    ASSERT_TRUE(run_until([&] { return page->model->rowCount() == 1; }));
    batch->cancel_button->click();
    EXPECT_FALSE(batch->cancel_button->isEnabled());
    ASSERT_TRUE(run_until([&] { return !batch->running(); }));

    const QString text = batch->summary->text();
    EXPECT_TRUE(text.contains(u" cancelled<br><a href"_s)) << text.toStdString();
    const std::size_t done = written().size();
    EXPECT_LT(done, 8u);
    EXPECT_TRUE(text.startsWith(u"Stretched "_s + QString::number(done) + (done == 1 ? u" sample · "_s : u" samples · "_s)))
        << text.toStdString();
    for (const std::string& name : written())
        EXPECT_EQ(audio_engine::decode_audio(out / name).audio.frames, std::size_t(2 * seconds * RATE)) << name;
    EXPECT_FALSE(batch->button->isEnabled());  // the filtered table has no selection
}

}  // namespace
}  // namespace velloran::app
