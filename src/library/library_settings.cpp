/*
 * Loads library.json into LibrarySettings and writes it back as one line of JSON. read_settings
 * parses the file with parse_json, then takes each known member on its own. A member of the wrong
 * shape stays at its default and sets `damaged`, while the other members still load. settings_json
 * writes the members in a fixed order and leaves out sort, preview volume and analysis when they
 * are unset or empty. write_settings passes that text to write_settings_file.
 */
#include "library/library_settings.h"

#include "analysis/tempo.h"
#include "library/filename_hints.h"
#include "library/json_text.h"
#include "library/settings_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_set>

namespace velloran::sample_library {
namespace {

// {"size": 1234, "modified": 1700000000000000, "bpm": 127.9 or null, "kind": "Loop" or null}
std::optional<CachedAnalysis> cached_analysis(const JsonValue& value)
{
    const JsonValue* size = value.member("size");
    const JsonValue* modified = value.member("modified");
    const JsonValue* bpm = value.member("bpm");
    const JsonValue* kind = value.member("kind");
    const auto number = [](const JsonValue* member) { return member && member->type == JsonValue::Type::number; };
    const auto null = [](const JsonValue* member) { return member && member->type == JsonValue::Type::null; };
    // An entry needs a non-negative numeric size, a numeric modified time, and a bpm present as a
    // number or null; a missing bpm or kind rejects the entry.
    if (!number(size) || size->number < 0 || !number(modified) || !(number(bpm) || null(bpm))) return std::nullopt;
    // The kind must be null or exactly KIND_LOOP or KIND_ONE_SHOT; any other word rejects the
    // entry.
    if (!(null(kind) || (kind && kind->type == JsonValue::Type::string && (kind->text == KIND_LOOP || kind->text == KIND_ONE_SHOT)))) return std::nullopt;
    CachedAnalysis entry;
    // The casts drop any fraction: a size of 1234.9 is stored as 1234.
    entry.stamp = {std::uintmax_t(size->number), std::int64_t(modified->number)};
    // A bpm of zero or below is accepted, but it is stored as no tempo.
    if (number(bpm) && bpm->number > 0) entry.analysis.bpm = bpm->number;
    if (!null(kind)) entry.analysis.kind = kind->text;
    return entry;
}

}  // namespace

LoadedLibrarySettings read_settings(const std::filesystem::path& path)
{
    LoadedLibrarySettings loaded;
    const SettingsFileBytes file = read_settings_file(path);
    // `unreadable` alone decides the damage when no bytes came back, and without bytes the
    // defaults are returned.
    loaded.damaged = file.unreadable;
    if (!file.bytes) return loaded;
    const std::optional<JsonValue> document = parse_json(*file.bytes);
    // Text that is not JSON, or a top level that is not an object, loses the whole file to the
    // defaults.
    if (!document || document->type != JsonValue::Type::object) {
        loaded.damaged = true;
        return loaded;
    }

    LibrarySettings& settings = loaded.settings;
    const auto wrong_type = [&] { loaded.damaged = true; };
    if (const JsonValue* folders = document->member("folders")) {
        if (folders->type != JsonValue::Type::array) wrong_type();
        // The views point into the parsed document, which outlives the loop. Empty names and exact
        // repeats are dropped without marking damage; they are compared by bytes, not by
        // path_identity.
        std::unordered_set<std::string_view> listed;  // a set: a library may hold thousands of folders
        for (const JsonValue& item : folders->items) {
            if (item.type != JsonValue::Type::string) {
                wrong_type();
                continue;
            }
            if (!item.text.empty() && listed.insert(item.text).second) settings.folders.push_back(item.text);
        }
    }
    const auto take = [&](const char* key, bool& target) {
        const JsonValue* value = document->member(key);
        if (!value) return;
        // A missing member keeps its default; a non-boolean one also keeps the default but marks
        // the file damaged.
        if (value->type == JsonValue::Type::boolean) target = value->boolean;
        else wrong_type();
    };
    take("auto_preview", settings.auto_preview);
    take("loop", settings.loop);
    if (const JsonValue* volume = document->member("preview_volume")) {
        // Values outside 0..1, such as 1.5, are refused rather than clamped, and the volume stays
        // unset.
        if (volume->type == JsonValue::Type::number && volume->number >= 0 && volume->number <= 1)
            settings.preview_volume = volume->number;
        else
            wrong_type();
    }
    if (const JsonValue* sort = document->member("sort")) {
        // member() returns null on a non-object, so these lookups are harmless before sort's type
        // is checked.
        const JsonValue* column = sort->member("column");
        const JsonValue* descending = sort->member("descending");
        const std::optional<SampleColumn> known =
            column && column->type == JsonValue::Type::string ? column_from_word(column->text) : std::nullopt;
        if (sort->type == JsonValue::Type::object && known && descending && descending->type == JsonValue::Type::boolean)
            settings.sort = RecordSort{*known, descending->boolean};
        else
            wrong_type();
    }
    if (const JsonValue* analysis = document->member("analysis")) {
        if (analysis->type != JsonValue::Type::object) wrong_type();
        for (std::size_t i = 0; analysis->type == JsonValue::Type::object && i < analysis->items.size(); ++i) {
            // A bad entry is skipped and marks damage while the others load; insert_or_assign lets
            // a repeated file name's later entry win, as member() does.
            if (std::optional<CachedAnalysis> entry = cached_analysis(analysis->items[i]))
                settings.analysis.insert_or_assign(analysis->keys[i], std::move(*entry));
            else
                wrong_type();
        }
    }
    return loaded;
}

std::string settings_json(const LibrarySettings& settings)
{
    std::string text = "{\"folders\": [";
    for (std::size_t i = 0; i < settings.folders.size(); ++i) {
        if (i > 0) text += ", ";
        text += json_quote(settings.folders[i]);
    }
    text += "], \"auto_preview\": ";
    text += settings.auto_preview ? "true" : "false";
    text += ", \"loop\": ";
    text += settings.loop ? "true" : "false";
    if (settings.sort) {
        text += ", \"sort\": {\"column\": \"";
        text += column_word(settings.sort->column);
        text += settings.sort->descending ? "\", \"descending\": true}" : "\", \"descending\": false}";
    }
    if (settings.preview_volume) {
        // Two decimals: the slider's steps, and a number every reader parses.
        char number[16];
        // Clamped, then rounded: 0.756 is written as 0.76.
        std::snprintf(number, sizeof number, "%.2f", std::clamp(*settings.preview_volume, 0.0, 1.0));
        text += ", \"preview_volume\": ";
        text += number;
    }
    if (!settings.analysis.empty()) {
        text += ", \"analysis\": {";
        bool first = true;
        for (const auto& [file, entry] : settings.analysis) {
            char numbers[96];
            // The numeric part of each entry is formatted once into a fixed buffer; %ju and %lld
            // match the casts on the arguments.
            std::snprintf(numbers, sizeof numbers, ": {\"size\": %ju, \"modified\": %lld, \"bpm\": ",
                          std::uintmax_t(entry.stamp.size), static_cast<long long>(entry.stamp.modified_us));
            text += first ? "" : ", ";
            first = false;
            text += json_quote(file);
            text += numbers;
            text += entry.analysis.bpm ? tempo::bpm_text(*entry.analysis.bpm) : "null";
            text += ", \"kind\": ";
            // An empty kind is written as null, which cached_analysis reads back as no kind; a
            // missing bpm is likewise written as null.
            text += entry.analysis.kind.empty() ? "null" : json_quote(entry.analysis.kind);
            text += "}";
        }
        text += "}";
    }
    return text + "}";
}

void write_settings(const std::filesystem::path& path, const LibrarySettings& settings)
{
    write_settings_file(path, settings_json(settings));
}

}  // namespace velloran::sample_library
