/*
 * Builds a SampleRecord from a file path, deriving every field from the path's text, and filters
 * records into pointer lists. Query tokens pass through the same search_text folding as each
 * record's search field, so a token matches exactly as it would appear there. filter_records
 * returns pointers into the caller's vector, in input order.
 */
#include "library/sample_record.h"

#include "library/filename_hints.h"
#include "library/path_text.h"
#include "library/utf8.h"

#include <filesystem>
#include <system_error>

namespace velloran::sample_library {
namespace {

// The query's tokens: the same folding as the search text, split at runs of white space.
std::vector<std::string> query_tokens(std::string_view query)
{
    std::vector<std::string> tokens;
    const std::string folded = search_text(query);
    std::string token;
    for (std::size_t at = 0; at < folded.size();) {
        // name_char steps over an invalid byte one at a time, and the space test runs on the code
        // point, not the byte.
        const Utf8Sequence c = name_char(std::string_view(folded).substr(at));
        if (is_space(c.code_point)) {
            if (!token.empty()) tokens.push_back(std::move(token));
            token.clear();
        } else {
            token.append(folded, at, c.length);
        }
        at += c.length;
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

}  // namespace

std::string subfolder_below(std::string_view path, std::string_view root)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path base = fs::absolute(text_path(root), ignored).lexically_normal();
    const fs::path folder = fs::absolute(text_path(path_folder(path)), ignored).lexically_normal();
    fs::path relative = folder.lexically_relative(base);
    // Empty, "." (the root itself) or a leading ".." (outside the root) all give empty. For root
    // "/lib" and file "/lib/Drums/Claps/x.wav" the result is "Drums/Claps"; for "/other/x.wav" it
    // is empty.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    if (!relative.has_filename()) relative = relative.parent_path();  // "Claps/" as "Claps"
    return path_text(relative);
}

SampleRecord sample_record(std::string path, std::string root)
{
    SampleRecord record;
    // `name` and `folder` are read from `path` before it is moved into the record; subfolder and
    // search then read `record.path`.
    record.name = path_name(path);
    record.folder = path_folder(path);
    record.path = std::move(path);
    record.root = std::move(root);
    record.subfolder = subfolder_below(record.path, record.root);
    record.search = search_text(record.path);
    // The kind comes from the whole folded path, while tempo and key come from the file name
    // alone.
    record.kind = sample_kind(record.search);
    record.bpm = filename_bpm(record.name);
    record.key = key_hint(record.name);
    return record;
}

RecordList filter_records(const std::vector<SampleRecord>& records, std::string_view query, std::string_view kind,
                          const std::optional<std::string>& folder)
{
    const std::vector<std::string> tokens = query_tokens(query);
    RecordList kept;
    for (const SampleRecord& record : records) {
        if (kind != KIND_ALL && record.kind != kind) continue;
        if (folder && record.root != *folder) continue;
        bool all_found = true;
        for (const std::string& token : tokens) {
            // Every token must occur somewhere in the search text. An empty query has no tokens
            // and keeps every record that passes the kind and root tests.
            if (record.search.find(token) == std::string::npos) {
                all_found = false;
                break;
            }
        }
        if (all_found) kept.push_back(&record);
    }
    return kept;
}

}  // namespace velloran::sample_library
