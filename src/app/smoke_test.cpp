/*
 * Drives the real window through one load-and-stretch round trip without any user input. The
 * constructor writes a one-second test tone, loads it and starts a single-shot timer. check() then
 * polls every CHECK_MS until the App has an output or the time limit passes. It starts the stretch
 * once the sample is loaded and the App is idle, then checks the output's length and the vertical
 * order of three widgets. fail() and finish() both close the window, so the run ends either way.
 */
#include "app/smoke_test.h"

#include "app/app.h"
#include "audio/audio_files.h"

#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <iostream>
#include <numbers>

namespace velloran::app {
namespace {

constexpr int CHECK_MS = 100;
constexpr auto TIME_LIMIT = std::chrono::seconds(45);
constexpr int TEST_RATE = 48000;

int screen_top(const QWidget* widget) { return widget->mapToGlobal(QPoint(0, 0)).y(); }

// One second of a 55 Hz sine at 0.3 of full scale, mono.
AudioBuffer test_tone()
{
    // TEST_RATE frames at TEST_RATE Hz make exactly one second.
    AudioBuffer tone(TEST_RATE, 1);
    for (std::size_t n = 0; n < tone.frames; ++n)
        tone.samples[n] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 55.0 * double(n) / TEST_RATE));
    return tone;
}

}  // namespace

SmokeTest::SmokeTest(App& app, std::filesystem::path scratch_folder)
    : app_(app), scratch_folder_(std::move(scratch_folder)), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { check(); });
    const auto sample = scratch_folder_ / "smoke.wav";
    try {
        audio_engine::write_audio(test_tone(), sample, TEST_RATE);
    } catch (const std::exception& failure) {
        // Reported at the first check, once the event loop runs.
        setup_failure_ = std::string("GUI smoke could not write its test file: ") + failure.what();
    }
    // Loading goes ahead even after a failed write; check() reports that failure before looking at
    // the App.
    app_.load(QString::fromStdU16String(sample.u16string()));
    start_ = std::chrono::steady_clock::now();
    timer_->start(CHECK_MS);
}

void SmokeTest::check()
{
    if (!setup_failure_.empty()) return fail(setup_failure_);
    if (std::chrono::steady_clock::now() - start_ > TIME_LIMIT) return fail("GUI smoke timed out");
    if (app_.source && !app_.busy && !started_) {
        // started_ makes sure the stretch starts once, even though later polls still see an idle
        // App with a sample.
        started_ = true;
        app_.stretch();
    }
    if (app_.output && !app_.busy) {
        // 2 * TEST_RATE is the one-second tone at twice its length: 48000 frames become 96000.
        if (app_.output->frames != 2 * TEST_RATE)
            return fail("GUI smoke render check failed: expected 96000 frames, got " +
                        std::to_string(app_.output->frames));
        // Compares the global y positions of the widgets' top edges.
        if (!(screen_top(app_.stretch_button) < screen_top(app_.wave) &&
              screen_top(app_.wave) < screen_top(app_.original_button)))
            return fail("GUI smoke layout check failed: stretch button, waveform view and Play original "
                        "are out of order");
        std::cout << "GUI smoke passed: load, render and layout checks" << std::endl;
        passed_ = true;
        return finish();
    }
    // The timer is single-shot, so polling continues only through this re-arm.
    timer_->start(CHECK_MS);
}

void SmokeTest::fail(const std::string& message)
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
