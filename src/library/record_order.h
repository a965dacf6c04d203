// Ordering the library table's rows by one of its columns, the way a producer reads them: numbers as
// numbers ("clap2" before "clap10", 95 BPM before 120), letter case ignored, rows without a value last.
#pragma once

#include "library/sample_record.h"

#include <functional>
#include <optional>
#include <string_view>

namespace velloran::sample_library {

enum class SampleColumn { name, folder, kind, bpm, key, duration };

struct RecordSort {
    SampleColumn column = SampleColumn::name;
    bool descending = false;

    bool operator==(const RecordSort&) const = default;
};

// The column's word in library.json ("name", "folder", "kind", "bpm", "key", "duration") and back.
std::string_view column_word(SampleColumn column);
std::optional<SampleColumn> column_from_word(std::string_view word);

// A sample's length in seconds, or nothing while it is unknown.
using DurationOf = std::function<std::optional<double>(const SampleRecord&)>;

// The tempo and type a row shows, when they may come from elsewhere than its name.
using BpmOf = std::function<std::optional<double>(const SampleRecord&)>;
using KindOf = std::function<std::string_view(const SampleRecord&)>;

// Sorts `records` in place by `sort`; rows that compare equal keep their order. `duration_of`,
// `bpm_of` and `kind_of` are asked once per row, and only for their own column; without `bpm_of` or
// `kind_of` the name's tempo and type are used.
void sort_records(RecordList& records, const RecordSort& sort, const DurationOf& duration_of = {},
                  const BpmOf& bpm_of = {}, const KindOf& kind_of = {});

// Compares two texts with runs of ASCII digits as numbers and ASCII letters without case; other
// bytes by value. Negative, zero or positive.
int compare_natural(std::string_view a, std::string_view b);

}  // namespace velloran::sample_library
