#include "library/folder_scan.h"

#include "library/directory_listing.h"
#include "library/filename_hints.h"
#include "library/path_text.h"
#include "library/utf8.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

struct Directory {
    NativePath listed;   // the path the walk opens, derived from the folder text as registered
    std::string prefix;  // the absolute, normalised path, ending in a separator, that records start with
};

std::string with_separator(std::string path)
{
    const char separator = static_cast<char>(fs::path::preferred_separator);
    if (!path.ends_with(separator)) path += separator;
    return path;
}

// Absolute and normalised ("." and ".." segments and repeated separators removed) without
// resolving links.
std::string normalised_prefix(const fs::path& folder)
{
    std::error_code ignored;
    fs::path absolute = fs::absolute(folder, ignored).lexically_normal();
    if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
    return with_separator(path_text(absolute));
}

std::string listing_error(const NativePath& directory, const std::error_code& error)
{
    return error.message() + ": " + path_text(fs::path(directory));
}

class FolderWalk {
public:
    explicit FolderWalk(const CancelCheck& cancelled) : cancelled_(cancelled) {}

    // Returns false when the scan was cancelled inside the walk.
    bool walk(const std::string& folder, std::vector<std::string>& errors)
    {
        const fs::path top = text_path(folder);
        std::vector<Directory> pending{{top.native(), normalised_prefix(top)}};
        std::vector<Directory> subdirectories;
        std::vector<std::string> audio_names;
        while (!pending.empty()) {
            const Directory directory = std::move(pending.back());
            pending.pop_back();
            if (cancelled_ && cancelled_()) return false;
            const std::error_code error = list(directory, subdirectories, audio_names);
            if (error) {
                errors.push_back(listing_error(directory.listed, error));
                continue;
            }
            auto& seen_names = seen_names_by_directory_[path_identity(directory.prefix)];
            for (std::string& name : audio_names) {
                if (!seen_names.insert(path_identity(name)).second) continue;  // listed through an earlier folder
                records_.push_back(sample_record(directory.prefix + name, folder));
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
                                std::vector<std::string>& audio_names)
    {
        subdirectories.clear();
        audio_names.clear();
        return list_directory(directory.listed, [&](NativeName native_name, EntryKind kind) {
            if (kind == EntryKind::directory_link) return;  // neither entered nor listed
            std::string name = path_text(fs::path(native_name));
            if (kind == EntryKind::directory)
                subdirectories.push_back({child_path(directory.listed, native_name), with_separator(directory.prefix + name)});
            else if (has_audio_extension(name))
                audio_names.push_back(std::move(name));
        });
    }

    const CancelCheck& cancelled_;
    // The identities of the files listed so far, by directory. A path's identity is its directory's
    // identity followed by its name's (the directory's ends in the separator), so this holds each
    // identity once, and its sets stay small.
    std::unordered_map<std::string, std::unordered_set<std::string>> seen_names_by_directory_;
    std::deque<SampleRecord> records_;
};

// A case-folded text to sort by, noting whether plain byte order already is code-point order.
struct SortKey {
    std::string_view folded;
    bool utf8 = false;  // valid UTF-8 throughout, whose byte order is code-point order

    explicit SortKey(std::string_view text) : folded(text)
    {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8_sequence(text.substr(at)).length;
            if (length == 0) return;
            at += length;
        }
        utf8 = true;
    }
};

int compare_keys(const SortKey& a, const SortKey& b)
{
    if (a.utf8 && b.utf8) return a.folded.compare(b.folded);
    return compare_code_points(a.folded, b.folded);
}

// The records ordered by case-folded name, then case-folded path; equal ones keep their order.
std::vector<SampleRecord> sorted_by_folded_name(std::deque<SampleRecord>& records)
{
    // All folded names in one text rather than one allocation each.
    std::string folded_names;
    std::vector<std::size_t> name_ends;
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
        const std::size_t start = i == 0 ? 0 : name_ends[i - 1];
        order.push_back({SortKey(std::string_view(folded_names).substr(start, name_ends[i] - start)), i});
    }

    // Path keys only matter between equal names: made when first needed.
    std::vector<std::optional<std::string>> folded_paths(records.size());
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

ScanResult scan_folders(const std::vector<std::string>& folders, const CancelCheck& cancelled)
{
    ScanResult result;
    FolderWalk walk(cancelled);
    for (const std::string& folder : folders) {
        if (cancelled && cancelled()) break;
        std::error_code error;
        if (folder.empty() || !fs::is_directory(text_path(folder), error)) {
            result.errors.push_back("Unavailable: " + folder);
            continue;
        }
        if (!walk.walk(folder, result.errors)) return {{}, std::move(result.errors)};
    }
    result.records = sorted_by_folded_name(walk.records());
    return result;
}

}  // namespace velloran::sample_library
