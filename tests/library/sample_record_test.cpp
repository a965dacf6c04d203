#include "library/sample_record.h"

#include "library/qt_printing.h"

#include <gtest/gtest.h>

namespace velloran::sample_library {
namespace {

using namespace Qt::StringLiterals;

TEST(SampleRecord, FillsEveryFieldFromThePath)
{
    const SampleRecord record = sample_record(u"/lib/Funk Pack/Drum_Loops/Funk_Loop_95bpm_Am.wav"_s, u"/lib"_s);
    EXPECT_EQ(record.path, u"/lib/Funk Pack/Drum_Loops/Funk_Loop_95bpm_Am.wav"_s);
    EXPECT_EQ(record.name, u"Funk_Loop_95bpm_Am.wav"_s);
    EXPECT_EQ(record.folder, u"/lib/Funk Pack/Drum_Loops"_s);
    EXPECT_EQ(record.root, u"/lib"_s);
    EXPECT_EQ(record.kind, u"Loop"_s);
    EXPECT_EQ(record.bpm, u"95"_s);
    EXPECT_EQ(record.key, u"Am"_s);
    EXPECT_EQ(record.search, u"/lib/funk pack/drum loops/funk loop 95bpm am.wav"_s);
}

TEST(SampleRecord, ReadsTempoAndKeyFromTheNameOnly)
{
    const SampleRecord record = sample_record(u"/lib/Am 120bpm Loops/Kick.wav"_s, u"/lib"_s);
    EXPECT_EQ(record.kind, u"Loop"_s);
    EXPECT_EQ(record.bpm, QString());
    EXPECT_EQ(record.key, QString());
}

class Filter : public ::testing::Test {
protected:
    std::vector<SampleRecord> records = {
        sample_record(u"/a/Drum Loops/Funk_Loop_95bpm_Am.wav"_s, u"/a"_s),
        sample_record(u"/a/One Shots/Kick_808_Hard.wav"_s, u"/a"_s),
        sample_record(u"/a/One Shots/808-Kick-Sub.wav"_s, u"/a"_s),
        sample_record(u"/b/Sample Pack/Looped Pad.flac"_s, u"/b"_s),
        sample_record(u"/b/Vox/Shout.mp3"_s, u"/b"_s),
    };

    std::vector<QString> names(const QString& query, const QString& kind = KIND_ALL,
                               const std::optional<QString>& folder = std::nullopt) const
    {
        std::vector<QString> kept;
        for (const SampleRecord* record : filter_records(records, query, kind, folder)) kept.push_back(record->name);
        return kept;
    }
};

TEST_F(Filter, MatchesEveryTokenAnywhereInThePath)
{
    using Names = std::vector<QString>;
    EXPECT_EQ(names(u"kick_808"_s), (Names{u"Kick_808_Hard.wav"_s, u"808-Kick-Sub.wav"_s}));
    EXPECT_EQ(names(u"  808   KICK "_s), (Names{u"Kick_808_Hard.wav"_s, u"808-Kick-Sub.wav"_s}));
    EXPECT_EQ(names(u"loop"_s), (Names{u"Funk_Loop_95bpm_Am.wav"_s, u"Looped Pad.flac"_s}));  // substrings
    EXPECT_EQ(names(u"am"_s), (Names{u"Funk_Loop_95bpm_Am.wav"_s, u"Looped Pad.flac"_s}));    // "sample" too
    EXPECT_EQ(names(u"95"_s), (Names{u"Funk_Loop_95bpm_Am.wav"_s}));
    EXPECT_EQ(names(u"kick shout"_s), Names{});
}

TEST_F(Filter, BlankQueriesKeepEverythingInOrder)
{
    RecordList all;
    for (const SampleRecord& record : records) all.push_back(&record);
    for (const QString& query : {u""_s, u"   "_s, u"_-_ -"_s, u"\t"_s})
        EXPECT_EQ(filter_records(records, query), all) << query.toStdString();
}

TEST_F(Filter, TypeAndFolderCompareExactly)
{
    using Names = std::vector<QString>;
    EXPECT_EQ(names({}, u"One-shot"_s), (Names{u"Kick_808_Hard.wav"_s, u"808-Kick-Sub.wav"_s}));
    EXPECT_EQ(names({}, u"Unknown"_s), (Names{u"Looped Pad.flac"_s, u"Shout.mp3"_s}));
    EXPECT_EQ(names({}, u"loop"_s), Names{});
    EXPECT_EQ(names({}, KIND_ALL, u"/b"_s), (Names{u"Looped Pad.flac"_s, u"Shout.mp3"_s}));
    EXPECT_EQ(names({}, KIND_ALL, u"/B"_s), Names{});
    EXPECT_EQ(names({}, KIND_ALL, u"/b/"_s), Names{});
    EXPECT_EQ(names(u"kick"_s, u"One-shot"_s, u"/b"_s), Names{});
    EXPECT_EQ(names(u"pad"_s, u"Unknown"_s, u"/b"_s), (Names{u"Looped Pad.flac"_s}));
}

}  // namespace
}  // namespace velloran::sample_library
