// The library's settings file, library.json: the registered folders, the two preview options, the
// table's order and what the audio of its files said.
#pragma once

#include "library/record_order.h"
#include "library/sample_analysis.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloran::sample_library {

struct LibrarySettings {
    std::vector<std::string> folders;  // registered library folders (name text) in the order added, no two equal
    bool auto_preview = true;          // decode and play a sample as soon as it is selected
    bool loop = false;                 // repeat a playing preview when it ends
    // The table's order once the user has chosen one; written only when set, so that the file
    // stays as it was for those who never sort.
    std::optional<RecordSort> sort = std::nullopt;
    // The preview's volume, 0 to 1, once the user has moved its slider; written only when set.
    std::optional<double> preview_volume = std::nullopt;
    // What the audio of each file said when it was last analysed, by path; written only when some
    // file has been analysed.
    AnalysisCache analysis = {};

    bool operator==(const LibrarySettings&) const = default;
};

struct LoadedLibrarySettings {
    LibrarySettings settings;
    // The file exists but could not be read or parsed, or a member had to be ignored: keep it
    // (keep_damaged_file) before writing over it.
    bool damaged = false;
};

// Never fails: a missing, unreadable or malformed file gives the defaults, wholly or field by field.
// Unknown members are ignored; a byte-order mark is skipped.
LoadedLibrarySettings read_settings(const std::filesystem::path& path);

// The one-line JSON document written for `settings` (UTF-8, ", " and ": " separators, non-ASCII as is,
// bytes of folder names that are not UTF-8 as \udcXX).
std::string settings_json(const LibrarySettings& settings);

// Writes atomically, creating the folder when needed. Throws FileError with the file system's reason;
// the old file is then unchanged and no temporary file is left behind.
void write_settings(const std::filesystem::path& path, const LibrarySettings& settings);

}  // namespace velloran::sample_library
