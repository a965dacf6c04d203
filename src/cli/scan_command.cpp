#include "cli/commands.h"
#include "cli/json_writer.h"
#include "library/folder_scan.h"
#include "library/path_text.h"

#include <filesystem>
#include <ostream>

namespace velloran::cli {

// velloran-cli scan FOLDER...: every audio file below the folders as library records, with the
// scan's errors (unavailable folders, unlistable directories). Errors do not change the exit status.
int run_scan(Arguments args, std::ostream& out, std::ostream&)
{
    if (args.empty()) throw UsageError("scan takes one or more FOLDERs");
    QStringList folders;
    for (const std::string& folder : args) folders.append(sample_library::to_qstring(std::filesystem::path(folder)));
    const sample_library::ScanResult scan = sample_library::scan_folders(folders);

    // A name that is not valid UTF-8 keeps its bytes; the JSON writer escapes the invalid ones.
    const auto text = [](const QString& s) { return sample_library::to_name_bytes(s).toStdString(); };
    JsonWriter json;
    json.begin_object().key("records").begin_array();
    for (const sample_library::SampleRecord& record : scan.records) {
        json.begin_object()
            .field("path", text(record.path))
            .field("name", text(record.name))
            .field("folder", text(record.folder))
            .field("root", text(record.root))
            .field("kind", text(record.kind))
            .field("bpm", text(record.bpm))
            .field("key", text(record.key))
            .field("search", text(record.search))
            .end_object();
    }
    json.end_array().key("errors").begin_array();
    for (const QString& error : scan.errors) json.value(text(error));
    json.end_array().end_object();
    out << json.text() << "\n";
    return 0;
}

}  // namespace velloran::cli

