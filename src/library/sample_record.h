// The record the library keeps for one audio file, and the filter the library page applies to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::sample_library {

// Everything the library knows about one audio file, all read from its path. Texts are name text
// (library/utf8.h): the file system's bytes, UTF-8 where valid.
struct SampleRecord {
    std::string path;    // as passed in (scans pass absolute, normalised paths)
    std::string name;    // last path component, extension included: what the table shows
    std::string folder;  // the path without its last component
    std::string root;    // the library folder the file was found through, exactly as registered
    std::string subfolder;  // `folder` below `root` ("Drums/Claps"), empty when directly in it or not below it
    std::string kind;    // "Loop", "One-shot" or "Unknown"
    std::string bpm;     // tempo hint of the name, decimal digits, or empty
    std::string key;     // key hint of the name as written ("F#m", "Bb", "Amin"), or empty
    std::string search;  // the path with runs of "_" and "-" made one space, lower-cased

    bool operator==(const SampleRecord&) const = default;
};

inline constexpr std::string_view KIND_ALL = "All";

SampleRecord sample_record(std::string path, std::string root);

// The folder of `path` below `root`, both taken absolute and normalised without resolving links,
// with this system's separators; empty when the file lies directly in `root` or outside it, so that
// mirroring it under another folder never leaves that folder.
std::string subfolder_below(std::string_view path, std::string_view root);

// The records whose kind is `kind` (or any for "All"), whose root is `folder` (or any when absent)
// and whose search text holds every token of `query`, in input order. Tokens: the query with runs of
// "_" and "-" made one space, lower-cased, split at white space. Comparisons of kind and folder are exact.
// The result points into `records`, which must outlive it: filtering the whole library at every
// search change copies no record.
using RecordList = std::vector<const SampleRecord*>;
RecordList filter_records(const std::vector<SampleRecord>& records, std::string_view query = {},
                          std::string_view kind = KIND_ALL, const std::optional<std::string>& folder = std::nullopt);

}  // namespace velloran::sample_library
