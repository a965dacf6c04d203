// Keyboard shortcuts of the main window, pressed the way the window system delivers keys.
#include "app_fixture.h"

#include "app/library_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace velloran::app::testing {
namespace {

class KeyboardTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(show_active(root.get()));
        app->dialogs.open_sample = [this](const QString&) {
            ++open_dialogs;
            return QString();
        };
        app->dialogs.save_wav = [this](const QString&) {
            ++save_dialogs;
            return QString();
        };
    }

    // A key as the focused widget receives it, shortcuts first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
        QTest::keyClick(target, key, modifiers);
    }

    void give_result()
    {
        pipeline::RenderDetails details;
        details.peak = 0.5;
        app->events->post(RenderedEvent{fixtures::sine(4 * 44100, 1, 44100, 110.0), details, 2.0});
        app->poll();
    }

    int open_dialogs = 0;
    int save_dialogs = 0;
};

TEST_F(KeyboardTest, ShortcutsDoWhatTheirControlsDoAndNothingWhileTheyAreDisabled)
{
    // No sample: only the choosing controls answer.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> idle_keys[] = {
        {Qt::Key_Space, Qt::NoModifier}, {Qt::Key_Space, Qt::ShiftModifier},
        {Qt::Key_Return, Qt::ControlModifier}, {Qt::Key_S, Qt::ControlModifier}, {Qt::Key_Escape, Qt::NoModifier}};
    for (const auto& [pressed, modifiers] : idle_keys) key(pressed, modifiers);
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(save_dialogs, 0);
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(open_dialogs, 1);

    const struct { Qt::Key key; double ratio; const char* mode; } choices[] = {
        {Qt::Key_4, 4.0, "sustain"}, {Qt::Key_D, 4.0, "drums"}, {Qt::Key_1, 1.5, "drums"},
        {Qt::Key_T, 1.5, "traditional"}, {Qt::Key_3, 3.0, "traditional"}, {Qt::Key_B, 3.0, "sustain"},
        {Qt::Key_2, 2.0, "sustain"},
    };
    for (const auto& c : choices) {
        key(c.key);
        EXPECT_EQ(app->ratio(), c.ratio) << c.key;
        EXPECT_EQ(app->mode(), c.mode) << c.key;
    }

    // Space plays the original while there is no result, and stops it again.
    load_and_wait(write_wav("kick.wav", fixtures::sine(2 * 44100, 1, 44100, 60.0), 44100));
    key(Qt::Key_Space);
    EXPECT_EQ(app->playing_text(), "Original");
    key(Qt::Key_Space);
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_TRUE(app->player.finished());

    // With a result Space is the result's and Shift+Space the original's.
    give_result();
    key(Qt::Key_Space);
    EXPECT_EQ(app->playing_text(), "Stretched");
    key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(app->playing_text(), "Original");
    key(Qt::Key_Space);
    EXPECT_EQ(app->playing_text(), "Stretched");
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(save_dialogs, 1);

    // Escape stops what plays; with nothing playing it clears the selection.
    app->selection = FrameRange(1000, 30000);
    app->update_controls();
    key(Qt::Key_Escape);
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_TRUE(app->selection);
    key(Qt::Key_Escape);
    EXPECT_FALSE(app->selection);
    EXPECT_EQ(app->selection_info_text(), "Whole sample");

    // Ctrl+Enter stretches; while the render runs every key but Stop's is ignored.
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(app->busy);
    for (Qt::Key pressed : {Qt::Key_1, Qt::Key_D, Qt::Key_Space, Qt::Key_L}) key(pressed, pressed == Qt::Key_L ? Qt::ControlModifier : Qt::NoModifier);
    key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(app->ratio(), 2.0);
    EXPECT_EQ(app->mode(), "sustain");
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_FALSE(app->library_visible);
    EXPECT_EQ(open_dialogs, 1);
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_TRUE(app->output);
}

TEST_F(KeyboardTest, EscapeCancelsARunningRender)
{
    load_and_wait(write_wav("pad.wav", fixtures::sine(10 * 44100, 2, 44100, 220.0), 44100));
    app->restretch_button->click();  // off: the keys below only choose, the stretch key renders
    give_result();
    key(Qt::Key_T);
    key(Qt::Key_4);
    give_result();
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(app->busy);
    key(Qt::Key_Escape);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_text(), "Render cancelled.");
    ASSERT_TRUE(app->output);
    EXPECT_EQ(app->output->frames, 4u * 44100u);
}

TEST_F(KeyboardTest, ChoosingTheRatioOrModeAlreadyShownKeepsTheResult)
{
    load_and_wait(write_wav("kick.wav", fixtures::sine(44100, 1, 44100, 60.0), 44100));
    app->restretch_button->click();  // off: a change discards the result rather than rendering it again
    give_result();
    key(Qt::Key_2);
    key(Qt::Key_B);
    EXPECT_TRUE(app->output);
    key(Qt::Key_3);
    EXPECT_FALSE(app->output);
    EXPECT_EQ(app->status_text(), "Ready to stretch with these settings.");
}

TEST_F(KeyboardTest, ControlLSwitchesPagesAndTheSearchFieldKeepsItsKeys)
{
    load_and_wait(write_wav("kick.wav", fixtures::sine(44100, 1, 44100, 60.0), 44100));
    key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(app->library_visible);
    LibraryPage& page = *app->library_page;
    page.search->setFocus();
    ASSERT_TRUE(run_until([&] { return page.search->hasFocus(); }, 5));
    QTest::keyClicks(page.search, "d 1 b");
    EXPECT_EQ(page.search->text(), "d 1 b");
    EXPECT_EQ(app->mode(), "sustain");
    EXPECT_EQ(app->ratio(), 2.0);
    EXPECT_EQ(app->playing_text(), "");
    EXPECT_TRUE(app->player.finished());
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(app->library_visible);
}

TEST_F(KeyboardTest, ControlQClosesTheWindowByTheCloseButtonsRules)
{
    int asked = 0;
    app->dialogs.confirm_close = [&] {
        ++asked;
        return false;
    };
    // While busy it asks, and "No" keeps the window and the work; also from the library's search field.
    app->toggle_library();
    app->library_page->search->setFocus();
    ASSERT_TRUE(run_until([&] { return app->library_page->search->hasFocus(); }, 5));
    app->busy = true;
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(root->isVisible());
    EXPECT_FALSE(app->closed);

    // Idle, it closes at once, like the close button.
    app->busy = false;
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(root->isVisible());
    EXPECT_TRUE(app->closed);
    EXPECT_TRUE(app->library_page->closed());
}

TEST_F(KeyboardTest, AControlReachedWithTabKeepsSpaceForItself)
{
    load_and_wait(write_wav("kick.wav", fixtures::sine(44100, 1, 44100, 60.0), 44100));
    // No control holds the focus at first; Tab walks the controls in page order.
    EXPECT_EQ(QApplication::focusWidget(), app->body);
    // The mode buttons are one stop, at the chosen mode, like a group of radio buttons.
    // Halving and doubling wait for a tempo, which a sine has none of.
    const std::vector<QWidget*> order = {app->browse,           app->library_button, app->tempo_field,
                                         app->ratio_box,        app->target_field,   app->restretch_button,
                                         app->balance_button,   app->tails_button,   app->mode_buttons[0],
                                         app->stretch_button,   app->select_button,  app->crop_button};
    for (QWidget* expected : order) {
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->property("text").toString().toStdString();
    }
    app->mode_buttons[2]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_EQ(app->mode(), "traditional");
    EXPECT_EQ(app->playing_text(), "");
}

TEST_F(KeyboardTest, TooltipsShowTheShortcutsAndWhyAControlIsDisabled)
{
    EXPECT_EQ(app->browse->toolTip(), "Open a sample (Ctrl+O) · right-click for recent samples");
    EXPECT_EQ(app->stretch_button->toolTip(), "Open a sample first");
    EXPECT_EQ(app->snap_button->toolTip(), "No tempo in the file name or the sound; type one above");
    EXPECT_EQ(app->output_button->toolTip(), "Stretch the sample first");
    EXPECT_EQ(app->mode_buttons[1]->toolTip(), "Stretch in Drums Mode (D)");
    app->mode_buttons[1]->click();
    EXPECT_EQ(app->balance_button->toolTip(), "Not used in Drums Mode");
    EXPECT_EQ(app->tails_button->toolTip(), "Not used in Drums Mode");

    load_and_wait(write_wav("Loop_120bpm.wav", fixtures::sine(44100, 1, 44100, 60.0), 44100));
    EXPECT_EQ(app->stretch_button->toolTip(), "Stretch the sample (Ctrl+Return)");
    EXPECT_EQ(app->snap_button->toolTip(), "Selection edges land on the beats of the tempo in the file name");
    EXPECT_EQ(app->original_button->toolTip(), "Play or stop the original (Shift+Space)");
    app->stretch();
    for (QWidget* control : std::vector<QWidget*>{app->snap_button, app->crop_button, app->balance_button,
                                                            app->browse, app->mode_buttons[0]})
        EXPECT_EQ(control->toolTip(), "Not available while a sample is opening or being stretched");
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
}

}  // namespace
}  // namespace velloran::app::testing
