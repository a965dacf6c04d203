/*
 * Tests the library settings file end to end. read_settings returns the settings together with a
 * damaged flag, write_settings writes them back as a single JSON line, and keep_damaged_file sets
 * a bad file aside. Each test writes raw bytes or settings into a scratch folder, calls these
 * functions, and compares the results with LibrarySettings values, exact file bytes or the
 * folder's listing. The damaged flag tells the caller to call keep_damaged_file before the next
 * write_settings replaces the file.
 */
#include "library/library_settings.h"

#include "audio/audio_buffer.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"
#include "library/settings_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace velloran::sample_library {
namespace {

namespace fs = std::filesystem;
using Folders = std::vector<std::string>;

// Opens in binary mode so the bytes land unchanged, with no newline translation. The unnamed
// stream is destroyed at the end of the statement, which flushes and closes the file before the
// next line reads it.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sorts the names so results do not depend on directory iteration order. Tests use it to prove
// that no temporary file or extra copy is left beside the settings file.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(ReadSettings, IsLenientWhollyOrFieldByFieldAndSaysWhatItCouldNotRead)
{
    struct Row {
        const char* content;
        Folders folders;
        bool auto_preview;
        bool loop;
        bool damaged;  // something had to be left out: the file must be kept before it is replaced
    };
    const Row rows[] = {
        {R"({"folders": ["/a", "/b"], "auto_preview": false, "loop": true})", {"/a", "/b"}, false, true, false},
        {R"({"folders": ["/a", "", "/b", "/a", "/A"], "loop": true})", {"/a", "/b", "/A"}, true, true, false},
        {R"({"auto_preview": false, "loop": true, "extra": [1], "later": {"x": 1}})", {}, false, true, false},
        {R"({"folders": ["/Müsik/Drums", "C:\\Samples", "/caf\udce9", "/\ud83c\udfb5"]})",
         {"/Müsik/Drums", "C:\\Samples", "/caf\xe9", "/\xf0\x9f\x8e\xb5"}, true, false, false},
        {"\xEF\xBB\xBF{\"folders\": [\"/a\"], \"loop\": true}", {"/a"}, true, true, false},  // a byte-order mark
        {R"({"folders": ["/a", 3, null, "/b"], "loop": true})", {"/a", "/b"}, true, true, true},
        {R"({"folders": "/a", "auto_preview": 0, "loop": "yes"})", {}, true, false, true},
        {R"({"auto_preview": null, "loop": false})", {}, true, false, true},
        {R"(["/a"])", {}, true, false, true},
        {R"("folders")", {}, true, false, true},
        {"not json", {}, true, false, true},
        {"", {}, true, false, true},
        {"{\"folders\": [\"/a\xFF\"], \"loop\": true}", {}, true, false, true},  // a Latin-1 byte
        {R"({"folders": ["/a"], "loop": true)", {}, true, false, true},         // cut short
        {R"({"folders": ["/a"]} x)", {}, true, false, true},
    };
    // A single file is overwritten for every row, so each row is read without leftovers from the
    // previous one.
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    for (const Row& row : rows) {
        // The rows run in one loop, so the trace prints the content of whichever row failed.
        SCOPED_TRACE(row.content);
        write_bytes(file, row.content);
        const LoadedLibrarySettings loaded = read_settings(file);
        EXPECT_EQ(loaded.settings.folders, row.folders);
        EXPECT_EQ(loaded.settings.auto_preview, row.auto_preview);
        EXPECT_EQ(loaded.settings.loop, row.loop);
        EXPECT_EQ(loaded.damaged, row.damaged);
    }
}

// A missing file is the normal first run: defaults, and nothing to keep aside. A folder at the
// same path also yields defaults, but is flagged damaged so the caller will try to move it aside.
TEST(ReadSettings, AMissingFileIsNotDamagedButAFolderInItsPlaceIs)
{
    fixtures::ScratchFolder scratch;
    EXPECT_EQ(read_settings(scratch / "missing.json").settings, LibrarySettings{});
    EXPECT_FALSE(read_settings(scratch / "missing.json").damaged);
    EXPECT_EQ(read_settings(scratch.path()).settings, LibrarySettings{});
    EXPECT_TRUE(read_settings(scratch.path()).damaged);
}

TEST(WriteSettings, WritesOneExactLineAndReadsBack)
{
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "data" / "nested" / "library.json";  // folders made on the way
    LibrarySettings settings;
    settings.folders = {"C:\\Samples\\Drums", "/home/ana/M\xC3\xBCsik \"live\"", "/tab\there", "/caf\xe9"};
    settings.auto_preview = false;
    settings.loop = true;
    write_settings(file, settings);

    EXPECT_EQ(fixtures::file_bytes(file),
              "{\"folders\": [\"C:\\\\Samples\\\\Drums\", \"/home/ana/M\xC3\xBCsik \\\"live\\\"\", \"/tab\\there\", "
              "\"/caf\\udce9\"], \"auto_preview\": false, \"loop\": true}");
    EXPECT_EQ(read_settings(file).settings, settings);  // a name that is not UTF-8 keeps its bytes
    // Only owner read and write remain after masking with perms::all, whatever the process umask
    // allows.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Only the settings file is left, so any intermediate file used for the write is gone.
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"library.json"});

    // The optional members, sort and preview_volume, are unset here and so are absent from the
    // output.
    write_settings(file, LibrarySettings{});  // replaces the existing file
    EXPECT_EQ(fixtures::file_bytes(file), R"({"folders": [], "auto_preview": true, "loop": false})");
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"library.json"});
}

// The preview volume, like the order, is written only once set, and a value outside 0 to 1 is set aside.
TEST(LibrarySettingsPreviewVolume, IsAnOptionalMemberWrittenOnlyWhenSet)
{
    // Sort is written before preview_volume. Both follow the three older members.
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    LibrarySettings settings;
    settings.preview_volume = 0.35;
    settings.sort = RecordSort{SampleColumn::bpm, false};
    write_settings(file, settings);
    EXPECT_EQ(fixtures::file_bytes(file), R"({"folders": [], "auto_preview": true, "loop": false, )"
                                          R"("sort": {"column": "bpm", "descending": false}, "preview_volume": 0.35})");
    EXPECT_EQ(read_settings(file).settings, settings);
    // Both an out-of-range number and a string are dropped to nullopt. The file is still reported
    // damaged, so it would be kept aside.
    for (const char* content : {R"({"preview_volume": 1.5})", R"({"preview_volume": "loud"})"}) {
        write_bytes(file, content);
        EXPECT_EQ(read_settings(file).settings.preview_volume, std::nullopt) << content;
        EXPECT_TRUE(read_settings(file).damaged) << content;
    }
}

// The table's order is written only once chosen, after the older members, and read back; a sort an
// older or newer writer left in another shape is set aside like any damaged member.
TEST(LibrarySettingsSort, IsAnOptionalMemberWrittenOnlyWhenSet)
{
    // The sort is stored as an object holding the column word and a descending flag.
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    LibrarySettings settings;
    settings.sort = RecordSort{SampleColumn::duration, true};
    write_settings(file, settings);
    EXPECT_EQ(fixtures::file_bytes(file), R"({"folders": [], "auto_preview": true, "loop": false, )"
                                          R"("sort": {"column": "duration", "descending": true}})");
    EXPECT_EQ(read_settings(file).settings, settings);

    struct Row {
        const char* content;
        std::optional<RecordSort> sort;
        bool damaged;
    };
    // A column word that is not known, a missing descending flag or a bare string each drop the
    // sort and flag damage. Only the first row reads back cleanly.
    const Row rows[] = {
        {R"({"sort": {"column": "bpm", "descending": false}})", RecordSort{SampleColumn::bpm, false}, false},
        {R"({"sort": {"column": "colour", "descending": false}})", std::nullopt, true},
        {R"({"sort": {"column": "bpm"}})", std::nullopt, true},
        {R"({"sort": "bpm"})", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content);
        write_bytes(file, row.content);
        const LoadedLibrarySettings loaded = read_settings(file);
        EXPECT_EQ(loaded.settings.sort, row.sort);
        EXPECT_EQ(loaded.damaged, row.damaged);
    }
}

// After the write the link is still a link and the file it points to holds the new settings. The
// write therefore goes through the link instead of replacing the link with a regular file.
TEST(WriteSettings, WritesThroughALinkToTheFileItNames)
{
    fixtures::ScratchFolder scratch;
    fs::create_directories(scratch / "dotfiles");
    write_bytes(scratch / "dotfiles" / "library.json", R"({"folders": []})");
    fs::create_symlink(scratch / "dotfiles" / "library.json", scratch / "library.json");
    // The braced initialiser relies on the member order folders, auto_preview, loop.
    write_settings(scratch / "library.json", {{"/a"}, true, true});
    EXPECT_TRUE(fs::is_symlink(scratch / "library.json"));
    EXPECT_EQ(read_settings(scratch / "dotfiles" / "library.json").settings.folders, Folders{"/a"});
}

// A non-empty folder at the target makes the write throw UserError. The folder and its contents
// survive, and no temporary file remains in the scratch folder.
TEST(WriteSettings, AFailedReplaceLeavesTheTargetAndNoTemporaryFile)
{
    fixtures::ScratchFolder scratch;
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    const fs::path target = scratch / "library.json";
    fs::create_directories(target / "kept");
    EXPECT_THROW(write_settings(target, LibrarySettings{}), UserError);
    EXPECT_TRUE(fs::is_directory(target / "kept"));
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"library.json"});

    // A file where the folder should be: the folder cannot be made.
    write_bytes(scratch / "blocker", "x");
    // Here the parent folder cannot be created because a regular file holds its name. The error
    // message must name that blocking path.
    try {
        write_settings(scratch / "blocker" / "library.json", LibrarySettings{});
        FAIL() << "writing below a file succeeded";
    } catch (const UserError& error) {
        EXPECT_NE(std::string(error.what()).find("blocker"), std::string::npos) << error.what();
    }
}

// The copy is a sibling named library.json.unreadable- followed by a suffix, with the same bytes
// as the original. The notice names only the copy's file name, not its full path.
TEST(KeepDamagedFile, CopiesItAsideOnceAndNamesTheCopy)
{
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    const std::string damaged = "{\"folders\": [\"/Samples\", \"/Drums\"], \"loop\": tru";
    write_bytes(file, damaged);
    const fs::path kept = keep_damaged_file(file);
    EXPECT_EQ(kept.parent_path(), scratch.path());
    EXPECT_TRUE(kept.filename().string().starts_with("library.json.unreadable-")) << kept;
    EXPECT_EQ(fixtures::file_bytes(kept), damaged);
    EXPECT_EQ(fixtures::file_bytes(file), damaged);  // still there until something new is written
    EXPECT_EQ(damaged_file_notice("library settings", kept),
              "Your library settings could not be read; the old file was kept as " + kept.filename().string() + ".");

    // The same damage found again at the next start makes no second copy.
    EXPECT_EQ(keep_damaged_file(file), kept);
    // The count of 2 is the original plus one copy, so the repeated call reused the copy it made
    // before.
    EXPECT_EQ(names_in(scratch.path()).size(), 2u);
}

// With every permission removed the file cannot be read or copied, so keep_damaged_file moves it
// instead. Root is skipped because root ignores permission bits and the file would just be copied.
TEST(KeepDamagedFile, MovesAFileThatCannotBeReadOutOfTheWay)
{
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    write_bytes(file, R"({"folders": ["/Samples"]})");
    fs::permissions(file, fs::perms::none);
    EXPECT_TRUE(read_settings(file).damaged);
    const fs::path kept = keep_damaged_file(file);
    EXPECT_FALSE(fs::exists(file));
    // The read permission is restored on the moved file only so the test can check its bytes came
    // through unchanged.
    fs::permissions(kept, fs::perms::owner_read);
    EXPECT_EQ(fixtures::file_bytes(kept), R"({"folders": ["/Samples"]})");
}

}  // namespace
}  // namespace velloran::sample_library
