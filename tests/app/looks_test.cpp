// What the theme draws: the disabled look, the focus ring, the ratio list's popup, the scroll bars
// and failures in the warning colour. Controls are grabbed as the screen would show them.
#include "app_fixture.h"

#include "app/library_page.h"
#include "app/path_labels.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeView>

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
    // On the CYAN stretch button the ring takes the button's text colour.
    load_and_wait(write_wav("kick.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100));
    app->stretch_button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(picture(app->stretch_button).pixelColor(0, 0), QColor(STRETCH_TEXT));

    app->toggle_library();
    LibraryPage& page = *app->library_page;
    for (QWidget* control : std::initializer_list<QWidget*>{page.search, page.table, page.folders}) {
        control->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(picture(control).pixelColor(0, 0), QColor(CYAN)) << control->metaObject()->className();
    }
}

TEST_F(LooksTest, TheRatioListDropsBelowItsFieldWithoutLightBands)
{
    load_and_wait(write_wav("a rather long sample name.wav", fixtures::sine(4410, 1, 44100, 60.0), 44100));
    app->ratio_box->showPopup();
    QWidget* popup = app->ratio_box->view()->window();
    ASSERT_TRUE(run_until([&] { return popup->isVisible(); }, 5));
    const QRect field(app->ratio_box->mapToGlobal(QPoint(0, 0)), app->ratio_box->size());
    const QRect name(app->filename_label->mapToGlobal(QPoint(0, 0)), app->filename_label->size());
    EXPECT_GE(popup->geometry().top(), field.bottom());
    EXPECT_FALSE(popup->geometry().intersects(name));

    // The text is the lightest thing in it: no white frame or bands around the entries.
    const QImage drawn = picture(popup);
    EXPECT_LE(lightest(drawn), QColor(TEXT).lightness());
    EXPECT_FALSE(has_colour(drawn, "#ffffff"));
    // The current entry, "2×", is highlighted and drawn in CYAN.
    QAbstractItemView* view = app->ratio_box->view();
    const QRect current = view->visualRect(view->model()->index(1, 0));
    const QImage row = picture(view->viewport()).copy(current);
    EXPECT_EQ(row.pixelColor(2, row.height() / 2), QColor(MODE_SELECTED_BG));
    EXPECT_TRUE(has_colour(row, CYAN));
    // Moving the pointer over another entry highlights that one instead.
    const QPoint over = view->visualRect(view->model()->index(3, 0)).center();
    QMouseEvent move(QEvent::MouseMove, over, view->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    const QImage hovered = picture(view->viewport());
    EXPECT_EQ(hovered.pixelColor(2, over.y()), QColor(MODE_SELECTED_BG));
    EXPECT_NE(hovered.pixelColor(2, current.center().y()), QColor(MODE_SELECTED_BG));
    app->ratio_box->hidePopup();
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
