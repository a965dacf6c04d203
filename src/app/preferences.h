// The per-user data folder and the remembered finishing options.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::preferences {

struct Preferences {
    bool preserve_balance = false;
    bool smooth_tails = true;
    bool drum_loop = false;
};

inline constexpr Preferences DEFAULTS{};
inline constexpr std::string_view MODES[] = {"sustain", "drums", "traditional"};

// The user data folder for a system by its kernel name ("Windows", "Darwin", anything else),
// given the home folder and the value of LOCALAPPDATA (empty when unset).
std::filesystem::path data_directory_for(std::string_view system, const std::filesystem::path& home,
                                         const std::string& local_app_data);

// The user data folder of the running system. Computes the path only.
std::filesystem::path data_directory();

// Creates `folder` with owner-only access (missing parents get the default access);
// an existing folder is left as it is. Throws std::filesystem::filesystem_error.
void create_data_folder(const std::filesystem::path& folder);

// Never fails: a missing, unreadable or malformed file, or members of the wrong type, give defaults.
Preferences load_preferences(const std::filesystem::path& path);

// Every run starts in Bass Mode, whatever mode was saved.
std::string load_mode(const std::filesystem::path& path);

// Writes the one-line JSON object atomically, owner-only. Throws on file-system failure and
// leaves no temporary file behind. A remembered batch output folder is kept.
void save_preferences(const std::filesystem::path& path, bool preserve_balance, bool smooth_tails,
                      bool drum_loop = false, std::optional<std::string> mode = std::nullopt);

// The output folder last chosen for stretching library samples, empty when none was.
std::string load_batch_folder(const std::filesystem::path& path);

// Remembers that folder as a fifth member, after the four above, which keep their values.
void save_batch_folder(const std::filesystem::path& path, const std::string& folder);

}  // namespace velloran::preferences
