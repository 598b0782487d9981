// The window's calls into its Search page: the workspace of the folders panel, the query focus
// when the page is shown, the results dropped when the window closes, and the folders popup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/search/FindInFilesDock.h"
#include "app/search/SearchResultModel.h"
#include "app/services/ScanStatusSegment.h"
#include "app/window/MainWindow.h"
#include "app/workspace/ProjectTreePanel.h"
#include "tests/app/window/WindowFakes.h"

namespace qel_app::test {
namespace {

// Records like the other window tests, and lets the real neighbours answer as well.
class PassingNeighbours : public RecordingNeighbours {
  public:
    void pending(const char* name, const QStringList& args) override {
        RecordingNeighbours::pending(name, args);
        WindowNeighbours::pending(name, args);
    }
};

class SearchPageWiring : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        passing = std::make_shared<PassingNeighbours>();
        MainWindow::set_seams_for_new_windows({passing, prompts});
    }
    std::shared_ptr<PassingNeighbours> passing;
};

TEST_F(SearchPageWiring, WorkspaceFocusCloseAndFolders) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    {
        QFile f(a.path() + "/x.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alpha needle\n");
    }
    auto window = make_window();
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* page = window->findChild<FindInFilesDock*>("searchPage");
    ASSERT_NE(page, nullptr);
    auto* edit = page->findChild<QLineEdit*>("searchEdit");
    auto* meta = page->findChild<QLabel*>("searchMeta");

    // Two free folders, the first active: the page searches the active folder only.
    window->project_panel()->add_free_root(a.path());
    window->project_panel()->add_free_root(b.path());
    window->project_panel()->set_active_root(a.path());
    EXPECT_GE(passing->count("refresh_search_rules"), 1);

    edit->setText("needle");
    window->show_side_page("search");
    EXPECT_EQ(passing->count("focus_query"), 1);
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000));
    EXPECT_EQ(edit->selectedText(), "needle");

    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->running(); }, 10000));
    EXPECT_TRUE(meta->text().startsWith("1 match")) << meta->text().toStdString();
    EXPECT_EQ(page->model()->rowCount(), 2);

    // The chip's "Folders" opens the scan segment's popup, at the status bar while it is hidden.
    auto* segment = window->findChild<ScanStatusSegment*>();
    ASSERT_NE(segment, nullptr);
    emit page->foldersRequested();
    ASSERT_NE(segment->popup(), nullptr);
    EXPECT_TRUE(segment->popup()->isVisible());
    segment->popup()->hide();

    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 0; }, 2000));
    EXPECT_TRUE(meta->text().isEmpty());
}

}  // namespace
}  // namespace qel_app::test
