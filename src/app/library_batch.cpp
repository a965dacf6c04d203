/*
 * Runs a stretch batch over the library table's selected rows on a background thread and reports
 * back through a polled event queue. start() reads the selection, asks for an output folder,
 * builds one BatchJob per sample (fitted to the target tempo when the field holds one) and hands
 * jobs_ to run_batch on worker_. The worker posts a Finished event per outcome through on_finished
 * and an Ended event with the totals once run_batch returns. poll(), driven by a timer on the GUI
 * thread, advances the progress bar, collects failures and, on Ended, joins the worker and writes
 * the summary. cancel() and the destructor raise stop_, which run_batch reads through
 * options.stop.
 */
#include "app/library_batch.h"

#include "analysis/tempo.h"
#include "app/name_text.h"
#include "app/preferences.h"
#include "app/sample_table_model.h"
#include "app/theme.h"
#include "library/output_name.h"
#include "library/path_text.h"
#include "pipeline/batch_paths.h"

#include <QDesktopServices>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace velloran::app {
namespace {

// Interval at which poll() drains the worker's events, so a finished sample shows on the bar at
// most this late.
constexpr int POLL_MS = 60;

// Grouped with the English locale whatever the system's, so 12345 reads "12,345".
QString count_text(std::size_t count) { return QLocale(QLocale::English).toString(qulonglong(count)); }

QString samples_text(std::size_t count)
{
    // Singular only for exactly one: 0 gives "0 samples", 1 gives "1 sample".
    return count_text(count) + (count == 1 ? QStringLiteral(" sample") : QStringLiteral(" samples"));
}

// A sample fitted to `target_bpm`: its ratio is its tempo ÷ the target; without a tempo, or with one
// that would need a ratio outside 1 to 4, it fails alone with the reason.
pipeline::BatchJob fitted_job(const std::filesystem::path& input, std::optional<double> source_bpm, double target_bpm)
{
    // With no ratio set here, start() names the output with the main page's ratio, also for a job
    // that fails below.
    pipeline::BatchJob job{input, {}};
    if (!source_bpm) {
        job.failure = "No tempo is known for this sample (none in its name, none detected), so it cannot be fitted to " +
                      tempo::bpm_text(target_bpm) + " BPM.";
        return job;
    }
    // ratio_for_target refuses by throwing; its message becomes this job's failure, so one sample
    // out of range does not stop the other jobs from being built.
    try {
        job.ratio = tempo::ratio_for_target(*source_bpm, target_bpm);
    } catch (const std::exception& refusal) {
        job.failure = refusal.what();
    }
    return job;
}

}  // namespace

// Builds the button, the Fit-to-BPM field and the hidden progress panel as children of parent,
// then wires the table's selection and the model's resets to update_button.
LibraryBatch::LibraryBatch(QWidget* parent, QTreeView* table, SampleTableModel* model,
                           std::function<pipeline::RenderSettings()> settings, std::function<QString()> last_folder,
                           std::function<void(const QString&)> folder_chosen)
    : QObject(parent), table_(table), model_(model), settings_(std::move(settings)),
      last_folder_(std::move(last_folder)), folder_chosen_(std::move(folder_chosen))
{
    // Default dialog and link handler; both are public members and can be replaced after
    // construction.
    choose_folder = [parent](const QString& start_folder) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Stretch the selected samples into"), start_folder);
    };
    open_folder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

    // Disabled until update_button sees a selection.
    button = app::button(parent, QStringLiteral("Stretch selected…"), [this] { start(); });
    button->setEnabled(false);
    target_bpm = new QLineEdit(parent);
    target_bpm->setFont(ui_font(12));
    target_bpm->setPlaceholderText(QStringLiteral("Fit to BPM"));
    target_bpm->setToolTip(QStringLiteral("Fit every selected loop to this tempo; empty uses the main page's ratio"));
    target_bpm->setAccessibleName(QStringLiteral("Fit to BPM"));
    // Limits typing to numbers in 1 to 999 with one decimal; start() still parses the text itself
    // to decide whether to fit.
    target_bpm->setValidator(new QDoubleValidator(1.0, 999.0, 1, target_bpm));
    // Wide enough for the placeholder text plus 14 px for frame and padding.
    target_bpm->setFixedWidth(target_bpm->fontMetrics().horizontalAdvance(QStringLiteral("Fit to BPM")) + 14);
    target_bpm->setFixedHeight(button->sizeHint().height());  // level with the button beside it
    target_bpm->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; padding-top: 5px; padding-bottom: 5px; }")
                                  .arg(CARD, TEXT) +
                              focus_ring(QStringLiteral("QLineEdit")));

    panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    progress = new QProgressBar(panel);
    // Every file counts once it is finished, whatever became of it, as the summary counts them.
    progress->setFormat(QStringLiteral("%v of %m processed"));
    progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; color: %2; border: none; text-align: center; }"
                                           "QProgressBar::chunk { background: %3; }")
                                .arg(CARD, TEXT, MODE_SELECTED_BG));
    row->addWidget(progress, 1);
    cancel_button = app::button(panel, QStringLiteral("Cancel"), [this] { cancel(); });
    row->addWidget(cancel_button);
    column->addLayout(row);
    summary = new QLabel(panel);
    summary->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }").arg(MUTED, BG));
    summary->setWordWrap(true);
    summary->setTextFormat(Qt::RichText);
    // The link's href is not read; the folder opened is folder_, the one chosen for the last batch
    // started.
    connect(summary, &QLabel::linkActivated, this, [this](const QString&) { open_folder(folder_); });
    column->addWidget(summary);
    // Shown by start() and not hidden again here, so the last summary stays on screen.
    panel->hide();

    // The model's reset is heard too, since rows can change under the selection without
    // selectionChanged being emitted.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryBatch::update_button);
    connect(model, &QAbstractItemModel::modelReset, this, &LibraryBatch::update_button);

    // Runs only while a batch does: start() starts it and poll() stops it on Ended.
    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(POLL_MS);
    connect(poll_timer_, &QTimer::timeout, this, &LibraryBatch::poll);
}

LibraryBatch::~LibraryBatch()
{
    // Asks run_batch to stop, then waits for the worker, which captures this and reads jobs_ and
    // so must not outlive them.
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

std::vector<const sample_library::SampleRecord*> LibraryBatch::selected_records() const
{
    std::vector<const sample_library::SampleRecord*> records;
    // selectedRows() gives each selected row once whatever column was clicked; rows for which the
    // model has no record are skipped.
    for (const QModelIndex& row : table_->selectionModel()->selectedRows())
        if (const sample_library::SampleRecord* record = model_->record(row.row())) records.push_back(record);
    return records;
}

// Off during a batch, and otherwise whenever nothing is selected.
void LibraryBatch::update_button() { button->setEnabled(!running() && table_->selectionModel()->hasSelection()); }

void LibraryBatch::start()
{
    const std::vector<const sample_library::SampleRecord*> records = selected_records();
    // A click while a batch runs, or with nothing selected, does nothing and opens no dialog.
    if (running() || records.empty()) return;
    // An empty start folder is passed when no last_folder callback was given.
    const QString chosen = choose_folder(last_folder_ ? last_folder_() : QString());
    // A cancelled dialog returns an empty string and leaves the previous batch's state as it was.
    if (chosen.isEmpty()) return;
    // Stored absolute, so the summary link and the remembered folder do not depend on the working
    // directory.
    folder_ = QFileInfo(chosen).absoluteFilePath();
    if (folder_chosen_) folder_chosen_(folder_);

    pipeline::BatchOptions options;
    if (settings_) options.settings = settings_();
    const std::filesystem::path output_folder = to_path(folder_);
    jobs_.clear();
    // Each sample's folder below its library folder is made again under the chosen one, so that
    // two "clap01.ogg" from different folders never meet.
    bool fitting = false;
    // Any text that parses as a number turns fitting on; an empty field does not parse, so every
    // sample then takes the main page's ratio.
    const double target = target_bpm->text().trimmed().toDouble(&fitting);
    for (const sample_library::SampleRecord* record : records) {
        const std::filesystem::path input = sample_library::text_path(record->path);
        pipeline::BatchJob job{input, {}};
        // Without a tempo_of callback every fitted job fails for lack of a tempo.
        if (fitting) job = fitted_job(input, tempo_of ? tempo_of(*record) : std::nullopt, target);
        // The name uses the fitted ratio when one was found, else the main page's; a record whose
        // subfolder is "drums/kicks" lands under the chosen folder's "drums/kicks".
        job.output = output_folder / sample_library::text_path(record->subfolder) /
                     sample_library::proposed_output_name(input, job.ratio.value_or(options.settings.ratio));
        jobs_.push_back(std::move(job));
    }
    failures_.clear();
    // Reset before the worker starts: a Cancel from the previous batch would otherwise stop this
    // one at once.
    stop_ = false;
    // run_batch reads stop_ through this pointer; the member outlives the worker because poll() or
    // the destructor joins it first.
    options.stop = &stop_;
    // Called on the worker thread; posting to events_ hands the outcome to the GUI thread instead
    // of touching widgets from the worker.
    options.on_finished = [this](const pipeline::BatchOutcome& outcome) { events_.post(Finished{outcome}); };

    // One step per job, and poll() adds one per Finished event, so a full bar means every job has
    // reported.
    progress->setRange(0, int(jobs_.size()));
    progress->setValue(0);
    summary->clear();
    cancel_button->setEnabled(true);
    panel->show();
    // The worker reads jobs_ while it runs, so jobs_ must stay unchanged until poll() joins it;
    // options is moved into the thread.
    worker_ = std::thread([this, options = std::move(options)] { events_.post(Ended{pipeline::run_batch(jobs_, options)}); });
    // Called after worker_ is set, so running() is true and the button turns off.
    update_button();
    poll_timer_->start();
}

void LibraryBatch::cancel()
{
    // The worker stops at its next check of stop_; poll() still waits for the Ended event to join
    // it and show the summary.
    stop_ = true;
    cancel_button->setEnabled(false);
}

void LibraryBatch::poll()
{
    // Drains every queued event on each tick, so events that piled up between ticks are handled in
    // the order posted.
    while (std::optional<Event> event = events_.take()) {
        if (auto* finished = std::get_if<Finished>(&*event)) {
            // Every outcome advances the bar, whether done, skipped or failed; only failures are
            // kept for the summary.
            progress->setValue(progress->value() + 1);
            if (finished->outcome.status == pipeline::BatchStatus::failed) failures_.push_back(finished->outcome);
        } else {
            // Ended is posted as the thread's last step, so the join returns promptly; afterwards
            // running() is false.
            worker_.join();
            poll_timer_->stop();
            cancel_button->setEnabled(false);
            show_summary(std::get<Ended>(*event).summary);
            update_button();
        }
    }
}

// "Stretched 11 samples · 1 failed", what was skipped or left, each failure with its sample's path
// and sentence in the warning colour, and the output folder as a link.
void LibraryBatch::show_summary(const pipeline::BatchSummary& totals)
{
    // The done count always appears, even "Stretched 0 samples"; the other counts appear only when
    // non-zero.
    QStringList parts{QStringLiteral("Stretched ") + samples_text(totals.done)};
    if (totals.skipped) parts << count_text(totals.skipped) + QStringLiteral(" already there");
    if (totals.failed) parts << count_text(totals.failed) + QStringLiteral(" failed");
    if (totals.unfinished) parts << count_text(totals.unfinished) + QStringLiteral(" cancelled");
    // Escaped before any markup is added, since the label shows rich text.
    QString html = parts.join(QStringLiteral(" · ")).toHtmlEscaped();
    for (const pipeline::BatchOutcome& failure : failures_)
        html += QStringLiteral("<br><span style=\"color: %1;\">%2</span>")
                    .arg(WARNING, (to_qstring(jobs_[failure.job].input) + QStringLiteral(": ") +
                                   QString::fromStdString(failure.error))
                                      .toHtmlEscaped());
    // The href value is never read; a click goes to the linkActivated handler connected in the
    // constructor.
    html += QStringLiteral("<br><a href=\"folder\" style=\"color: %1;\">%2</a>").arg(CYAN, folder_.toHtmlEscaped());
    summary->setText(html);
}

}  // namespace velloran::app
