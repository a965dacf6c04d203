// The sample library page: registered locations, the scanned sample table with its search, and
// auditioning. It takes the main page's place in the window while shown. Scans (with the reading of
// lengths and the analysis of the audio that follow them) and preview decodes run on two
// single-worker executors and come back through the page's own event queue, which a
// 60 ms poll drains on the window's thread.
#pragma once

#include "app/library_events.h"
#include "app/sample_table_model.h"
#include "app/task_executor.h"
#include "pipeline/render.h"
#include "playback/player.h"
#include "library/library_settings.h"
#include "library/sample_record.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;
class QTreeView;
class QWidget;

namespace velloran::app {

class LibraryBatch;
class PreviewCanvas;
class SampleTableModel;

// What the page needs of the application.
struct LibraryHost {
    QWidget* window = nullptr;  // holds the page (in its layout) and owns the folder chooser
    QImage library_icon;
    std::function<void()> toggle_library;
    std::function<void(const QString&)> use_library_sample;
    std::function<pipeline::RenderSettings()> stretch_settings;  // the main page's, for "Stretch selected…"
    // The folder added last, where the folder chooser starts, and where a new one is remembered.
    // Either may be empty.
    std::function<QString()> last_added_folder;
    std::function<void(const QString&)> folder_added;
    // The folder library samples were last stretched into, and where a new choice is remembered.
    std::function<QString()> last_batch_folder;
    std::function<void(const QString&)> batch_folder_chosen;
};

class LibraryPage : public QObject {
    Q_OBJECT
public:
    // Reads the settings at `settings_path`, builds the page (hidden) and starts the poll. No scan
    // runs until the page is first shown.
    LibraryPage(LibraryHost host, std::filesystem::path settings_path);
    ~LibraryPage() override;

    // Called by the application.
    void show();
    void hide();
    void close();

    // Commands behind the widgets.
    void refresh();
    void add_folder();
    void remove_folder();
    void schedule_filter();
    void apply_filter();
    // A click on a column's heading: sorts by it, the other way round when it already does, and
    // remembers the choice.
    void sort_by_column(int column);
    void show_more();
    void stop();

    // Auditioning.
    void select();
    // Keeps a settings file that could not be read wholly before anything is written over it.
    void keep_damaged_settings();
    void decode(std::uint64_t token, const std::string& path);
    // Plays the preview from its start, or from `from_frame` (then once through before a loop
    // repeats it whole).
    void play(std::size_t from_frame = 0);
    void play_from(double fraction);  // a click on the waveform
    void show_playhead();
    void toggle_play();
    void loop_changed();
    void volume_changed();  // the slider moved: the level of the next preview, remembered
    void use();

    void save();
    void update_folders();
    void fill_table();
    void draw();
    void poll();

    QString info_text() const;
    // Shows on the preview canvas the selected file's name and why it cannot be previewed; the next
    // drawing clears it.
    void show_preview_error(const QString& message);
    std::uint64_t scan_id() const { return shared_->scan_id.load(); }
    std::uint64_t selection_id() const { return shared_->selection_id.load(); }
    bool closed() const { return shared_->closed.load(); }

    LibraryHost host;
    std::filesystem::path path;  // library.json
    std::optional<QString> notice;  // what became of a damaged settings file, shown once
    bool saving_blocked = false;    // a damaged settings file could not be kept: never write over it
    sample_library::LibrarySettings settings;
    QPointer<QWidget> frame;  // the page itself; removed with the page
    std::shared_ptr<PageEventQueue> events = std::make_shared<PageEventQueue>();
    TaskExecutor scanner;
    TaskExecutor decoder;
    std::optional<TaskExecutor::Handle> future;  // the newest decode task
    bool visible = false;
    std::vector<sample_library::SampleRecord> records;  // the last accepted scan
    sample_library::RecordList filtered;                // points into `records`, in the chosen order
    DurationMap durations;                              // lengths of the last scan's files, as read so far
    qsizetype limit = 1000;
    std::optional<std::string> selected;  // the previewed file's path
    std::optional<AudioBuffer> preview;
    int preview_rate = 44100;
    playback::Player player;
    bool looping = false;
    bool want_play = false;

    // The folder chooser, starting in the given folder; replaceable so that tests can answer it.
    std::function<QString(const QString& start)> choose_folder;

    // Widgets
    QLabel* info_label = nullptr;
    QPushButton* back_button = nullptr;
    QPushButton* icon_button = nullptr;
    QPushButton* use_button = nullptr;
    QListWidget* folders = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QLineEdit* search = nullptr;
    QComboBox* kind_box = nullptr;
    QLineEdit* bpm_from = nullptr;  // the tempo filter's lower and upper ends; either may be empty
    QLineEdit* bpm_to = nullptr;
    QTreeView* table = nullptr;
    SampleTableModel* model = nullptr;
    QPushButton* more = nullptr;
    PreviewCanvas* canvas = nullptr;
    QPushButton* play_button = nullptr;
    QPushButton* stop_button = nullptr;
    QCheckBox* auto_box = nullptr;
    QCheckBox* loop_box = nullptr;
    QSlider* volume_slider = nullptr;  // 0 to 100
    LibraryBatch* batch = nullptr;  // "Stretch selected…" and its progress

    // Timers: the poll (every 60 ms, shown or hidden), the search delay and the decode delay.
    QTimer* poll_timer = nullptr;
    QTimer* filter_after = nullptr;
    QTimer* selection_after = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Read by the workers, written by the window's thread.
    struct Shared {
        std::atomic<std::uint64_t> scan_id{0};
        std::atomic<std::uint64_t> selection_id{0};
        std::atomic<bool> closed{false};
    };

    void build_layout();
    void set_info(const QString& text);
    std::uint64_t new_selection();  // raises selection_id and returns it
    void forget_preview();
    void handle(ScanEvent& event);
    void handle(DurationsEvent& event);
    void sort_filtered();
    void show_sort();  // the heading's arrow at the remembered order
    void read_durations();
    void analyse_records();  // in the background, after the lengths
    void handle(AnalysisEvent& event);
    // Sorting or filtering by what the audio says is done again once the audio has said it, unless
    // the user is already at work in the table.
    void reorder_when_idle();
    void handle(PreviewEvent& event);
    void handle(PreviewErrorEvent& event);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint64_t pending_decode_token_ = 0;
    std::size_t play_offset_ = 0;  // the frame of the preview the sounding pass started from
    bool key_move_ = false;        // the selection is changing because of a key press in the table
    std::size_t unsaved_analyses_ = 0;      // found anew since library.json was last written
    std::vector<std::string> scan_errors_;  // the last accepted scan's
};

// A count as shown to the user, with a comma between groups of three digits ("2,500").
QString grouped_count(qint64 count);
// A number of samples as shown to the user: "1 sample", "2,500 samples".
QString samples_count(qint64 count);

}  // namespace velloran::app
