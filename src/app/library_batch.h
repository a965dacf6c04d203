// Stretching the samples selected in the library table: the "Stretch selected…" button, a progress
// bar with Cancel while the batch runs in the background, and a summary of what was written where.
// The render settings are the main page's; the work is the command line's batch runner.
#pragma once

#include "app/event_queue.h"
#include "library/sample_record.h"
#include "pipeline/batch.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class QWidget;

namespace velloran::app {

class SampleTableModel;

class LibraryBatch : public QObject {
    Q_OBJECT
public:
    // Stretches the rows selected in `table` with what `settings` answers (the main page's ratio,
    // mode and finishing options); the output folder starts at what `last_folder` answers and the
    // chosen one is handed to `folder_chosen` to be remembered.
    LibraryBatch(QWidget* parent, QTreeView* table, SampleTableModel* model,
                 std::function<pipeline::RenderSettings()> settings, std::function<QString()> last_folder,
                 std::function<void(const QString&)> folder_chosen);
    ~LibraryBatch() override;  // a running batch is stopped and its worker joined

    void start();   // "Stretch selected…": asks for the folder and starts
    void cancel();  // queued samples are not started, running ones leave no output
    void update_button();
    bool running() const { return worker_.joinable(); }

    // Replaceable so that tests can answer them: the folder dialog, opened at the given folder, and
    // what the summary's folder link does.
    std::function<QString(const QString& start_folder)> choose_folder;
    std::function<void(const QString& folder)> open_folder;
    // A sample's tempo as the library shows it (from its name, else detected), for fitting it to
    // the target tempo.
    std::function<std::optional<double>(const sample_library::SampleRecord&)> tempo_of;

    QPushButton* button = nullptr;
    // "Fit to BPM": when it holds a tempo, each sample's ratio is its own tempo ÷ that one instead
    // of the main page's ratio.
    QLineEdit* target_bpm = nullptr;
    QWidget* panel = nullptr;  // progress, Cancel and the summary, shown once a batch has started
    QProgressBar* progress = nullptr;
    QPushButton* cancel_button = nullptr;
    QLabel* summary = nullptr;

private:
    struct Finished {
        pipeline::BatchOutcome outcome;
    };
    struct Ended {
        pipeline::BatchSummary summary;
    };
    using Event = std::variant<Finished, Ended>;

    std::vector<const sample_library::SampleRecord*> selected_records() const;
    void poll();
    void show_summary(const pipeline::BatchSummary& totals);

    QTreeView* table_;
    SampleTableModel* model_;
    std::function<pipeline::RenderSettings()> settings_;
    std::function<QString()> last_folder_;
    std::function<void(const QString&)> folder_chosen_;
    QTimer* poll_timer_ = nullptr;
    EventQueue<Event> events_;
    std::atomic<bool> stop_{false};
    std::vector<pipeline::BatchJob> jobs_;
    std::vector<pipeline::BatchOutcome> failures_;
    QString folder_;
    std::thread worker_;
};

}  // namespace velloran::app
