#include "library/filename_hints.h"

#include <gtest/gtest.h>

namespace velloran::sample_library {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.input; }

std::string text(const char* utf8) { return utf8; }

class TempoHint : public ::testing::TestWithParam<Case> {};

TEST_P(TempoHint, ReadsTheNameAsWritten)
{
    EXPECT_EQ(filename_bpm(text(GetParam().input)), text(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Names, TempoHint, ::testing::Values(
    Case{"Funk_Loop_95bpm_Am.wav", "95"},
    Case{"Synth Loop 75 Fill 128bpm.wav", "128"},   // the tag wins over an earlier bare number
    Case{"F#m_Keys_120 BPM.wav", "120"},
    Case{"120_bpm.wav", "120"},
    Case{"hat-60bpm.wav", "60"},
    Case{"Loop 240bpm.wav", "240"},
    Case{"Loop 249bpm.wav", "249"},
    Case{"Loop 200bpm.wav", "200"},
    Case{"Loop 240.wav", ""},                     // bare numbers stop at 190
    Case{"Loop 200.wav", ""},
    Case{"Kick_250bpm.wav", ""},
    Case{"Vocal 2 128BPMs Dm.wav", "128"},         // no tag, the fallback finds 128
    Case{"Loop 75 Fill 128bpms.wav", "75"},
    Case{"x95bpm.wav", "95"},
    Case{"Take 1.95bpm.wav", ""},                  // a period before the number, and a decimal
    Case{"095bpm.wav", "95"},
    Case{"Snare_0095.wav", "95"},
    Case{"1120bpm.wav", ""},
    Case{"Tape Stop 1.5x 100.wav", "100"},
    Case{"Drum 2024 90.wav", "90"},
    Case{"Bass 808 F.mp3", ""},
    Case{"Pad 1.5x 0.75.wav", ""},
    Case{"Chop 1.2.3 95.wav", "95"},               // tokens 1.2 and 3 do not overlap; 95 follows
    Case{"59bpm.wav", ""},
    Case{"60bpm.wav", "60"},
    Case{"190.wav", "190"},
    Case{"191.wav", ""},
    Case{"Kick 00000000000000000000120.wav", "120"},  // long runs of zeros neither overflow nor hide it
    Case{"Riser 128 bpm tail.wav", "128"},
    Case{"Loop 128\tbpm.wav", "128"},              // any white space before the letters
    Case{"Loop 128bpm_2.wav", "128"},
    Case{"Loop 128bpmx 90.wav", "128"},            // not a tag, but still the first bare number
    Case{"Straße_Loop_92BPM.wav", "92"},
    Case{"/Loops 120bpm/Kick.wav", ""},            // folders never give a tempo
    Case{"/Loops 120bpm/Kick 90.wav", "90"},
    Case{"Loop ١٢٠bpm.wav", ""}                     // only ASCII digits are read as numbers
));

TEST(TempoHint, ReadsOnlyTheStem)
{
    // The extension is dropped before reading: "loop.120bpm" has the stem "loop".
    EXPECT_EQ(filename_bpm("Loop.120bpm"), "");
    EXPECT_EQ(filename_bpm(".120bpm"), "120");  // a leading period starts no extension; the fallback reads 120
}

class MusicalKey : public ::testing::TestWithParam<Case> {};

TEST_P(MusicalKey, IsTakenAsWritten)
{
    EXPECT_EQ(key_hint(text(GetParam().input)), text(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Names, MusicalKey, ::testing::Values(
    Case{"Funk_Loop_95bpm_Am.wav", "Am"},
    Case{"Kick - C#.wav", "C#"},
    Case{"Pad_Ebmaj_120.flac", "Ebmaj"},
    Case{"C#min-Pluck.wav", "C#min"},
    Case{"Bb_Minor.wav", "Bb"},
    Case{"Cmaj7 Chord.wav", ""},
    Case{"am_pad_90.wav", ""},
    Case{"Deep House Bass.wav", ""},
    Case{"A Loop.wav", "A"},
    Case{"G-Funk Loop.wav", "G"},
    Case{"F#m_Keys_120 BPM.wav", "F#m"},
    Case{"Lead_Gbm.wav", "Gbm"},
    Case{"Lead_E.wav", "E"},                  // a period ends a key
    Case{"Lead_E", "E"},                      // so does the end of the name
    Case{"Abmaj7 Pad Abm.wav", "Abm"},        // the first fails, the search moves on
    Case{"Lead.Am.wav", ""},                  // a period does not start a key
    Case{"Hat (Am).wav", ""},
    Case{"Keys  Dm.wav", "Dm"},
    Case{"Café_Bm.wav", "Bm"}
));

struct KindCase {
    const char* path;
    const char* kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.path; }

class SampleKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(SampleKind, FollowsTheWordsOfThePath)
{
    EXPECT_EQ(sample_kind(search_text(text(GetParam().path))), text(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(Paths, SampleKind, ::testing::Values(
    KindCase{"/s/Drum Loops/Kick 1.wav", "Loop"},
    KindCase{"/s/One Shots/loop_kick.wav", "Loop"},   // the loop word is tested first
    KindCase{"/s/LOOPS/a.wav", "Loop"},
    KindCase{"/s/Loop.wav", "Loop"},
    KindCase{"/s/a-loop-b.wav", "Loop"},
    KindCase{"/s/looped.wav", "Unknown"},
    KindCase{"/s/loop120.wav", "Unknown"},
    KindCase{"/s/loopss.wav", "Unknown"},
    KindCase{"/s/oneshot.wav", "One-shot"},
    KindCase{"/s/one shot.wav", "One-shot"},
    KindCase{"/s/one_shot.wav", "One-shot"},
    KindCase{"/s/one-shot.wav", "One-shot"},
    KindCase{"/s/one__shot.wav", "One-shot"},
    KindCase{"/s/One Shots/Kick.wav", "One-shot"},
    KindCase{"/s/one  shot.wav", "Unknown"},
    KindCase{"/s/one - shot.wav", "Unknown"},
    KindCase{"/s/someone shot.wav", "Unknown"},
    KindCase{"/s/one shotgun.wav", "Unknown"},
    KindCase{"/s/Bass/Sub.wav", "Unknown"}
));

TEST(PathRules, NameExtensionStemAndAudioTest)
{
    struct Row {
        const char* path;
        const char* name;
        const char* extension;
        const char* stem;
        bool audio;
    };
    const Row rows[] = {
        {"/s/a.b.wav", "a.b.wav", ".wav", "a.b", true},
        {"/s/.wav", ".wav", "", ".wav", false},
        {"loop.", "loop.", "", "loop.", false},
        {"/s/KICK.WAV", "KICK.WAV", ".WAV", "KICK", true},
        {"/s/take.wav.bak", "take.wav.bak", ".bak", "take.wav", false},
        {"/s/._kick.wav", "._kick.wav", ".wav", "._kick", true},
        {"/s/Pad.Flac", "Pad.Flac", ".Flac", "Pad", true},
        {"/s/Pad.wave", "Pad.wave", ".wave", "Pad", true},
        {"/s/Pad.aiff", "Pad.aiff", ".aiff", "Pad", false},
        {"/s/Kick.wav.asd", "Kick.wav.asd", ".asd", "Kick.wav", false},
        {"Kick", "Kick", "", "Kick", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string_view name = path_name(row.path);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(name_extension(name), row.extension);
        EXPECT_EQ(name_stem(name), row.stem);
        EXPECT_EQ(has_audio_extension(name), row.audio);
    }
    EXPECT_EQ(path_folder("/a/b.wav"), "/a");
    EXPECT_EQ(path_folder("/b.wav"), "/");
    EXPECT_EQ(path_folder("b.wav"), "");
}

TEST(SearchText, JoinsSeparatorRunsAndLowerCases)
{
    EXPECT_EQ(search_text("/Samples/Drum__Loops/Kick--A_-_B.WAV"), "/samples/drum loops/kick a b.wav");
    EXPECT_EQ(search_text(text("/É/İstanbul")), text("/é/i̇stanbul"));  // Unicode lower-casing, İ included
    EXPECT_EQ(search_text("/ΑΣ/\xF0\x90\x90\x80"), "/ασ/\xF0\x90\x90\xA8");    // one character at a time, beyond U+FFFF too
    // A byte that is not UTF-8 stays itself, whatever else the path holds.
    EXPECT_EQ(search_text("/Été/Caf\xE9_Loop"), "/été/caf\xE9 loop");
}

TEST(SampleKind, LettersBeyondTheBasicPlaneAreWordCharacters)
{
    EXPECT_EQ(sample_kind(search_text("/s/loop\xF0\x90\x90\x80.wav")), "Unknown");  // "loop𐐀" is one word
    EXPECT_EQ(sample_kind(search_text("/s/loop \xF0\x9F\x8E\xB5.wav")), "Loop");     // a symbol is not
    EXPECT_EQ(sample_kind(search_text("/s/\xE9loop.wav")), "Loop");                    // nor a stray byte
}

TEST(TempoHint, SpanPointsAtTheDigitsRead)
{
    const struct {
        const char* stem;
        std::size_t position, length;
    } rows[] = {{"Funk_Loop_95bpm_Am", 10, 2}, {"Loop 75 Fill 128bpm", 13, 3}, {"Snare_0095", 8, 2}, {"Kick", 0, 0}};
    for (const auto& row : rows) {
        const TempoHintSpan span = tempo_hint_span(row.stem);
        EXPECT_EQ(span.position, row.position) << row.stem;
        EXPECT_EQ(span.length, row.length) << row.stem;
    }
}

TEST(CaseFolding, IsFullAndOrdersByCodePoint)
{
    EXPECT_EQ(case_folded("Straße"), "strasse");
    EXPECT_EQ(case_folded(text("ǰ")), case_folded(text("J̌")));
    // U+FF41 (fullwidth a) precedes U+1F600 by code point, though not by UTF-16 unit.
    EXPECT_LT(compare_code_points(text("\uFF41"), text("\U0001F600")), 0);
    EXPECT_GT(compare_code_points(text("b"), text("a")), 0);
    EXPECT_LT(compare_code_points(text("a"), text("ab")), 0);
    EXPECT_EQ(compare_code_points(text("ab"), text("ab")), 0);
    EXPECT_LT(compare_code_points("\U0010FFFF", "\xE9"), 0);  // a byte that is not UTF-8 sorts after every character
}

}  // namespace
}  // namespace velloran::sample_library
