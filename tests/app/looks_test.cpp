// What the theme draws: the disabled look, the focus ring, the ratio list's popup, the scroll bars
// and failures in the warning colour. Controls are grabbed as the screen would show them.
#include "app_fixture.h"

#include "app/drop_overlay.h"
#include "app/library_page.h"
#include "app/path_labels.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <fstream>

namespace velloran::app::testing {
namespace {

QImage picture(QWidget* widget) { return widget->grab().toImage(); }

bool has_colour(const QImage& image, const char* colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(colour)) return true;
    return false;
}

int lightest(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, image.pixelColor(x, y).lightness());
    return most;
}

class LooksTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(show_active(root.get()));
    }
};

TEST_F(LooksTest, DisabledControlsLookDisabled)
{
    // No sample: the stretch button is not cyan, "Snap to beats" and "Crop Selection" are muted.
    EXPECT_EQ(picture(app->stretch_button).pixelColor(4, 4), QColor(DISABLED_BG));
    for (QCheckBox* option : {app->snap_button, app->crop_button}) {
        const QImage drawn = picture(option);
        EXPECT_TRUE(has_colour(drawn, BUTTON_DISABLED_TEXT)) << option->text().toStdString();
        EXPECT_FALSE(has_colour(drawn, TEXT)) << option->text().toStdString();
        EXPECT_TRUE(has_colour(drawn, DISABLED_INDICATOR)) << option->text().toStdString();
        EXPECT_FALSE(has_colour(drawn, INDICATOR)) << option->text().toStdString();
    }
    // The select toggle's icon greys with its label: nothing in it is CYAN or lighter than the muted text.
    const QImage select = picture(app->select_button);
    EXPECT_TRUE(has_colour(select, BUTTON_DISABLED_TEXT));
    EXPECT_FALSE(has_colour(select, CYAN));
    EXPECT_LE(lightest(select), QColor(BUTTON_DISABLED_TEXT).lightness());
    // Enabled, the same kind of control shows the theme's colours.
    const QImage balance = picture(app->balance_button);
    EXPECT_TRUE(has_colour(balance, TEXT));
    EXPECT_TRUE(has_colour(balance, INDICATOR));

    // Drums Mode mutes the two finishing options, text and indicator both.
    app->mode_buttons[1]->click();
    for (QCheckBox* option : {app->balance_button, app->tails_button}) {
        const QImage drawn = picture(option);
        EXPECT_TRUE(has_colour(drawn, BUTTON_DISABLED_TEXT));
        EXPECT_FALSE(has_colour(drawn, TEXT));
        EXPECT_FALSE(has_colour(drawn, INDICATOR));
    }
    // While busy every check button is muted, and the chosen mode stays recognisable, dimmed.
    app->mode_buttons[0]->click();
    app->busy = true;
    app->update_controls();
    for (QCheckBox* option : {app->balance_button, app->tails_button, app->snap_button, app->crop_button})
        EXPECT_FALSE(has_colour(picture(option), TEXT)) << option->text().toStdString();
    EXPECT_EQ(picture(app->mode_buttons[0]).pixelColor(4, 4), QColor(DISABLED_SELECTED_BG));
    EXPECT_EQ(picture(app->mode_buttons[1]).pixelColor(4, 4), QColor(DISABLED_BG));
    app->busy = false;
}

TEST_F(LooksTest, TheFocusedControlHasACyanRing)
{
    app->toggle_library();
    app->toggle_library();  // the library page exists, hidden
    const std::pair<const char*, QWidget*> controls[] = {
        {"factory button", app->browse},     {"mode button", app->mode_buttons[0]},
        {"ratio list", app->ratio_box},      {"check button", app->tails_button},
        {"select toggle", app->select_button}, {"stop", app->stop_button},
    };
    for (const auto& [name, control] : controls) {
        control->setEnabled(true);
        EXPECT_NE(picture(control).pixelColor(0, 0), QColor(CYAN)) << name;
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << name;
        const QImage drawn = picture(control);
        for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(drawn.width() - 1, drawn.height() - 1)})
            EXPECT_EQ(drawn.pixelColor(corner), QColor(CYAN)) << name;
        EXPECT_NE(drawn.pixelColor(2, 2), QColor(CYAN)) << name;  // two pixels wide
        // The ring takes no room of its own: gaining focus moves nothing.
        EXPECT_EQ(drawn.size(), control->size()) << name;
    }
    // A CYAN ring would vanish on the CYAN stretch button: its ring goes around it, the page's
    // colour between them, and the button itself stays whole.
    load_and_wait(write_wav("kick.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100));
    const QRect around = app->stretch_button->geometry().adjusted(-4, -4, 4, 4);
    EXPECT_EQ(app->body->grab(around).toImage().pixelColor(0, 0), QColor(BG));
    app->stretch_button->setFocus(Qt::TabFocusReason);
    const QImage ringed = app->body->grab(around).toImage();
    const QPoint far_corner(ringed.width() - 1, ringed.height() - 1);
    for (const QPoint ring : {QPoint(0, 0), QPoint(1, 1), far_corner, QPoint(0, ringed.height() / 2)})
        EXPECT_EQ(ringed.pixelColor(ring), QColor(CYAN)) << ring.x() << "," << ring.y();
    for (const QPoint gap : {QPoint(2, 2), QPoint(3, 3), far_corner - QPoint(2, 2)})
        EXPECT_EQ(ringed.pixelColor(gap), QColor(BG)) << gap.x() << "," << gap.y();
    EXPECT_EQ(picture(app->stretch_button).pixelColor(0, 0), QColor(CYAN));
    app->stretch_button->clearFocus();
    EXPECT_EQ(app->body->grab(around).toImage().pixelColor(0, 0), QColor(BG));

    app->toggle_library();
    LibraryPage& page = *app->library_page;
    for (QWidget* control : std::initializer_list<QWidget*>{page.search, page.table, page.folders}) {
        control->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(picture(control).pixelColor(0, 0), QColor(CYAN)) << control->metaObject()->className();
    }
}

TEST_F(LooksTest, TheRatioAndTypeListsDropBelowTheirFieldsWithoutLightBands)
{
    load_and_wait(write_wav("a rather long sample name.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100));
    // The main page's ratio list, then the library's type list, which must look and behave the same.
    for (const bool library : {false, true}) {
        if (library) app->toggle_library();
        QComboBox* box = library ? app->library_page->kind_box : app->ratio_box;
        const int current = box->currentIndex();
        const int other = current == 3 ? 2 : 3;
        SCOPED_TRACE(box->currentText().toStdString());
        box->showPopup();
        QWidget* popup = box->view()->window();
        ASSERT_TRUE(run_until([&] { return popup->isVisible(); }, 5));
        const QRect field(box->mapToGlobal(QPoint(0, 0)), box->size());
        EXPECT_GE(popup->geometry().top(), field.bottom());
        if (!library) {
            const QRect name(app->filename_label->mapToGlobal(QPoint(0, 0)), app->filename_label->size());
            EXPECT_FALSE(popup->geometry().intersects(name));
        }

        // The text is the lightest thing in it: no white frame or bands around the entries.
        const QImage drawn = picture(popup);
        EXPECT_LE(lightest(drawn), QColor(TEXT).lightness());
        EXPECT_FALSE(has_colour(drawn, "#ffffff"));
        // The current entry is highlighted and drawn in CYAN.
        QAbstractItemView* view = box->view();
        const QRect chosen = view->visualRect(view->model()->index(current, 0));
        const QImage row = picture(view->viewport()).copy(chosen);
        EXPECT_EQ(row.pixelColor(2, row.height() / 2), QColor(MODE_SELECTED_BG));
        EXPECT_TRUE(has_colour(row, CYAN));
        // Moving the pointer over another entry highlights that one instead.
        const QPoint over = view->visualRect(view->model()->index(other, 0)).center();
        QMouseEvent move(QEvent::MouseMove, over, view->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        const QImage hovered = picture(view->viewport());
        EXPECT_EQ(hovered.pixelColor(2, over.y()), QColor(MODE_SELECTED_BG));
        EXPECT_NE(hovered.pixelColor(2, chosen.center().y()), QColor(MODE_SELECTED_BG));
        box->hidePopup();
    }
}

TEST_F(LooksTest, AModeUnderThePointerDoesNotLookChosen)
{
    QPushButton* chosen = app->mode_buttons[0];
    QPushButton* hovered = app->mode_buttons[1];
    ASSERT_TRUE(chosen->isChecked());
    QTest::mouseMove(hovered, hovered->rect().center());
    ASSERT_TRUE(run_until([&] { return hovered->underMouse(); }, 5));
    const QImage under_pointer = picture(hovered);
    EXPECT_EQ(picture(chosen).pixelColor(4, 4), QColor(MODE_SELECTED_BG));
    EXPECT_EQ(under_pointer.pixelColor(4, 4), QColor(MODE_HOVER_BG));
    EXPECT_TRUE(has_colour(under_pointer, CYAN));  // its text
    EXPECT_EQ(picture(app->mode_buttons[2]).pixelColor(4, 4), QColor(FIELD_BG));

    // The chosen mode under the pointer still looks chosen.
    QTest::mouseMove(chosen, chosen->rect().center());
    ASSERT_TRUE(run_until([&] { return chosen->underMouse(); }, 5));
    EXPECT_EQ(picture(chosen).pixelColor(4, 4), QColor(MODE_SELECTED_BG));
    EXPECT_EQ(picture(hovered).pixelColor(4, 4), QColor(FIELD_BG));
}

TEST_F(LooksTest, MenusDialogsAndMessageBoxesAreDark)
{
    // Qt's own dialogs, never the platform's light ones, so they take the theme.
    EXPECT_TRUE(QApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    // Mostly dark, with the page's colour behind: a light dialog would be mostly light.
    const auto mostly_dark = [](QWidget* window, const char* background) {
        window->show();
        EXPECT_TRUE(run_until([&] { return window->isVisible(); }, 5));
        const QImage drawn = picture(window);
        int light = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) light += drawn.pixelColor(x, y).lightness() > 200;
        EXPECT_LT(light, drawn.width() * drawn.height() / 10) << window->metaObject()->className();
        EXPECT_EQ(drawn.pixelColor(2, 2), QColor(background))
            << window->metaObject()->className();
        window->hide();
    };

    app->places.recent_files = {write_wav("kick.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100).toStdString()};
    std::unique_ptr<QMenu> menu(app->recent_files_menu());
    mostly_dark(menu.get(), CARD);
    QMessageBox box(QMessageBox::Question, "Close Velloran?", "A sample is being processed. Close the app?",
                    QMessageBox::Yes | QMessageBox::No, root.get());
    mostly_dark(&box, BG);
    QFileDialog files(root.get(), "Save stretched WAV", QString::fromStdString(folder.path().string()));
    mostly_dark(&files, BG);
}

TEST_F(LooksTest, AFileDraggedOverTheWindowShowsWhereItLandsAndWhetherItOpens)
{
    const QString kick = write_wav("kick.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100);
    std::ofstream(folder / "notes.txt") << "not audio";
    std::filesystem::create_directories(folder / "kits");
    const auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString((folder / name).string()));
    };
    const struct { QList<QUrl> urls; bool opens; QString heading; } cases[] = {
        {{url("kick.wav")}, true, "Drop to open kick.wav"},
        {{url("notes.txt")}, false, "Unsupported file: notes.txt"},
        {{url("kits")}, false, "Unsupported file: kits"},
        {{url("kick.wav"), url("kick.wav")}, false, "Please drop one sample at a time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        QMimeData data;
        data.setUrls(c.urls);
        // As the window system sends them: an enter, then at once a move, whose answer allows the drop.
        QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &enter);
        QDragMoveEvent move(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &move);
        EXPECT_EQ(move.isAccepted(), c.opens);
        ASSERT_NE(app->drop_overlay, nullptr);
        ASSERT_TRUE(app->drop_overlay->isVisible());
        EXPECT_EQ(app->drop_overlay->heading(), c.heading);
        // It covers the drop card, outlined in CYAN for a file it opens, in the warning colour otherwise.
        EXPECT_EQ(app->drop_overlay->geometry(), app->drop->geometry());
        const QImage drawn = picture(app->drop_overlay);
        EXPECT_EQ(drawn.pixelColor(0, 0), QColor(c.opens ? CYAN : WARNING));
        EXPECT_EQ(has_colour(drawn, WARNING), !c.opens);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(root.get(), &leave);
        EXPECT_FALSE(app->drop_overlay->isVisible());
    }

    // Dropped anyway (the enter is accepted so that the window hears the drag leave), an unsupported
    // file opens nothing and the status line says why.
    QMimeData text_file;
    text_file.setUrls({url("notes.txt")});
    QDragEnterEvent text_enter(QPoint(300, 150), Qt::CopyAction, &text_file, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &text_enter);
    QDropEvent text_drop(QPointF(300, 150), Qt::CopyAction, &text_file, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &text_drop);
    EXPECT_FALSE(app->busy);
    EXPECT_EQ(app->status_text(), "Unsupported file: notes.txt");
    EXPECT_EQ(text_colour(app->status_label), QString(WARNING));

    // Over the library page the whole page is the drop area; the drop loads on the main page.
    app->toggle_library();
    QMimeData data;
    data.setUrls({url("kick.wav")});
    QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &enter);
    EXPECT_EQ(app->drop_overlay->geometry(), app->library_page->frame->geometry());
    QDropEvent drop(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &drop);
    EXPECT_FALSE(app->drop_overlay->isVisible());
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_FALSE(app->library_visible);
    EXPECT_EQ(app->filename_text(), "kick.wav");
    EXPECT_EQ(app->source_path, kick);
}

TEST_F(LooksTest, TheLibraryTablesScrollBarIsDark)
{
    app->toggle_library();
    QScrollBar* bar = app->library_page->table->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LT(lightest(picture(bar)), 100);
}

TEST_F(LooksTest, TooltipsAreLightTextOnTheCardColour)
{
    // Also over a disabled control, whose tooltip says why.
    QToolTip::showText(app->snap_button->mapToGlobal(QPoint(4, 4)), app->snap_button->toolTip(), app->snap_button);
    QWidget* tip = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible()) tip = window;
    ASSERT_NE(tip, nullptr);
    const QImage drawn = picture(tip);
    EXPECT_TRUE(has_colour(drawn, TEXT));
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 3, drawn.height() / 2), QColor(CARD));
    QToolTip::hideText();
}

TEST_F(LooksTest, AFailedLoadNamesTheFileInTheWarningColour)
{
    std::ofstream(folder / "broken.wav") << "not a wave file";
    load_and_wait(QString::fromStdString((folder / "broken.wav").string()));
    EXPECT_TRUE(app->status_text().startsWith("broken.wav: ")) << app->status_text().toStdString();
    EXPECT_EQ(text_colour(app->status_label), QString(WARNING));

    load_and_wait(write_wav("fine.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100));
    EXPECT_EQ(app->status_text(), "Ready. Stretch the moment.");
    EXPECT_EQ(text_colour(app->status_label), QString(MUTED));
}

TEST(FolderLabels, NamesThatCollideShowTheirParents)
{
    const struct { QStringList paths; QStringList labels; } cases[] = {
        {{"/a/Kits/samples", "/a/Loops/samples", "/a/drums"}, {"Kits/samples", "Loops/samples", "drums"}},
        {{"/x/one/samples", "/y/one/samples"}, {"x/one/samples", "y/one/samples"}},
        {{"/m/Samples", "/n/samples/"}, {"m/Samples", "n/samples"}},  // letter case alone does not tell them apart
        {{"/", "/music"}, {"/", "music"}},
        {{"/same", "/same"}, {"same", "same"}},  // nothing left to tell them apart
        {{"/a/b/x", "/c/b/x", "/b/x"}, {"a/b/x", "c/b/x", "b/x"}},  // the shortest runs out of parents first
        {{"/A/Drums", "/d/Bass", "/b/drums", "/c/DRUMS"}, {"A/Drums", "Bass", "b/drums", "c/DRUMS"}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const QString& label : c.labels) expected << QDir::toNativeSeparators(label);
        EXPECT_EQ(folder_labels(c.paths), expected) << c.paths.join(u' ').toStdString();
    }
}

TEST_F(AppTest, TwoLibraryFoldersOfOneNameAreToldApart)
{
    for (const char* parent : {"Kits", "Loops"}) std::filesystem::create_directories(folder / parent / "samples");
    const QString kits = QString::fromStdString((folder / "Kits" / "samples").string());
    const QString loops = QString::fromStdString((folder / "Loops" / "samples").string());
    sample_library::write_settings(folder / "state" / "library.json", {{kits.toStdString(), loops.toStdString()}, false, false});
    app->toggle_library();
    const QListWidget* rows = app->library_page->folders;
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->item(1)->text(), QDir::toNativeSeparators("Kits/samples"));
    EXPECT_EQ(rows->item(2)->text(), QDir::toNativeSeparators("Loops/samples"));
    EXPECT_EQ(rows->item(1)->toolTip(), kits);
    EXPECT_EQ(rows->item(2)->toolTip(), loops);
}

}  // namespace
}  // namespace velloran::app::testing
