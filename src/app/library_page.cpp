/*
 * Drives the library page: it keeps the settings file, scans the chosen folders on worker
 * executors and fills the table from the records that come back. Work is handed to scanner with
 * the current scan_id; workers post ScanEvent, DurationsEvent and AnalysisEvent through events,
 * and poll(), on a timer, hands each to its handle() overload, which drops those whose token is no
 * longer current. A scan replaces records, then starts reading lengths and analyses and filters;
 * filtering, sorting and paging rebuild filtered, which points into records, and fill_table hands
 * it to the model. shared_ carries closed and the tokens workers check to stop early.
 */
#include "app/library_page.h"

#include "app/library_batch.h"
#include "app/path_labels.h"
#include "app/preview_canvas.h"
#include "app/sample_table_model.h"
#include "audio/audio_files.h"
#include "audio/header_length.h"
#include "app/name_text.h"
#include "library/filename_hints.h"
#include "library/path_text.h"
#include "library/record_order.h"
#include "library/settings_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <unordered_set>

namespace velloran::app {
namespace {

// Interval of poll(), which drains worker events and moves the playhead.
constexpr int POLL_MS = 60;
// Typing in the search or tempo fields filters this long after the last key.
constexpr int FILTER_DELAY_MS = 150;
// Rows shown at first and added by each Show more results.
constexpr qsizetype ROWS_PER_STEP = 1000;
// Number of peaks the preview waveform is drawn from.
constexpr std::size_t PREVIEW_PEAKS = 600;
// Lengths are shown a batch at a time, so the column fills while the headers are read.
constexpr std::size_t DURATIONS_PER_EVENT = 250;
// Analyses come back a batch at a time too: many from the cache at once, few decoded ones at a time so
// the columns fill as they are found; found ones are written to library.json every so many.
constexpr std::size_t ANALYSES_PER_EVENT = 250;
// A batch is posted after this many decoded files even when it holds fewer than ANALYSES_PER_EVENT
// results.
constexpr std::size_t COMPUTED_PER_EVENT = 8;
// This many unsaved decoded analyses force a save of the settings during a scan.
constexpr std::size_t COMPUTED_PER_SAVE = 100;

// Empty or unparsable text gives no bound; " 90 " gives 90 after trimming.
std::optional<double> bpm_bound(const QLineEdit* field)
{
    bool ok = false;
    const double value = field->text().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

const QString EMPTY_LIBRARY = QStringLiteral("Your library is empty. Add a folder to start.");

}  // namespace

// Grouped with the English locale: 1234567 reads "1,234,567".
QString grouped_count(qint64 count) { return QLocale(QLocale::English).toString(count); }

QString samples_count(qint64 count)
{
    return grouped_count(count) + (count == 1 ? QStringLiteral(" sample") : QStringLiteral(" samples"));
}

// Reads the settings before build_layout, which takes its starting state from them; a damaged file
// is set aside only after the layout exists, and its notice waits for the first scan.
LibraryPage::LibraryPage(LibraryHost host_, std::filesystem::path settings_path)
    : host(std::move(host_)), path(std::move(settings_path))
{
    sample_library::LoadedLibrarySettings loaded = sample_library::read_settings(path);
    settings = std::move(loaded.settings);
    choose_folder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(host.window, QStringLiteral("Add a sample library location"), start);
    };
    build_layout();
    update_folders();
    if (loaded.damaged) keep_damaged_settings();

    poll_timer = new QTimer(this);
    poll_timer->setInterval(POLL_MS);
    connect(poll_timer, &QTimer::timeout, this, &LibraryPage::poll);
    // Runs from construction until close().
    poll_timer->start();
}

LibraryPage::~LibraryPage()
{
    shared_->closed = true;  // a running scan ends at its next directory; the executors then join
    player.stop();
    // Deleting frame takes its child widgets with it.
    delete frame;
}

QString LibraryPage::info_text() const { return info_label->text(); }

void LibraryPage::set_info(const QString& text) { info_label->setText(text); }

// Each new id makes preview work requested for an earlier selection stale.
std::uint64_t LibraryPage::new_selection() { return ++shared_->selection_id; }

void LibraryPage::forget_preview()
{
    preview.reset();
    selected.reset();
}

void LibraryPage::show()
{
    visible = true;
    frame->show();
    // Scans only while no records are loaded, so reopening the page keeps the last scan.
    if (records.empty()) refresh();
}

void LibraryPage::hide()
{
    visible = false;
    stop();
    // A new selection token makes a preview still being decoded for the old row stale.
    new_selection();
    forget_preview();
    table->clearSelection();
    frame->hide();
}

void LibraryPage::close()
{
    // A second call returns at once.
    if (closed()) return;
    // Set first, so workers stop at their next check and poll() ignores anything they still post.
    shared_->closed = true;
    batch->cancel();
    // What the audio said so far is kept; the rest is found at the next scan.
    if (std::exchange(unsaved_analyses_, 0) > 0) save();
    hide();
    // Bumping scan_id makes every running scan, duration or analysis job stale before the
    // executors shut down.
    ++shared_->scan_id;
    scanner.shutdown();
    decoder.shutdown();
    poll_timer->stop();
    filter_after->stop();
    selection_after->stop();
}

void LibraryPage::update_folders()
{
    // Rebuilt and chosen in code, not by the user: no filtering follows.
    const QSignalBlocker quiet(folders->selectionModel());
    folders->clear();
    // Row 0 is All locations, so list row i + 1 is settings.folders[i]; remove_folder and
    // apply_filter rely on this offset.
    folders->addItem(QStringLiteral("All locations"));
    // Folders with the same name are told apart by their parents; the tooltip has the whole path.
    QStringList paths;
    for (const std::string& folder : settings.folders) paths.append(to_qstring(folder));
    const QStringList labels = folder_labels(paths);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto* row = new QListWidgetItem(labels[i], folders);
        row->setToolTip(paths[i]);
    }
    // All locations is current after each rebuild.
    folders->setCurrentRow(0);
}

void LibraryPage::add_folder()
{
    QString start = host.last_added_folder ? host.last_added_folder() : QString();
    // Falls back to the home folder when nothing was remembered or it is no longer a directory.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    const QString chosen = choose_folder(start);
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    // canonicalFilePath is empty for a path that does not exist; the absolute path is used then.
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) canonical = info.absoluteFilePath();
    canonical = QDir::toNativeSeparators(canonical);
    const std::string identity = sample_library::path_identity(to_name_text(canonical));
    // A folder already listed under another spelling of the same path is not added again;
    // path_identity decides sameness.
    for (const std::string& folder : settings.folders)
        if (sample_library::path_identity(folder) == identity) return;
    settings.folders.push_back(to_name_text(canonical));
    if (host.folder_added) host.folder_added(canonical);
    save();
    update_folders();
    refresh();
}

void LibraryPage::remove_folder()
{
    const int row = folders->currentRow();
    // Row 0 is All locations, and a current row that is not selected does not count as chosen.
    if (row <= 0 || !folders->currentItem()->isSelected()) {
        set_info(QStringLiteral("Select a location to remove from this library. Files are kept on disk."));
        return;
    }
    // row - 1 maps the list row back to settings.folders.
    settings.folders.erase(settings.folders.begin() + (row - 1));
    save();
    update_folders();
    refresh();
}

void LibraryPage::keep_damaged_settings()
{
    try {
        const std::filesystem::path kept = sample_library::keep_damaged_file(path);
        notice = QString::fromStdString(sample_library::damaged_file_notice("library settings", kept));
    } catch (const std::exception& failure) {
        // What could not be kept must not be written over.
        saving_blocked = true;
        notice = QStringLiteral("Your library settings could not be read, and changes will not be saved: ") +
                 to_qstring(std::string_view(failure.what()));
    }
}

void LibraryPage::save()
{
    // The checkboxes are copied into settings even when saving is blocked, so later reads of
    // settings see them.
    settings.auto_preview = auto_box->isChecked();
    settings.loop = loop_box->isChecked();
    if (saving_blocked) return;
    try {
        sample_library::write_settings(path, settings);
    } catch (const std::exception& failure) {
        // A failed write is reported on the info line; the page carries on with the settings in
        // memory.
        set_info(QStringLiteral("Could not save library settings: ") + QString::fromStdString(failure.what()));
    }
}

void LibraryPage::refresh()
{
    stop();
    new_selection();
    forget_preview();
    draw();

    // New token: work still running for the old one stops at its next check, and its events are
    // dropped.
    const std::uint64_t token = ++shared_->scan_id;
    // Copied, so the worker does not read settings while the GUI thread changes it.
    const std::vector<std::string> scanned = settings.folders;
    set_info(scanned.empty() ? EMPTY_LIBRARY : QStringLiteral("Scanning your folders…"));
    scanner.submit([shared = shared_, events = events, token, scanned] {
        // A scan is stale once the page closes or a newer scan begins.
        const auto stale = [&] { return shared->closed.load() || shared->scan_id.load() != token; };
        events->post(ScanEvent{token, sample_library::scan_folders(scanned, stale)});
    });
}

void LibraryPage::schedule_filter() { filter_after->start(FILTER_DELAY_MS); }

void LibraryPage::apply_filter()
{
    filter_after->stop();  // whatever asked for this filter, a pending delayed one would repeat it
    std::optional<std::string> folder;
    const int row = folders->currentRow();
    // Row 0, or a current row that is not selected, means all locations.
    if (row > 0 && folders->currentItem()->isSelected()) folder = settings.folders.at(std::size_t(row - 1));
    // Text and folder only; KIND_ALL leaves the type to the pass below, which also sees analysed
    // kinds.
    filtered = sample_library::filter_records(records, search->text().toStdString(), sample_library::KIND_ALL, folder);
    // The type and tempo filters go by what the table shows, found in the audio or not.
    const std::string kind = kind_box->currentText().toStdString();
    const std::optional<double> slowest = bpm_bound(bpm_from);
    const std::optional<double> fastest = bpm_bound(bpm_to);
    // With from 90 and to empty, a row at 85 BPM or with no tempo is removed and one at 90 stays.
    std::erase_if(filtered, [&](const sample_library::SampleRecord* record) {
        const sample_library::SampleAnalysis* found = model->analysis(*record);
        if (kind != sample_library::KIND_ALL && sample_library::shown_kind(*record, found).kind != kind) return true;
        // With neither bound set, rows without a tempo stay.
        if (!slowest && !fastest) return false;
        const std::optional<double> bpm = sample_library::shown_bpm(*record, found).bpm;
        return !bpm || (slowest && *bpm < *slowest) || (fastest && *bpm > *fastest);
    });
    sort_filtered();
    // Each new filter starts again at one page of rows.
    limit = ROWS_PER_STEP;
    // The previewed row may be filtered out, so playback and the preview are dropped.
    stop();
    new_selection();
    forget_preview();
    draw();
    fill_table();
}

void LibraryPage::sort_filtered()
{
    // Without a saved sort, filtered keeps the order filter_records gave.
    if (!settings.sort) return;
    sample_library::sort_records(
        filtered, *settings.sort,
        [this](const sample_library::SampleRecord& record) {
            // A file whose length is not known yet gives no duration; sort_records decides where
            // such rows go.
            const auto found = durations.find(record.path);
            return found == durations.end() ? std::nullopt : std::optional<double>(found->second);
        },
        [this](const sample_library::SampleRecord& record) {
            return sample_library::shown_bpm(record, model->analysis(record)).bpm;
        },
        [this](const sample_library::SampleRecord& record) {
            return sample_library::shown_kind(record, model->analysis(record)).kind;
        });
}

void LibraryPage::sort_by_column(int column)
{
    if (column < 0 || column >= SampleTableModel::COLUMN_COUNT) return;
    const sample_library::SampleColumn chosen = SampleTableModel::COLUMNS[column];
    // A second click on the sorted column makes it descending and a third makes it ascending
    // again; any other column starts ascending.
    const bool descending = settings.sort && settings.sort->column == chosen && !settings.sort->descending;
    settings.sort = sample_library::RecordSort{chosen, descending};
    save();
    show_sort();
    // The previewed row stays selected where it moves to.
    const std::optional<std::string> previewed = selected;
    // Blocks selection signals while the table refills, so select() does not drop the preview.
    const QSignalBlocker quiet(table->selectionModel());
    sort_filtered();
    fill_table();
    if (!previewed) return;
    const auto at = std::ranges::find_if(filtered, [&](const auto* record) { return record->path == *previewed; });
    const int row = int(at - filtered.begin());
    // A previewed row that moved beyond the shown limit is not selected.
    if (at == filtered.end() || row >= model->rowCount()) return;
    table->setCurrentIndex(model->index(row, 0));
    table->scrollTo(model->index(row, 0));
    batch->update_button();  // it heard the reset, not the quiet selection
}

void LibraryPage::show_sort()
{
    if (!settings.sort) return;
    table->header()->setSortIndicator(SampleTableModel::column_of(settings.sort->column),
                                      settings.sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void LibraryPage::read_durations()
{
    durations.clear();
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const sample_library::SampleRecord& record : records) paths.push_back(record.path);
    // Reads on the scanner with the current token and stops as soon as a newer scan or close makes
    // it stale; files whose header gives no length are left out.
    scanner.submit([shared = shared_, events = events, token = scan_id(), paths = std::move(paths)] {
        DurationsEvent batch{token, {}, false};
        for (const std::string& file : paths) {
            if (shared->closed.load() || shared->scan_id.load() != token) return;
            if (const std::optional<double> seconds = audio_engine::header_seconds(sample_library::text_path(file)))
                batch.seconds.emplace_back(file, *seconds);
            if (batch.seconds.size() == DURATIONS_PER_EVENT) events->post(std::exchange(batch, {token, {}, false}));
        }
        // The final batch is posted even when empty, so handle() learns that all lengths are in.
        batch.last = true;
        events->post(std::move(batch));
    });
    // Analysis is queued after the lengths on the same executor.
    analyse_records();
}

void LibraryPage::analyse_records()
{
    // The worker gets the paths and their cached entries; it decodes only files that changed or
    // were never analysed.
    std::vector<std::pair<std::string, std::optional<sample_library::CachedAnalysis>>> files;
    files.reserve(records.size());
    for (const sample_library::SampleRecord& record : records) {
        const auto cached = settings.analysis.find(record.path);
        files.emplace_back(record.path, cached == settings.analysis.end() ? std::nullopt
                                                                          : std::optional(cached->second));
    }
    scanner.submit([shared = shared_, events = events, token = scan_id(), files = std::move(files)] {
        AnalysisEvent batch{token, {}, 0, false};
        for (const auto& [file, cached] : files) {
            if (shared->closed.load() || shared->scan_id.load() != token) return;
            const std::optional<sample_library::AnalysisStep> step =
                sample_library::analysis_of(sample_library::text_path(file), cached ? &*cached : nullptr);
            // Files for which analysis_of gives nothing produce no result.
            if (!step) continue;
            batch.results.emplace_back(file, step->entry);
            batch.computed += step->computed ? 1 : 0;
            // A batch goes out at 250 results or at 8 freshly decoded ones, whichever comes first.
            if (batch.results.size() == ANALYSES_PER_EVENT || batch.computed == COMPUTED_PER_EVENT)
                events->post(std::exchange(batch, {token, {}, 0, false}));
        }
        batch.last = true;
        events->post(std::move(batch));
    });
}

void LibraryPage::handle(AnalysisEvent& event)
{
    // Results of an older scan are dropped.
    if (event.token != scan_id()) return;
    for (auto& [file, entry] : event.results) settings.analysis.insert_or_assign(std::move(file), std::move(entry));
    // Only freshly decoded entries count toward the next save; cached ones are already in the
    // file.
    unsaved_analyses_ += event.computed;
    model->analyses_changed();
    if (event.last) {
        // Files no longer in the library are forgotten, unless a folder could not be read.
        if (scan_errors_.empty()) {
            std::unordered_set<std::string_view> scanned;
            for (const sample_library::SampleRecord& record : records) scanned.insert(record.path);
            const std::size_t before = settings.analysis.size();
            std::erase_if(settings.analysis, [&](const auto& entry) { return !scanned.contains(entry.first); });
            // Pruning counts as at least one unsaved change, so the last-batch save below writes
            // it.
            if (settings.analysis.size() != before) unsaved_analyses_ = std::max<std::size_t>(unsaved_analyses_, 1);
        }
        reorder_when_idle();
    }
    // Saves every COMPUTED_PER_SAVE decoded analyses, and once at the end if any change is left.
    if (unsaved_analyses_ >= COMPUTED_PER_SAVE || (event.last && unsaved_analyses_ > 0)) {
        unsaved_analyses_ = 0;
        save();
    }
}

void LibraryPage::reorder_when_idle()
{
    // Never reorders under a selection, so the row the user is on does not move.
    if (table->selectionModel()->hasSelection()) return;
    // Index 0 of the type box is All.
    const bool filtered_by_found = kind_box->currentIndex() > 0 || bpm_bound(bpm_from) || bpm_bound(bpm_to);
    const bool sorted_by_found = settings.sort && (settings.sort->column == sample_library::SampleColumn::bpm ||
                                                   settings.sort->column == sample_library::SampleColumn::kind);
    // A filter on the shown type or tempo is rebuilt, which also sorts; a sort on tempo or type
    // alone only resorts.
    if (filtered_by_found) {
        apply_filter();
    } else if (sorted_by_found) {
        sort_filtered();
        fill_table();
    }
}

void LibraryPage::handle(DurationsEvent& event)
{
    if (event.token != scan_id()) return;
    // emplace keeps a length already known for a path.
    for (auto& [file, seconds] : event.seconds) durations.emplace(std::move(file), seconds);
    // Tells the model its length column may have changed.
    model->durations_changed();
    // Ordered by length before the lengths were known: ordered again once they all are, unless the
    // user is already at work in the table.
    if (event.last && settings.sort && settings.sort->column == sample_library::SampleColumn::duration &&
        !table->selectionModel()->hasSelection()) {
        sort_filtered();
        fill_table();
    }
}

void LibraryPage::fill_table()
{
    // The model shows at most limit rows of filtered.
    model->show_rows(&filtered, limit);
    const qsizetype total = qsizetype(filtered.size());
    more->setEnabled(total > limit);
    // 2,345 matches with limit 1000 read "2,345 samples • 1,000 shown."
    set_info(QStringLiteral("%1 • %2 shown. Select a row to audition; Enter or Use sample to load.")
                 .arg(samples_count(total), grouped_count(std::min(limit, total))));
}

void LibraryPage::show_more()
{
    limit += ROWS_PER_STEP;
    fill_table();
}

void LibraryPage::stop()
{
    want_play = false;
    looping = false;
    player.stop();
    // Hides the playhead.
    canvas->set_playhead(std::nullopt);
}

void LibraryPage::show_preview_error(const QString& message)
{
    // Names the file by its path's name, or an empty one when nothing is selected.
    canvas->show_failure(to_qstring(sample_library::path_name(selected.value_or(std::string()))),
                         QStringLiteral("Cannot preview this file: ") + message);
}

void LibraryPage::draw()
{
    if (!preview) {
        canvas->clear();
        return;
    }
    const double seconds = double(preview->frames) / preview_rate;
    canvas->show_preview(audio_engine::peaks(*preview, PREVIEW_PEAKS),
                         QStringLiteral("%1 s · %2 Hz · %3 channels")
                             .arg(QString::number(seconds, 'f', 2), grouped_count(preview_rate))
                             .arg(preview->channels));
}

void LibraryPage::poll()
{
    if (closed()) return;
    while (std::optional<PageEvent> event = events->take()) {
        // Each event goes to the handle() overload for its type; a handler that closes the page
        // ends the loop.
        std::visit([this](auto& message) { handle(message); }, *event);
        if (closed()) return;
    }
    // A preview that ended before Loop was turned on starts again; one started with Loop on is
    // repeated by the player itself.
    if (visible && looping && loop_box->isChecked() && player.finished()) play();
    // The playhead is moved only while the page is visible.
    if (visible) show_playhead();
}

void LibraryPage::handle(ScanEvent& event)
{
    if (event.token != scan_id()) return;
    // `filtered` points into `records`: it is rebuilt at once, before anything can read it.
    records = std::move(event.result.records);
    // Kept, so the last analysis batch does not forget entries for files in folders that could not
    // be read.
    scan_errors_ = event.result.errors;
    // Starts reading lengths and analyses for the new records before filtering them.
    read_durations();
    apply_filter();
    // The first folder error is shown with the count, over the line fill_table set.
    if (!event.result.errors.empty())
        set_info(QStringLiteral("%1. %2").arg(samples_count(qint64(records.size())), to_qstring(event.result.errors.front())));
    else if (settings.folders.empty())
        set_info(EMPTY_LIBRARY);
    if (notice) set_info(*std::exchange(notice, std::nullopt));  // told once, over what the scan says
}

}  // namespace velloran::app
