/*
 * Checks where the data folder goes on each system, how it and its parents are created, and how
 * the preferences file is read and written. Reading is lenient: a member of the wrong type counts
 * as missing and takes its default, and an unreadable, empty or absent file gives every default.
 * Saving writes one JSON line with owner-only permissions, derives the mode and drum-loop flag
 * from each other, and appends the remembered places after the settings. A failed save throws and
 * leaves the folder as it found it.
 */
#include "app/preferences.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace velloran::preferences {
namespace {

using fixtures::ScratchFolder;

// Binary mode keeps the bytes exactly as given, so the empty and not-UTF-8 cases reach the parser
// unchanged.
void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Counts every entry, so a leftover temporary file from a save shows up as an extra one.
std::size_t files_in(const std::filesystem::path& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{});
}

TEST(DataDirectory, OneFolderPerSystem)
{
    // Windows falls back to the home folder when the local app data value is empty; Linux alone
    // uses lowercase names under .local/share.
    const struct { const char* system; const char* local_app_data; const char* expected; } cases[] = {
        {"Windows", "C:/Users/me/AppData/Local", "C:/Users/me/AppData/Local/Oskentide/Velloran"},
        {"Windows", "", "/home/me/Oskentide/Velloran"},
        {"Darwin", "", "/home/me/Library/Application Support/Oskentide/Velloran"},
        {"Linux", "", "/home/me/.local/share/oskentide/velloran"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data_directory_for(c.system, "/home/me", c.local_app_data).generic_string(), c.expected)
            << c.system << " " << c.local_app_data;
}

TEST(DataDirectory, IsMadeOwnerOnlyWithItsParentsAndLeftAloneWhenPresent)
{
    ScratchFolder scratch;
    const auto folder = scratch / "a" / "b" / "velloran";
    // The umask is fixed at 022 so the parents come out 0755 while the data folder itself is still
    // 0700; the old mask is restored at the end.
    const mode_t mask = umask(022);
    create_data_folder(folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((scratch / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // Loosened to 0750 to show that a second call leaves an existing folder's permissions as they
    // are.
    std::filesystem::permissions(folder, std::filesystem::perms(0750));
    create_data_folder(folder);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    umask(mask);
}

TEST(LoadPreferences, TakesOnlyBooleanMembersAndFallsBackToDefaults)
{
    // The defaults are balance off, tails on and drum loop off; a number, string or null reads as
    // missing, so each case that has no real boolean ends up with those three values.
    const struct { const char* name; std::string text; bool balance, tails, drum_loop; } cases[] = {
        {"all set", R"({"preserve_balance": true, "smooth_tails": false, "drum_loop": true})", true, false, true},
        {"number 1 reads as missing", R"({"preserve_balance": 1, "smooth_tails": 0})", false, true, false},
        {"text and null", R"({"preserve_balance": "true", "smooth_tails": null})", false, true, false},
        {"unknown keys and mode", R"({"mode": "traditional", "volume": 3, "smooth_tails": false})", false, false, false},
        {"a list", R"([true, false])", false, true, false},
        {"truncated", R"({"preserve_balance": tr)", false, true, false},
        {"not UTF-8", "{\"preserve_balance\": true, \"x\": \"\xff\"}", false, true, false},
        {"empty", "", false, true, false},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        write_text(scratch / "preferences.json", c.text);
        const Preferences read = load_preferences(scratch / "preferences.json");
        EXPECT_EQ(read.preserve_balance, c.balance) << c.name;
        EXPECT_EQ(read.smooth_tails, c.tails) << c.name;
        EXPECT_EQ(read.drum_loop, c.drum_loop) << c.name;
    }
    // A missing file gives the same defaults as an unreadable one.
    const Preferences missing = load_preferences(scratch / "none.json");
    EXPECT_FALSE(missing.preserve_balance);
    EXPECT_TRUE(missing.smooth_tails);
    // The last file written here is the empty case, so the mode falls back to sustain.
    EXPECT_EQ(load_mode(scratch / "preferences.json"), "sustain");
}

TEST(SavePreferences, WritesOneOwnerOnlyLineAndReadsBack)
{
    ScratchFolder scratch;
    const auto path = scratch / "sub" / "preferences.json";
    // The drum-loop argument is false, yet the mode drums makes the written flag true.
    save_preferences(path, true, false, false, "drums");
    EXPECT_EQ(fixtures::file_bytes(path), R"({"preserve_balance": true, "smooth_tails": false, "drum_loop": true, "mode": "drums"})");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The sub folder is created by the save and holds only the final file, so no temporary copy is
    // left behind.
    EXPECT_EQ(files_in(path.parent_path()), 1u);

    const Preferences read = load_preferences(path);
    EXPECT_TRUE(read.preserve_balance);
    EXPECT_FALSE(read.smooth_tails);
    EXPECT_TRUE(read.drum_loop);
}

TEST(SavePreferences, TheModeFallsBackOnTheDrumLoopFlag)
{
    // With no mode, or an unknown one, the flag picks drums or sustain; a known mode wins and
    // rewrites the flag, so traditional writes drum_loop false.
    const struct { bool drum_loop; std::optional<std::string> mode; const char* written; } cases[] = {
        {false, std::nullopt, R"("drum_loop": false, "mode": "sustain")"},
        {true, std::nullopt, R"("drum_loop": true, "mode": "drums")"},
        {true, "bogus", R"("drum_loop": true, "mode": "drums")"},
        {true, "traditional", R"("drum_loop": false, "mode": "traditional")"},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        save_preferences(scratch / "preferences.json", false, true, c.drum_loop, c.mode);
        EXPECT_NE(fixtures::file_bytes(scratch / "preferences.json").find(c.written), std::string::npos) << c.written;
    }
}

TEST(SavePreferences, PlacesFollowTheSettingsAndReadBack)
{
    ScratchFolder scratch;
    const auto path = scratch / "preferences.json";
    Places places;
    places.open_folder = "/samples/kits \"A\"";
    places.library_folder = "/samples";
    // Adds take0 to take8, then take0 again (9 % 9), which moves it to the front; the later take3
    // moves to the front too, and the list keeps eight entries, so take1, the oldest, is dropped.
    for (int i = 0; i < 10; ++i) remember_recent(places, "/samples/take" + std::to_string(i % 9) + ".wav");
    remember_recent(places, "/samples/take3.wav");
    save_preferences(path, false, true, false, "sustain", places);
    EXPECT_EQ(fixtures::file_bytes(path),
              R"({"preserve_balance": false, "smooth_tails": true, "drum_loop": false, "mode": "sustain",)"
              R"( "open_folder": "/samples/kits \"A\"", "library_folder": "/samples", "recent_files": [)"
              R"("/samples/take3.wav", "/samples/take0.wav", "/samples/take8.wav", "/samples/take7.wav",)"
              R"( "/samples/take6.wav", "/samples/take5.wav", "/samples/take4.wav", "/samples/take2.wav"]})");
    const Places read = load_places(path);
    EXPECT_EQ(read.open_folder, places.open_folder);
    // Never set, so it reads back empty.
    EXPECT_EQ(read.export_folder, "");
    EXPECT_EQ(read.library_folder, "/samples");
    EXPECT_EQ(read.recent_files, places.recent_files);
    EXPECT_FALSE(load_preferences(path).preserve_balance);

    // A target tempo is written once known, after the rest.
    places.target_bpm = 92.5;
    save_preferences(path, false, true, false, "sustain", places);
    EXPECT_TRUE(fixtures::file_bytes(path).ends_with(R"("/samples/take2.wav"], "target_bpm": 92.5})"));
    EXPECT_EQ(load_places(path).target_bpm, 92.5);

    // Wrongly typed members are ignored, like those of the settings.
    write_text(path, R"({"open_folder": 3, "export_folder": "/out", "recent_files": ["/a.wav", 4, null], "target_bpm": "fast"})");
    const Places lenient = load_places(path);
    EXPECT_EQ(lenient.open_folder, "");
    EXPECT_EQ(lenient.export_folder, "/out");
    EXPECT_EQ(lenient.recent_files, std::vector<std::string>{"/a.wav"});
    EXPECT_FALSE(lenient.target_bpm);
    EXPECT_TRUE(load_places(scratch / "missing.json").recent_files.empty());
}

TEST(SavePreferences, AFailedSaveThrowsAndLeavesNothingBehind)
{
    ScratchFolder scratch;
    write_text(scratch / "preferences.json", "previous");
    // A folder where the file should go makes the final replacement fail.
    std::filesystem::create_directory(scratch / "blocked.json");
    write_text(scratch / "blocked.json" / "inside", "x");
    EXPECT_ANY_THROW(save_preferences(scratch / "blocked.json", true, true));
    // Only the old preferences file and the blocking folder remain, so nothing from the failed
    // attempt is left.
    EXPECT_EQ(files_in(scratch.path()), 2u);
    EXPECT_EQ(fixtures::file_bytes(scratch / "preferences.json"), "previous");

    write_text(scratch / "a-file", "x");
    // A regular file where a parent folder should be also makes the save throw.
    EXPECT_ANY_THROW(save_preferences(scratch / "a-file" / "preferences.json", true, true));
}

}  // namespace
}  // namespace velloran::preferences
