// The record the library keeps for one audio file, and the filter the library page applies to them.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velloran::sample_library {

// Everything the library knows about one audio file, all read from its path. Never changed once
// built; copies share their text (QString is implicitly shared).
struct SampleRecord {
    QString path;    // as passed in (scans pass absolute, normalised paths)
    QString name;    // last path component, extension included: what the table shows
    QString folder;  // the path without its last component
    QString root;    // the library folder the file was found through, exactly as registered
    QString kind;    // "Loop", "One-shot" or "Unknown"
    QString bpm;     // tempo hint of the name, decimal digits, or empty
    QString key;     // key hint of the name as written ("F#m", "Bb", "Amin"), or empty
    QString search;  // the path with runs of "_" and "-" made one space, lower-cased

    bool operator==(const SampleRecord&) const = default;
};

inline const QString KIND_ALL = QStringLiteral("All");

SampleRecord sample_record(const QString& path, const QString& root);

// The same record from texts the caller already holds: `name` and `folder` must be the path's name and
// folder. A scan passes one folder text to every file of a directory, so their records share it.
SampleRecord sample_record(QString path, QString name, QString folder, const QString& root);

// The records whose kind is `kind` (or any for "All"), whose root is `folder` (or any when absent)
// and whose search text holds every token of `query`, in input order. Tokens: the query with runs of
// "_" and "-" made one space, lower-cased, split at white space. Comparisons of kind and folder are exact.
// The result points into `records`, which must outlive it: filtering the whole library at every
// search change copies no record.
using RecordList = std::vector<const SampleRecord*>;
RecordList filter_records(const std::vector<SampleRecord>& records, const QString& query = {},
                          const QString& kind = KIND_ALL, const std::optional<QString>& folder = std::nullopt);

}  // namespace velloran::sample_library
