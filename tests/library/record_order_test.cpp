/*
 * Tests compare_natural and sort_records. compare_natural is a three-way text comparison that
 * reads digit runs as numbers and ignores letter case. sort_records sorts a RecordList of pointers
 * into a vector of SampleRecord in place. Duration, tempo and type can come from callbacks, so
 * values detected from the audio take part alongside those read from names. Records with no value
 * go last in both directions, and records with equal values keep their input order.
 */
#include "library/record_order.h"
#include "library/sample_analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velloran::sample_library {
namespace {

// Collects the names in the list's current order so a whole ordering compares in one expectation.
std::vector<std::string> names(const RecordList& records)
{
    std::vector<std::string> shown;
    for (const SampleRecord* record : records) shown.push_back(record->name);
    return shown;
}

// "clap007" equals "clap7", so leading zeros do not count. A string that is a prefix of another
// sorts first, and "" sorts before "a". EXPECT_EQ requires exactly -1, 0 or 1.
TEST(CompareNatural, ReadsDigitRunsAsNumbersAndIgnoresLetterCase)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"clap2.wav", "clap10.wav", -1}, {"Clap10", "clap9", 1}, {"clap007", "clap7", 0},
        {"Kick", "kick", 0},             {"kick", "kick 1", -1}, {"120", "95", 1},
        {"a2b10", "a2b9", 1},            {"", "a", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_natural(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SortRecords, OrdersEachColumnWithNumbersAsNumbersAndEmptyLast)
{
    const std::vector<SampleRecord> records{
        sample_record("/lib/Loops/Funk_Loop_120bpm_Am.wav", "/lib"),
        sample_record("/lib/clap10.wav", "/lib"),
        sample_record("/lib/Loops/Funk_Loop_95bpm_F#m.wav", "/lib"),
        sample_record("/lib/Drums/clap2.wav", "/lib"),
    };
    // loop95 has no entry, so its duration is nullopt and it sorts last both ways. Descending
    // duration therefore gives 8.0, 1.5, 0.25, and then loop95.
    const std::map<std::string, double> seconds{{"clap10.wav", 0.25}, {"clap2.wav", 1.5}, {"Funk_Loop_120bpm_Am.wav", 8.0}};
    const DurationOf duration_of = [&](const SampleRecord& record) -> std::optional<double> {
        const auto found = seconds.find(record.name);
        return found == seconds.end() ? std::nullopt : std::optional<double>(found->second);
    };
    using Names = std::vector<std::string>;
    const std::string loop95 = "Funk_Loop_95bpm_F#m.wav", loop120 = "Funk_Loop_120bpm_Am.wav";
    struct Case {
        RecordSort sort;
        Names expected;
    };
    const Case cases[] = {
        {{SampleColumn::name, false}, {"clap2.wav", "clap10.wav", loop95, loop120}},
        {{SampleColumn::name, true}, {loop120, loop95, "clap10.wav", "clap2.wav"}},
        {{SampleColumn::bpm, false}, {loop95, loop120, "clap10.wav", "clap2.wav"}},  // 95 before 120; none last
        {{SampleColumn::bpm, true}, {loop120, loop95, "clap10.wav", "clap2.wav"}},   // still last
        {{SampleColumn::duration, false}, {"clap10.wav", "clap2.wav", loop120, loop95}},
        {{SampleColumn::duration, true}, {loop120, "clap2.wav", "clap10.wav", loop95}},
        {{SampleColumn::folder, false}, {"clap10.wav", "clap2.wav", loop120, loop95}},  // the root's own first
        {{SampleColumn::key, false}, {loop120, loop95, "clap10.wav", "clap2.wav"}},
        {{SampleColumn::kind, false}, {loop120, loop95, "clap10.wav", "clap2.wav"}},  // ties keep their order
    };
    // The list is rebuilt in the records' original order for every case. That is what lets the key
    // and kind cases show that ties keep their input order.
    for (const Case& c : cases) {
        RecordList list;
        for (const SampleRecord& record : records) list.push_back(&record);
        // In this overload only the duration callback is given. Tempo and kind come from the
        // records themselves.
        sort_records(list, c.sort, duration_of);
        EXPECT_EQ(names(list), c.expected) << column_word(c.sort.column) << (c.sort.descending ? " descending" : "");
    }
}

}  // namespace
}  // namespace velloran::sample_library

namespace velloran::sample_library {
namespace {

// Tempo and type here come from shown_bpm and shown_kind, which combine the name's fact with the
// analysis found for the file.
TEST(SortRecords, OrdersByTheTempoAndTypeShownWhereTheAudioFilledThemIn)
{
    // The name's 120 and the detected 97.5 and 100.2 sort as numbers together; no tempo goes last.
    const std::vector<SampleRecord> records{
        sample_record("/lib/Funk_Loop_120bpm.wav", "/lib"),
        sample_record("/lib/break.wav", "/lib"),
        sample_record("/lib/hit.wav", "/lib"),
        sample_record("/lib/groove.wav", "/lib"),
    };
    const std::map<std::string, SampleAnalysis> found{{"break.wav", {100.2, "Loop"}}, {"groove.wav", {97.5, "Loop"}},
                                                      {"hit.wav", {std::nullopt, "One-shot"}}};
    // Returns a pointer into the map, or nullptr when no analysis was found. hit.wav has an entry
    // without a tempo.
    const auto analysis = [&](const SampleRecord& record) {
        const auto at = found.find(record.name);
        return at == found.end() ? nullptr : &at->second;
    };
    const BpmOf bpm_of = [&](const SampleRecord& record) { return shown_bpm(record, analysis(record)).bpm; };
    const KindOf kind_of = [&](const SampleRecord& record) { return shown_kind(record, analysis(record)).kind; };
    using Names = std::vector<std::string>;
    const struct {
        RecordSort sort;
        Names expected;
    } cases[] = {
        {{SampleColumn::bpm, false}, {"groove.wav", "break.wav", "Funk_Loop_120bpm.wav", "hit.wav"}},
        {{SampleColumn::bpm, true}, {"Funk_Loop_120bpm.wav", "break.wav", "groove.wav", "hit.wav"}},
        {{SampleColumn::kind, true}, {"hit.wav", "Funk_Loop_120bpm.wav", "break.wav", "groove.wav"}},
    };
    // Descending kind puts "One-shot" before "Loop". The three loops tie and keep their input
    // order.
    for (const auto& c : cases) {
        RecordList list;
        for (const SampleRecord& record : records) list.push_back(&record);
        // The empty duration callback is never needed because no case sorts by duration.
        sort_records(list, c.sort, {}, bpm_of, kind_of);
        EXPECT_EQ(names(list), c.expected) << column_word(c.sort.column);
    }
}

}  // namespace
}  // namespace velloran::sample_library
