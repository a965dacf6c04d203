#include "library/folder_scan.h"

#include "library/directory_listing.h"
#include "library/filename_hints.h"
#include "library/path_text.h"

#include <QSet>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

struct Directory {
    NativePath listed;  // the path the walk opens, derived from the folder text as registered
    QString prefix;     // the absolute, normalised path, ending in a separator, that records start with
};

QString with_separator(QString path)
{
    const QChar separator(fs::path::preferred_separator);
    if (!path.endsWith(separator)) path += separator;
    return path;
}

// Absolute and normalised ("." and ".." segments and repeated separators removed) without
// resolving links.
QString normalised_prefix(const fs::path& folder)
{
    std::error_code ignored;
    fs::path absolute = fs::absolute(folder, ignored).lexically_normal();
    if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
    return with_separator(to_qstring(absolute));
}

// A directory's prefix followed by one name, in a text of exactly that size (a plain + would leave
// room to grow in every one of the paths a scan keeps).
QString joined(const QString& prefix, const QString& name)
{
    QString path;
    path.reserve(prefix.size() + name.size());
    return path.append(prefix).append(name);
}

QString listing_error(const NativePath& directory, const std::error_code& error)
{
    return QString::fromStdString(error.message()) + QStringLiteral(": ") + to_qstring(fs::path(directory));
}

class FolderWalk {
public:
    explicit FolderWalk(const CancelCheck& cancelled) : cancelled_(cancelled) {}

    // Returns false when the scan was cancelled inside the walk.
    bool walk(const QString& folder, QStringList& errors)
    {
        const fs::path top = to_path(folder);
        std::vector<Directory> pending{{top.native(), normalised_prefix(top)}};
        std::vector<Directory> subdirectories;
        std::vector<QString> audio_names;
        while (!pending.empty()) {
            const Directory directory = std::move(pending.back());
            pending.pop_back();
            if (cancelled_ && cancelled_()) return false;
            const std::error_code error = list(directory, subdirectories, audio_names);
            if (error) {
                errors.append(listing_error(directory.listed, error));
                continue;
            }
            // The prefix's folder is every file's folder: one text shared by the directory's records.
            const QString files_folder = path_folder(directory.prefix).toString();
            QSet<QString>& seen_names = seen_names_by_directory_[path_identity(directory.prefix)];
            for (const QString& name : audio_names) {
                const qsizetype seen_before = seen_names.size();
                seen_names.insert(path_identity(name));
                if (seen_names.size() == seen_before) continue;  // already listed through an earlier folder
                records_.push_back(sample_record(joined(directory.prefix, name), name, files_folder, folder));
            }
            // Reversed onto the stack so that subdirectories are visited in listing order.
            for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) pending.push_back(std::move(*it));
        }
        return true;
    }

    // The records in the order they were found; a deque, so that a large library is never moved
    // while it grows.
    std::deque<SampleRecord>& records() { return records_; }

private:
    // The subdirectories to enter and the audio file names of one directory.
    static std::error_code list(const Directory& directory, std::vector<Directory>& subdirectories,
                                std::vector<QString>& audio_names)
    {
        subdirectories.clear();
        audio_names.clear();
        return list_directory(directory.listed, [&](NativeName native_name, EntryKind kind) {
            if (kind == EntryKind::directory_link) return;  // neither entered nor listed
            QString name = to_qstring(native_name);
            if (kind == EntryKind::directory)
                subdirectories.push_back({child_path(directory.listed, native_name), with_separator(directory.prefix + name)});
            else if (has_audio_extension(name))
                audio_names.push_back(std::move(name));
        });
    }

    const CancelCheck& cancelled_;
    // The identities of the files listed so far, by directory. A path's identity is its directory's
    // identity followed by its name's (identities are made character by character and the directory's
    // ends in the separator), so this holds each identity once, and its sets stay small.
    QHash<QString, QSet<QString>> seen_names_by_directory_;
    std::deque<SampleRecord> records_;
};

// A case-folded text to sort by, noting whether plain UTF-16 order already is code-point order.
struct SortKey {
    QStringView folded;
    bool below_surrogates = false;  // no unit at or above U+D800

    explicit SortKey(QStringView text) : folded(text)
    {
        below_surrogates = std::ranges::all_of(folded, [](QChar c) { return c.unicode() < 0xD800; });
    }
};

int compare_keys(const SortKey& a, const SortKey& b)
{
    if (a.below_surrogates && b.below_surrogates) return a.folded.compare(b.folded);
    return compare_code_points(a.folded, b.folded);
}

// The records ordered by case-folded name, then case-folded path; equal ones keep their order.
std::vector<SampleRecord> sorted_by_folded_name(std::deque<SampleRecord>& records)
{
    // All folded names in one text rather than one allocation each.
    QString folded_names;
    std::vector<qsizetype> name_ends;
    name_ends.reserve(records.size());
    for (const SampleRecord& record : records) {
        append_case_folded(folded_names, record.name);
        name_ends.push_back(folded_names.size());
    }
    struct Entry {
        SortKey name;
        std::size_t index;
    };
    std::vector<Entry> order;
    order.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const qsizetype start = i == 0 ? 0 : name_ends[i - 1];
        order.push_back({SortKey(QStringView(folded_names).sliced(start, name_ends[i] - start)), i});
    }

    // Path keys only matter between equal names: made when first needed.
    std::vector<std::optional<QString>> folded_paths(records.size());
    const auto path_key = [&](std::size_t i) {
        if (!folded_paths[i]) folded_paths[i] = case_folded(records[i].path);
        return SortKey(*folded_paths[i]);
    };
    std::ranges::stable_sort(order, [&](const Entry& a, const Entry& b) {
        const int by_name = compare_keys(a.name, b.name);
        return by_name != 0 ? by_name < 0 : compare_keys(path_key(a.index), path_key(b.index)) < 0;
    });

    std::vector<SampleRecord> sorted;
    sorted.reserve(records.size());
    for (const Entry& entry : order) sorted.push_back(std::move(records[entry.index]));
    return sorted;
}

}  // namespace

ScanResult scan_folders(const QStringList& folders, const CancelCheck& cancelled)
{
    ScanResult result;
    FolderWalk walk(cancelled);
    for (const QString& folder : folders) {
        if (cancelled && cancelled()) break;
        std::error_code error;
        if (folder.isEmpty() || !fs::is_directory(to_path(folder), error)) {
            result.errors.append(QStringLiteral("Unavailable: ") + folder);
            continue;
        }
        if (!walk.walk(folder, result.errors)) return {{}, result.errors};
    }
    result.records = sorted_by_folded_name(walk.records());
    return result;
}

}  // namespace velloran::sample_library
