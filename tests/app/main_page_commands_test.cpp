/*
 * Tests the main page's commands on a live App, whose fixture shows the window and loads a
 * two-second mono 44.1 kHz sine as "drum.wav" before each test. Results are handed in with
 * deliver_result instead of being rendered, so each test can check the status line, the enabled
 * controls and the waveform model as soon as a result arrives or is thrown away. x_of turns a
 * sample frame into a canvas x, and drag sends a press, a move and a release at those positions,
 * so selections can be made frame by frame. Other tests read the preferences file back, try to
 * save over the source, and compare what a file-backed output device played with the sample.
 */
#include "app_fixture.h"

#include "app/preferences.h"
#include "fixtures/disk_device.h"
#include "fixtures/file_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>

#include <fstream>
#include <optional>
#include <string>

namespace velloran::app {
namespace {

using testing::AppTest;
using testing::deliver_result;
using testing::mouse;
using testing::run_until;

class CommandsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        root->show();
        load_and_wait(write_wav("drum.wav", fixtures::sine(2 * 44100, 1, 44100, 110.0), 44100));
    }
    // The canvas x of a frame of the loaded sample.
    double x_of(std::int64_t frame) const
    {
        // Frames spread over the canvas width less 40 pixels, starting 20 pixels in: on an
        // 840-pixel canvas, frame 44100 of 88200 lands at 20 + 0.5 × 800 = 420.
        return 20.0 + double(frame) / double(app->source->frames) * (app->wave->width() - 40);
    }
    void drag(std::int64_t from, std::int64_t to)
    {
        // Only the press is at y 60; the move and release go further down the canvas, and the
        // selecting tests show that this still makes a selection.
        mouse(app->wave, QEvent::MouseButtonPress, x_of(from), 60);
        mouse(app->wave, QEvent::MouseMove, (x_of(from) + x_of(to)) / 2, 200);
        mouse(app->wave, QEvent::MouseButtonRelease, x_of(to), 250);
    }
};

TEST_F(CommandsTest, TheResultsStatusNotesAFloatPeakAboveFullScale)
{
    // Only peaks above 1.0 add the note, given as 20·log10(peak) to one decimal: 1.5 gives +3.5
    // and 2.0 gives +6.0. 1.000001 still gets a note even though it rounds to +0.0, while exactly
    // 1.0 gets none.
    const struct { double peak; const char* status; } cases[] = {
        {1.0, "Ready to listen."},
        {0.5, "Ready to listen."},
        {1.5, "Ready to listen. Float peak +3.5 dBFS; playback level adjusted."},
        {2.0, "Ready to listen. Float peak +6.0 dBFS; playback level adjusted."},
        {1.000001, "Ready to listen. Float peak +0.0 dBFS; playback level adjusted."},
    };
    for (const auto& c : cases) {
        // A progress message goes out before each result, so the status line changes between cases
        // and each expected text comes from that case's own result.
        app->events->post(ProgressEvent{"Analysing..."});
        deliver_result(*app, fixtures::sine(4 * 44100, 1, 44100, 110.0), c.peak, 2.0);
        EXPECT_EQ(app->status_text().toStdString(), c.status) << c.peak;
    }
    EXPECT_TRUE(app->output_button->isEnabled());
    EXPECT_TRUE(app->save_button->isEnabled());
    EXPECT_FALSE(app->output_peaks.empty());
    // The output length matches the 4 × 44100 frames of the delivered audio.
    EXPECT_EQ(app->wave->model().output_frames, std::optional<std::size_t>(4 * 44100));
}

TEST_F(CommandsTest, ChangingAnySettingThatShapedTheResultDiscardsIt)
{
    // With "Re-stretch on change" off; on, a change renders again instead (restretch_test.cpp).
    app->restretch_button->click();
    // Each change below must discard the result and not render again, which holds only while
    // re-stretching is off.
    ASSERT_FALSE(app->restretch_button->isChecked());
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"ratio", [&] { app->ratio_box->setCurrentIndex(3); emit app->ratio_box->activated(3); }},
        {"mode", [&] { app->mode_buttons[2]->click(); }},
        {"balance", [&] { app->balance_button->click(); }},
        {"tails", [&] { app->tails_button->click(); }},
        {"crop", [&] { app->crop_button->click(); }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh result for each change, because the previous change discarded the last one.
        deliver_result(*app, fixtures::sine(4 * 44100, 1, 44100, 110.0), 0.5, 2.0);
        ASSERT_TRUE(app->output) << name;
        change();
        EXPECT_FALSE(app->output) << name;
        EXPECT_TRUE(app->output_peaks.empty()) << name;
        EXPECT_FALSE(app->output_button->isEnabled()) << name;
        EXPECT_FALSE(app->save_button->isEnabled()) << name;
        EXPECT_FALSE(app->wave->model().output_frames) << name;
        EXPECT_EQ(app->status_text(), "Ready to stretch with these settings.") << name;
    }
    // The ratio change from the first case persists, because no later change touches the list:
    // index 3 is the 4× entry.
    EXPECT_EQ(app->ratio(), 4.0);
}

TEST_F(CommandsTest, ModeAndFinishingChoicesAreRemembered)
{
    // The four settings come first; the loaded sample's folder and name follow them.
    const auto settings_part = [&] {
        const std::string bytes = fixtures::file_bytes(app->preferences_path);
        // Cuts the JSON just before the folder key and closes the object, so the comparison does
        // not depend on the temporary path.
        return bytes.substr(0, bytes.find(R"(, "open_folder")")) + "}";
    };
    app->mode_buttons[1]->click();
    EXPECT_EQ(settings_part(), R"({"preserve_balance": false, "smooth_tails": true, "drum_loop": true, "mode": "drums"})");
    app->mode_buttons[0]->click();
    app->tails_button->click();
    EXPECT_EQ(settings_part(), R"({"preserve_balance": false, "smooth_tails": false, "drum_loop": false, "mode": "sustain"})");
    EXPECT_EQ(preferences::load_places(app->preferences_path).recent_files,
              std::vector<std::string>{(folder / "drum.wav").string()});

    // A second App on the same state folder restores the choices, so they were written to disk and
    // not only kept in memory.
    QWidget second_root;
    App second(&second_root, folder / "state");
    EXPECT_FALSE(second.tails_button->isChecked());
    EXPECT_EQ(second.mode(), "sustain");

    // A data folder that cannot take the file: the choice stays, the status says why.
    std::ofstream(folder / "not-a-folder") << "x";
    // A regular file stands where the folder should be, so writing preferences.json under it has
    // to fail.
    app->preferences_path = folder / "not-a-folder" / "preferences.json";
    app->mode_buttons[2]->click();
    EXPECT_EQ(app->mode(), "traditional");
    EXPECT_EQ(app->status_text(), "Could not save audio settings. Check access to your user data folder.");
}

TEST_F(CommandsTest, TheProposedNameCarriesStemRatioAndCrop)
{
    // The stem drops only the last extension ("my.loop.flac" gives "my.loop"). The ratio is
    // written without trailing zeros (3.0 gives "3x"), and "-crop" appears only when cropped is
    // true, not for false or nullopt. The name always ends in .wav.
    const struct { const char* source; double ratio; std::optional<bool> cropped; const char* name; } cases[] = {
        {"/x/drum.wav", 3.0, std::nullopt, "drum-Velloran-3x.wav"},
        {"/x/drum.wav", 1.5, true, "drum-Velloran-1.5x-crop.wav"},
        {"/x/drum.wav", 2.0, false, "drum-Velloran-2x.wav"},
        {"my.loop.flac", 1.5, true, "my.loop-Velloran-1.5x-crop.wav"},
    };
    for (const auto& c : cases) {
        app->source_path = c.source;
        app->render_ratio = c.ratio;
        app->details.cropped = c.cropped;
        EXPECT_EQ(app->proposed_name().toStdString(), c.name);
    }
}

TEST_F(CommandsTest, SavingWritesTheResultButNeverOverTheSource)
{
    const AudioBuffer result = fixtures::sine(3 * 44100, 1, 44100, 110.0, 1.5);
    deliver_result(*app, result, 1.5, 1.5);
    const std::string source_bytes = fixtures::file_bytes(folder / "drum.wav");

    const auto target = folder / "out" / "drum-Velloran-1.5x.wav";
    std::filesystem::create_directory(folder / "out");
    app->write_result(QString::fromStdString(target.string()));
    EXPECT_EQ(app->status_text(), "Saved: drum-Velloran-1.5x.wav");
    // The decoded file must equal the delivered buffer exactly.
    EXPECT_EQ(audio_engine::decode_audio(target).audio, result);

    std::filesystem::create_symlink(folder / "drum.wav", folder / "link.wav");
    // The source named directly, through "..", and through a symlink: each of them must be
    // refused, so the check compares the files the paths resolve to and not their spelling.
    for (const auto& spelling : {folder / "drum.wav", folder / "out" / ".." / "drum.wav", folder / "link.wav"}) {
        try {
            app->write_result(QString::fromStdString(spelling.string()));
            ADD_FAILURE() << "saved over the source as " << spelling;
        } catch (const std::exception& refusal) {
            EXPECT_STREQ(refusal.what(), "Choose a new name to preserve your source sample.");
        }
    }
    // A refused save leaves the source's bytes unchanged and the status line still showing the
    // earlier save.
    EXPECT_EQ(fixtures::file_bytes(folder / "drum.wav"), source_bytes);
    EXPECT_EQ(app->status_text(), "Saved: drum-Velloran-1.5x.wav");
}

TEST_F(CommandsTest, ADragSnapsBothEdgesToTheBeatGrid)
{
    EXPECT_FALSE(app->snap_button->isEnabled());  // "drum.wav" carries no tempo
    load_and_wait(write_wav("Drum_Loop_120bpm.wav", fixtures::sine(2 * 44100, 1, 44100, 110.0), 44100));
    EXPECT_EQ(app->bpm, "120");
    EXPECT_EQ(app->selection_info_text(), "Whole sample · 120 BPM (filename)");
    EXPECT_TRUE(app->snap_button->isEnabled());
    EXPECT_EQ(app->wave->model().bpm, "120");
    app->select_button->click();
    EXPECT_EQ(app->wave->cursor().shape(), Qt::CrossCursor);

    // At 120 BPM a beat is 22050 frames. 13000 / 22050 ≈ 0.59 rounds to beat 1 (22050), and 61000
    // / 22050 ≈ 2.77 rounds to beat 3 (66150).
    drag(13000, 61000);  // 0.29 s to 1.38 s: beats 1 and 3 at 120 BPM
    ASSERT_TRUE(app->selection);
    EXPECT_EQ(*app->selection, FrameRange(22050, 66150));
    EXPECT_EQ(app->selection_info_text(), "0.500–1.500 s · 1.000 s selected");
    EXPECT_EQ(app->stretch_button->text(), "Stretch selection");
    EXPECT_TRUE(app->clear_button->isEnabled());
    EXPECT_EQ(app->status_text(), "Stretch selection keeps only the selected audio.");
    EXPECT_FALSE(app->drag_anchor);
    EXPECT_EQ(app->playing_text(), "");

    // Two edges on one beat select nothing.
    drag(21000, 23000);
    EXPECT_FALSE(app->selection);
    EXPECT_EQ(app->selection_info_text(), "Whole sample");
    EXPECT_EQ(app->stretch_button->text(), "Stretch sample");
}

TEST_F(CommandsTest, AClickWithoutMovementSelectsNothingAndDiscardsTheResult)
{
    app->select_button->click();
    deliver_result(*app, fixtures::sine(4 * 44100, 1, 44100, 110.0), 0.5, 2.0);
    mouse(app->wave, QEvent::MouseButtonPress, x_of(30000), 60);
    // The press alone starts a cursor preview. The release below has to stop it, and it also drops
    // the result.
    EXPECT_EQ(app->playing_text(), "Cursor preview");
    mouse(app->wave, QEvent::MouseButtonRelease, x_of(30000), 60);
    EXPECT_FALSE(app->selection);
    EXPECT_FALSE(app->output);
    EXPECT_EQ(app->selection_info_text(), "Whole sample");
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_TRUE(app->player.finished());
    EXPECT_EQ(app->status_text(), "Ready to stretch with these settings.");
}

TEST_F(CommandsTest, PressesAreIgnoredInTheLowerRowAndWithTheToolOff)
{
    deliver_result(*app, fixtures::sine(4 * 44100, 1, 44100, 110.0), 0.5, 2.0);
    drag(1000, 40000);  // tool off
    EXPECT_FALSE(app->selection);
    app->select_button->click();
    // The lower half of the canvas ignores presses even with the tool on, and the result survives.
    const double lower = app->wave->height() / 2.0;
    mouse(app->wave, QEvent::MouseButtonPress, x_of(1000), lower);
    mouse(app->wave, QEvent::MouseMove, x_of(40000), lower);
    mouse(app->wave, QEvent::MouseButtonRelease, x_of(40000), lower);
    EXPECT_FALSE(app->selection);
    EXPECT_TRUE(app->output);
}

TEST_F(CommandsTest, DraggingPastTheRightEdgeSelectsToTheLastFrame)
{
    app->select_button->click();
    mouse(app->wave, QEvent::MouseButtonPress, x_of(44100), 60);
    // A release past the right edge is clamped to the last frame, 2 × 44100.
    mouse(app->wave, QEvent::MouseButtonRelease, app->wave->width() + 300.0, 60);
    ASSERT_TRUE(app->selection);
    EXPECT_EQ(*app->selection, FrameRange(44100, 2 * 44100));
    // A canvas narrower than the margins maps with a divisor of 1 instead of failing.
    app->wave->setFixedWidth(30);
    root->layout()->activate();
    ASSERT_LT(app->wave->width(), 41);
    // With a width below 41 the span width − 40 is not positive, so the divisor becomes 1: (20.4 −
    // 20) × 88200 = 35280. Then 25 gives 5 × 88200, clamped to 88200, and −5 clamps to 0.
    EXPECT_EQ(app->selection_frame(20.4), 35280);
    EXPECT_EQ(app->selection_frame(25), 2 * 44100);
    EXPECT_EQ(app->selection_frame(-5), 0);
}

TEST_F(CommandsTest, ClearingKeepsTheResultAndSaysSo)
{
    load_and_wait(write_wav("drum 120 bpm.wav", fixtures::sine(2 * 44100, 1, 44100, 110.0), 44100));
    app->select_button->click();
    drag(0, 44100);
    deliver_result(*app, fixtures::sine(2 * 44100, 1, 44100, 110.0), 0.5, 2.0, std::make_pair(0, 88200), true);
    EXPECT_EQ(app->wave->model().output_region, FrameRange(0, 88200));

    app->clear_button->click();
    EXPECT_FALSE(app->selection);
    EXPECT_TRUE(app->output);
    // Clearing drops the output region along with the selection but keeps the output itself.
    EXPECT_FALSE(app->wave->model().output_region);
    EXPECT_EQ(app->selection_info_text(), "Whole sample · 120 BPM (filename)");
    EXPECT_EQ(app->status_text(), "Selection cleared. Stretched audio is ready to play or save.");
    // The tempo in the stem is divided by the ratio, 120 / 2 = 60. The "-crop" suffix follows the
    // delivered result, which is still held after the clear.
    EXPECT_EQ(app->proposed_name(), "drum 60 bpm-Velloran-2x-crop.wav");
}

// What the device plays is written to a file, so the frames that reached the output can be
// compared with the sample.
TEST_F(CommandsTest, PlayOriginalWithASelectionPlaysOnlyTheSelectedFrames)
{
    const fixtures::DiskDevice device(folder / "device.raw");

    app->select_button->click();
    drag(10000, 10500);
    ASSERT_EQ(app->selection, FrameRange(10000, 10500));
    app->original_button->click();
    EXPECT_EQ(app->playing_text(), "Original selection");
    // Stop runs before the finished check, so a playback that never finished does not keep playing
    // after the test.
    const bool finished = run_until([&] { return app->player.finished(); });
    app->poll();
    EXPECT_EQ(app->playing_text(), "");
    app->stop();
    ASSERT_TRUE(finished);

    // The span treats frame 10000 as sample 10000, which holds for the one-channel sample the
    // fixture loads.
    const std::span<const float> selected(app->source->samples.data() + 10000, 500);
    const std::vector<float> played = device.played(selected);
    ASSERT_GE(played.size(), 500u);
    // The sample peaks below 0.95, so it plays unscaled.
    for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(played[i], selected[i]) << i;
    // Everything the device got after the 500 selected frames is silence.
    for (std::size_t i = 500; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << i;

    app->clear_button->click();
    app->original_button->click();
    // Once the selection is cleared, the same button plays the whole sample, labelled "Original".
    EXPECT_EQ(app->playing_text(), "Original");
    app->stop();
}

}  // namespace
}  // namespace velloran::app
