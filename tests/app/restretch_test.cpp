#include "app_fixture.h"

#include "fixtures/file_bytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <functional>
#include <memory>

namespace velloran::app {
namespace {

using testing::AppTest;
using testing::deliver_result;
using testing::run_until;

class RestretchTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        load_and_wait(write_wav("bass.wav", fixtures::sine(22050, 1, 44100, 55.0), 44100));
    }

    void choose_ratio_from_list(int index)
    {
        app->ratio_box->setCurrentIndex(index);
        emit app->ratio_box->activated(index);
    }

    // The running render's result, taken from the queue as the worker posts it; what came before
    // it is handed back in order, so the window still sees everything.
    std::optional<RenderedEvent> take_rendered()
    {
        std::vector<AppEvent> before;
        std::optional<RenderedEvent> rendered;
        EXPECT_TRUE(run_until([&] {
            while (std::optional<AppEvent> event = app->events->take()) {
                if (auto* result = std::get_if<RenderedEvent>(&*event)) {
                    rendered = std::move(*result);
                    return true;
                }
                before.push_back(std::move(*event));
            }
            return false;
        }));
        for (AppEvent& event : before) app->events->post(std::move(event));
        return rendered;
    }
};

TEST_F(RestretchTest, EachChangeThatShapesTheResultRendersAgainWhileTheResultStays)
{
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"ratio from the list", [&] { choose_ratio_from_list(3); }},
        {"ratio by key", [&] { app->choose_ratio(0); }},
        {"typed ratio", [&] {
             QLineEdit* field = app->ratio_box->lineEdit();
             field->setText("1.42");
             field->setModified(true);
             emit field->editingFinished();
         }},
        {"target tempo", [&] {
             app->tempo_field->setText("120");
             emit app->tempo_field->returnPressed();
             app->target_field->setText("90");
             emit app->target_field->returnPressed();
         }},
        {"mode", [&] { app->mode_buttons[2]->click(); }},
        {"balance", [&] { app->balance_button->click(); }},
        {"tails", [&] { app->tails_button->click(); }},
    };
    for (const auto& [name, change] : changes) {
        deliver_result(*app, fixtures::sine(44100, 1, 44100, 55.0), 0.5, 2.0);
        change();
        ASSERT_TRUE(app->running_render) << name;
        EXPECT_TRUE(app->running_render->behind_result) << name;
        EXPECT_FALSE(app->busy) << name;
        ASSERT_TRUE(app->output) << name;  // the old result stays playable and savable meanwhile
        EXPECT_TRUE(app->output_button->isEnabled()) << name;
        EXPECT_TRUE(app->ratio_box->isEnabled()) << name;
        EXPECT_FALSE(app->cancel_button->isHidden()) << name;

        // Cancelled, it leaves the result as it was.
        EXPECT_TRUE(app->cancel_render()) << name;
        EXPECT_FALSE(app->running_render) << name;
        EXPECT_EQ(app->output->frames, 44100u) << name;
        EXPECT_EQ(app->status_text(), "Render cancelled.") << name;
    }
}

TEST_F(RestretchTest, ANewChangeCancelsTheRenderBeforeItAndOnlyTheLastResultArrives)
{
    deliver_result(*app, fixtures::sine(44100, 1, 44100, 55.0), 0.5, 2.0);
    choose_ratio_from_list(3);
    const std::shared_ptr<App::RenderControl> first = app->running_render;
    choose_ratio_from_list(0);
    EXPECT_TRUE(first->cancelled.load());
    ASSERT_TRUE(app->running_render);
    EXPECT_NE(app->running_render, first);

    ASSERT_TRUE(run_until([&] {
        app->poll();
        return !app->running_render;
    }));
    ASSERT_TRUE(run_until([&] { return first.use_count() == 1; }));  // its worker has let go
    app->poll();  // anything the cancelled worker still did must not show
    ASSERT_TRUE(app->output);
    EXPECT_EQ(app->render_ratio, 1.5);
    EXPECT_EQ(app->output->frames, 33075u);
    EXPECT_EQ(app->status_text(), "Ready to listen.");
}

TEST_F(RestretchTest, TheNewResultTakesOverThePlayingOneAtTheSameMusicalPosition)
{
    // Four seconds at 2x from a two-second sample: time for the player to move before the swap.
    load_and_wait(write_wav("pad.wav", fixtures::sine(2 * 44100, 1, 44100, 110.0), 44100));
    deliver_result(*app, fixtures::sine(4 * 44100, 1, 44100, 110.0), 0.5, 2.0);
    app->loop_button->setChecked(true);  // plays on however long the render takes
    app->play(true);
    const std::uint32_t device_id = app->player.device();
    ASSERT_TRUE(run_until([&] { return app->player.position() > 22050; }));

    choose_ratio_from_list(3);  // 4x
    EXPECT_EQ(app->playing_text(), "Stretched · previous settings");
    EXPECT_TRUE(app->status_text().startsWith("Re-stretching behind the current result")) << app->status_text().toStdString();
    std::optional<RenderedEvent> rendered = take_rendered();
    ASSERT_TRUE(rendered);
    ASSERT_FALSE(app->player.finished());
    const std::size_t before = app->player.position();
    app->events->post(std::move(*rendered));
    app->poll();
    const std::size_t after = app->player.position();

    EXPECT_EQ(app->player.device(), device_id);  // no new device: no gap
    EXPECT_EQ(app->playing_text(), "Stretched");
    EXPECT_EQ(app->render_ratio, 4.0);
    // At 4x the moment reached at 2x lies twice as far in; what the device holds of the old sound
    // still plays first, so the count may trail by up to one buffer.
    const double slack = 2.0 * double(app->player.buffer_frames()) + 4410.0;
    EXPECT_NEAR(double(after), 2.0 * double(before), slack) << before;
}

TEST_F(RestretchTest, OffChangesOnlyDiscardAndTheChoiceOutlivesARestart)
{
    const auto preferences = folder / "state" / "preferences.json";
    app->mode_buttons[2]->click();  // a first write leaves the untouched option out
    EXPECT_EQ(fixtures::file_bytes(preferences).find("restretch"), std::string::npos);

    app->restretch_button->click();
    EXPECT_FALSE(app->restretch_button->isChecked());
    deliver_result(*app, fixtures::sine(44100, 1, 44100, 55.0), 0.5, 2.0);
    choose_ratio_from_list(3);
    EXPECT_FALSE(app->running_render);
    EXPECT_FALSE(app->output);

    app.reset();
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), folder / "state", folder / "drag");
    EXPECT_FALSE(app->restretch_button->isChecked());
    EXPECT_NE(fixtures::file_bytes(preferences).find(R"("restretch_on_change": false)"), std::string::npos);
}

}  // namespace
}  // namespace velloran::app
