// A real main window under Qt's offscreen platform, with its own user data folder.
#pragma once

#include "app/app.h"
#include "app/theme.h"
#include "audio/audio_files.h"
#include "fixtures/signals.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace velloran::app::testing {

// One QApplication for the whole run, gone before static destruction begins (Qt's own globals
// must outlive it).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until `done` holds. The deadline only stops a broken build from hanging.
inline bool run_until(const std::function<bool()>& done, int deadline_seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A result as the render worker hands it over, handled by the real poll.
inline void deliver_result(App& app, AudioBuffer audio, double peak, double ratio,
                           std::optional<std::pair<std::int64_t, std::int64_t>> selection = {},
                           std::optional<bool> cropped = {})
{
    pipeline::RenderDetails details;
    details.peak = peak;
    details.duration = double(audio.frames) / app.rate;
    details.selection = selection;
    details.cropped = cropped;
    app.events->post(RenderedEvent{std::move(audio), details, ratio});
    app.poll();
}

// A primary-button press, move (button held) or release at (x, y) of `widget`.
inline void mouse(QWidget* widget, QEvent::Type type, double x, double y)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(x, y), widget->mapToGlobal(QPointF(x, y)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Shows `window` and waits until it is the active window, which keyboard shortcuts need.
inline bool show_active(QWidget* window)
{
    window->show();
    window->activateWindow();
    return run_until([&] { return QApplication::activeWindow() == window; }, 10);
}

// The colour a label's text is drawn in, as its style sheet sets it.
inline QString text_colour(QLabel* label)
{
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText).name();
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<QWidget>();
        app = std::make_unique<App>(root.get(), folder / "state", folder / "drag");
    }
    void TearDown() override
    {
        app.reset();
        root.reset();
    }

    // Writes `audio` as a WAV into the scratch folder and returns its path.
    QString write_wav(const std::string& name, const AudioBuffer& audio, int rate)
    {
        const auto path = folder / name;
        audio_engine::write_audio(audio, path, rate);
        return QString::fromStdString(path.string());
    }

    // Loads through the real command and waits for the worker's answer to be handled.
    void load_and_wait(const QString& path)
    {
        app->load(path);
        // The tempo is found after the load has finished; its answer must not land inside a test's steps.
        ASSERT_TRUE(run_until([&] { return !app->busy && !app->detecting_tempo; }));
    }

    fixtures::ScratchFolder folder;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<App> app;
};

}  // namespace velloran::app::testing
