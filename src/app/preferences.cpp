/*
 * Finds and creates the per-user data folder, and reads and writes the preferences file as one
 * JSON object. read_preferences_file parses the file through sample_library and takes each known
 * member that has its expected type, setting damaged for anything it had to leave out.
 * load_preferences and load_places each do that same full read and keep one part of it.
 * save_preferences builds the JSON line by hand: the four settings always, and only those places
 * that are known. It then hands the line to write_settings_file. remember_recent keeps the recent
 * list ordered and bounded between a read and a save.
 */
#include "app/preferences.h"

#include "analysis/tempo.h"
#include "library/json_text.h"
#include "library/settings_file.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velloran::preferences {
namespace {

// Chosen at compile time and spelled as the kernel names that data_directory_for compares against.
std::string_view running_system()
{
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#else
    return "Linux";
#endif
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

// The export choices, each member taken when it holds a known value; absent when none does.
std::optional<audio_engine::ExportSettings> read_export_settings(const sample_library::JsonValue& object)
{
    using sample_library::JsonValue;
    audio_engine::ExportSettings settings;
    bool any = false;
    const auto text_of = [&](const char* key) -> std::string {
        const JsonValue* value = object.member(key);
        return value && value->type == JsonValue::Type::string ? value->text : std::string();
    };
    // The comma operator sets the field and `any` in one statement. An unknown or missing name
    // keeps the default format.
    if (const auto known = audio_engine::export_format_named(text_of("export_format"))) settings.format = *known, any = true;
    // Only a whole number within the export bounds is taken. A value like 44100.5, or one outside
    // the limits, is skipped rather than truncated.
    if (const JsonValue* rate = object.member("export_rate"); rate && rate->type == JsonValue::Type::number &&
                                                              rate->number == std::floor(rate->number) &&
                                                              rate->number >= audio_engine::MIN_EXPORT_RATE &&
                                                              rate->number <= audio_engine::MAX_EXPORT_RATE)
        settings.rate = int(rate->number), any = true;
    if (const auto known = audio_engine::normalise_named(text_of("export_normalise"))) settings.normalise = *known, any = true;
    if (const JsonValue* mono = object.member("export_mono"); mono && mono->type == JsonValue::Type::boolean)
        settings.mono = mono->boolean, any = true;
    // Returning nullopt keeps "never changed" apart from a stored set of defaults.
    if (!any) return std::nullopt;
    return settings;
}

}  // namespace

std::filesystem::path data_directory_for(std::string_view system, const std::filesystem::path& home,
                                         const std::string& local_app_data)
{
    if (system == "Windows") {
        // An unset or empty LOCALAPPDATA falls back to the home folder itself.
        const std::filesystem::path base = local_app_data.empty() ? home : std::filesystem::path(local_app_data);
        return base / "Oskentide" / "Velloran";
    }
    if (system == "Darwin") return home / "Library" / "Application Support" / "Oskentide" / "Velloran";
    // Every system other than Windows and Darwin lands here.
    return home / ".local" / "share" / "oskentide" / "velloran";
}

std::filesystem::path data_directory()
{
    // The environment is read only on Windows; elsewhere the value stays empty.
    const char* local_app_data = running_system() == "Windows" ? std::getenv("LOCALAPPDATA") : nullptr;
    // The home path is handed over as UTF-16, which std::filesystem::path converts to its native
    // encoding.
    return data_directory_for(running_system(), QDir::homePath().toStdU16String(),
                              local_app_data ? local_app_data : "");
}

void create_data_folder(const std::filesystem::path& folder)
{
    // An existing folder returns early with its permissions untouched.
    if (std::filesystem::is_directory(folder)) return;
    // Parents are created with default access; only the last folder gets the restricted mode
    // below.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path());
#ifdef _WIN32
    // On Windows no permission bits are given here.
    std::filesystem::create_directory(folder);
#else
    // The creation mask can only take bits away from 0700.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("Could not create the folder", folder,
                                                std::error_code(errno, std::generic_category()));
#endif
}

PreferencesFile read_preferences_file(const std::filesystem::path& path)
{
    using sample_library::JsonValue;
    PreferencesFile read;
    const sample_library::SettingsFileBytes file = sample_library::read_settings_file(path);
    // When there are no bytes, defaults come back, marked damaged only if read_settings_file
    // reported the file unreadable.
    read.damaged = file.unreadable;
    if (!file.bytes) return read;
    const std::optional<JsonValue> document = sample_library::parse_json(*file.bytes);
    // Valid JSON that is not an object, such as an array, is also treated as damaged.
    if (!document || document->type != JsonValue::Type::object) {
        read.damaged = true;
        return read;
    }
    // Each member is taken when it has its type; one of another type is left out and marks the file damaged.
    const auto member = [&](const char* key, JsonValue::Type type) -> const JsonValue* {
        const JsonValue* value = document->member(key);
        if (!value) return nullptr;
        if (value->type == type) return value;
        read.damaged = true;
        return nullptr;
    };
    const auto take_flag = [&](const char* key, bool& target) {
        if (const JsonValue* value = member(key, JsonValue::Type::boolean)) target = value->boolean;
    };
    const auto take_text = [&](const char* key, std::string& target) {
        if (const JsonValue* value = member(key, JsonValue::Type::string)) target = value->text;
    };
    take_flag("preserve_balance", read.preferences.preserve_balance);
    take_flag("smooth_tails", read.preferences.smooth_tails);
    take_flag("drum_loop", read.preferences.drum_loop);
    // The mode is read only so that a wrong type still marks the file damaged. Its value is then
    // dropped, because load_mode never restores it.
    std::string mode;
    take_text("mode", mode);
    take_text("open_folder", read.places.open_folder);
    take_text("export_folder", read.places.export_folder);
    take_text("library_folder", read.places.library_folder);
    take_text("batch_folder", read.places.batch_folder);
    // A non-string item marks damage, but the strings after it still count. Strings beyond
    // RECENT_FILES are dropped without marking anything.
    if (const JsonValue* files = member("recent_files", JsonValue::Type::array)) {
        for (const JsonValue& file : files->items) {
            if (file.type != JsonValue::Type::string) read.damaged = true;
            else if (read.places.recent_files.size() < RECENT_FILES) read.places.recent_files.push_back(file.text);
        }
    }
    // The export members bypass the member helper, so a wrong type there is skipped without
    // marking the file damaged.
    read.places.export_settings = read_export_settings(*document);
    // A tempo of the wrong type marks damage. A number that is zero, negative or not finite is
    // ignored quietly.
    if (const JsonValue* target = member("target_bpm", JsonValue::Type::number);
        target && std::isfinite(target->number) && target->number > 0.0)
        read.places.target_bpm = target->number;
    if (const JsonValue* restretch = member("restretch_on_change", JsonValue::Type::boolean))
        read.places.restretch_on_change = restretch->boolean;
    return read;
}

// Each loader reads and parses the file again and discards the damaged flag.
Preferences load_preferences(const std::filesystem::path& path) { return read_preferences_file(path).preferences; }

Places load_places(const std::filesystem::path& path) { return read_preferences_file(path).places; }

void remember_recent(Places& places, const std::string& file)
{
    // Erasing first moves a file that is already listed to the front instead of listing it twice.
    // For example, remembering a in [b, a, c] gives [a, b, c].
    std::erase(places.recent_files, file);
    places.recent_files.insert(places.recent_files.begin(), file);
    // With RECENT_FILES at 8, a ninth entry falls off the end.
    if (places.recent_files.size() > RECENT_FILES) places.recent_files.resize(RECENT_FILES);
}

// The path is ignored, since a saved mode is never read back.
std::string load_mode(const std::filesystem::path&) { return "sustain"; }

void save_preferences(const std::filesystem::path& path, bool preserve_balance, bool smooth_tails, bool drum_loop,
                      std::optional<std::string> mode, const Places& places)
{
    // A mode outside MODES, or no mode at all, follows the drum_loop argument: true writes
    // "drums", false writes "sustain".
    const bool known_mode = mode && std::find(std::begin(MODES), std::end(MODES), *mode) != std::end(MODES);
    const std::string written_mode = known_mode ? *mode : drum_loop ? "drums" : "sustain";
    // drum_loop is written from the chosen mode, not from the argument, so the two always agree.
    // For example, mode "traditional" with drum_loop true writes false.
    std::string line = std::string("{\"preserve_balance\": ") + json_bool(preserve_balance) +
                             ", \"smooth_tails\": " + json_bool(smooth_tails) +
                             ", \"drum_loop\": " + json_bool(written_mode == "drums") + ", \"mode\": \"" +
                             written_mode + "\"";
    const auto add = [&](const char* key, const std::string& folder) {
        // An empty folder is left out, so it reads back empty, which means "not known yet".
        if (!folder.empty()) line += std::string(", \"") + key + "\": " + sample_library::json_quote(folder);
    };
    add("open_folder", places.open_folder);
    add("export_folder", places.export_folder);
    add("library_folder", places.library_folder);
    add("batch_folder", places.batch_folder);
    if (!places.recent_files.empty()) {
        line += ", \"recent_files\": [";
        for (std::size_t i = 0; i < places.recent_files.size(); ++i)
            line += (i ? ", " : "") + sample_library::json_quote(places.recent_files[i]);
        line += "]";
    }
    // The four export choices are written together. A rate without a value is written as null,
    // which read_export_settings skips, so the default rate applies on reading.
    if (const auto& exported = places.export_settings) {
        line += std::string(", \"export_format\": \"") + std::string(audio_engine::export_format_name(exported->format)) +
                "\", \"export_rate\": " + (exported->rate ? std::to_string(*exported->rate) : "null") +
                ", \"export_normalise\": \"" + std::string(audio_engine::normalise_name(exported->normalise)) +
                "\", \"export_mono\": " + json_bool(exported->mono);
    }
    // Optional values are written only once set, so an unset one stays absent and reads back as
    // nullopt.
    if (places.target_bpm) line += ", \"target_bpm\": " + tempo::bpm_text(*places.target_bpm);
    if (places.restretch_on_change)
        line += std::string(", \"restretch_on_change\": ") + json_bool(*places.restretch_on_change);
    line += "}";

    sample_library::write_settings_file(path, line);
}

}  // namespace velloran::preferences
