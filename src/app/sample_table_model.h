// The library table's rows: the first `limit` records of the filtered list, six columns, each row's
// full path as its tooltip (with the source of a tempo or type the name does not give).
#pragma once

#include "library/record_order.h"
#include "library/sample_analysis.h"
#include "library/sample_record.h"

#include <QAbstractTableModel>

#include <string>
#include <unordered_map>

namespace velloran::app {

// The seconds each file's header states, by path, as far as they have been read.
using DurationMap = std::unordered_map<std::string, double>;

class SampleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The columns in the order shown; the column each orders by.
    static constexpr sample_library::SampleColumn COLUMNS[] = {
        sample_library::SampleColumn::name, sample_library::SampleColumn::folder, sample_library::SampleColumn::kind,
        sample_library::SampleColumn::bpm,  sample_library::SampleColumn::key,    sample_library::SampleColumn::duration,
    };
    static constexpr int COLUMN_COUNT = int(std::size(COLUMNS));
    static int column_of(sample_library::SampleColumn column);

    // Shows the first `limit` of `records`, which must stay alive and unchanged until the next call.
    void show_rows(const sample_library::RecordList* records, qsizetype limit);
    // Where the duration column reads its values; it must outlive the model or be replaced.
    void use_durations(const DurationMap* durations);
    // The duration column has more values to show.
    void durations_changed();
    // Where the tempo and type columns read what the audio said; it must outlive the model or be
    // replaced. Values from the audio or from parts of words look muted, with their source in the tooltip.
    void use_analyses(const sample_library::AnalysisCache* analyses);
    void analyses_changed();
    // What the audio said of a record, if it has been analysed.
    const sample_library::SampleAnalysis* analysis(const sample_library::SampleRecord& record) const;

    // The record of a row; a row's number is its position in the filtered list.
    const sample_library::SampleRecord* record(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    const sample_library::RecordList* records_ = nullptr;
    const DurationMap* durations_ = nullptr;
    const sample_library::AnalysisCache* analyses_ = nullptr;
    qsizetype rows_ = 0;
};

// "0.25 s", "1.50 s"; a minute or more as "1:05.3".
QString duration_text(double seconds);

}  // namespace velloran::app
