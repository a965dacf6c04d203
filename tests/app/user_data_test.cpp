// The user's own settings files survive damage, a home that cannot be written and names that are
// not UTF-8, across restarts of the real window.
#include "app/app_fixture.h"
#include "app/library_page.h"
#include "app/name_text.h"
#include "app/sample_table_model.h"
#include "fixtures/file_bytes.h"
#include "library/library_settings.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace velloran::app::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> kept_copies(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".unreadable-")) kept.push_back(entry.path());
    return kept;
}

class UserDataTest : public AppTest {
protected:
    // Closes the window and opens a new one on the same data folder, as a restart does.
    void restart()
    {
        app.reset();
        root = std::make_unique<QWidget>();
        app = std::make_unique<App>(root.get(), folder / "state", folder / "drag");
    }

    fs::path state() const { return folder / "state"; }
};

TEST_F(UserDataTest, ADamagedPreferencesFileIsKeptAsideAndTheUserTold)
{
    const std::string damaged =
        "\xEF\xBB\xBF{\"preserve_balance\": true, \"open_folder\": \"/Samples\", \"recent_files\": [\"/Samples/a.wav\", 3]}";
    std::ofstream(state() / "preferences.json", std::ios::binary) << damaged;
    restart();
    // Read as far as it could be: a byte-order mark is no damage, a number among the files is.
    EXPECT_TRUE(app->balance_button->isChecked());
    EXPECT_EQ(app->places.recent_files, std::vector<std::string>{"/Samples/a.wav"});
    const std::vector<fs::path> kept = kept_copies(state(), "preferences.json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fixtures::file_bytes(kept[0]), damaged);
    EXPECT_EQ(app->status_text().toStdString(),
              "Your preferences could not be read; the old file was kept as " + kept[0].filename().string() + ".");

    // A change writes a new file; the kept copy stays as it was, and a restart finds nothing wrong.
    app->tails_button->click();
    EXPECT_EQ(fixtures::file_bytes(kept[0]), damaged);
    EXPECT_NE(fixtures::file_bytes(state() / "preferences.json").find("\"preserve_balance\": true"), std::string::npos);
    restart();
    EXPECT_EQ(kept_copies(state(), "preferences.json").size(), 1u);
    EXPECT_FALSE(app->status_text().contains(QStringLiteral("could not be read")));
}

TEST_F(UserDataTest, AHomeThatCannotBeWrittenStillOpensTheWindow)
{
    // A file where the data folder's parent should be: no user, root included, can make the folder.
    std::ofstream(folder / "home-is-a-file") << "x";
    app.reset();
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), folder / "home-is-a-file" / "velloran", folder / "drag");
    EXPECT_TRUE(app->status_text().startsWith(QStringLiteral("Settings will not be saved: ")))
        << app->status_text().toStdString();
    app->tails_button->click();  // a setting still changes; saving it is refused in words
    EXPECT_FALSE(app->tails_button->isChecked());
}

#ifndef _WIN32
TEST_F(UserDataTest, NamesThatAreNotUtf8SurviveARestart)
{
    const fs::path pack = folder / "caf\xE9";
    fs::create_directories(pack);
    audio_engine::write_audio(fixtures::sine(22050, 1, 44100, 110.0), pack / "kick\xFF.wav", 44100);
    load_and_wait(to_qstring(pack / "kick\xFF.wav"));
    ASSERT_FALSE(app->busy);
    ASSERT_TRUE(app->source);

    // The library keeps a folder of the same kind.
    sample_library::write_settings(state() / "library.json", {{pack.native()}, false, false});
    restart();
    EXPECT_EQ(app->places.open_folder, pack.native());
    ASSERT_FALSE(app->places.recent_files.empty());
    EXPECT_EQ(app->places.recent_files.front(), (pack / "kick\xFF.wav").native());
    EXPECT_NE(fixtures::file_bytes(state() / "preferences.json").find("caf\\udce9"), std::string::npos);

    app->toggle_library();
    LibraryPage& page = *app->library_page;
    ASSERT_TRUE(run_until([&] { return page.model->rowCount() == 1; }));
    EXPECT_FALSE(page.info_text().contains(QStringLiteral("Unavailable"))) << page.info_text().toStdString();
}
#endif

}  // namespace
}  // namespace velloran::app::testing
