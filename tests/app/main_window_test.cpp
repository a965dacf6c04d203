/*
 * Tests the App window as a whole: its empty start state, loads run on the worker, the rule that
 * decides which controls are enabled, a playback failure, the worker's wake-up, the backdrop
 * animating during a load, and closing. controls maps each governed widget to its visible name,
 * and enabled_controls reduces that map to the names now enabled, so each state can be checked
 * with one set comparison. load sets busy and returns before the file is read, and tests wait with
 * run_until until busy clears.
 */
#include "app_fixture.h"

#include "app/backdrop.h"
#include "fixtures/scoped_environment.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>

#include <sys/stat.h>

#include <map>
#include <thread>

namespace velloran::app {
namespace {

using testing::AppTest;
using testing::run_until;

// Every control that the control-state rule governs, by its visible name.
std::map<std::string, QWidget*> controls(const App& app)
{
    return {
        {"stretch", app.stretch_button},     {"browse", app.browse},
        {"ratio", app.ratio_box},            {"bass", app.mode_buttons[0]},
        {"drums", app.mode_buttons[1]},      {"traditional", app.mode_buttons[2]},
        {"library", app.library_button},     {"select", app.select_button},
        {"clear", app.clear_button},         {"snap", app.snap_button},
        {"crop", app.crop_button},           {"balance", app.balance_button},
        {"tails", app.tails_button},         {"original", app.original_button},
        {"stretched", app.output_button},    {"save", app.save_button},
        {"stop", app.stop_button},
    };
}

std::set<std::string> enabled_controls(const App& app)
{
    std::set<std::string> enabled;
    for (const auto& [name, widget] : controls(app))
        if (widget->isEnabled()) enabled.insert(name);
    return enabled;
}

TEST_F(AppTest, StartsEmptyWithOnlyTheChoosingControlsEnabled)
{
    EXPECT_EQ(root->windowTitle(), "Velloran · Oskentide");
    EXPECT_EQ(root->size(), QSize(1080, 820));
    EXPECT_EQ(root->minimumSize(), QSize(860, 740));
    EXPECT_EQ(app->filename_text(), "Drop your sample here");
    EXPECT_EQ(app->fileinfo_text(), "WAV · FLAC · MP3 · OGG/Vorbis");
    EXPECT_EQ(app->status_text(), "Choose a sample. Find its new rhythm.");
    EXPECT_EQ(app->selection_info_text(), "Whole sample");
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_EQ(app->ratio_box->currentText(), "2× length · half speed");
    EXPECT_EQ(app->ratio(), 2.0);
    EXPECT_EQ(app->mode(), "sustain");
    EXPECT_FALSE(app->balance_button->isChecked());
    EXPECT_TRUE(app->tails_button->isChecked());
    EXPECT_TRUE(app->snap_button->isChecked());
    EXPECT_TRUE(app->crop_button->isChecked());
    EXPECT_FALSE(app->select_button->isChecked());
    EXPECT_EQ(app->stretch_button->text(), "Stretch sample");
    EXPECT_EQ(enabled_controls(*app), (std::set<std::string>{"browse", "library", "ratio", "bass", "drums",
                                                             "traditional", "balance", "tails", "stop"}));

    // The data folder is made owner-only before anything reads from it.
    struct stat info {};
    ASSERT_EQ(stat((folder / "state").c_str(), &info), 0);
    // The folder must be 0700 less whatever the process umask removes. The lambda reads the umask
    // by setting it to 0 and at once restoring the old value.
    EXPECT_EQ(info.st_mode & 0777, 0700u & ~[] { const mode_t m = umask(0); umask(m); return m; }());
}

TEST_F(AppTest, TheFirstBackdropFrameRunsFromCyanAtTheTopToPeachAtTheBottom)
{
    EXPECT_DOUBLE_EQ(app->backdrop->tick(), 0.012);
    const QImage frame = app->backdrop->grab().toImage();
    ASSERT_EQ(frame.size(), QSize(1080, 820));
    EXPECT_EQ(frame.pixelColor(3, 3).name(), "#2bd9e2");
    EXPECT_EQ(frame.pixelColor(3, 816).name(), "#fca576");
}

TEST_F(AppTest, LoadingAWavShowsItsNameAndInfoAndEnablesTheSampleControls)
{
    const QString path = write_wav("tone.wav", fixtures::sine(96000, 1, 48000, 220.0), 48000);
    app->load(path);
    EXPECT_TRUE(app->busy);
    // load returns with busy set and the opening message shown; the result only arrives through
    // later polls.
    EXPECT_EQ(app->status_text(), "Opening your sample…");
    ASSERT_TRUE(run_until([&] { return !app->busy; }));

    EXPECT_EQ(app->filename_text(), "tone.wav");
    // 96000 frames at 48000 Hz give 2.000 seconds, and the rate is shown with a thousands
    // separator.
    EXPECT_EQ(app->fileinfo_text(), "48,000 Hz · 1 channels · 2.000 seconds");
    EXPECT_EQ(app->status_text(), "Ready. Stretch the moment.");
    EXPECT_EQ(app->rate, 48000);
    ASSERT_TRUE(app->source);
    EXPECT_EQ(app->source->frames, 96000u);
    EXPECT_EQ(app->source_path, path);
    EXPECT_FALSE(app->original_peaks.empty());
    // Compared with the empty state, a loaded sample adds stretch, select, crop and original. Snap
    // stays off because "tone.wav" carries no tempo, and clear, stretched and save stay off
    // because there is no selection or result.
    EXPECT_EQ(enabled_controls(*app), (std::set<std::string>{"stretch", "browse", "ratio", "bass", "drums",
                                                             "traditional", "library", "select", "crop", "balance",
                                                             "tails", "original", "stop"}));
}

TEST_F(AppTest, AFailedLoadShowsThePlatformsTextAndKeepsThePreviousSample)
{
    load_and_wait(write_wav("kick.wav", fixtures::sine(4410, 2, 44100, 60.0), 44100));
    const auto missing = folder / "missing.wav";
    std::string expected;
    try {
        // The expected text comes from decode_audio itself, so the test follows whatever message
        // the platform gives for a missing file.
        audio_engine::decode_audio(missing);
    } catch (const std::exception& failure) {
        expected = failure.what();
    }
    ASSERT_NE(expected.find("missing.wav"), std::string::npos);

    load_and_wait(QString::fromStdString(missing.string()));
    EXPECT_EQ(app->status_text(), QString::fromStdString(expected));
    EXPECT_EQ(app->filename_text(), "kick.wav");
    EXPECT_EQ(app->fileinfo_text(), "44,100 Hz · 2 channels · 0.100 seconds");
    ASSERT_TRUE(app->source);
    EXPECT_EQ(app->source->frames, 4410u);
    EXPECT_TRUE(app->original_button->isEnabled());
    EXPECT_TRUE(app->stretch_button->isEnabled());
}

TEST_F(AppTest, AMissingFileBeforeAnySampleLeavesTheEmptyState)
{
    load_and_wait(QString::fromStdString((folder / "missing.wav").string()));
    EXPECT_NE(app->status_text().indexOf("missing.wav"), -1);
    EXPECT_FALSE(app->source);
    EXPECT_FALSE(app->stretch_button->isEnabled());
    EXPECT_EQ(app->filename_text(), "Drop your sample here");
}

TEST_F(AppTest, DropsOfMoreOrFewerThanOneFileAreRefused)
{
    // Both an empty list and two paths are refused before any load starts.
    for (const QStringList& paths : {QStringList{}, QStringList{"/a.wav", "/b.wav"}}) {
        app->drop_file(paths);
        EXPECT_EQ(app->status_text(), "Please drop one sample at a time.");
        EXPECT_FALSE(app->busy);
    }
    app->drop_file({write_wav("one.wav", fixtures::sine(4410, 1, 44100, 100.0), 44100)});
    EXPECT_TRUE(app->busy);
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_EQ(app->filename_text(), "one.wav");
}

TEST_F(AppTest, WhileBusyOnlyStopStaysEnabledAndFurtherLoadsAreIgnored)
{
    load_and_wait(write_wav("first.wav", fixtures::sine(4410, 1, 44100, 100.0), 44100));
    app->load(write_wav("second.wav", fixtures::sine(8820, 1, 44100, 100.0), 44100));
    ASSERT_TRUE(app->busy);
    EXPECT_EQ(enabled_controls(*app), std::set<std::string>{"stop"});

    // This load comes while the second one is still running and must be ignored.
    app->load(write_wav("third.wav", fixtures::sine(2000, 1, 44100, 100.0), 44100));
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_EQ(app->filename_text(), "second.wav");
    // An extra poll shows that no queued load of "third.wav" turns up later.
    app->poll();
    EXPECT_EQ(app->filename_text(), "second.wav");
}

TEST_F(AppTest, DrumsModeDisablesTheFinishingOptionsWithoutChangingTheirTicks)
{
    app->balance_button->setChecked(true);
    app->tails_button->setChecked(false);
    app->mode_buttons[1]->click();
    EXPECT_EQ(app->mode(), "drums");
    EXPECT_FALSE(app->balance_button->isEnabled());
    EXPECT_FALSE(app->tails_button->isEnabled());
    EXPECT_TRUE(app->balance_button->isChecked());
    EXPECT_FALSE(app->tails_button->isChecked());

    app->mode_buttons[2]->click();
    EXPECT_EQ(app->mode(), "traditional");
    EXPECT_TRUE(app->balance_button->isEnabled());
    EXPECT_TRUE(app->tails_button->isEnabled());
}

TEST_F(AppTest, PlaybackWithoutAnOutputDeviceIsReportedAndChangesNothingElse)
{
    load_and_wait(write_wav("tone.wav", fixtures::sine(4410, 1, 44100, 440.0), 44100));
    {
        // The variable holds only for this scope. A driver name that SDL does not know makes
        // opening the device fail, and the next play runs after it has been restored.
        const fixtures::ScopedEnvironment no_output("SDL_AUDIODRIVER", "no-such-output");
        app->play(false);
    }

    const QString prefix = "Audio playback failed: ";
    EXPECT_TRUE(app->status_text().startsWith(prefix)) << app->status_text().toStdString();
    EXPECT_GT(app->status_text().size(), prefix.size());
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_TRUE(app->player.finished());
    EXPECT_TRUE(app->original_button->isEnabled());

    // The next attempt, with a device, plays.
    app->play(false);
    EXPECT_EQ(app->playing_text(), "Original");
    app->stop();
    EXPECT_EQ(app->playing_text(), "");
}

TEST_F(AppTest, AWorkersMessageIsHandledWithoutWaitingForThePollTick)
{
    app->poll_timer->stop();  // only the wake-up can bring it in now
    // The post comes from another thread and is joined before the wait, so the message is already
    // queued when the GUI loop starts looking.
    std::thread([events = app->events] { events->post(ProgressEvent{"Analysing..."}); }).join();
    EXPECT_TRUE(run_until([&] { return app->status_text() == "Analysing..."; }, 10));
}

TEST_F(AppTest, TheWindowKeepsAnimatingWhileAFileLoads)
{
    const QString path = write_wav("long.wav", fixtures::noise(60 * 44100, 2, 0.5), 44100);
    app->load(path);
    // load returns before the file is read: the decode happens on the worker.
    EXPECT_TRUE(app->busy);
    EXPECT_FALSE(app->source);

    // A minute of float decodes within one frame on a fast machine, so the decoded file is held
    // back from the window (its poll paused, nothing waking it) until a few frames have been drawn
    // while busy.
    app->poll_timer->stop();
    // Removing the wake-up callback, along with the stopped timer, leaves the decoded result
    // undelivered until polling starts again.
    app->events->set_wake({});
    int frames_while_busy = 0;
    // Each change of the backdrop's tick counts as one drawn frame. Three of them while still busy
    // show that the window was not blocked by the load.
    double last_tick = app->backdrop->tick();
    ASSERT_TRUE(run_until([&] {
        if (app->backdrop->tick() != last_tick) ++frames_while_busy;
        last_tick = app->backdrop->tick();
        return frames_while_busy == 3;
    }));
    EXPECT_TRUE(app->busy);

    // An interval of 0 polls on each pass of the event loop, so the held result comes in.
    app->poll_timer->start(0);
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    ASSERT_TRUE(app->source);
    EXPECT_EQ(app->source->frames, 60u * 44100u);
}

// Answers the question box that `close` opens, once it is up.
void answer_question(QMessageBox::StandardButton answer, QString* seen_title)
{
    // The zero-delay timer fires inside the modal loop that close's question box runs. The
    // ASSERT_NE inside the lambda returns only from the lambda.
    QTimer::singleShot(0, [answer, seen_title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *seen_title = box->windowTitle();
        EXPECT_EQ(box->text(), "A sample is being processed. Close the app?");
        box->button(answer)->click();
    });
}

TEST_F(AppTest, ClosingWhileBusyAsksAndNoChangesNothing)
{
    app->load(write_wav("tone.wav", fixtures::sine(44100, 1, 44100, 220.0), 44100));
    ASSERT_TRUE(app->busy);
    QString title;
    answer_question(QMessageBox::No, &title);
    EXPECT_FALSE(app->close());
    EXPECT_EQ(title, "Close Velloran?");
    EXPECT_FALSE(app->closed);
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_EQ(app->filename_text(), "tone.wav");

    app->load(write_wav("other.wav", fixtures::sine(44100, 1, 44100, 220.0), 44100));
    answer_question(QMessageBox::Yes, &title);
    EXPECT_TRUE(app->close());
    EXPECT_TRUE(app->closed);
}

TEST_F(AppTest, ClosingWhileIdleAsksNothingAndStopsTheTimers)
{
    EXPECT_TRUE(app->close());
    EXPECT_TRUE(app->closed);
    const double tick = app->backdrop->tick();
    // After closing, neither animate nor poll moves the backdrop on.
    app->animate();
    app->poll();
    EXPECT_EQ(app->backdrop->tick(), tick);
}

}  // namespace
}  // namespace velloran::app
