// What a sample's audio says about it beyond its name (a detected tempo, loop or one-shot), how it is
// kept between runs, and what the library shows for a record once both are known.
#pragma once

#include "library/sample_record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velloran::sample_library {

// Found by decoding one file, in the background after a scan.
struct SampleAnalysis {
    std::optional<double> bpm;  // the detected tempo, one decimal; none for a sound without a pulse
    std::string kind;           // "Loop", "One-shot", or empty when the audio shows neither

    bool operator==(const SampleAnalysis&) const = default;
};

// A file as it was when analysed: a file whose size or modification time differs is analysed again.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified_us = 0;  // the file clock's count, in microseconds

    bool operator==(const FileStamp&) const = default;
};

struct CachedAnalysis {
    FileStamp stamp;
    SampleAnalysis analysis;

    bool operator==(const CachedAnalysis&) const = default;
};

// Results by the record's path.
using AnalysisCache = std::map<std::string, CachedAnalysis, std::less<>>;

// The file's size and modification time, or nothing when they cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

// Decodes the file and finds its tempo and kind. A file that cannot be decoded gives an empty
// analysis: it says nothing, and is not tried again until it changes.
SampleAnalysis analyse_sample(const std::filesystem::path& file);

// One file's analysis for the cache: `cached` while the file still has the size and modification
// time it was made with, else found anew (`computed`). Nothing when the file cannot be read.
struct AnalysisStep {
    CachedAnalysis entry;
    bool computed = false;
};
std::optional<AnalysisStep> analysis_of(const std::filesystem::path& file, const CachedAnalysis* cached);

// Where a shown value comes from.
enum class FactSource { none, name, audio, name_part };

struct ShownBpm {
    std::optional<double> bpm;
    FactSource source = FactSource::none;
};
struct ShownKind {
    std::string_view kind;  // "Loop", "One-shot" or "Unknown"
    FactSource source = FactSource::none;
};

// The tempo the library shows: the name's, else the detected one.
ShownBpm shown_bpm(const SampleRecord& record, const SampleAnalysis* analysis);
// The type the library shows: the name's whole words, else the audio's, else a part of a word of the
// name or its folders below the library folder ("house_loop01", "bassloops/", "kick_oneshot"),
// else "Unknown".
ShownKind shown_kind(const SampleRecord& record, const SampleAnalysis* analysis);

// "Loop" or "One-shot" when `text` holds "loop" or "oneshot" anywhere, in any ASCII letter case
// ("one shot", "one_shot", "one-shot" and "1shot" too), the last one winning; else empty.
std::string_view kind_in_word_parts(std::string_view text);

}  // namespace velloran::sample_library
