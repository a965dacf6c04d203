#include "library/sample_record.h"

#include "library/filename_hints.h"

#include <QStringList>

namespace velloran::sample_library {
namespace {

// The query's tokens: the same folding as the search text, split at runs of white space.
QStringList query_tokens(const QString& query)
{
    QStringList tokens;
    const QString folded = search_text(query);
    qsizetype start = -1;
    for (qsizetype at = 0; at <= folded.size(); ++at) {
        const bool space = at == folded.size() || folded[at].isSpace();
        if (!space && start < 0) start = at;
        if (space && start >= 0) {
            tokens.append(folded.sliced(start, at - start));
            start = -1;
        }
    }
    return tokens;
}

}  // namespace

SampleRecord sample_record(const QString& path, const QString& root)
{
    return sample_record(path, path_name(path).toString(), path_folder(path).toString(), root);
}

SampleRecord sample_record(QString path, QString name, QString folder, const QString& root)
{
    SampleRecord record;
    record.path = std::move(path);
    record.name = std::move(name);
    record.folder = std::move(folder);
    record.root = root;
    record.search = search_text(record.path);
    record.kind = sample_kind(record.search);
    record.bpm = filename_bpm(record.name);
    record.key = key_hint(record.name);
    return record;
}

RecordList filter_records(const std::vector<SampleRecord>& records, const QString& query, const QString& kind,
                          const std::optional<QString>& folder)
{
    const QStringList tokens = query_tokens(query);
    RecordList kept;
    for (const SampleRecord& record : records) {
        if (kind != KIND_ALL && record.kind != kind) continue;
        if (folder && record.root != *folder) continue;
        bool all_found = true;
        for (const QString& token : tokens) {
            if (!record.search.contains(token)) {
                all_found = false;
                break;
            }
        }
        if (all_found) kept.push_back(&record);
    }
    return kept;
}

}  // namespace velloran::sample_library
