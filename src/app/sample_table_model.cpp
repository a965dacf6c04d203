#include "app/sample_table_model.h"

#include "app/name_text.h"

#include <algorithm>

namespace velloran::app {

void SampleTableModel::show_rows(const sample_library::RecordList* records, qsizetype limit)
{
    beginResetModel();
    records_ = records;
    rows_ = records ? std::min<qsizetype>(limit, qsizetype(records->size())) : 0;
    endResetModel();
}

const sample_library::SampleRecord* SampleTableModel::record(int row) const
{
    if (!records_ || row < 0 || row >= rows_) return nullptr;
    return (*records_)[std::size_t(row)];
}

int SampleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_); }

int SampleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant SampleTableModel::data(const QModelIndex& index, int role) const
{
    const sample_library::SampleRecord* shown = record(index.row());
    if (!shown || role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return to_qstring(shown->name);
    case 1: return QString::fromStdString(shown->kind);
    case 2: return QString::fromStdString(shown->bpm);
    case 3: return QString::fromStdString(shown->key);
    default: return {};
    }
}

QVariant SampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const HEADINGS[] = {"Sample", "Type", "BPM", "Key"};
    return section >= 0 && section < 4 ? QString::fromLatin1(HEADINGS[section]) : QVariant();
}

}  // namespace velloran::app
