// Switching between the main page and the library page, and handing a sample over.
#include "app/app_fixture.h"
#include "app/library_page.h"
#include "app/sample_table_model.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>

#include <memory>

namespace velloran::app::testing {
namespace {

using namespace Qt::StringLiterals;

// No members are added; the tests use AppTest's app, root window and scratch folder.
class LibraryHooksTest : public AppTest {};

TEST_F(LibraryHooksTest, TheLibraryTakesTheBodysPlaceAndHandsASampleBack)
{
    const QString sample = write_wav("Bass_Am_120bpm.wav", fixtures::sine(22050, 1, 44100, 55.0), 44100);
    // The scratch folder becomes the only library folder, so the scan finds exactly the one sample
    // just written.
    sample_library::write_settings(folder / "state" / "library.json", {{folder.path().string()}, false, false});
    // The library page is created only when the library is first opened.
    EXPECT_FALSE(app->library_page);
    app->library_button->click();
    ASSERT_TRUE(app->library_page);
    EXPECT_TRUE(app->library_visible);
    EXPECT_FALSE(app->body->isVisibleTo(root.get()));
    EXPECT_TRUE(app->library_page->frame->isVisibleTo(root.get()));

    LibraryPage& page = *app->library_page;
    ASSERT_TRUE(run_until([&] { return page.model->rowCount() == 1; }));
    page.table->selectionModel()->select(page.model->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page.use_button->click();
    EXPECT_FALSE(app->library_visible);
    EXPECT_TRUE(app->body->isVisibleTo(root.get()));
    EXPECT_FALSE(page.frame->isVisibleTo(root.get()));
    // Opening the handed-over sample runs in the background, so the source path is checked only
    // once the app is idle.
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_EQ(app->source_path, sample);

    // Reopening shows the same page without a new scan.
    const std::uint64_t scans = page.scan_id();
    app->toggle_library();
    EXPECT_TRUE(app->library_visible);
    EXPECT_EQ(page.scan_id(), scans);
    page.back_button->click();
    EXPECT_FALSE(app->library_visible);
}

// A row dragged from the library table and let go over the window opens on the main page.
TEST_F(LibraryHooksTest, ARowDroppedOnTheWindowOpensOnTheMainPage)
{
    const QString sample = write_wav("Kick_Hard.wav", fixtures::sine(22050, 1, 44100, 55.0), 44100);
    sample_library::write_settings(folder / "state" / "library.json", {{folder.path().string()}, false, false});
    app->toggle_library();
    LibraryPage& page = *app->library_page;
    ASSERT_TRUE(run_until([&] { return page.model->rowCount() == 1; }));

    // The model's mime data is owned by the caller, so a unique_ptr holds it for the whole drag.
    const std::unique_ptr<QMimeData> dragged(page.model->mimeData({page.model->index(0, 0)}));
    ASSERT_TRUE(dragged);
    // The enter event is sent before the drop, as in a real drag, and both go to the root window
    // rather than to the table.
    QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &enter);
    QDropEvent drop(QPointF(300, 150), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &drop);
    ASSERT_TRUE(run_until([&] { return !app->busy; }));
    EXPECT_FALSE(app->library_visible);
    EXPECT_EQ(app->source_path, sample);
}

TEST_F(LibraryHooksTest, TheLibraryStaysClosedWhileBusy)
{
    // The busy flag is set directly rather than through a running render, and is cleared again at
    // the end.
    app->busy = true;
    app->toggle_library();
    EXPECT_FALSE(app->library_visible);
    EXPECT_FALSE(app->library_page);
    app->busy = false;
}

}  // namespace
}  // namespace velloran::app::testing
