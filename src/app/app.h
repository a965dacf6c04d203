// The main window's controller: owns the main page's widgets, the loaded sample and the stretched result.
#pragma once

#include "analysis/sample_tempo.h"
#include "app/app_events.h"
#include "app/dialogs.h"
#include "app/preferences.h"
#include "app/worker_threads.h"
#include "app/waveform_view.h"
#include "playback/player.h"
#include "pipeline/render.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTimer;
class QWidget;

namespace velloran::app {

class Backdrop;
class DropOverlay;
class LibraryPage;

// The ratio drop-down's texts with their ratios, in list order.
struct RatioChoice {
    const char* text;
    double ratio;
};
inline constexpr RatioChoice RATIOS[] = {
    {"1.5× length · 67% speed", 1.5},
    {"2× length · half speed", 2.0},
    {"3× length · 33% speed", 3.0},
    {"4× length · quarter speed", 4.0},
};

// Every field belongs to the window's thread. Workers only post to `events` and, while a render
// runs, read the shared `source`.
class App : public QObject {
    Q_OBJECT
public:
    // Builds the main page on `root`. Without `data_folder` the user's default data folder is used,
    // without `drag_folder` the app's folder in the user's cache folder. Throws std::runtime_error
    // when a required image is missing.
    explicit App(QWidget* root, std::optional<std::filesystem::path> data_folder = std::nullopt,
                 std::optional<std::filesystem::path> drag_folder = std::nullopt);
    ~App() override;

    // Loading and the window
    void load(const QString& path);
    void choose_file();
    void drop_file(const QStringList& paths);
    void poll();
    bool close();  // handler of the close request; false keeps the window open
    void toggle_library();
    void use_library_sample(const QString& path);

    // Look and control states
    void update_controls();
    void animate();

    // Stretching
    void stretch();
    void invalidate();
    // Stops the running render; the result from before it, if any, comes back. False when none runs.
    bool cancel_render();
    // Re-renders with the settings now shown while the result plays on; the new result takes its
    // place, at the same musical position if it is playing, once it is ready.
    void restretch();

    // Playback and export
    void play(bool stretched);
    void stop();
    void save();
    void save_audio();
    // The file name offered for the result: stem, "-Velloran-", ratio, "x", "-crop" when cropped.
    QString proposed_name() const;
    // Writes the result to `chosen`; throws with the user's sentence, refusing the source file itself.
    void write_result(const QString& chosen);

    // Waveform view and selection
    void draw_waves();
    std::int64_t selection_frame(double x) const;
    void audition_cursor(std::int64_t frame);
    void selection_start(QPointF position);
    void selection_drag(QPointF position);
    void selection_end(QPointF position);
    void selection_tool();
    void clear_selection();

    // Settings
    void settings_changed();
    // Every change of the ratio comes here, whichever control made it.
    void ratio_changed();
    // A setting that shapes the result changed: with "Re-stretch on change" on and a result present
    // the change is rendered at once, else the result is thrown away.
    void shaping_setting_changed();
    void restretch_changed();  // the option itself, remembered in the preferences
    double ratio() const;
    QString mode() const;
    // The ratio, mode and finishing options a stretch would use now.
    pipeline::RenderSettings stretch_settings() const;

    // The page's texts, as shown.
    QString status_text() const;
    QString filename_text() const;
    QString fileinfo_text() const;
    QString selection_info_text() const;
    QString playing_text() const;

    // State
    QWidget* root;
    std::filesystem::path data_folder;
    std::shared_ptr<AppEventQueue> events = std::make_shared<AppEventQueue>();
    WorkerThreads workers;  // loads and renders; waited for when the window goes
    std::filesystem::path preferences_path;
    // Set when the preferences must not be written: a damaged file could not be kept aside.
    bool preferences_blocked = false;
    std::shared_ptr<const AudioBuffer> source;  // shared read-only with a running render
    std::optional<AudioBuffer> output;
    std::optional<QString> source_path;
    int rate = 44100;
    std::optional<FrameRange> selection;
    std::optional<std::int64_t> drag_anchor;
    std::optional<QString> bpm;
    std::vector<double> original_peaks;
    std::vector<double> output_peaks;
    bool busy = false;
    playback::Player player;
    bool closed = false;
    pipeline::RenderDetails details;
    double render_ratio = 0.0;

    // The running render's cancel flag, and the lock that keeps a cancelled worker from posting: once
    // the flag is set under it, nothing more of that render reaches `events`.
    struct RenderControl {
        std::mutex post_lock;
        CancelFlag cancelled{false};
        bool behind_result = false;  // renders while the result it replaces stays shown and playable
    };
    std::shared_ptr<RenderControl> running_render;
    // The result a running render replaces, brought back when it is cancelled.
    struct KeptResult {
        std::optional<AudioBuffer> output;
        std::vector<double> peaks;
        pipeline::RenderDetails details;
        double ratio = 0.0;
    };
    std::optional<KeptResult> kept_result;
    bool library_visible = false;
    std::unique_ptr<LibraryPage> library_page;  // made when the library is first opened

    // Widgets
    QImage icon;
    Backdrop* backdrop = nullptr;
    QWidget* body = nullptr;
    QFrame* drop = nullptr;
    QPushButton* browse = nullptr;
    QImage library_icon;
    QPushButton* library_button = nullptr;
    QComboBox* ratio_box = nullptr;
    QCheckBox* balance_button = nullptr;
    QCheckBox* tails_button = nullptr;
    QCheckBox* restretch_button = nullptr;  // "Re-stretch on change"
    std::vector<QPushButton*> mode_buttons;
    QButtonGroup* mode_group = nullptr;
    QPushButton* stretch_button = nullptr;
    QPushButton* cancel_button = nullptr;  // shown only while a render runs
    WaveformView* wave = nullptr;
    QImage selection_icon;
    QPushButton* select_button = nullptr;
    QPushButton* clear_button = nullptr;
    QCheckBox* snap_button = nullptr;
    QCheckBox* crop_button = nullptr;
    QPushButton* original_button = nullptr;
    QPushButton* output_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* save_button = nullptr;
    QLabel* filename_label = nullptr;
    QLabel* fileinfo_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* selection_info_label = nullptr;
    QLabel* playing_label = nullptr;

    // Playhead, Loop and the result dragged out as a file (app_playback.cpp, app_drag_out.cpp).
    struct PlayingRow {
        bool stretched = false;
        std::int64_t first_frame = 0;  // the row's frame where the played frames begin
    };
    std::optional<PlayingRow> playing_row;  // absent while nothing but a cursor preview plays
    QCheckBox* loop_button = nullptr;
    QTimer* playhead_timer = nullptr;     // runs at the screen's rate while a row plays
    std::filesystem::path drag_folder;
    struct DragFile {
        std::filesystem::path path;
        std::uint64_t fingerprint = 0;  // of the result it holds, to write each result once
        audio_engine::ExportSettings settings;  // the export choices it was written with
    };
    std::optional<DragFile> drag_file;
    std::function<void(QMimeData*)> start_drag;  // runs the platform's drag; replaceable in tests
    void show_playhead();
    void loop_changed();
    void drag_result();
    void copy_result();
    std::filesystem::path result_file();  // the result, exported under its proposed name in drag_folder
    // The save dialog's choices, remembered in the preferences; the defaults until changed.
    audio_engine::ExportSettings export_settings() const;

    // Timers: the event poll and the backdrop animation, each re-armed by its own tick.
    QTimer* poll_timer = nullptr;
    QTimer* animate_timer = nullptr;
    QTimer* audition_after = nullptr;  // pending cursor preview, single shot

    // Keyboard, dialogs and where the user left off (shortcuts.cpp, control_tips.cpp, recent_files.cpp).
    Dialogs dialogs;                   // replaceable, so tests never wait on a modal dialog
    preferences::Places places;        // remembered folders and recent files
    void install_shortcuts();
    void toggle_playback(bool stretched);  // Space and Shift+Space
    void escape();                     // cancels a render, else stops what sounds, else clears the selection
    void choose_ratio(int index);      // keys 1-4
    void choose_mode(int index);       // keys B, D, T
    void update_tips();                // what each control does, or why it is disabled
    QMenu* recent_files_menu();        // the recent samples that still exist; the caller owns it
    QString open_folder() const;       // where the open dialog starts
    QString export_folder() const;     // where the save dialog starts
    void remember_places();            // writes `places` with the settings; failures are not shown
    void warn(const QString& text);    // a status text that reports a failure

    // Files dragged over the window (app_drop.cpp): the hint over where they land, and the drop.
    DropOverlay* drop_overlay = nullptr;  // made at the first drag
    void drag_over(QDragMoveEvent* event);
    void drag_left();
    void drop_event(QDropEvent* event);

    // The sample's tempo (tempo_line.cpp): the name's (`bpm`), the detected one, or the one the user set,
    // which wins. The beat grid, snapping and the fit to a target tempo use whichever holds.
    std::optional<tempo::DetectedTempo> detected_tempo;
    bool detecting_tempo = false;  // from a load until its background task has answered
    std::optional<double> set_bpm;  // typed, halved or doubled by the user; forgotten at the next load
    QLabel* tempo_label = nullptr;
    QPushButton* halve_button = nullptr;
    QPushButton* double_button = nullptr;
    QLineEdit* tempo_field = nullptr;
    std::optional<tempo::SampleTempo> sample_tempo() const;
    std::int64_t beat_origin_frame() const;  // the detected downbeat, unless the name says the tempo
    QString tempo_text() const;              // "128 BPM (filename)", or empty when no tempo is known
    void set_tempo(double bpm);
    void tempo_typed();
    void show_tempo();

    // The ratio list and the target tempo (ratio_choice.cpp, target_tempo.cpp). The target, once typed,
    // is remembered in `places`; with a sample tempo it sets the ratio to sample ÷ target.
    QLineEdit* target_field = nullptr;
    // The one way the ratio changes, whether chosen from the list, by key, typed or fitted to the
    // target: shows `text` in the list and throws the result away.
    void set_ratio(double ratio, const QString& text);
    void ratio_listed(int index);
    void ratio_typed();
    void target_typed();
    void fit_to_target();
    void forget_target();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_page(bool preserve_balance, bool smooth_tails, const QString& start_mode);
    void start_drag_out(std::optional<std::filesystem::path> given_drag_folder);  // folder, cleanup, drag, shortcut
    QMimeData* result_mime();
    void set_status(const QString& text);
    void write_preferences();  // the settings and `places`; throws on file-system failure
    // Makes the data folder and reads the preferences; returns what the user must be told, if anything.
    std::optional<QString> open_data_folder(const preferences::PreferencesFile& read);
    void refuse_source(const QString& chosen) const;
    bool focused_control_takes(QObject* watched, QEvent* event) const;
    std::optional<QString> loading_path;  // the file a running load reads
    void start_render(bool behind_result);
    void drop_render_behind_result();  // cancels a render that runs behind the result, quietly
    void swap_playing_result(std::size_t old_position, double old_ratio);
    QString whole_sample_text() const;
    void handle(LoadedEvent& event);
    void handle(ErrorEvent& event);
    void handle(ProgressEvent& event);
    void handle(RenderedEvent& event);
    void handle(TempoEvent& event);
    void build_tempo_line(QGridLayout* card, int row);
    void build_target_field(QHBoxLayout* ratio_cell);
    void show_ratio(double ratio, const QString& text);
    void update_tempo_controls();
};

}  // namespace velloran::app
