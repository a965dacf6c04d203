/*
 * Drives App's stretch command end to end on generated WAV files: load a sample, call stretch,
 * then check busy, the status line, the output buffer and the waveform model. The render worker
 * posts events to an AppEventQueue, and poll drains them on the window's side. Tests either run
 * the loop with run_until or take the events straight off the queue and post them back, so they
 * control exactly what poll sees. The cases cover the length minimum, the order of progress texts,
 * cancelling with and without an earlier result, a failed render, and a window that keeps
 * animating while it renders.
 */
#include "app_fixture.h"

#include "app/backdrop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <thread>

namespace velloran::app {
namespace {

using testing::AppTest;
using testing::run_until;

// Takes what the render worker posts, without running the window's loop, up to its final event.
std::vector<AppEvent> collect_worker_events(AppEventQueue& events)
{
    std::vector<AppEvent> taken;
    // The 120 second bound makes a hung worker end the wait with whatever was taken, so the
    // caller's assertions fail instead of blocking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<AppEvent> event = events.take()) {
            taken.push_back(std::move(*event));
            // Any event that is not progress is the render's last word, a result or an error, so
            // collecting stops there.
            if (!std::holds_alternative<ProgressEvent>(taken.back())) break;
        } else {
            // An empty queue only means the worker has posted nothing yet; a short sleep avoids
            // spinning on take.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return taken;
}

void stretch_and_wait(App& app)
{
    app.stretch();
    // A stretch that is refused on the spot never sets busy, so this catches a refusal before the
    // wait.
    ASSERT_TRUE(app.busy);
    ASSERT_TRUE(run_until([&] { return !app.busy; }));
}

TEST_F(AppTest, StretchNeedsAtLeast80MillisecondsOfSampleAndOfSelection)
{
    // 80 ms at 44100 Hz is 0.08 × 44100 = 3528 frames, so 3527 frames is one frame too short and
    // nothing starts.
    load_and_wait(write_wav("short.wav", fixtures::sine(3527, 1, 44100, 110.0), 44100));
    app->stretch();
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_text(), "Choose a sample at least 80 milliseconds long.");

    load_and_wait(write_wav("exact.wav", fixtures::sine(3528, 1, 44100, 110.0), 44100));
    stretch_and_wait(*app);
    ASSERT_TRUE(app->output) << app->status_text().toStdString();
    // At the default ratio of 2, the 3528 frames become 2 × 3528 = 7056.
    EXPECT_EQ(app->output->frames, 2u * 3528u);

    load_and_wait(write_wav("longer.wav", fixtures::sine(44100, 1, 44100, 110.0), 44100));
    // The sample is long enough, but the selection is again one frame short of 3528, so the
    // selection rule refuses it on its own.
    app->selection = FrameRange(1000, 1000 + 3527);
    app->stretch();
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_text(), "Select at least 80 milliseconds of audio.");

    app->selection = FrameRange(1000, 1000 + 3528);
    stretch_and_wait(*app);
    ASSERT_TRUE(app->output) << app->status_text().toStdString();
    EXPECT_EQ(app->output->frames, 2u * 3528u);
    // Cropped, the output holds only the stretched selection, so the lower row's region covers the
    // whole output from frame 0.
    EXPECT_EQ(app->details.cropped, true);
    EXPECT_EQ(app->wave->model().output_region, FrameRange(0, 2 * 3528));
    EXPECT_EQ(app->proposed_name(), "longer-Velloran-2x-crop.wav");

    // Spliced back: the lower row marks the stretched part inside the surrounding audio.
    app->crop_button->click();
    stretch_and_wait(*app);
    ASSERT_TRUE(app->output);
    // Spliced back, 44100 − 3528 untouched frames plus 2 × 3528 stretched ones give 44100 + 3528.
    EXPECT_EQ(app->output->frames, 44100u + 3528u);
    // The stretched part starts where the selection started, at frame 1000, and is 7056 frames
    // long.
    EXPECT_EQ(app->wave->model().output_region, FrameRange(1000, 1000 + 2 * 3528));
}

TEST_F(AppTest, ProgressTextsComeInOrderAndTheResultHasTheLastWord)
{
    load_and_wait(write_wav("bass.wav", fixtures::sine(22050, 1, 44100, 55.0), 44100));
    app->stretch();
    ASSERT_TRUE(app->busy);
    EXPECT_FALSE(app->stretch_button->isEnabled());
    EXPECT_FALSE(app->wave->model().output_frames);
    // Taking the events here keeps poll from handling them, so the test sees the raw sequence the
    // worker posted.
    std::vector<AppEvent> events = collect_worker_events(*app->events);
    ASSERT_GE(events.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<RenderedEvent>(events.back()));
    std::vector<std::string> progress;
    // std::get throws unless every event before the last is a ProgressEvent, so this also checks
    // that nothing else comes first.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) progress.push_back(std::get<ProgressEvent>(events[i]).text);
    EXPECT_EQ(progress.front(), "Finding the note and its attacks...");

    // Everything waiting at one tick is handled in that tick, in posting order.
    for (AppEvent& event : events) app->events->post(std::move(event));
    app->poll();
    EXPECT_EQ(app->status_text(), "Ready to listen.");
    EXPECT_FALSE(app->busy);
    ASSERT_TRUE(app->output);
    // 22050 frames at ratio 2 give 44100.
    EXPECT_EQ(app->output->frames, 44100u);
    EXPECT_EQ(app->render_ratio, 2.0);
    EXPECT_TRUE(app->output_button->isEnabled());
    EXPECT_TRUE(app->save_button->isEnabled());
    EXPECT_EQ(app->wave->model().output_frames, std::optional<std::size_t>(44100));
}

TEST_F(AppTest, CancelBringsBackThePreviousResultAndNothingOfTheCancelledRenderArrives)
{
    // Ten seconds of stereo at 4x in Traditional Mode: long enough to be cancelled while it runs.
    load_and_wait(write_wav("pad.wav", fixtures::sine(10 * 44100, 2, 44100, 220.0), 44100));
    app->mode_buttons[2]->click();
    app->ratio_box->setCurrentIndex(3);
    app->invalidate();
    // Installs an earlier 4x result (10 s × 4 = 40 s, peak 0.25), so the test can check that a
    // cancel restores exactly this.
    testing::deliver_result(*app, fixtures::sine(40 * 44100, 2, 44100, 220.0, 0.25), 0.25, 4.0);
    const AudioBuffer previous = *app->output;
    const std::vector<double> previous_peaks = app->output_peaks;

    app->stretch();
    ASSERT_TRUE(app->busy);
    EXPECT_FALSE(app->cancel_button->isHidden());
    EXPECT_FALSE(app->output_button->isEnabled());
    // The engine's percentages reach the status line while it runs.
    ASSERT_TRUE(run_until([&] { return app->status_text().endsWith(u'%') || !app->busy; }));
    ASSERT_TRUE(app->busy) << "the render ended before it could be cancelled";
    EXPECT_TRUE(app->status_text().startsWith("Stretching with automatic overlap envelopes... "))
        << app->status_text().toStdString();

    // A weak_ptr watches the worker's control without keeping it alive, so its expiry shows that
    // the worker has let go.
    const std::weak_ptr<App::RenderControl> worker = app->running_render;
    app->cancel_button->click();
    const auto expect_previous_state = [&] {
        EXPECT_FALSE(app->busy);
        EXPECT_EQ(app->status_text(), "Render cancelled.");
        ASSERT_TRUE(app->output);
        EXPECT_EQ(*app->output, previous);
        EXPECT_EQ(app->output_peaks, previous_peaks);
        EXPECT_EQ(app->details.peak, 0.25);
        EXPECT_EQ(app->render_ratio, 4.0);
        EXPECT_TRUE(app->cancel_button->isHidden());
        EXPECT_TRUE(app->stretch_button->isEnabled());
        EXPECT_TRUE(app->output_button->isEnabled());
        EXPECT_TRUE(app->save_button->isEnabled());
        EXPECT_EQ(app->wave->model().output_frames, std::optional<std::size_t>(previous.frames));
    };
    // The earlier state must be back at once on the click, before the worker has even stopped.
    expect_previous_state();

    // The worker lets go of its control when it has stopped; whatever it did, nothing of it shows.
    ASSERT_TRUE(run_until([&] { return worker.expired(); }));
    // Drains anything the stopped worker posted; it must leave the restored state untouched.
    app->poll();
    expect_previous_state();
}

TEST_F(AppTest, ACancelledFirstRenderLeavesNoResult)
{
    load_and_wait(write_wav("pad.wav", fixtures::sine(10 * 44100, 2, 44100, 220.0), 44100));
    app->mode_buttons[2]->click();
    app->stretch();
    ASSERT_TRUE(app->busy);
    // cancel_render reports true only while a render is running, so the second call finds nothing
    // to stop.
    EXPECT_TRUE(app->cancel_render());
    EXPECT_FALSE(app->cancel_render());  // nothing runs any more
    EXPECT_FALSE(app->busy);
    EXPECT_FALSE(app->output);
    EXPECT_FALSE(app->output_button->isEnabled());
    EXPECT_EQ(app->status_text(), "Render cancelled.");

    // The next render runs to its end as usual.
    app->ratio_box->setCurrentIndex(0);
    app->invalidate();
    stretch_and_wait(*app);
    ASSERT_TRUE(app->output);
    // Index 0 is ratio 1.5, so 10 s of audio becomes 15 s, that is 15 × 44100 frames.
    EXPECT_EQ(app->output->frames, 15u * 44100u);
    EXPECT_EQ(app->status_text(), "Ready to listen.");
}

TEST_F(AppTest, AFailedRenderLeavesNoResultAndTheSampleReady)
{
    load_and_wait(write_wav("bass.wav", fixtures::sine(22050, 1, 44100, 55.0), 44100));
    app->stretch();
    // Draining the worker's own events keeps its real result from reaching poll, so the injected
    // error is the only outcome.
    collect_worker_events(*app->events);
    // The worker's failure, as it posts any error of the pipeline.
    app->events->post(ErrorEvent{"This stretch would be too large."});
    app->poll();
    // Named after the sample it concerns, in the warning colour.
    EXPECT_EQ(app->status_text(), "bass.wav: This stretch would be too large.");
    EXPECT_EQ(testing::text_colour(app->status_label), QString(WARNING));
    EXPECT_FALSE(app->output);
    EXPECT_FALSE(app->busy);
    EXPECT_TRUE(app->stretch_button->isEnabled());
    EXPECT_TRUE(app->original_button->isEnabled());
    EXPECT_FALSE(app->output_button->isEnabled());
}

TEST_F(AppTest, TheWindowKeepsAnimatingAndReportingWhileALongSampleRenders)
{
    // Long enough that the render spans many animation frames and progress polls on a fast machine.
    load_and_wait(write_wav("long.wav", fixtures::sine(30 * 44100, 2, 44100, 55.0), 44100));
    app->ratio_box->setCurrentIndex(3);
    app->stretch();
    ASSERT_TRUE(app->busy);

    int frames_while_busy = 0;
    QStringList statuses_while_busy;
    // A change in the backdrop's tick between polls counts as one animation frame drawn while
    // busy.
    double last_tick = app->backdrop->tick();
    ASSERT_TRUE(run_until([&] {
        if (app->busy) {
            if (app->backdrop->tick() != last_tick) ++frames_while_busy;
            if (statuses_while_busy.isEmpty() || statuses_while_busy.back() != app->status_text())
                statuses_while_busy << app->status_text();
        }
        last_tick = app->backdrop->tick();
        return !app->busy;
    }, 300));
    EXPECT_GE(frames_while_busy, 2);
    // Progress texts keep reaching the status line while the render runs.
    statuses_while_busy.removeAll("Ready. Stretch the moment.");
    EXPECT_GE(statuses_while_busy.size(), 2) << statuses_while_busy.join(" | ").toStdString();
    ASSERT_TRUE(app->output) << app->status_text().toStdString();
    // Index 3 is ratio 4, so 30 s of audio becomes 4 × 30 × 44100 frames.
    EXPECT_EQ(app->output->frames, 4u * 30u * 44100u);
}

}  // namespace
}  // namespace velloran::app
