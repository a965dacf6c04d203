// The main page's playhead, Loop toggle and drag-out, driven through the real widgets.
#include "app_fixture.h"

#include "fixtures/disk_device.h"
#include "fixtures/file_bytes.h"
#include "fixtures/loop_output.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <memory>

namespace velloran::app {
namespace {

namespace fs = std::filesystem;
using testing::AppTest;
using testing::deliver_result;
using testing::mouse;
using testing::run_until;

// Shows the window and loads a two-second mono 110 Hz sine at 44100 Hz before each test, so each
// test starts from a loaded source.
class PlaybackUiTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Shown first so the waveform widget has its laid-out size, which x_of and the mouse
        // positions depend on.
        root->show();
        load_and_wait(write_wav("drum.wav", fixtures::sine(2 * 44100, 1, 44100, 110.0), 44100));
    }
    double x_of(std::int64_t frame, std::size_t frames) const
    {
        // Maps a frame to a pixel across the width minus a 20-pixel margin on each side; with a
        // width of 840, frame 22050 of 88200 lands at 20 + 0.25 * 800 = 220.
        return 20.0 + double(frame) / double(frames) * (app->wave->width() - 40);
    }
    // Empty whenever nothing is playing.
    std::optional<Playhead> playhead() const { return app->wave->model().playhead; }
};

TEST_F(PlaybackUiTest, ThePlayheadFollowsThePlayersCounterAcrossTheStretchedRow)
{
    deliver_result(*app, fixtures::sine(3 * 44100, 1, 44100, 110.0), 0.5, 1.5);
    // A result alone starts neither the timer nor a playhead; only playback does.
    EXPECT_FALSE(app->playhead_timer->isActive());
    EXPECT_FALSE(playhead());

    app->output_button->click();
    EXPECT_TRUE(app->playhead_timer->isActive());
    ASSERT_TRUE(playhead());
    EXPECT_TRUE(playhead()->stretched);

    // The timer moves it while the device plays.
    ASSERT_TRUE(run_until([&] { return playhead() && playhead()->frame > 11025; }));
    // Never ahead of what the device was given, and at most one device request behind it.
    for (int tick = 0; tick < 5; ++tick) {
        // Reading the counter before and after the update brackets the playhead: with a buffer of
        // 1024 and before at 20000, the frame must lie between 18976 and after.
        const std::uint64_t before = app->player.frames_played();
        app->show_playhead();
        const std::uint64_t after = app->player.frames_played();
        ASSERT_TRUE(playhead());
        EXPECT_LE(std::uint64_t(playhead()->frame), after);
        EXPECT_GE(std::uint64_t(playhead()->frame) + app->player.buffer_frames(), before);
        // Lets the device advance between ticks, so the check runs on different positions.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The line and the position text are drawn on the lower row.
    const std::int64_t frame = playhead()->frame;
    // Scaled by the three-second result, since the playhead is on the stretched row, not on the
    // two-second source.
    const double x = x_of(frame, 3 * 44100);
    const double h = app->wave->height();
    bool line = false, text = false;
    for (const WaveItem& item : app->wave->scene()) {
        if (const auto* l = std::get_if<WaveLine>(&item))
            line |= l->from == QPointF(x, h / 2 + 37) && l->to == QPointF(x, h - 5);
        if (const auto* t = std::get_if<WaveText>(&item))
            text |= t->text == QString::number(double(frame) / 44100, 'f', 3) + " s · " && t->at.y() == h / 2 + 21;
    }
    EXPECT_TRUE(line);
    EXPECT_TRUE(text);

    app->stop_button->click();
    // Stopping removes the playhead and stops the timer.
    EXPECT_FALSE(playhead());
    EXPECT_FALSE(app->playhead_timer->isActive());
}

TEST_F(PlaybackUiTest, ALoopedSelectionKeepsItsPlayheadInsideTheSelection)
{
    app->select_button->click();
    // Selects source frames 22050 to 30870, that is 0.5 s to 0.7 s, a stretch of 8820 frames.
    mouse(app->wave, QEvent::MouseButtonPress, x_of(22050, 2 * 44100), 60);
    mouse(app->wave, QEvent::MouseButtonRelease, x_of(30870, 2 * 44100), 60);
    ASSERT_TRUE(app->selection);
    const auto [first, last] = *app->selection;
    app->loop_button->click();

    app->original_button->click();
    EXPECT_EQ(app->playing_text(), "Original selection");
    // With 8820 frames selected, more than 17640 played means the selection has wrapped around at
    // least once.
    const std::uint64_t two_passes = 2 * std::uint64_t(last - first);
    // Each bound starts at the opposite end so the first reading replaces both.
    std::int64_t lowest = last, highest = first;
    ASSERT_TRUE(run_until([&] {
        // Returning true on a missing or stretched playhead ends the wait at once, so the asserts
        // below report it instead of a timeout.
        if (!playhead() || playhead()->stretched) return true;  // fails below
        lowest = std::min(lowest, playhead()->frame);
        highest = std::max(highest, playhead()->frame);
        return app->player.frames_played() > two_passes;
    }));
    ASSERT_TRUE(playhead());
    EXPECT_FALSE(playhead()->stretched);
    EXPECT_GE(lowest, first);
    EXPECT_LE(highest, last);
    // Still looping, so the player has not finished.
    EXPECT_FALSE(app->player.finished());

    // Loop off: the current pass ends the sound, and the playhead goes with it.
    app->loop_button->click();
    ASSERT_TRUE(run_until([&] { return !playhead(); }));
    EXPECT_TRUE(app->player.finished());
    EXPECT_FALSE(app->playhead_timer->isActive());
}

// What the device plays is written to a file: a looped result must hold whole passes back to back.
TEST_F(PlaybackUiTest, ALoopedResultRepeatsWithoutAGap)
{
    const fixtures::DiskDevice device(folder / "device.raw");
    const fixtures::ScopedEnvironment paced("SDL_DISKAUDIODELAY", "5");  // faster than real time
    const AudioBuffer result = fixtures::loop_sound(3000, 2);
    deliver_result(*app, result, 0.9, 1.5);

    app->loop_button->click();
    app->output_button->click();
    // Three lengths of the result give at least two seams between passes in the recording.
    ASSERT_TRUE(run_until([&] { return app->player.frames_played() >= 3 * result.frames; }));
    app->loop_button->click();
    ASSERT_TRUE(run_until([&] { return app->player.finished(); }));
    // Read before stop so the count covers exactly what the device took.
    const std::uint64_t played_frames = app->player.frames_played();
    app->stop();

    EXPECT_TRUE(fixtures::plays_back_to_back(device.played(result.samples), result, played_frames));
}

TEST_F(PlaybackUiTest, DraggingTheStretchedRowOffersTheSavedFilesBytes)
{
    std::vector<QList<QUrl>> offered;
    // Replaces the real drag so the offered URLs can be recorded; the test owns the mime data and
    // deletes it.
    app->start_drag = [&](QMimeData* mime) {
        offered.push_back(mime->urls());
        delete mime;
    };
    const auto drag_lower_row = [&] {
        // Three quarters of the height is on the lower, stretched row.
        const double y = app->wave->height() * 0.75;
        mouse(app->wave, QEvent::MouseButtonPress, 300, y);
        mouse(app->wave, QEvent::MouseMove, 330, y);
        mouse(app->wave, QEvent::MouseButtonRelease, 330, y);
    };
    drag_lower_row();
    EXPECT_TRUE(offered.empty());  // no result yet

    deliver_result(*app, fixtures::sine(3 * 44100, 2, 44100, 110.0, 1.5), 1.5, 1.5);
    drag_lower_row();
    ASSERT_EQ(offered.size(), 1u);
    ASSERT_EQ(offered[0].size(), 1);
    // The name is built from the source stem, the app name and the ratio, inside its own folder
    // under the drag folder.
    const fs::path dragged = offered[0][0].toLocalFile().toStdString();
    EXPECT_EQ(dragged.filename(), "drum-Velloran-1.5x.wav");
    EXPECT_EQ(dragged.parent_path().parent_path(), folder / "drag");

    fs::create_directory(folder / "out");
    app->write_result(QString::fromStdString((folder / "out" / "saved.wav").string()));
    const std::string saved = fixtures::file_bytes(folder / "out" / "saved.wav");
    ASSERT_FALSE(saved.empty());
    // The dragged file holds the same bytes as an explicit save.
    EXPECT_EQ(fixtures::file_bytes(dragged), saved);

    // The same result is offered as the same file, and Ctrl+Shift+C puts that file on the clipboard.
    drag_lower_row();
    ASSERT_EQ(offered.size(), 2u);
    // Dragging again offers the same URL, so no second file is written for one result.
    EXPECT_EQ(offered[1], offered[0]);
    root->activateWindow();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(app->wave, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), offered[0]);
    EXPECT_EQ(app->status_text(), "Copied to the clipboard: drum-Velloran-1.5x.wav");

    // A drag on the upper row is the selection tool's, never a drag out.
    app->select_button->click();
    // A y of 60 lies on the upper row.
    mouse(app->wave, QEvent::MouseButtonPress, 300, 60);
    mouse(app->wave, QEvent::MouseMove, 360, 60);
    mouse(app->wave, QEvent::MouseButtonRelease, 360, 60);
    // The count stays at two, so no drag was offered.
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_TRUE(app->selection);
}

TEST_F(PlaybackUiTest, AtStartDragFilesOlderThanADayAreRemoved)
{
    const fs::path drags = folder / "drags";
    const auto now = fs::file_time_type::clock::now();
    // Folders aged 25 and 23 hours sit on either side of the one-day limit.
    for (const auto& [name, age] : {std::pair{"old", std::chrono::hours(25)}, {"new", std::chrono::hours(23)}}) {
        fs::create_directories(drags / name);
        std::ofstream(drags / name / "kick-Velloran-2x.wav") << "RIFF";
        fs::last_write_time(drags / name, now - age);
    }
    // A loose file at the top level, two days old, is removed like the folders.
    std::ofstream(drags / "stray.wav") << "RIFF";
    fs::last_write_time(drags / "stray.wav", now - std::chrono::hours(48));

    QWidget second_root;
    // The cleanup runs when the App is built, with no other action needed.
    App second(&second_root, folder / "state", drags);
    EXPECT_FALSE(fs::exists(drags / "old"));
    EXPECT_FALSE(fs::exists(drags / "stray.wav"));
    EXPECT_TRUE(fs::exists(drags / "new" / "kick-Velloran-2x.wav"));
}

}  // namespace
}  // namespace velloran::app
