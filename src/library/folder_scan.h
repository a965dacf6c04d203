// Walking the registered library folders for audio files. Only directory listings are read.
#pragma once

#include "library/sample_record.h"

#include <functional>
#include <string>
#include <vector>

namespace velloran::sample_library {

struct ScanResult {
    std::vector<SampleRecord> records;  // sorted by case-folded name, then case-folded path
    std::vector<std::string> errors;    // in the order met
};

// Answers whether a running scan should stop; asked once per folder and once per directory.
using CancelCheck = std::function<bool()>;

// Walks each folder (name text) top-down without entering symbolic links or junctions and builds one
// record per audio file, each file once across all folders (the first folder in order is its root).
// A folder that is not a directory gives "Unavailable: <folder>"; a directory that cannot be listed
// gives the system's reason naming it. Stopped before a folder: the sorted records gathered so far;
// stopped inside a walk: no records. Errors gathered come back either way.
ScanResult scan_folders(const std::vector<std::string>& folders, const CancelCheck& cancelled = {});

}  // namespace velloran::sample_library
