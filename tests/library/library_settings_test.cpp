#include "library/library_settings.h"

#include "audio/audio_buffer.h"
#include "fixtures/file_bytes.h"
#include "fixtures/signals.h"
#include "library/qt_printing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>

namespace velloran::sample_library {
namespace {

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(ReadSettings, IsLenientWhollyOrFieldByField)
{
    struct Row {
        const char* content;
        QStringList folders;
        bool auto_preview;
        bool loop;
    };
    const Row rows[] = {
        {R"({"folders": ["/a", "/b"], "auto_preview": false, "loop": true})", {u"/a"_s, u"/b"_s}, false, true},
        {R"({"folders": ["/a", "", 3, null, "/b", "/a", "/A"], "loop": true})", {u"/a"_s, u"/b"_s, u"/A"_s}, true, true},
        {R"({"folders": "/a", "auto_preview": 0, "loop": "yes"})", {}, true, false},
        {R"({"auto_preview": 1, "loop": 1})", {}, true, false},
        {R"({"auto_preview": null, "loop": false, "extra": [1]})", {}, true, false},
        {R"({"folders": ["/Müsik/Drums", "C:\\Samples"]})", {u"/Müsik/Drums"_s, u"C:\\Samples"_s}, true, false},
        {R"(["/a"])", {}, true, false},
        {R"("folders")", {}, true, false},
        {"not json", {}, true, false},
        {"", {}, true, false},
        {"\xEF\xBB\xBF{\"folders\": [\"/a\"], \"loop\": true}", {}, true, false},  // a byte-order mark
        {"{\"folders\": [\"/a\xFF\"], \"loop\": true}", {}, true, false},           // not UTF-8
        {R"({"folders": ["/a"], "loop": true)", {}, true, false},                   // cut short
    };
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "library.json";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content);
        write_bytes(file, row.content);
        const LibrarySettings settings = read_settings(qpath(file));
        EXPECT_EQ(settings.folders, row.folders);
        EXPECT_EQ(settings.auto_preview, row.auto_preview);
        EXPECT_EQ(settings.loop, row.loop);
    }
}

TEST(ReadSettings, GivesDefaultsForAMissingFileOrAFolder)
{
    fixtures::ScratchFolder scratch;
    EXPECT_EQ(read_settings(qpath(scratch / "missing.json")), LibrarySettings{});
    EXPECT_EQ(read_settings(qpath(scratch.path())), LibrarySettings{});
}

TEST(WriteSettings, WritesOneExactLineAndReadsBack)
{
    fixtures::ScratchFolder scratch;
    const fs::path file = scratch / "data" / "nested" / "library.json";  // folders made on the way
    LibrarySettings settings;
    settings.folders = {u"C:\\Samples\\Drums"_s, u"/home/ana/Müsik \"live\""_s, u"/tab\there"_s};
    settings.auto_preview = false;
    settings.loop = true;
    write_settings(qpath(file), settings);

    EXPECT_EQ(fixtures::file_bytes(file),
              "{\"folders\": [\"C:\\\\Samples\\\\Drums\", \"/home/ana/M\xC3\xBCsik \\\"live\\\"\", \"/tab\\there\"], "
              "\"auto_preview\": false, \"loop\": true}");
    EXPECT_EQ(read_settings(qpath(file)), settings);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"library.json"});

    write_settings(qpath(file), LibrarySettings{});  // replaces the existing file
    EXPECT_EQ(fixtures::file_bytes(file), R"({"folders": [], "auto_preview": true, "loop": false})");
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"library.json"});
}

TEST(WriteSettings, AFailedReplaceLeavesTheTargetAndNoTemporaryFile)
{
    fixtures::ScratchFolder scratch;
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    const fs::path target = scratch / "library.json";
    fs::create_directories(target / "kept");
    EXPECT_THROW(write_settings(qpath(target), LibrarySettings{}), UserError);
    EXPECT_TRUE(fs::is_directory(target / "kept"));
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"library.json"});

    // A file where the folder should be: the folder cannot be made.
    write_bytes(scratch / "blocker", "x");
    try {
        write_settings(qpath(scratch / "blocker" / "library.json"), LibrarySettings{});
        FAIL() << "writing below a file succeeded";
    } catch (const UserError& error) {
        EXPECT_NE(std::string(error.what()).find("blocker"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace velloran::sample_library
