// The user's settings files (library.json, preferences.json): read whole and leniently, never
// overwritten with less than they held. A file that could not be read or understood is kept beside
// itself before anything new is written there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::sample_library {

struct SettingsFileBytes {
    std::optional<std::string> bytes;  // absent when the file is missing or cannot be read
    bool unreadable = false;           // it exists but could not be read
};

SettingsFileBytes read_settings_file(const std::filesystem::path& path);

// Keeps a damaged settings file as "NAME.unreadable-YYYYMMDD-HHMMSS" in its folder: a copy, or the
// file itself moved there when it cannot be read. An identical copy kept earlier is reused rather than
// made again. Returns the kept file's path; throws FileError when it cannot be kept.
std::filesystem::path keep_damaged_file(const std::filesystem::path& path);

// The sentence that tells the user once what was kept: "Your library settings could not be read; the
// old file was kept as library.json.unreadable-20261216-011500."
std::string damaged_file_notice(std::string_view what, const std::filesystem::path& kept);

// Writes `document` in one step (a temporary file renamed over the old one; through a symbolic link to
// the file it names), creating the folder when needed. Throws FileError naming `path`.
void write_settings_file(const std::filesystem::path& path, std::string_view document);

}  // namespace velloran::sample_library
