// The dialogs of the main window, answered through their hooks: where they start, what they
// remember, and the order of the questions when saving.
#include "app_fixture.h"

#include "app/library_page.h"
#include "fixtures/file_bytes.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>

#include <filesystem>

namespace velloran::app::testing {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

class DialogsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        fs::create_directories(folder / "kits");
        fs::create_directories(folder / "exports");
        sample = qpath(folder / "kits" / "kick.wav");
        audio_engine::write_audio(fixtures::sine(44100, 1, 44100, 60.0), folder / "kits" / "kick.wav", 44100);
        answer(app.get());
    }

    // Hooks that record what each dialog was offered and answer with the prepared replies.
    void answer(App* target)
    {
        target->dialogs.open_sample = [this](const QString& start) {
            offered.push_back(start);
            return open_reply;
        };
        target->dialogs.save_wav = [this](const QString& proposed) {
            offered.push_back(proposed);
            return save_reply;
        };
        target->dialogs.confirm_replace = [this](const QString& path) {
            questions.push_back(path);
            return replace;
        };
        target->dialogs.save_failed = [this](const QString& message) { failures.push_back(message); };
    }

    void give_result()
    {
        pipeline::RenderDetails details;
        details.peak = 0.5;
        app->events->post(RenderedEvent{fixtures::sine(2 * 44100, 1, 44100, 60.0, 0.25), details, 2.0});
        app->poll();
    }

    QString sample;
    QString open_reply;
    QString save_reply;
    bool replace = false;
    std::vector<QString> offered;
    std::vector<QString> questions;
    std::vector<QString> failures;
};

TEST_F(DialogsTest, SavingOntoTheSourceIsRefusedBeforeAnyQuestionAboutReplacing)
{
    load_and_wait(sample);
    give_result();
    const std::string source_bytes = fixtures::file_bytes(folder / "kits" / "kick.wav");

    save_reply = sample;
    app->save_button->click();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(failures, std::vector<QString>{"Choose a new name to preserve your source sample."});
    EXPECT_EQ(fixtures::file_bytes(folder / "kits" / "kick.wav"), source_bytes);

    // Another existing file is replaced only after a yes.
    const fs::path other = folder / "exports" / "older.wav";
    { std::ofstream(other) << "older"; }
    save_reply = qpath(other);
    app->save_button->click();
    EXPECT_EQ(questions, std::vector<QString>{save_reply});
    EXPECT_EQ(fixtures::file_bytes(other), "older");
    EXPECT_EQ(app->status_text(), "Could not save: Choose a new name to preserve your source sample.");
    replace = true;
    app->save_button->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(audio_engine::decode_audio(other).audio, *app->output);
    EXPECT_EQ(app->status_text(), "Saved: older.wav");

    // A new name is written without a question; a cancelled dialog changes nothing.
    save_reply = qpath(folder / "exports" / "new.wav");
    app->save_button->click();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(fs::exists(folder / "exports" / "new.wav"));
    save_reply.clear();
    app->save_button->click();
    EXPECT_EQ(app->status_text(), "Saved: new.wav");
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(DialogsTest, AfterAFailedSaveTheStatusLineSaysSoInsteadOfAnEarlierSave)
{
    load_and_wait(sample);
    give_result();
    save_reply = qpath(folder / "exports" / "first.wav");
    app->save_button->click();
    ASSERT_EQ(app->status_text(), "Saved: first.wav");

    const struct { QString chosen; QString status_start; } cases[] = {
        {sample, "Could not save: Choose a new name to preserve your source sample."},
        {qpath(folder / "missing" / "out.wav"), "Could not save: "},  // a folder that does not exist
    };
    for (const auto& c : cases) {
        save_reply = c.chosen;
        app->save_button->click();
        EXPECT_TRUE(app->status_text().startsWith(c.status_start)) << app->status_text().toStdString();
        EXPECT_EQ(text_colour(app->status_label), QString(WARNING));
    }
    EXPECT_EQ(failures.size(), 2u);  // each also in its box

    save_reply = qpath(folder / "exports" / "second.wav");
    app->save_button->click();
    EXPECT_EQ(app->status_text(), "Saved: second.wav");
    EXPECT_EQ(text_colour(app->status_label), QString(MUTED));
}

TEST_F(DialogsTest, DialogsStartWhereTheUserWorksAndRememberItNextTime)
{
    // Nothing known yet: the open dialog starts in the home folder, not the working folder.
    app->browse->click();
    open_reply = sample;
    app->browse->click();
    ASSERT_TRUE(run_until([&] { return !app->busy && app->source; }));
    EXPECT_EQ(offered, (std::vector<QString>{QDir::homePath(), QDir::homePath()}));
    app->browse->click();  // loads the sample again
    EXPECT_EQ(offered.back(), qpath(folder / "kits"));
    // The result must come after that load, which would otherwise clear it.
    ASSERT_TRUE(run_until([&] { return !app->busy; }));

    // The first save is offered beside the source, later ones in the folder saved to last.
    give_result();
    save_reply = qpath(folder / "exports" / "kick-long.wav");
    app->save_button->click();
    EXPECT_EQ(offered.back(), qpath(folder / "kits" / "kick-Velloran-2x.wav"));
    app->save_button->click();
    EXPECT_EQ(offered.back(), qpath(folder / "exports" / "kick-Velloran-2x.wav"));

    // The library's folder chooser starts where a folder was added last.
    app->library_button->click();
    LibraryPage& page = *app->library_page;
    std::vector<QString> chooser_starts;
    page.choose_folder = [&](const QString& start) {
        chooser_starts.push_back(start);
        return qpath(folder / "kits");
    };
    page.add_button->click();
    page.add_button->click();
    EXPECT_EQ(chooser_starts, (std::vector<QString>{QDir::homePath(), qpath(folder / "kits")}));
    app->toggle_library();

    // A new run starts every dialog where the last one left off.
    QWidget second_root;
    App second(&second_root, folder / "state");
    answer(&second);
    open_reply.clear();
    second.browse->click();
    EXPECT_EQ(offered.back(), qpath(folder / "kits"));
    EXPECT_EQ(second.export_folder(), qpath(folder / "exports"));
    second.toggle_library();
    second.library_page->choose_folder = [&](const QString& start) {
        chooser_starts.push_back(start);
        return QString();
    };
    second.library_page->add_button->click();
    EXPECT_EQ(chooser_starts.back(), qpath(folder / "kits"));
    second.close();
}

TEST_F(DialogsTest, RecentSamplesAreListedNewestFirstWithoutMissingOnes)
{
    const auto menu_entries = [&] {
        std::unique_ptr<QMenu> menu(app->recent_files_menu());
        std::vector<std::pair<QString, QString>> entries;
        for (QAction* action : menu->actions()) entries.emplace_back(action->text(), action->toolTip());
        return entries;
    };
    EXPECT_EQ(menu_entries().front().first, "No recent samples");

    // Ten loads, the last of a name already loaded from another folder: the newest eight remain.
    fs::create_directories(folder / "loops");
    for (int i = 0; i < 10; ++i) {
        const fs::path file = folder / (i == 9 ? "loops" : "kits") / ("take" + std::to_string(std::min(i, 8)) + ".wav");
        audio_engine::write_audio(fixtures::sine(4410, 1, 44100, 60.0), file, 44100);
        load_and_wait(qpath(file));
    }
    fs::remove(folder / "kits" / "take7.wav");
    const auto entries = menu_entries();
    ASSERT_EQ(entries.size(), 7u);  // take0 and take1 fell off the end, take7 is gone from the disk
    EXPECT_EQ(entries[0], std::make_pair(QDir::toNativeSeparators("loops/take8.wav"), qpath(folder / "loops" / "take8.wav")));
    EXPECT_EQ(entries[1].first, QDir::toNativeSeparators("kits/take8.wav"));
    EXPECT_EQ(entries[2].first, "take6.wav");
    EXPECT_EQ(entries[6].first, "take2.wav");

    std::unique_ptr<QMenu> menu(app->recent_files_menu());
    menu->actions()[1]->trigger();
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_EQ(app->source_path, qpath(folder / "kits" / "take8.wav"));
}

}  // namespace
}  // namespace velloran::app::testing
