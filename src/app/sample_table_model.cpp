#include "app/sample_table_model.h"

#include "app/name_text.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace velloran::app {

using sample_library::SampleColumn;

QString duration_text(double seconds)
{
    if (seconds < 60) return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
    const int minutes = int(seconds / 60);
    const double rest = seconds - 60.0 * minutes;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 4, 'f', 1, QLatin1Char('0'));
}

int SampleTableModel::column_of(SampleColumn column)
{
    for (int at = 0; at < COLUMN_COUNT; ++at)
        if (COLUMNS[at] == column) return at;
    return 0;
}

void SampleTableModel::show_rows(const sample_library::RecordList* records, qsizetype limit)
{
    beginResetModel();
    records_ = records;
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
    if (rows_ == 0) return;
    const int column = column_of(SampleColumn::duration);
    emit dataChanged(index(0, column), index(int(rows_) - 1, column), {Qt::DisplayRole});
}

const sample_library::SampleRecord* SampleTableModel::record(int row) const
{
    if (!records_ || row < 0 || row >= rows_) return nullptr;
    return (*records_)[std::size_t(row)];
}

int SampleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_); }

int SampleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant SampleTableModel::data(const QModelIndex& index, int role) const
{
    const sample_library::SampleRecord* shown = record(index.row());
    if (!shown || index.column() < 0 || index.column() >= COLUMN_COUNT) return {};
    const SampleColumn column = COLUMNS[index.column()];
    if (role == Qt::ToolTipRole) return to_qstring(shown->path);
    if (role == Qt::TextAlignmentRole && (column == SampleColumn::bpm || column == SampleColumn::duration))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case SampleColumn::name: return to_qstring(shown->name);
    case SampleColumn::folder: return to_qstring(shown->subfolder);
    case SampleColumn::kind: return QString::fromStdString(shown->kind);
    case SampleColumn::bpm: return QString::fromStdString(shown->bpm);
    case SampleColumn::key: return QString::fromStdString(shown->key);
    case SampleColumn::duration: {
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
        static const char* const HEADINGS[] = {"Sample", "Folder", "Type", "BPM", "Key", "Length"};
        return QString::fromLatin1(HEADINGS[section]);
    }
    if (role == Qt::ToolTipRole) return QStringLiteral("Click to sort by this column; click again to reverse");
    return {};
}

Qt::ItemFlags SampleTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList SampleTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// The files themselves, once each in row order, so that a DAW, a file manager or the main page can
// take them.
QMimeData* SampleTableModel::mimeData(const QModelIndexList& indexes) const
{
    std::set<int> rows;
    for (const QModelIndex& index : indexes) rows.insert(index.row());
    QList<QUrl> urls;
    for (int row : rows)
        if (const sample_library::SampleRecord* shown = record(row)) urls << QUrl::fromLocalFile(to_qstring(shown->path));
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

}  // namespace velloran::app
