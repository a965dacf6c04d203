/*
 * Presents the filtered sample records as a flat Qt table. show_rows points the model at a record
 * list and caps its row count, while use_durations and use_analyses point it at lookup tables that
 * it reads but does not own. data() looks up each cell on demand from those three sources, so
 * nothing is copied and each *_changed call only has to say which columns to repaint. Tempo and
 * type cells come from shown_bpm and shown_kind, and a value not taken from the whole name is
 * muted and explained in its tooltip. Dragging rows exports their files as local URLs.
 */
#include "app/sample_table_model.h"

#include "analysis/tempo.h"
#include "app/name_text.h"
#include "app/theme.h"

#include <QColor>

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace velloran::app {

using sample_library::SampleColumn;

QString duration_text(double seconds)
{
    // Under a minute keeps two decimals. Otherwise it gives whole minutes, then the remainder
    // padded to four characters with one decimal: 65.3 s gives minutes 1 and rest 5.3, shown as
    // "1:05.3".
    if (seconds < 60) return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
    const int minutes = int(seconds / 60);
    const double rest = seconds - 60.0 * minutes;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 4, 'f', 1, QLatin1Char('0'));
}

int SampleTableModel::column_of(SampleColumn column)
{
    // A linear search over the six columns; a column not in COLUMNS falls back to 0, the name
    // column.
    for (int at = 0; at < COLUMN_COUNT; ++at)
        if (COLUMNS[at] == column) return at;
    return 0;
}

void SampleTableModel::show_rows(const sample_library::RecordList* records, qsizetype limit)
{
    // The reset brackets the pointer swap so that views drop their cached rows.
    beginResetModel();
    records_ = records;
    // A null list shows no rows, and a limit past the end is cut to the list's size: a limit of
    // 500 over 120 records gives 120 rows.
    rows_ = records ? std::min<qsizetype>(limit, qsizetype(records->size())) : 0;
    endResetModel();
}

void SampleTableModel::use_durations(const DurationMap* durations)
{
    durations_ = durations;
    durations_changed();
}

void SampleTableModel::durations_changed()
{
    // With no rows there is no valid index range to announce.
    if (rows_ == 0) return;
    const int column = column_of(SampleColumn::duration);
    // Only the duration column's display text changes, over every shown row.
    emit dataChanged(index(0, column), index(int(rows_) - 1, column), {Qt::DisplayRole});
}

void SampleTableModel::use_analyses(const sample_library::AnalysisCache* analyses)
{
    analyses_ = analyses;
    analyses_changed();
}

void SampleTableModel::analyses_changed()
{
    if (rows_ == 0) return;
    // kind sits just before bpm in COLUMNS, so this range covers exactly those two columns. Colour
    // and tooltip are included because a value's source can change along with the value.
    emit dataChanged(index(0, column_of(SampleColumn::kind)), index(int(rows_) - 1, column_of(SampleColumn::bpm)),
                     {Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

const sample_library::SampleAnalysis* SampleTableModel::analysis(const sample_library::SampleRecord& record) const
{
    // Null when no cache has been given or when the record's path has no entry.
    if (!analyses_) return nullptr;
    const auto found = analyses_->find(record.path);
    return found == analyses_->end() ? nullptr : &found->second.analysis;
}

const sample_library::SampleRecord* SampleTableModel::record(int row) const
{
    // Bounds are checked against rows_, not the list's size, so records past the limit stay
    // hidden.
    if (!records_ || row < 0 || row >= rows_) return nullptr;
    return (*records_)[std::size_t(row)];
}

int SampleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_); }

int SampleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant SampleTableModel::data(const QModelIndex& index, int role) const
{
    const sample_library::SampleRecord* shown = record(index.row());
    // A row or column out of range gives an empty QVariant for every role.
    if (!shown || index.column() < 0 || index.column() >= COLUMN_COUNT) return {};
    const SampleColumn column = COLUMNS[index.column()];
    using sample_library::FactSource;
    const bool found_column = column == SampleColumn::bpm || column == SampleColumn::kind;
    // Only the column being drawn is resolved; the other stays default-constructed, and
    // found_column keeps its source from mattering.
    const sample_library::ShownBpm bpm = column == SampleColumn::bpm ? sample_library::shown_bpm(*shown, analysis(*shown))
                                                                      : sample_library::ShownBpm{};
    const sample_library::ShownKind kind = column == SampleColumn::kind
                                               ? sample_library::shown_kind(*shown, analysis(*shown))
                                               : sample_library::ShownKind{};
    const FactSource source = column == SampleColumn::bpm ? bpm.source : kind.source;
    // Found in the audio or in part of a word: muted, as less certain than what the name says.
    const bool found_elsewhere = found_column && (source == FactSource::audio || source == FactSource::name_part);
    if (role == Qt::ToolTipRole) {
        // Ordinary cells show just the full path. A muted tempo puts "120 BPM (detected)" above
        // the path, and a muted type puts its source there.
        if (!found_elsewhere) return to_qstring(shown->path);
        const QString value = column == SampleColumn::bpm
                                  ? QString::fromStdString(tempo::bpm_text(*bpm.bpm)) + QStringLiteral(" BPM (detected)")
                                  : QString::fromUtf8(kind.kind.data(), qsizetype(kind.kind.size())) +
                                        (source == FactSource::audio ? QStringLiteral(" (from the audio)")
                                                                     : QStringLiteral(" (from part of the name)"));
        return value + QLatin1Char('\n') + to_qstring(shown->path);
    }
    if (role == Qt::ForegroundRole && found_elsewhere) return QColor(QLatin1StringView(MUTED));

    // The numeric columns are right-aligned.
    if (role == Qt::TextAlignmentRole && (column == SampleColumn::bpm || column == SampleColumn::duration))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Every role other than display text, once the cases above are handled, gives nothing.
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case SampleColumn::name: return to_qstring(shown->name);
    case SampleColumn::folder: return to_qstring(shown->subfolder);
    case SampleColumn::kind: return QString::fromUtf8(kind.kind.data(), qsizetype(kind.kind.size()));
    case SampleColumn::bpm: return bpm.bpm ? QString::fromStdString(tempo::bpm_text(*bpm.bpm)) : QString();
    case SampleColumn::key: return QString::fromStdString(shown->key);
    case SampleColumn::duration: {
        // An empty cell shows while there is no map or the path has not been read yet;
        // durations_changed repaints it later.
        if (!durations_) return {};
        const auto found = durations_->find(shown->path);
        return found == durations_->end() ? QVariant() : QVariant(duration_text(found->second));
    }
    }
    return {};
}

QVariant SampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    if (role == Qt::DisplayRole) {
        // The headings must stay in the same order as COLUMNS.
        static const char* const HEADINGS[] = {"Sample", "Folder", "Type", "BPM", "Key", "Length"};
        return QString::fromLatin1(HEADINGS[section]);
    }
    if (role == Qt::ToolTipRole) return QStringLiteral("Click to sort by this column; click again to reverse");
    return {};
}

Qt::ItemFlags SampleTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only real cells can be dragged.
    if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList SampleTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// The files themselves, once each in row order, so that a DAW, a file manager or the main page can
// take them.
QMimeData* SampleTableModel::mimeData(const QModelIndexList& indexes) const
{
    // A selection gives one index per cell, so a whole selected row appears six times; the set
    // keeps each row once, in ascending order.
    std::set<int> rows;
    for (const QModelIndex& index : indexes) rows.insert(index.row());
    QList<QUrl> urls;
    for (int row : rows)
        if (const sample_library::SampleRecord* shown = record(row)) urls << QUrl::fromLocalFile(to_qstring(shown->path));
    // With no valid rows there is no drag data at all.
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

}  // namespace velloran::app
