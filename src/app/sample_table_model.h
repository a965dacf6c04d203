// The library table's rows: the first `limit` records of the filtered list, four columns.
#pragma once

#include "library/sample_record.h"

#include <QAbstractTableModel>

namespace velloran::app {

class SampleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the first `limit` of `records`, which must stay alive and unchanged until the next call.
    void show_rows(const sample_library::RecordList* records, qsizetype limit);

    // The record of a row; a row's number is its position in the filtered list.
    const sample_library::SampleRecord* record(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const sample_library::RecordList* records_ = nullptr;
    qsizetype rows_ = 0;
};

}  // namespace velloran::app
