/*
 * Tests scan_folders end to end against real directories built under a scratch folder. Each test
 * lays out files or links with touch and std::filesystem, calls scan_folders with a list of
 * registered folders and sometimes a cancel callback, then checks the ScanResult's records (name,
 * path, folder, root, kind, bpm, key) and its error strings. Tests that change the working
 * directory or permissions restore them right after the scan, before any assertion can return
 * early. The last test builds a collection of several hundred files and compares every inferred
 * value with a map written by hand.
 */
#include "library/folder_scan.h"

#include "fixtures/signals.h"
#include "library/filename_hints.h"
#include "library/path_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;

// Expected paths are built with this, so comparisons assume the scanner reports paths in the form
// path.string() gives.
std::string qpath(const fs::path& path) { return path.string(); }

void touch(const fs::path& path)
{
    // An ofstream does not create missing folders, so the parents are made first.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, leaving an empty file.
    std::ofstream{path};
}

// Names keep the order scan_folders returned, so equality checks test the sort as well as the
// contents.
std::vector<std::string> names_of(const ScanResult& scan)
{
    std::vector<std::string> names;
    for (const SampleRecord& record : scan.records) names.push_back(record.name);
    return names;
}

using Names = std::vector<std::string>;

TEST(ScanFolders, NothingRegisteredFindsNothing)
{
    // An empty list yields no "Unavailable" message either.
    const ScanResult scan = scan_folders({});
    EXPECT_TRUE(scan.records.empty());
    EXPECT_TRUE(scan.errors.empty());
}

TEST(ScanFolders, ListsAudioExtensionsOnlySortedWithoutRegardToCase)
{
    fixtures::ScratchFolder scratch;
    // Ten of these fourteen count as audio; ".wav" has no extension, and "take.wav.bak" and
    // "Kick.wav.asd" end in other extensions.
    for (const char* name : {"KICK.WAV", "take.wav.bak", ".wav", "._kick.wav", "b.wav", "a.wav", "B.flac",
                             "Kick.wav.asd", "notes.txt", "pad.Wave", "x.mp3", "y.OGG", "Straße_2.wav", "STRASSE_1.wav"})
        touch(scratch / name);
    fs::create_directory(scratch / "folder.wav");  // a directory is not a file, whatever its name
    // "._kick.wav" sorts first because '.' (0x2E) precedes 'a'; "B.flac" precedes "b.wav" because
    // after folding 'f' precedes 'w'.
    const ScanResult scan = scan_folders({qpath(scratch.path())});
    // Full case folding puts "Straße" beside "STRASSE".
    EXPECT_EQ(names_of(scan), (Names{std::string("._kick.wav"), std::string("a.wav"), std::string("B.flac"), std::string("b.wav"), std::string("KICK.WAV"),
                                     std::string("pad.Wave"), std::string("STRASSE_1.wav"), std::string("Straße_2.wav"), std::string("x.mp3"), std::string("y.OGG")}));
    EXPECT_TRUE(scan.errors.empty());
}

TEST(ScanFolders, OrdersEqualNamesByPathAndCharactersByCodePoint)
{
    fixtures::ScratchFolder scratch;
    touch(scratch / "b" / "Hit.wav");
    touch(scratch / "A" / "hit.wav");
    touch(scratch / "\U0001F600.wav");
    touch(scratch / "\uFF41.wav");
    const ScanResult scan = scan_folders({qpath(scratch.path())});
    ASSERT_EQ(scan.records.size(), 4u);
    // Both names fold to "hit.wav", so the path decides, putting the A folder first.
    EXPECT_EQ(scan.records[0].path, qpath(scratch / "A" / "hit.wav"));
    EXPECT_EQ(scan.records[1].path, qpath(scratch / "b" / "Hit.wav"));
    // By UTF-16 unit U+1F600 would come first (0xD83D < 0xFF41); by code point U+FF41 does.
    EXPECT_EQ(scan.records[2].name, "\uFF41.wav");
    EXPECT_EQ(scan.records[3].name, "\U0001F600.wav");
}

#ifndef _WIN32
TEST(ScanFolders, NamesThatAreNotUtf8KeepTheirOwnRecordsAndOpen)
{
    // Two names that differ only in bytes that are not UTF-8, in a folder whose name is not UTF-8 either.
    fixtures::ScratchFolder scratch;
    // The folder name carries the raw byte 0xE9, which is not valid UTF-8 on its own.
    const fs::path folder = scratch / "pack\xe9";
    const std::string contents[] = {"first", "second"};
    const fs::path files[] = {folder / "a\xff.wav", folder / "a\xfe.wav"};
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(folder);
        // Different contents let the read-back below tell which file a record really opened.
        std::ofstream(files[i]) << contents[i];
    }
    // native() hands over the raw bytes instead of a converted string.
    const ScanResult scan = scan_folders({scratch.path().native()});
    ASSERT_EQ(scan.records.size(), 2u);
    EXPECT_TRUE(scan.errors.empty());
    for (const SampleRecord& record : scan.records) {
        // Every recorded path opens the file it was made from.
        const fs::path path = text_path(record.path);
        // -1 means the recorded path matched neither file that was created.
        const int index = path == files[0] ? 0 : path == files[1] ? 1 : -1;
        ASSERT_GE(index, 0) << record.path;
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, contents[index]);
        // The folder text must round-trip to the same bytes as well.
        EXPECT_EQ(text_path(record.folder), folder);
    }
}
#endif

TEST(ScanFolders, PathsAreAbsoluteAndNormalisedWhileTheRootStaysAsRegistered)
{
    fixtures::ScratchFolder scratch;
    touch(scratch / "Pack" / "Loops" / "Loop_120bpm.wav");
    // The doubled slash, "./", "../" and trailing slash must vanish from record paths but stay in
    // root.
    const std::string registered = qpath(scratch.path()) + std::string("//Pack/./Loops/../Loops/");
    const ScanResult scan = scan_folders({registered});
    ASSERT_EQ(scan.records.size(), 1u);
    EXPECT_EQ(scan.records[0].path, qpath(scratch / "Pack" / "Loops" / "Loop_120bpm.wav"));
    EXPECT_EQ(scan.records[0].folder, qpath(scratch / "Pack" / "Loops"));
    EXPECT_EQ(scan.records[0].root, registered);

    // A relative folder is taken from the working directory.
    const fs::path before = fs::current_path();
    // The relative folder "Pack" is resolved against this directory, and the old one is restored
    // before any assertion.
    fs::current_path(scratch.path());
    const ScanResult relative = scan_folders({std::string("Pack")});
    fs::current_path(before);
    ASSERT_EQ(relative.records.size(), 1u);
    EXPECT_EQ(relative.records[0].path, qpath(scratch / "Pack" / "Loops" / "Loop_120bpm.wav"));
    EXPECT_EQ(relative.records[0].root, std::string("Pack"));
}

TEST(ScanFolders, ReportsUnavailableFoldersAndScansTheRest)
{
    fixtures::ScratchFolder scratch;
    touch(scratch / "ok" / "Kick.wav");
    touch(scratch / "file.wav");
    const std::string missing = qpath(scratch / "Old");
    // A missing folder, a good one, a regular file and an empty string; each unusable entry gives
    // "Unavailable: " plus the text as registered, in input order.
    const ScanResult scan = scan_folders({missing, qpath(scratch / "ok"), qpath(scratch / "file.wav"), std::string("")});
    // Failures do not stop the scan of the folder that works.
    EXPECT_EQ(names_of(scan), Names{std::string("Kick.wav")});
    EXPECT_EQ(scan.errors, (std::vector<std::string>{std::string("Unavailable: ") + missing, std::string("Unavailable: ") + qpath(scratch / "file.wav"),
                                        std::string("Unavailable: ")}));
}

TEST(ScanFolders, ListsAFileOnceThroughNestedFoldersWithTheFirstAsRoot)
{
    fixtures::ScratchFolder scratch;
    touch(scratch / "Drums" / "Kick.wav");
    touch(scratch / "Snare.wav");
    const std::string outer = qpath(scratch.path()), inner = qpath(scratch / "Drums");
    // Kick.wav is reachable through both folders but is listed once, with the first registered
    // folder as its root.
    const ScanResult scan = scan_folders({outer, inner});
    ASSERT_EQ(names_of(scan), (Names{std::string("Kick.wav"), std::string("Snare.wav")}));
    EXPECT_EQ(scan.records[0].root, outer);

    // Reversed, Kick.wav takes the inner root while Snare.wav, reachable only through outer, keeps
    // outer.
    const ScanResult reversed = scan_folders({inner, outer});
    ASSERT_EQ(names_of(reversed), (Names{std::string("Kick.wav"), std::string("Snare.wav")}));
    EXPECT_EQ(reversed.records[0].root, inner);
    EXPECT_EQ(reversed.records[1].root, outer);
}

TEST(ScanFolders, NeverFollowsLinksToDirectories)
{
    fixtures::ScratchFolder scratch;
    const fs::path library = scratch / "library", outside = scratch / "outside";
    touch(library / "Kit" / "Kick.wav");
    touch(outside / "Secret.wav");
    fs::create_directory_symlink(library, library / "Kit" / "loop");        // a cycle back to the top
    fs::create_directory_symlink(outside, library / "Elsewhere");            // a way out of the folder
    fs::create_directory_symlink(outside, library / "Linked.wav");           // a link to a folder, named like audio
    fs::create_symlink(outside / "Secret.wav", library / "Shortcut.wav");    // a link to a file is a file
    fs::create_symlink(scratch / "gone.wav", library / "Broken.wav");        // so is a broken link

    const ScanResult scan = scan_folders({qpath(library)});
    // Broken.wav is kept though its target is gone; Linked.wav is left out because it points at a
    // directory.
    EXPECT_EQ(names_of(scan), (Names{std::string("Broken.wav"), std::string("Kick.wav"), std::string("Shortcut.wav")}));
    // The record keeps the link's own path, not its target's.
    EXPECT_EQ(scan.records[2].path, qpath(library / "Shortcut.wav"));
    EXPECT_TRUE(scan.errors.empty());

    // A registered folder that is itself a link is still walked.
    fs::create_directory_symlink(library, scratch / "via-link");
    EXPECT_EQ(scan_folders({qpath(scratch / "via-link")}).records.size(), 3u);
}

TEST(ScanFolders, ReportsAnUnreadableDirectoryAndGoesOn)
{
    // Permission bits do not stop root from listing, so the check would mean nothing there.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    fixtures::ScratchFolder scratch;
    touch(scratch / "Locked" / "Hidden.wav");
    touch(scratch / "Open" / "Kick.wav");
    // With no permissions the listing of Locked fails while Open is still read.
    fs::permissions(scratch / "Locked", fs::perms::none);
    const ScanResult scan = scan_folders({qpath(scratch.path())});
    fs::permissions(scratch / "Locked", fs::perms::owner_all);
    EXPECT_EQ(names_of(scan), Names{std::string("Kick.wav")});
    ASSERT_EQ(scan.errors.size(), 1u);
    // Only the presence of the path is checked, not the wording of the error.
    EXPECT_NE(scan.errors[0].find(qpath(scratch / "Locked")), std::string::npos) << scan.errors[0];
}

TEST(ScanFolders, ADirectoryDeletedDuringTheScanIsReportedAndSkipped)
{
    fixtures::ScratchFolder scratch;
    touch(scratch / "Top.wav");
    touch(scratch / "A" / "InA.wav");
    touch(scratch / "A" / "B" / "InB.wav");
    touch(scratch / "A" / "B" / "C" / "InC.wav");
    int calls = 0;
    // Asked for the folder, then as the top, A and B are reached: B goes away just before its listing.
    const ScanResult scan = scan_folders({qpath(scratch.path())}, [&] {
        // Returning false never cancels; the callback only uses its fourth call as the moment to
        // delete B and its child C.
        if (++calls == 4) fs::remove_all(scratch / "A" / "B");
        return false;
    });
    // InB.wav and InC.wav are both lost because C lives inside B.
    EXPECT_EQ(names_of(scan), (Names{std::string("InA.wav"), std::string("Top.wav")}));
    ASSERT_EQ(scan.errors.size(), 1u);
    EXPECT_TRUE(scan.errors[0].ends_with(": " + qpath(scratch / "A" / "B"))) << scan.errors[0];
}

TEST(ScanFolders, CancellingStopsAtOnce)
{
    fixtures::ScratchFolder scratch;
    for (int i = 0; i < 5; ++i) touch(scratch / "one" / ("d" + std::to_string(i)) / "Kick.wav");
    touch(scratch / "two" / "Snare.wav");
    const std::vector<std::string> folders = {qpath(scratch / "missing"), qpath(scratch / "one"), qpath(scratch / "two")};

    struct Row {
        int answer_yes_from;  // the call that first answers yes
        std::size_t records;
    };
    // Calls: 1 first folder, 2 second folder, 3-8 its directories, 9 third folder, 10 its directory.
    for (const Row row : {Row{2, 0}, Row{3, 0}, Row{5, 0}, Row{8, 0}, Row{9, 5}, Row{10, 0}, Row{11, 6}}) {
        SCOPED_TRACE(row.answer_yes_from);
        int calls = 0;
        const ScanResult scan = scan_folders(folders, [&] { return ++calls >= row.answer_yes_from; });
        // A full scan makes ten calls, and none follow the first yes.
        EXPECT_EQ(calls, std::min(row.answer_yes_from, 10));  // never asked again after a yes
        EXPECT_EQ(scan.records.size(), row.records);
        // The missing first folder is met at call 1, so its error appears in every row, even the
        // one cancelled at call 2.
        EXPECT_EQ(scan.errors, std::vector<std::string>{std::string("Unavailable: ") + folders[0]});
    }
}

// A sample collection in the styles real packs use, with the values a reader can state by hand.
struct Expected {
    // Empty bpm or key means no value should be inferred.
    const char* kind;
    std::string bpm;
    std::string key;
};

std::map<std::string, Expected> build_realistic_tree(const fs::path& top)
{
    // Keyed by (top / relative).string(), the same form qpath gives, so records can be found by
    // path.
    std::map<std::string, Expected> expected;
    const auto add = [&](const std::string& relative, Expected values) {
        touch(top / relative);
        expected[(top / relative).string()] = values;
    };
    const std::string genres[] = {"Funk", "House", "Trap", "DnB", "Lo-Fi"};
    const int tempos[] = {95, 124, 140, 174, 82};
    const std::string keys[] = {"Am", "F#m", "Cmin", "Ebmaj", "G"};
    // Five packs times twelve rounds times six audio files make 360 entries, plus nine under Misc.
    for (int g = 0; g < 5; ++g) {
        const std::string pack = genres[g] + " Essentials Vol " + std::to_string(g + 1);
        for (int n = 1; n <= 12; ++n) {
            const std::string bpm = std::to_string(tempos[g]);
            add(pack + "/Drum Loops/" + genres[g] + "_Drum_Loop_" + bpm + "bpm_" + std::to_string(n) + ".wav",
                {"Loop", bpm, ""});
            // keys[n % 5] cycles the keys: n = 1 gives F#m, n = 5 gives Am.
            add(pack + "/Melodic Loops/" + genres[g] + "_Keys_" + bpm + "_" + keys[n % 5] + "_" + std::to_string(n) + ".wav",
                {"Loop", bpm, keys[n % 5]});
            // The word in the folder makes these one-shots though the file names lack it.
            add(pack + "/One Shots/Kicks/" + genres[g] + "_Kick_" + std::to_string(n) + ".wav", {"One-shot", "", ""});
            add(pack + "/One Shots/Snares/SNR-" + std::to_string(n) + "-Tight.WAV", {"One-shot", "", ""});
            // "One_Shots" still matches because underscores join into a space in the search text.
            add(pack + "/One_Shots/Bass/Bass_" + keys[n % 5] + "_" + std::to_string(n) + ".flac",
                {"One-shot", "", keys[n % 5]});
            // No loop or one-shot word here, so Unknown; the tempo comes from the "95 BPM" style
            // tag.
            add(pack + "/FX/Riser " + std::to_string(n) + " (" + bpm + " BPM).mp3", {"Unknown", bpm, ""});
            // These sidecar files, the PDF and the MP4 go into no map, so the size check fails if
            // any is listed.
            touch(top / pack / "Drum Loops" / (genres[g] + "_Drum_Loop_" + std::to_string(n) + ".wav.asd"));
        }
        touch(top / pack / "License.pdf");
        touch(top / pack / "Preview.mp4");
    }
    add("Misc/Vocal 2 128BPMs Dm.wav", {"Unknown", "128", "Dm"});
    // The period makes 1.95 a decimal, so no tempo is read.
    add("Misc/Take 1.95bpm.wav", {"Unknown", "", ""});
    add("Misc/Tape Stop 1.5x 100.ogg", {"Unknown", "100", ""});
    add("Misc/oneshot_Clap.wav", {"One-shot", "", ""});
    add("Misc/Café Crème/Piano__Loop--90BPM-C#min.wav", {"Loop", "90", "C#min"});
    add("Misc/Música Ñ/Guitarra_Loop_100bpm_Bb.wave", {"Loop", "100", "Bb"});
    // The words are not "loop", so the kind stays Unknown while 120bpm is still read.
    add("Misc/日本/太鼓_ループ_120bpm.wav", {"Unknown", "120", ""});
    add("Misc/__MACOSX/._Kick.wav", {"Unknown", "", ""});
    // "Looped" is not the loop word; 75 is read as a bare number.
    add("Misc/Looped Textures/Pad 75.wav", {"Unknown", "75", ""});
    return expected;
}

TEST(ScanFolders, InfersTypeTempoAndKeyAcrossARealisticCollection)
{
    fixtures::ScratchFolder scratch;
    const std::map<std::string, Expected> expected = build_realistic_tree(scratch.path());
    // Guards the generator itself, so an empty map cannot pass trivially.
    ASSERT_GT(expected.size(), 300u);
    const ScanResult scan = scan_folders({qpath(scratch.path())});
    EXPECT_TRUE(scan.errors.empty());
    ASSERT_EQ(scan.records.size(), expected.size());
    for (const SampleRecord& record : scan.records) {
        const auto found = expected.find(record.path);
        ASSERT_NE(found, expected.end()) << record.path;
        SCOPED_TRACE(found->first);
        EXPECT_EQ(record.kind, found->second.kind);
        EXPECT_EQ(record.bpm, found->second.bpm);
        EXPECT_EQ(record.key, found->second.key);
        EXPECT_EQ(record.root, qpath(scratch.path()));
    }
    // Adjacent pairs suffice to prove the whole list is sorted by folded name.
    for (std::size_t i = 1; i < scan.records.size(); ++i)
        EXPECT_LE(compare_code_points(case_folded(scan.records[i - 1].name), case_folded(scan.records[i].name)), 0);
}

}  // namespace
}  // namespace velloran::sample_library
