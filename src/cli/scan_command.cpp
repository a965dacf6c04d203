#include "cli/commands.h"
#include "cli/json_writer.h"
#include "library/folder_scan.h"

#include <ostream>

namespace velloran::cli {

// velloran-cli scan FOLDER...: every audio file below the folders as library records, with the
// scan's errors (unavailable folders, unlistable directories). Errors do not change the exit status.
int run_scan(Arguments args, std::ostream& out, std::ostream&)
{
    if (args.empty()) throw UsageError("scan takes one or more FOLDERs");
    const sample_library::ScanResult scan =
        sample_library::scan_folders(std::vector<std::string>(args.begin(), args.end()));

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
            .field("search", record.search)
            .end_object();
    }
    json.end_array().key("errors").begin_array();
    for (const std::string& error : scan.errors) json.value(error);
    json.end_array().end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli

