#include "cli/commands.h"
#include "cli/json_writer.h"
#include "library/folder_scan.h"
#include "library/path_text.h"
#include "library/sample_analysis.h"

#include <optional>
#include <string_view>

#include <ostream>

namespace velloran::cli {

namespace {

std::optional<std::string_view> source_word(sample_library::FactSource source, bool tempo)
{
    switch (source) {
    case sample_library::FactSource::name: return tempo ? "filename" : "path";  // the type reads the path's words
    case sample_library::FactSource::audio: return tempo ? "detected" : "audio";
    case sample_library::FactSource::name_part: return "name part";
    case sample_library::FactSource::none: return std::nullopt;
    }
    return std::nullopt;
}

// What the library page shows for the record once its audio is analysed: the type and tempo with
// where each came from.
void write_found(JsonWriter& json, const sample_library::SampleRecord& record)
{
    const sample_library::SampleAnalysis analysis = sample_library::analyse_sample(sample_library::text_path(record.path));
    const sample_library::ShownKind kind = sample_library::shown_kind(record, &analysis);
    const sample_library::ShownBpm bpm = sample_library::shown_bpm(record, &analysis);
    json.key("found")
        .begin_object()
        .field("kind", kind.kind)
        .field("kind_source", source_word(kind.source, false))
        .field("bpm", bpm.bpm)
        .field("bpm_source", source_word(bpm.source, true))
        .end_object();
}

}  // namespace

// velloran-cli scan FOLDER... [--analyse]: every audio file below the folders as library records, with
// the scan's errors (unavailable folders, unlistable directories). Errors do not change the exit
// status. With --analyse each file is also decoded, and its record gains "found": the type and tempo
// the library shows, from the name or the audio.
int run_scan(Arguments args, std::ostream& out, std::ostream&)
{
    std::vector<std::string> folders;
    bool analyse = false;
    for (const std::string& arg : args) {
        if (arg == "--analyse") analyse = true;
        else folders.push_back(arg);
    }
    if (folders.empty()) throw UsageError("scan takes one or more FOLDERs");
    const sample_library::ScanResult scan = sample_library::scan_folders(folders);

    // A name that is not valid UTF-8 keeps its bytes; the JSON writer escapes the invalid ones.
    JsonWriter json;
    json.begin_object().key("records").begin_array();
    for (const sample_library::SampleRecord& record : scan.records) {
        json.begin_object()
            .field("path", record.path)
            .field("name", record.name)
            .field("folder", record.folder)
            .field("root", record.root)
            .field("kind", record.kind)
            .field("bpm", record.bpm)
            .field("key", record.key)
            .field("search", record.search);
        if (analyse) write_found(json, record);
        json.end_object();
    }
    json.end_array().key("errors").begin_array();
    for (const std::string& error : scan.errors) json.value(error);
    json.end_array().end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli

