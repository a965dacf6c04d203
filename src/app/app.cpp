/*
 * Runs the sample window. The constructor reads preferences, builds the page and starts two
 * self-rescheduling timers: one drains the event queue that workers post to, and one advances the
 * backdrop. A load decodes on a worker thread, which posts the decoded audio, then its measured
 * tempo, or else an error. `poll` hands each event to its `handle` overload on the window's
 * thread, which updates the shown state and the controls. `busy` keeps a second load, the library
 * page and most controls off while a worker runs, and `closed` stops both timers from
 * rescheduling.
 */
#include "app/app.h"

#include "app/backdrop.h"
#include "app/library_page.h"
#include "app/name_text.h"
#include "app/preferences.h"
#include "app/theme.h"
#include "audio/audio_files.h"
#include "library/filename_hints.h"
#include "library/settings_file.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <thread>

namespace velloran::app {
namespace {

// Both timers are single-shot and are restarted at the end of their own tick, so a slow tick
// delays the next one rather than piling ticks up.
constexpr int POLL_MS = 80;
constexpr int ANIMATE_MS = 80;

// 48000 -> "48,000"
QString grouped(long long value)
{
    QString digits = QString::number(value);
    // A comma goes in every three digits from the right, stopping before the first digit or, for a
    // negative value, before the digit after the sign. For example, -1234567 gets commas at 5 and
    // then at 2, giving -1,234,567.
    for (int at = digits.size() - 3; at > (value < 0 ? 1 : 0); at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// A failure's message naming the file it concerns, unless the message names it already.
QString naming(const QString& file, const QString& message)
{
    const QString name = QFileInfo(file).fileName();
    // With no file (an empty path), the message is returned as it stands.
    if (name.isEmpty() || message.contains(name)) return message;
    return name + QStringLiteral(": ") + message;
}


QTimer* single_shot_timer(QObject* owner, std::function<void()> tick)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    // With `owner` as the connection's context, the tick runs on the owner's thread and is
    // disconnected when the owner is destroyed. The timer, as the owner's child, goes with it.
    QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
    return timer;
}

}  // namespace

App::App(QWidget* root_window, std::optional<std::filesystem::path> given_data_folder,
         std::optional<std::filesystem::path> given_drag_folder)
    : root(root_window)
{
    // A given data folder takes the place of the preferences module's one, and preferences.json is
    // read from whichever is used.
    data_folder = given_data_folder ? *given_data_folder : preferences::data_directory();
    preferences_path = data_folder / "preferences.json";
    const preferences::PreferencesFile read = preferences::read_preferences_file(preferences_path);
    const preferences::Preferences& saved = read.preferences;
    places = read.places;
    // Creating the folder or keeping a damaged file can fail. The notice is held here and shown by
    // warn once the page is built.
    const std::optional<QString> data_notice = open_data_folder(read);
    dialogs = standard_dialogs(root);

    icon = required_asset(QStringLiteral("icon96.png"));
    library_icon = shrink_library_icon(required_asset(QStringLiteral("library-icon.png")));
    selection_icon = app::selection_icon();

    poll_timer = single_shot_timer(this, [this] { poll(); });
    animate_timer = single_shot_timer(this, [this] { animate(); });
    audition_after = new QTimer(this);
    audition_after->setSingleShot(true);
    playhead_timer = new QTimer(this);
    playhead_timer->setTimerType(Qt::PreciseTimer);
    connect(playhead_timer, &QTimer::timeout, this, [this] { show_playhead(); });
    start_drag_out(std::move(given_drag_folder));

    build_page(saved.preserve_balance, saved.smooth_tails,
               QString::fromStdString(preferences::load_mode(preferences_path)));
    install_shortcuts();
    update_controls();
    if (data_notice) warn(*data_notice);
    // animate restarts its own timer, so this first call starts the backdrop's loop. poll's loop
    // starts with the timer below.
    animate();
    poll_timer->start(POLL_MS);
    // A worker's message is handled as soon as the window's thread is free, not at the next tick:
    // a render's result would otherwise wait up to a whole poll interval.
    events->set_wake([this] { QMetaObject::invokeMethod(this, [this] { poll(); }, Qt::QueuedConnection); });
    // The filter routes the root window's resize, close and drag-and-drop events to this object.
    root->installEventFilter(this);
}

App::~App()
{
    // The wake is cleared before anything else is torn down, so posts during shutdown no longer
    // reach this window through it.
    events->set_wake({});
    closed = true;
    player.stop();
    if (running_render) {
        const std::lock_guard lock(running_render->post_lock);
        // The flag is set while the render's `post_lock` is held.
        running_render->cancelled = true;
    }
    // The destructor blocks until every started worker has returned.
    workers.wait();
}

QString App::status_text() const { return status_label->text(); }
QString App::filename_text() const { return filename_label->text(); }
QString App::fileinfo_text() const { return fileinfo_label->text(); }
QString App::selection_info_text() const { return selection_info_label->text(); }
QString App::playing_text() const { return playing_label->text(); }

namespace {

// Setting a style sheet re-polishes the label; a render's progress texts come many times a second.
void set_text_colour(QLabel* label, const QString& colour)
{
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(colour);
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace

void App::set_status(const QString& text)
{
    set_text_colour(status_label, MUTED);
    status_label->setText(text);
}

void App::warn(const QString& text)
{
    set_text_colour(status_label, WARNING);
    status_label->setText(text);
}

QString App::whole_sample_text() const
{
    const QString tempo = tempo_text();
    if (tempo.isEmpty()) return QStringLiteral("Whole sample");
    return QStringLiteral("Whole sample · ") + tempo;
}

double App::ratio() const
{
    // Each entry of the list carries its ratio.
    return ratio_box->currentIndex() < 0 ? 2.0 : ratio_box->currentData().toDouble();
}

QString App::mode() const
{
    static const char* const VALUES[] = {"sustain", "drums", "traditional"};
    const int checked = mode_group->checkedId();
    // An unchecked group (id -1) reads as "sustain". The ids index this list, so the buttons' ids
    // must run from 0 to 2 in this order.
    return QString::fromLatin1(VALUES[checked < 0 ? 0 : checked]);
}

void App::update_controls()
{
    const bool loaded = source != nullptr;
    const bool idle = !busy;
    // Balance and tails apply only outside drums mode, so their buttons follow the mode as well as
    // `busy`.
    const bool finishing = idle && mode() != QLatin1String("drums");

    stretch_button->setEnabled(loaded && idle);
    cancel_button->setVisible(running_render != nullptr);
    stretch_button->setText(selection ? QStringLiteral("Stretch selection") : QStringLiteral("Stretch sample"));
    browse->setEnabled(idle);
    ratio_box->setEnabled(idle);
    for (QPushButton* button : mode_buttons) button->setEnabled(idle);
    library_button->setEnabled(idle);
    select_button->setEnabled(loaded && idle);
    clear_button->setEnabled(selection.has_value() && idle);
    snap_button->setEnabled(sample_tempo() && idle);
    crop_button->setEnabled(loaded && idle);
    balance_button->setEnabled(finishing);
    tails_button->setEnabled(finishing);
    restretch_button->setEnabled(idle);
    original_button->setEnabled(loaded && idle);
    output_button->setEnabled(output.has_value() && idle);
    save_button->setEnabled(output.has_value() && idle);
    save_button->setText(QStringLiteral("Save WAV…"));
    stop_button->setEnabled(true);
    update_tempo_controls();
    update_tips();
}

void App::animate()
{
    if (closed) return;
    backdrop->advance();
    animate_timer->start(ANIMATE_MS);
}

void App::poll()
{
    if (closed) return;
    // Every queued event is handled in one tick, not one event per tick.
    while (std::optional<AppEvent> event = events->take())
        std::visit([this](auto& message) { handle(message); }, *event);
    if (player.finished()) playing_label->clear();
    poll_timer->start(POLL_MS);
}

void App::load(const QString& path)
{
    // A load while busy is ignored. `busy` is cleared again by the LoadedEvent or ErrorEvent
    // handler.
    if (busy) return;
    if (library_visible) toggle_library();
    drop_render_behind_result();  // it renders the sample about to be replaced
    stop();
    busy = true;
    loading_path = path;
    set_status(QStringLiteral("Opening your sample…"));
    update_controls();

    // The worker holds only the path and the queue; the window waits for it only when it goes.
    workers.start([events = events, path, file = to_path(path)] {
        try {
            audio_engine::DecodedAudio decoded = audio_engine::decode_audio(file);
            auto audio = std::make_shared<const AudioBuffer>(std::move(decoded.audio));
            // The audio is shared and const, so the window and the tempo detection read one
            // buffer.
            events->post(LoadedEvent{path, audio, decoded.rate});
            // The sample is shown first; its tempo follows when measured.
            events->post(TempoEvent{audio, tempo::detect(*audio, decoded.rate)});
        } catch (const std::exception& failure) {
            // Decoding and detection failures both reach the window as an ErrorEvent.
            events->post(ErrorEvent{failure.what()});
        }
    });
}

void App::handle(LoadedEvent& event)
{
    source_path = event.path;
    source = std::move(event.audio);
    rate = event.rate;
    output.reset();
    output_peaks.clear();
    selection.reset();
    drag_anchor.reset();

    // The filename's BPM hint is shown at once. The measured tempo stays unknown until the
    // TempoEvent, posted after this event, arrives.
    bpm = QString::fromStdString(sample_library::filename_bpm(to_name_text(*source_path)));
    detected_tempo.reset();
    detecting_tempo = true;
    set_bpm.reset();
    original_peaks = audio_engine::peaks(*source);

    filename_label->setText(QFileInfo(*source_path).fileName());
    fileinfo_label->setText(grouped(rate) + QStringLiteral(" Hz · ") + QString::number(source->channels) +
                            QStringLiteral(" channels · ") + QString::number(double(source->frames) / rate, 'f', 3) +
                            QStringLiteral(" seconds"));
    set_status(QStringLiteral("Ready. Stretch the moment."));
    busy = false;
    loading_path.reset();
    show_tempo();
    fit_to_target();

    const QFileInfo file(*source_path);
    // The folder and the recent list are saved at once, and a failed write is swallowed by
    // remember_places.
    places.open_folder = to_name_text(file.absolutePath());
    preferences::remember_recent(places, to_name_text(file.absoluteFilePath()));
    remember_places();
}

void App::handle(ErrorEvent& event)
{
    // A load names the file it could not read; a render failure concerns the loaded sample.
    const QString file = loading_path.value_or(source_path.value_or(QString()));
    // After a failed render the result stays absent, also one that was to replace a result: the
    // one playing no longer matches the settings shown.
    if (running_render && running_render->behind_result) {
        stop();
        output.reset();
        output_peaks.clear();
        draw_waves();
    }
    // Any failure ends the running render, drops the result held back for it and clears the busy
    // state.
    running_render.reset();
    kept_result.reset();
    busy = false;
    loading_path.reset();
    warn(naming(file, QString::fromStdString(event.message)));
    update_controls();
}

QString App::open_folder() const
{
    if (source_path) return QFileInfo(*source_path).absolutePath();
    const QString remembered = to_qstring(places.open_folder);
    // A remembered folder that no longer exists falls back to the home folder.
    return !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered : QDir::homePath();
}

void App::choose_file()
{
    const QString path = dialogs.open_sample(open_folder());
    // A cancelled dialog gives an empty path and loads nothing.
    if (!path.isEmpty()) load(path);
}

std::optional<QString> App::open_data_folder(const preferences::PreferencesFile& read)
{
    try {
        // If the folder cannot be created, this returns at once, without checking the damaged
        // flag.
        preferences::create_data_folder(data_folder);
    } catch (const std::filesystem::filesystem_error& failure) {
        // A read-only or missing home: the app still works, with what could be read.
        return QStringLiteral("Settings will not be saved: %1: %2")
            .arg(QString::fromStdString(failure.code().message()), to_qstring(failure.path1()));
    }
    if (!read.damaged) return std::nullopt;
    try {
        // A damaged file is set aside before anything can write over it.
        const std::filesystem::path kept = sample_library::keep_damaged_file(preferences_path);
        return QString::fromStdString(sample_library::damaged_file_notice("preferences", kept));
    } catch (const std::exception& failure) {
        preferences_blocked = true;  // what could not be kept must not be written over
        return QStringLiteral("Your preferences could not be read, and changes will not be saved: ") +
               to_qstring(std::string_view(failure.what()));
    }
}

void App::write_preferences()
{
    // Throwing here stops every save, including those from remember_places, which ignores the
    // error.
    if (preferences_blocked) throw UserError("The preferences file could not be kept, so it is not replaced.");
    // Drums mode is passed both as its own flag and within the mode name.
    preferences::save_preferences(preferences_path, balance_button->isChecked(), tails_button->isChecked(),
                                  mode() == QLatin1String("drums"), mode().toStdString(), places);
}

void App::remember_places()
{
    // Remembered folders are a convenience: a data folder that cannot be written is reported when
    // the settings themselves are saved, not at every load.
    try {
        write_preferences();
    } catch (const std::exception&) {
    }
}

void App::drop_file(const QStringList& paths)
{
    if (paths.size() != 1) {
        warn(QStringLiteral("Please drop one sample at a time."));
        return;
    }
    load(paths.front());
}

bool App::close()
{
    if (closed) return true;
    // During a load or render the user is asked first, and declining vetoes the close.
    if (busy && !dialogs.confirm_close()) return false;
    if (library_page) library_page->close();
    // Setting closed makes poll and animate stop rescheduling, even when a tick is already queued.
    closed = true;
    poll_timer->stop();
    animate_timer->stop();
    audition_after->stop();
    player.stop();
    return true;
}

void App::toggle_library()
{
    if (busy) return;
    // Playback stops on each switch between the pages.
    stop();
    if (library_visible) {
        library_page->hide();
        body->show();
        library_visible = false;
        return;
    }
    if (!library_page) {
        // The page is built the first time it is shown and then kept. Its callbacks reach back
        // into this window for loading, the stretch settings and the remembered folders, and each
        // folder change is saved at once.
        LibraryHost host{root, library_icon, [this] { toggle_library(); },
                         [this](const QString& path) { use_library_sample(path); },
                         [this] { return stretch_settings(); },
                         [this] { return to_qstring(places.library_folder); },
                         [this](const QString& folder) {
                             places.library_folder = to_name_text(folder);
                             remember_places();
                         },
                         [this] { return to_qstring(places.batch_folder); },
                         [this](const QString& folder) {
                             places.batch_folder = to_name_text(folder);
                             remember_places();
                         }};
        library_page = std::make_unique<LibraryPage>(std::move(host), data_folder / "library.json");
    }
    body->hide();
    library_visible = true;
    library_page->show();
}

void App::use_library_sample(const QString& path)
{
    if (library_visible) toggle_library();
    load(path);
}

bool App::eventFilter(QObject* watched, QEvent* event)
{
    // A focused control may claim any watched event before the root window's handling below.
    if (focused_control_takes(watched, event)) return true;
    if (watched != root) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        backdrop->setGeometry(root->rect());
        break;
    case QEvent::Close:
        if (!close()) {
            // Ignoring the close event and returning true keeps the window open.
            event->ignore();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        drag_over(static_cast<QDragMoveEvent*>(event));
        // Drag-and-drop events are consumed here, so the window's own handlers never see them.
        return true;
    case QEvent::DragLeave:
        drag_left();
        return true;
    case QEvent::Drop:
        drop_event(static_cast<QDropEvent*>(event));
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velloran::app
