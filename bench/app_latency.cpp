// How long a producer waits in the real window, offscreen: from the Stretch command to "Ready to
// listen." in each mode, and from a change of ratio while the result plays to the new result
// playing. Beside each, the render pipeline alone on the same sample, so what the window adds shows.
// A measurement, not a test (built as velloran-app-latency on request; not run in CI).
//
//   QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy build/velloran-app-latency [RUNS]
//
// Material: a 10 s stereo loop at 44.1 kHz of plucked 55 Hz notes under a noise tick, every 0.5 s,
// stretched 2x with the finishing options on (as the command-line benchmark does).
#include "app/app.h"
#include "audio/audio_files.h"
#include "pipeline/render.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace velloran;
using Clock = std::chrono::steady_clock;
constexpr int RATE = 44100;

AudioBuffer loop_material()
{
    const std::size_t beat = RATE / 2;
    AudioBuffer audio(20 * beat, 2);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (std::size_t n = 0; n < audio.frames; ++n) {
        const double t = double(n % beat) / RATE;
        // A plucked string's shape: bright at the attack, the overtones dying first.
        double note = 0.0;
        for (int k = 1; k <= 6; ++k)
            note += std::sin(2.0 * std::numbers::pi * 55.0 * k * t) * std::exp(-t * (3.0 + 4.0 * k)) / k;
        const double tick = t < 0.03 ? 0.2 * (1.0 - t / 0.03) : 0.0;
        for (int c = 0; c < 2; ++c) audio.at(n, c) = float(0.5 * note + tick * uniform(noise));
    }
    return audio;
}

// Runs the window's own event loop until `done` holds, looking every millisecond.
double seconds_until(const std::function<bool()>& done, Clock::time_point start)
{
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    look.start(1);
    if (!done()) loop.exec();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double median, lowest, highest;
};

Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void print_row(const char* what, const Figures& app, const Figures& engine, double goal)
{
    std::printf("| %-38s | %6.3f | %6.3f–%6.3f | %6.3f | %6.3f | %5.2f |\n", what, app.median, app.lowest, app.highest,
                engine.median, app.median - engine.median, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QApplication application(argc, argv);
    QTemporaryDir scratch;
    const AudioBuffer material = loop_material();
    const std::filesystem::path sample = std::filesystem::path(scratch.path().toStdString()) / "loop-10s.wav";
    audio_engine::write_audio(material, sample, RATE);

    QWidget root;
    app::App app(&root, std::filesystem::path(scratch.path().toStdString()) / "state",
                 std::filesystem::path(scratch.path().toStdString()) / "drag");
    root.resize(1080, 820);
    root.show();
    app.load(QString::fromStdString(sample.string()));
    seconds_until([&] { return !app.busy; }, Clock::now());
    if (!app.source) {
        std::fprintf(stderr, "the sample did not load: %s\n", app.status_text().toUtf8().constData());
        return 1;
    }
    app.balance_button->setChecked(true);
    app.tails_button->setChecked(true);
    app.ratio_box->setCurrentIndex(1);  // 2x

    std::printf("%d runs each, 10 s stereo loop at 44.1 kHz, seconds (engine: the render pipeline alone)\n\n", runs);
    std::printf("| %-38s | %6s | %13s | %6s | %6s | %5s |\n", "from → to", "median", "range", "engine", "added",
                "goal");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(8, '-').c_str(),
                std::string(15, '-').c_str(), std::string(8, '-').c_str(), std::string(8, '-').c_str(),
                std::string(7, '-').c_str());

    const struct { int button; const char* mode; const char* label; double goal; } modes[] = {
        {0, "sustain", "Stretch → \"Ready to listen.\", Bass", 0.25},
        {1, "drums", "Stretch → \"Ready to listen.\", Drums", 0.05},
        {2, "traditional", "Stretch → \"Ready to listen.\", Trad.", 0.25},
    };
    for (const auto& mode : modes) {
        app.mode_buttons[std::size_t(mode.button)]->setChecked(true);
        std::vector<double> window_times, engine_times;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            app.stretch();
            window_times.push_back(
                seconds_until([&] { return !app.busy && app.status_text().startsWith("Ready to listen."); }, start));

            pipeline::RenderSettings settings = app.stretch_settings();
            const auto engine_start = Clock::now();
            pipeline::render(*app.source, app.rate, settings);
            engine_times.push_back(std::chrono::duration<double>(Clock::now() - engine_start).count());
        }
        print_row(mode.label, figures(window_times), figures(engine_times), mode.goal);
    }

    // A change of ratio while the result plays, 2x and 3x in turn, in Bass Mode.
    app.mode_buttons[0]->setChecked(true);
    app.stretch();
    seconds_until([&] { return !app.busy; }, Clock::now());
    app.loop_button->setChecked(true);
    app.play(true);
    std::vector<double> change_times, engine_times;
    for (int run = 0; run < runs; ++run) {
        const int index = run % 2 == 0 ? 2 : 1;
        const double ratio = app::RATIOS[index].ratio;
        const auto start = Clock::now();
        app.choose_ratio(index);
        change_times.push_back(seconds_until(
            [&] { return !app.running_render && app.render_ratio == ratio && !app.player.finished(); }, start));

        pipeline::RenderSettings settings = app.stretch_settings();
        const auto engine_start = Clock::now();
        pipeline::render(*app.source, app.rate, settings);
        engine_times.push_back(std::chrono::duration<double>(Clock::now() - engine_start).count());
    }
    print_row("ratio change while playing → new playing", figures(change_times), figures(engine_times), 0.4);
    app.stop();
    return 0;
}
