// The per-user data folder and the remembered finishing options.
#pragma once

#include "audio/export_audio.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::preferences {

struct Preferences {
    bool preserve_balance = false;
    bool smooth_tails = true;
    bool drum_loop = false;
};

inline constexpr Preferences DEFAULTS{};

// Where the user left off: the folders the file dialogs start in and the samples opened lately.
// Paths are name text (the file system's bytes, UTF-8 where valid; app/name_text converts them);
// an empty text means "not known yet".
struct Places {
    std::string open_folder;                // folder of the sample loaded last
    std::string export_folder;              // folder a result was saved to last
    std::string library_folder;             // folder added to the library last
    std::string batch_folder;               // folder library samples were last stretched into
    std::vector<std::string> recent_files;  // newest first, at most RECENT_FILES
    // The save dialog's format, rate, level and channel choices, once the user has changed them.
    std::optional<audio_engine::ExportSettings> export_settings;
    // The tempo samples are fitted to, in BPM, once the user has typed one.
    std::optional<double> target_bpm;
    // "Re-stretch on change", once the user has changed it (on until then).
    std::optional<bool> restretch_on_change;
};
inline constexpr std::size_t RECENT_FILES = 8;

// Puts `file` first in the recent files, once, and keeps the newest RECENT_FILES.
void remember_recent(Places& places, const std::string& file);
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

struct PreferencesFile {
    Preferences preferences;
    Places places;
    // The file exists but could not be read or parsed, or a member had to be left out: keep it
    // (sample_library::keep_damaged_file) before writing over it.
    bool damaged = false;
};

// Never fails: a missing, unreadable or malformed file, or members of the wrong type, give defaults.
// Unknown members are ignored; a byte-order mark is skipped.
PreferencesFile read_preferences_file(const std::filesystem::path& path);

// The settings of read_preferences_file alone.
Preferences load_preferences(const std::filesystem::path& path);

// Never fails, like load_preferences: what cannot be read is left empty.
Places load_places(const std::filesystem::path& path);

// Every run starts in Bass Mode, whatever mode was saved.
std::string load_mode(const std::filesystem::path& path);

// Writes the one-line JSON object atomically (owner-only when new, through a symbolic link to the file it
// names): the four settings, then those of `places` that are known. Throws FileError on file-system
// failure and leaves no temporary file behind.
void save_preferences(const std::filesystem::path& path, bool preserve_balance, bool smooth_tails,
                      bool drum_loop = false, std::optional<std::string> mode = std::nullopt,
                      const Places& places = {});

}  // namespace velloran::preferences
