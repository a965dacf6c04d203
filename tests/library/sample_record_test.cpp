/*
 * Tests sample_record and filter_records. sample_record fills every field of a SampleRecord from a
 * file path and the library root it was found under. filter_records returns pointers to the
 * records that contain every query token in their lower-cased search text and that match a kind
 * and a root exactly. The tests compare single fields and the names of the kept records, in order.
 */
#include "library/sample_record.h"

#include <gtest/gtest.h>

namespace velloran::sample_library {
namespace {

// The search text is the whole path lower-cased, with underscores turned into spaces.
TEST(SampleRecord, FillsEveryFieldFromThePath)
{
    const SampleRecord record = sample_record("/lib/Funk Pack/Drum_Loops/Funk_Loop_95bpm_Am.wav", "/lib");
    EXPECT_EQ(record.path, "/lib/Funk Pack/Drum_Loops/Funk_Loop_95bpm_Am.wav");
    EXPECT_EQ(record.name, "Funk_Loop_95bpm_Am.wav");
    EXPECT_EQ(record.folder, "/lib/Funk Pack/Drum_Loops");
    EXPECT_EQ(record.root, "/lib");
    EXPECT_EQ(record.subfolder, "Funk Pack/Drum_Loops");
    EXPECT_EQ(record.kind, "Loop");
    EXPECT_EQ(record.bpm, "95");
    EXPECT_EQ(record.key, "Am");
    EXPECT_EQ(record.search, "/lib/funk pack/drum loops/funk loop 95bpm am.wav");
}

// The kind comes from the folder "Loops", but "Am" and "120bpm" in the folder name are not taken
// as key or tempo.
TEST(SampleRecord, ReadsTempoAndKeyFromTheNameOnly)
{
    const SampleRecord record = sample_record("/lib/Am 120bpm Loops/Kick.wav", "/lib");
    EXPECT_EQ(record.kind, "Loop");
    EXPECT_EQ(record.bpm, "");
    EXPECT_EQ(record.key, "");
}

#ifndef _WIN32
// The subfolder is worked out from the path text after normalising the root: a trailing separator,
// "." and ".." are removed. A path outside the root, including one whose name only begins like the
// root, gets an empty subfolder. The cases are skipped on Windows, where these absolute POSIX
// paths do not hold.
TEST(SampleRecord, SubfolderIsTheFolderBelowTheRootAndNeverLeavesIt)
{
    struct Case {
        const char* path;
        const char* root;
        const char* subfolder;
    };
    const Case cases[] = {
        {"/lib/a/b/clap01.ogg", "/lib", "a/b"},
        {"/lib/a/b/clap01.ogg", "/lib/", "a/b"},         // registered with a trailing separator
        {"/lib/a/b/clap01.ogg", "/lib/x/../.", "a/b"},   // or spelled with "." and ".."
        {"/lib/clap01.ogg", "/lib", ""},                 // directly in the root
        {"/other/a/clap01.ogg", "/lib", ""},             // outside it: never "../other/a"
        {"/library/a/clap01.ogg", "/lib", ""},           // a name that merely starts like the root
    };
    for (const Case& c : cases)
        EXPECT_EQ(sample_record(c.path, c.root).subfolder, c.subfolder) << c.path << " in " << c.root;
}
#endif

// Five records under two roots, "/a" and "/b", shared by the filter tests.
class Filter : public ::testing::Test {
protected:
    std::vector<SampleRecord> records = {
        sample_record("/a/Drum Loops/Funk_Loop_95bpm_Am.wav", "/a"),
        sample_record("/a/One Shots/Kick_808_Hard.wav", "/a"),
        sample_record("/a/One Shots/808-Kick-Sub.wav", "/a"),
        sample_record("/b/Sample Pack/Looped Pad.flac", "/b"),
        sample_record("/b/Vox/Shout.mp3", "/b"),
    };

    // By default no kind or root narrows the result, so only the query filters.
    std::vector<std::string> names(std::string_view query, std::string_view kind = KIND_ALL,
                                   const std::optional<std::string>& folder = std::nullopt) const
    {
        std::vector<std::string> kept;
        for (const SampleRecord* record : filter_records(records, query, kind, folder)) kept.push_back(record->name);
        return kept;
    }
};

// The query is split on spaces, underscores and hyphens, ignoring case, and each token must appear
// as a substring somewhere in the path. "am" therefore also matches "Sample Pack".
TEST_F(Filter, MatchesEveryTokenAnywhereInThePath)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("kick_808"), (Names{"Kick_808_Hard.wav", "808-Kick-Sub.wav"}));
    EXPECT_EQ(names("  808   KICK "), (Names{"Kick_808_Hard.wav", "808-Kick-Sub.wav"}));
    EXPECT_EQ(names("loop"), (Names{"Funk_Loop_95bpm_Am.wav", "Looped Pad.flac"}));  // substrings
    EXPECT_EQ(names("am"), (Names{"Funk_Loop_95bpm_Am.wav", "Looped Pad.flac"}));    // "sample" too
    EXPECT_EQ(names("95"), (Names{"Funk_Loop_95bpm_Am.wav"}));
    EXPECT_EQ(names("kick shout"), Names{});
}

// A query made only of separators has no tokens and returns every record in input order. The
// pointers are the same as in the list built above.
TEST_F(Filter, BlankQueriesKeepEverythingInOrder)
{
    RecordList all;
    for (const SampleRecord& record : records) all.push_back(&record);
    for (const char* query : {"", "   ", "_-_ -", "\t"})
        EXPECT_EQ(filter_records(records, query), all) << query;
}

// The kind must match exactly, so "loop" finds nothing. The folder is compared with the record's
// root, and both the case and a trailing separator make it fail. All three filters must pass
// together.
TEST_F(Filter, TypeAndFolderCompareExactly)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(names({}, "One-shot"), (Names{"Kick_808_Hard.wav", "808-Kick-Sub.wav"}));
    EXPECT_EQ(names({}, "Unknown"), (Names{"Looped Pad.flac", "Shout.mp3"}));
    EXPECT_EQ(names({}, "loop"), Names{});
    EXPECT_EQ(names({}, KIND_ALL, "/b"), (Names{"Looped Pad.flac", "Shout.mp3"}));
    EXPECT_EQ(names({}, KIND_ALL, "/B"), Names{});
    EXPECT_EQ(names({}, KIND_ALL, "/b/"), Names{});
    EXPECT_EQ(names("kick", "One-shot", "/b"), Names{});
    EXPECT_EQ(names("pad", "Unknown", "/b"), (Names{"Looped Pad.flac"}));
}

}  // namespace
}  // namespace velloran::sample_library
