#include "app/smoke_test.h"

#include "app/app.h"

#include <QPushButton>
#include <QTimer>

#include <iostream>

namespace velloran::app {
namespace {

constexpr int CHECK_MS = 100;

int screen_top(const QWidget* widget) { return widget->mapToGlobal(QPoint(0, 0)).y(); }

}  // namespace

SmokeTest::SmokeTest(App& app, std::filesystem::path scratch_folder)
    : app_(app), scratch_folder_(std::move(scratch_folder)), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
    timer_->start(CHECK_MS);
}

void SmokeTest::check()
{
    if (!(screen_top(app_.stretch_button) < screen_top(app_.wave) &&
          screen_top(app_.wave) < screen_top(app_.original_button)))
        return fail("GUI smoke layout check failed: stretch button, waveform view and Play original are out of order");
    std::cout << "GUI smoke passed: layout checks" << std::endl;
    passed_ = true;
    finish();
}

void SmokeTest::fail(const char* message)
{
    std::cerr << message << std::endl;
    finish();
}

void SmokeTest::finish()
{
    app_.closed = true;
    app_.player.stop();
    app_.root->close();
}

}  // namespace velloran::app
