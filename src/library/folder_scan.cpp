#include "library/folder_scan.h"

#include "library/filename_hints.h"
#include "library/path_text.h"

#include <QSet>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

struct Directory {
    fs::path listed;  // the path the walk opens, derived from the folder text as registered
    QString prefix;   // the absolute, normalised path, ending in a separator, that records start with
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

// Symbolic links, and on Windows junctions (directory mount points), are never entered.
bool is_link(const fs::directory_entry& entry, std::error_code& error)
{
#if defined(_MSC_VER)
    if (entry.symlink_status(error).type() == fs::file_type::junction) return true;
#endif
    return entry.is_symlink(error);
}

QString listing_error(const fs::path& directory, const std::error_code& error)
{
    return QString::fromStdString(error.message()) + QStringLiteral(": ") + to_qstring(directory);
}

class FolderWalk {
public:
    FolderWalk(const CancelCheck& cancelled, ScanResult& result) : cancelled_(cancelled), result_(result) {}

    // Returns false when the scan was cancelled inside the walk.
    bool walk(const QString& folder)
    {
        std::vector<Directory> pending{{to_path(folder), normalised_prefix(to_path(folder))}};
        std::vector<Directory> subdirectories;
        std::vector<QString> audio_names;
        while (!pending.empty()) {
            const Directory directory = std::move(pending.back());
            pending.pop_back();
            if (cancelled_ && cancelled_()) return false;
            if (!list(directory, subdirectories, audio_names)) continue;
            for (const QString& name : audio_names) add(directory.prefix + name, folder);
            // Reversed onto the stack so that subdirectories are visited in listing order.
            for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) pending.push_back(std::move(*it));
        }
        return true;
    }

private:
    // The subdirectories to enter and the audio file names of one directory; false (and the
    // system's error recorded) when it cannot be listed.
    bool list(const Directory& directory, std::vector<Directory>& subdirectories, std::vector<QString>& audio_names)
    {
        subdirectories.clear();
        audio_names.clear();
        std::error_code error;
        fs::directory_iterator it(directory.listed, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const fs::directory_entry& entry = *it;
            std::error_code type_error;  // an entry that vanished or cannot be examined counts as a file
            const QString name = to_qstring(entry.path().filename());
            if (is_link(entry, type_error)) {
                if (entry.is_directory(type_error)) continue;  // a link to a directory: neither entered nor listed
            } else if (entry.is_directory(type_error)) {
                subdirectories.push_back({entry.path(), with_separator(directory.prefix + name)});
                continue;
            }
            if (has_audio_extension(name)) audio_names.push_back(name);
        }
        if (error) result_.errors.append(listing_error(directory.listed, error));
        return !error;
    }

    void add(const QString& path, const QString& root)
    {
        const QString identity = path_identity(path);
        if (seen_.contains(identity)) return;
        seen_.insert(identity);
        result_.records.push_back(sample_record(path, root));
    }

    const CancelCheck& cancelled_;
    ScanResult& result_;
    QSet<QString> seen_;
};

// A case-folded text to sort by, noting whether plain UTF-16 order already is code-point order.
struct SortKey {
    QString folded;
    bool below_surrogates = false;  // no unit at or above U+D800

    explicit SortKey(const QString& text) : folded(case_folded(text))
    {
        below_surrogates = std::ranges::all_of(folded, [](QChar c) { return c.unicode() < 0xD800; });
    }
};

int compare_keys(const SortKey& a, const SortKey& b)
{
    if (a.below_surrogates && b.below_surrogates) return QStringView(a.folded).compare(QStringView(b.folded));
    return compare_code_points(a.folded, b.folded);
}

void sort_by_folded_name(std::vector<SampleRecord>& records)
{
    std::vector<SortKey> names;
    names.reserve(records.size());
    for (const SampleRecord& record : records) names.emplace_back(record.name);
    // Path keys only matter between equal names: made when first needed.
    std::vector<std::optional<SortKey>> paths(records.size());
    const auto path_key = [&](std::size_t i) -> const SortKey& {
        if (!paths[i]) paths[i].emplace(records[i].path);
        return *paths[i];
    };

    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const int by_name = compare_keys(names[a], names[b]);
        return by_name != 0 ? by_name < 0 : compare_keys(path_key(a), path_key(b)) < 0;
    });

    std::vector<SampleRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t i : order) sorted.push_back(std::move(records[i]));
    records = std::move(sorted);
}

}  // namespace

ScanResult scan_folders(const QStringList& folders, const CancelCheck& cancelled)
{
    ScanResult result;
    FolderWalk walk(cancelled, result);
    for (const QString& folder : folders) {
        if (cancelled && cancelled()) break;
        std::error_code error;
        if (folder.isEmpty() || !fs::is_directory(to_path(folder), error)) {
            result.errors.append(QStringLiteral("Unavailable: ") + folder);
            continue;
        }
        if (!walk.walk(folder)) return {{}, result.errors};
    }
    sort_by_folded_name(result.records);
    return result;
}

}  // namespace velloran::sample_library
