// Drives the real main window through the scenes worth looking at and takes a screenshot of the X
// screen at each (built as the velloran-screenshots target; run by scripts/screenshots under Xvfb).
//
//   velloran-screenshots OUT_FOLDER TAG WIDTH HEIGHT SCRATCH_FOLDER
//
// Windows of their own (menus, list popups, dialogs, message boxes) are captured by their window id
// and laid over the screen's picture, since reading the root window leaves them black under Xvfb.
#include "app/app.h"
#include "app/library_page.h"
#include "app/preview_canvas.h"
#include "app/sample_table_model.h"
#include "audio/audio_files.h"
#include "library/library_settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>

namespace {

using namespace velloran;
using namespace velloran::app;
namespace fs = std::filesystem;

struct Shots {
    QString folder;
    QString tag;
    QWidget* window = nullptr;
};
Shots shots;

void wait_ms(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool wait_for(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void run(const QString& command) { QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}); }

void shot(const QString& name)
{
    wait_ms(350);  // painted
    const QString file = QStringLiteral("%1/%2-%3.png").arg(shots.folder, shots.tag, name);
    run(QStringLiteral("xwd -root -silent | convert xwd:- png:") + file);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top == shots.window || top->inherits("QTipLabel")) continue;
        const QString part = file.chopped(4) + QStringLiteral("-part.png");
        run(QStringLiteral("xwd -silent -id %1 | convert xwd:- png:%2").arg(top->winId()).arg(part));
        run(QStringLiteral("convert %1 %2 -geometry +%3+%4 -composite %1 && rm %2")
                .arg(file, part)
                .arg(top->geometry().x())
                .arg(top->geometry().y()));
    }
    std::cout << file.toStdString() << '\n';
}

// Runs `blocking`, which opens a modal dialog; the shot is taken once it is up, then it is closed.
void shot_of_modal(const QString& name, const std::function<void()>& blocking)
{
    QTimer::singleShot(700, [name] {
        shot(name);
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    blocking();
}

// A file dragged over the window, as the window system reports it: an enter, then a move.
void drag_over(QWidget* window, const QList<QUrl>& urls)
{
    auto* data = new QMimeData;  // kept alive, as a drag's data is while it lasts
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(QPoint(400, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
}

void drag_leaves(QWidget* window)
{
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
}

AudioBuffer decaying_tone(std::size_t frames, double hz)
{
    AudioBuffer tone;
    tone.frames = frames;
    tone.channels = 1;
    tone.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
        tone.samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / 44100.0) *
                                std::exp(-3.0 * double(i) / double(frames)));
    return tone;
}

// Two bars at `bpm`: a kick on every beat, louder on the first of each bar, and a hi-hat between.
AudioBuffer beat_loop(double bpm)
{
    const double beat = 44100.0 * 60.0 / bpm;
    AudioBuffer loop;
    loop.frames = std::size_t(std::lround(8 * beat));
    loop.channels = 1;
    loop.samples.assign(loop.frames, 0.0f);
    std::uint32_t seed = 7;
    for (int hit = 0; hit < 16; ++hit) {
        const auto start = std::size_t(std::lround(hit * beat / 2));
        const bool kick = hit % 2 == 0;
        const double level = hit % 8 == 0 ? 0.9 : 0.6;
        for (std::size_t i = 0; i < std::size_t(beat / 2) && start + i < loop.frames; ++i) {
            const double t = double(i) / 44100.0;
            seed = seed * 1664525u + 1013904223u;
            const double noise = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
            // A kick is a low thump with a short click on top; a hat is a burst of noise.
            loop.samples[start + i] += float(kick ? level * (std::sin(2 * std::numbers::pi * 55.0 * t) * std::exp(-t / 0.09) +
                                                             0.5 * noise * std::exp(-t / 0.002))
                                                  : 0.12 * noise * std::exp(-t / 0.012));
        }
    }
    return loop;
}

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

// Types `typed` into a field and presses Enter, as the user would.
void type_into(QLineEdit* field, const QString& typed)
{
    field->setFocus(Qt::TabFocusReason);
    field->setText(typed);
    emit field->returnPressed();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: velloran-screenshots OUT_FOLDER TAG WIDTH HEIGHT SCRATCH_FOLDER\n";
        return 2;
    }
    QApplication application(argc, argv);
    shots.folder = QString::fromLocal8Bit(argv[1]);
    shots.tag = QString::fromLocal8Bit(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const fs::path scratch = argv[5];
    fs::create_directories(scratch / "kits");
    fs::create_directories(scratch / "pack" / "bass");
    fs::create_directories(scratch / "exports");
    const fs::path kick = scratch / "kits" / "kick.wav";
    audio_engine::write_audio(decaying_tone(44100, 110.0), kick, 44100);
    std::ofstream(scratch / "pack" / "bass" / "rave_bass01.ogg") << "not an Ogg file";
    std::ofstream(scratch / "notes.txt") << "not audio";
    sample_library::write_settings(scratch / "state" / "library.json", {{(scratch / "pack").string()}, true, false});

    QWidget window;
    App app(&window, scratch / "state", scratch / "drag");
    shots.window = &window;
    window.resize(width, height);
    window.move(0, 0);
    window.show();
    window.activateWindow();
    wait_ms(500);
    shot("01-start");

    app.load(text(kick));
    wait_for([&] { return !app.busy; });
    app.stretch_button->setFocus(Qt::TabFocusReason);
    QCursor::setPos(app.mode_buttons[1]->mapToGlobal(app.mode_buttons[1]->rect().center()));
    shot("02-stretch-focused-drums-under-pointer");
    QCursor::setPos(app.mode_buttons[0]->mapToGlobal(app.mode_buttons[0]->rect().center()));
    shot("03-chosen-bass-under-pointer");
    QCursor::setPos(QPoint(width + 20, height + 20));

    app.ratio_box->showPopup();
    shot("04-ratio-list");
    app.ratio_box->hidePopup();

    std::unique_ptr<QMenu> recent(app.recent_files_menu());
    recent->popup(app.browse->mapToGlobal(QPoint(10, 10)));
    shot("05-recent-files");
    recent->close();

    app.body->setFocus();
    app.stretch();
    wait_for([&] { return !app.busy; });
    const auto standard_save = app.dialogs.save_wav;
    app.dialogs.save_wav = [&](const QString&) { return text(scratch / "exports" / "first.wav"); };
    app.save();
    app.dialogs.save_wav = [&](const QString&) { return text(kick); };
    shot_of_modal("06-save-onto-source-box", [&] { app.save(); });
    shot("07-save-onto-source-status");
    shot_of_modal("08-save-dialog", [&] { standard_save(text(scratch / "exports" / "kick-Velloran-2x.wav")); });
    shot_of_modal("09-open-dialog", [&] { app.dialogs.open_sample(text(scratch / "kits")); });

    drag_over(&window, {QUrl::fromLocalFile(text(kick))});
    shot("10-drag-sample");
    drag_leaves(&window);
    drag_over(&window, {QUrl::fromLocalFile(text(scratch / "notes.txt"))});
    shot("11-drag-unsupported");
    drag_leaves(&window);
    drag_over(&window, {QUrl::fromLocalFile(text(kick)), QUrl::fromLocalFile(text(kick))});
    shot("12-drag-two-files");
    drag_leaves(&window);

    // A real render long enough to be seen running: its percentage and Cancel, then the cancel, which
    // brings the kick's result back.
    const fs::path pad = scratch / "kits" / "pad.wav";
    audio_engine::write_audio(decaying_tone(60 * 44100, 220.0), pad, 44100);
    const auto kept_mode = app.mode_group->checkedId();
    const auto kept_ratio = app.ratio_box->currentIndex();
    app.load(text(pad));
    wait_for([&] { return !app.busy; });
    app.mode_buttons[2]->click();
    app.ratio_box->setCurrentIndex(3);
    app.stretch();
    wait_for([&] { return app.status_text().endsWith(u'%'); });
    shot("13-rendering");
    app.cancel_render();
    shot("13-rendering-cancelled");
    // A change of ratio while the result plays: the new result renders behind it, then takes over.
    // The sample is long enough that the render behind the result is still running when the
    // picture is taken, even on a fast machine.
    const fs::path loop = scratch / "kits" / "loop.wav";
    audio_engine::write_audio(decaying_tone(30 * 44100, 110.0), loop, 44100);
    app.load(text(loop));
    wait_for([&] { return !app.busy; });
    app.ratio_box->setCurrentIndex(1);
    app.stretch();
    wait_for([&] { return !app.busy; });
    app.play(true);
    app.choose_ratio(3);
    wait_for([&] { return app.status_text().endsWith(u'%'); });
    shot("13-restretching-while-playing");
    wait_for([&] { return !app.running_render; });
    shot("13-restretched-playing");
    app.stop();
    app.mode_buttons[kept_mode]->click();
    app.ratio_box->setCurrentIndex(kept_ratio);
    app.load(text(kick));
    wait_for([&] { return !app.busy; });
    app.stretch();
    wait_for([&] { return !app.busy; });

    app.toggle_library();
    LibraryPage& page = *app.library_page;
    wait_for([&] { return !page.info_text().startsWith(QStringLiteral("Scanning")); });
    shot("14-library");
    page.table->setFocus();
    page.table->setCurrentIndex(page.model->index(0, 0));
    wait_for([&] { return !page.canvas->failure().isEmpty(); });
    shot("15-library-preview-failure");
    page.kind_box->showPopup();
    shot("16-library-type-list");
    page.kind_box->hidePopup();
    drag_over(&window, {QUrl::fromLocalFile(text(kick))});
    shot("17-library-drag-sample");
    drag_leaves(&window);
    shot_of_modal("18-folder-dialog", [&] { page.choose_folder(text(scratch)); });

    // Real samples in two folders, ordered by length, one playing from a click halfway along.
    fs::create_directories(scratch / "pack" / "drums");
    audio_engine::write_audio(decaying_tone(22050, 220.0), scratch / "pack" / "drums" / "clap01.wav", 44100);
    audio_engine::write_audio(decaying_tone(88200, 55.0), scratch / "pack" / "bass" / "clap01.wav", 44100);
    page.refresh();
    wait_for([&] { return page.durations.size() == 2; });
    emit page.table->header()->sectionClicked(SampleTableModel::column_of(sample_library::SampleColumn::duration));
    page.table->setCurrentIndex(page.model->index(1, 0));
    wait_for([&] { return page.preview.has_value(); });
    page.play_from(0.5);
    shot("19-library-sorted-playing");
    page.stop();

    // Loops whose names say nothing of their tempo or type: the audio fills both in (muted), beside a
    // loop whose name gives its tempo; ordered by tempo and narrowed to a BPM range.
    fs::create_directories(scratch / "pack" / "grooves");
    for (const auto& [bpm, name] : {std::pair{92.0, "groove_a.wav"}, {128.0, "groove_b.wav"}, {140.0, "groove_c.wav"}})
        audio_engine::write_audio(beat_loop(bpm), scratch / "pack" / "grooves" / name, 44100);
    audio_engine::write_audio(beat_loop(100.0), scratch / "pack" / "grooves" / "Funk Loop 100bpm.wav", 44100);
    page.refresh();
    wait_for([&] { return page.settings.analysis.size() >= 7; });
    emit page.table->header()->sectionClicked(SampleTableModel::column_of(sample_library::SampleColumn::bpm));
    page.bpm_from->setText(QStringLiteral("95"));
    page.bpm_to->setText(QStringLiteral("135"));
    page.apply_filter();
    page.table->setFocus();
    wait_ms(300);
    shot("20-library-bpm-sorted-filtered");

    // The sample's tempo and the fit to a target tempo.
    app.toggle_library();
    window.activateWindow();
    wait_for([&] { return QApplication::activeWindow() == &window; });
    const fs::path groove = scratch / "kits" / "groove.wav";
    audio_engine::write_audio(beat_loop(128.0), groove, 44100);
    app.load(text(groove));
    wait_for([&] { return !app.busy && !app.detecting_tempo; });
    app.tempo_field->setFocus(Qt::TabFocusReason);
    app.tempo_field->setText(QStringLiteral("96"));
    shot("21-tempo-detected-field-focused");
    app.tempo_field->clear();
    type_into(app.target_field, QStringLiteral("90"));
    shot("22-target-fitted-focused");
    type_into(app.target_field, QStringLiteral("20"));
    shot("23-target-refused");
    app.double_button->click();
    app.ratio_box->showPopup();
    shot("24-tempo-doubled-ratio-list");
    app.ratio_box->hidePopup();
    app.ratio_box->setFocus(Qt::TabFocusReason);
    app.ratio_box->lineEdit()->setText(QStringLiteral("1.75"));
    app.ratio_box->lineEdit()->setModified(true);
    emit app.ratio_box->lineEdit()->editingFinished();
    shot("25-typed-ratio-focused");
    app.close();
    return 0;
}
