// The window's neighbours bind the background services: the text tabs' document cache writes
// real records where the services keep them and reads them back on the next open.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <QStatusBar>

#include "WindowFakes.h"
#include "app/editor/DocCacheStore.h"
#include "app/search/FindInFilesDock.h"
#include "app/services/ContentIndexService.h"
#include "app/services/DocumentCache.h"
#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/services/ScanStatusSegment.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectFile.h"
#include "editor/cidx/BuildStats.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// Opens one file twice. The first tab builds the line index and leaves a record on disk; the
// second has to start from that record.
TEST(WindowServices, TextTabsKeepTheirLineIndexInTheServicesDocumentCache) {
    test::TempHome home;
    QTemporaryDir dir;
    WindowNeighbours neighbours;
    neighbours.install_document_cache();
    DocCacheStore* store = doc_cache_store();
    ASSERT_NE(nullptr, store);

    const std::string file = dir.filePath("large.txt").toStdString();
    // Each line is 41 bytes, so the loop stops after 153451 lines, at 6291491 bytes, just over 6
    // MiB. The test relies on this size opening in LargeText mode.
    std::string bytes;
    while (bytes.size() < (6ull << 20)) bytes += "a line of a large text file, long enough\n";
    test::write_bytes(file, bytes);
    const QString path = QString::fromStdString(file);
    EXPECT_EQ(doc_cache_wanted(path), store->wanted_lines(path));
    const QString record = doc_cache_paths(path).path;
    ASSERT_TRUE(record.contains(QStringLiteral("/doc-cache/files/"))) << record.toStdString();

    {
        auto tab = test::make_tab();
        tab->show();
        ASSERT_EQ(0, test::load(*tab, file));
        ASSERT_EQ(editor::DocumentMode::LargeText, tab->document()->mode());
        // No record exists yet in this fresh home, so the index completed below is built from the
        // text and not read back.
        ASSERT_FALSE(tab->doc_cache_entry().index_stored);
        QTRY_VERIFY_WITH_TIMEOUT(tab->document()->table().line_index().is_complete(), 30000);
    }
    // The record may still be on its way to disk in a pool thread after the tab is gone. Without
    // this wait the check for the file could run too early.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(QFileInfo(record).isFile());

    auto again = test::make_tab();
    ASSERT_EQ(0, test::load(*again, file));
    EXPECT_TRUE(again->doc_cache_entry().index_stored);
    // Checked straight after the load, with no waiting as for the first tab: the index has to come
    // complete from the record.
    EXPECT_TRUE(again->document()->table().line_index().is_complete());
    // The text ends in a newline, after which one more, empty line counts: 6291491 / 41 + 1 =
    // 153452.
    EXPECT_EQ(bytes.size() / 41 + 1, again->document()->table().line_count());
    again.reset();
    // The store is process-wide, while the home it was used with ends here, so later tests must
    // not find it installed.
    set_doc_cache_store(nullptr);
}

// "Rebuild Content Index" reaches the process's content-index service, which builds the current
// project's index again from an empty folder.
TEST(WindowServices, RebuildingTheProjectsIndexBuildsItAgain) {
    test::TempHome home;
    QTemporaryDir dir;
    const QString root = test::write_under(dir.path(), "src/a.c", "int zqxrare;\n");
    const QString project = dir.path() + "/.qel/.qelproject";
    ASSERT_EQ(ProjectFile::Status::Ok, create_project_file(project, dir.path() + "/src").status);
    const RootSpec spec{dir.path() + "/src", project, nullptr};
    const std::filesystem::path index = to_wide_path(content_index_path(spec));
    ContentIndexService& service = ContentIndexService::instance();
    FileTableService& tables = FileTableService::instance();
    // Just its address matters: it identifies who set the roots.
    int owner = 0;
    // The spy is connected before the roots are set, so a reconcile that finishes early is still
    // counted.
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    tables.set_roots(&owner, {spec});
    // The order of the two waits matters: the index service may also be idle before the file table
    // has reported anything to index.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(service.idle(), 20000);
    auto stats = editor::cidx::read_build_stats(index);
    ASSERT_TRUE(stats && stats->outcome == "finished");

    // Statistics no build would write: only a build from an empty folder replaces them.
    const uint64_t segments = stats->segments;
    // With 1 segment the record now claims 8. An update that kept the old statistics would leave
    // the 8 in place, and the wait below would time out.
    stats->segments = segments + 7;
    ASSERT_TRUE(editor::cidx::write_build_stats(index, *stats));
    WindowNeighbours neighbours;
    neighbours.pending("index_project", {project});
    // The record can be absent while the index is built again, so each poll tests that it was read
    // before looking at its segments.
    QTRY_VERIFY_WITH_TIMEOUT(editor::cidx::read_build_stats(index) &&
                                 editor::cidx::read_build_stats(index)->segments == segments,
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(service.idle(), 20000);
    // Both services are singletons that outlive the test. They are stopped before the temporary
    // home and project folder are removed, so no background work touches them afterwards.
    service.stop();
    tables.shutdown();
}

class WindowScanSegment : public test::WindowTest {};

// The project menu's command names the current project.
TEST_F(WindowScanSegment, RebuildContentIndexNamesTheCurrentProject) {
    QTemporaryDir dir;
    test::write_under(dir.path(), "src/a.c", "int a;\n");
    const QString project = dir.path() + "/.qel/.qelproject";
    ASSERT_EQ(ProjectFile::Status::Ok, create_project_file(project, dir.path() + "/src").status);
    auto window = make_window();
    ASSERT_TRUE(window->open_project(project));
    QAction* rebuild = nullptr;
    // The action is looked up by its full text, in which the ampersand marks the mnemonic key.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Re&build Content Index")) rebuild = action;
    ASSERT_NE(nullptr, rebuild);
    // Drops the calls recorded while the project was opened, so that a match below can come from
    // the trigger alone.
    neighbours->calls.clear();
    rebuild->trigger();
    bool named = false;
    for (const auto& [name, args] : neighbours->calls)
        named = named || (name == "index_project" && args == QStringList{project});
    EXPECT_TRUE(named);
}

// The Search page's folder chip opens the segment's popup: above the status bar while the
// segment is hidden, above the segment while it shows work.
TEST_F(WindowScanSegment, TheSearchPagesFolderRequestOpensThePopupAboveItsAnchor) {
    auto window = make_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* search = window->findChild<FindInFilesDock*>();
    auto* segment = window->findChild<ScanStatusSegment*>();
    ASSERT_NE(nullptr, search);
    ASSERT_NE(nullptr, segment);
    ASSERT_FALSE(segment->isVisible());

    // Global coordinates, because the popup's geometry is compared with widgets inside another
    // window.
    auto top_of = [](QWidget* w) { return w->mapToGlobal(QPoint(0, 0)).y(); };
    emit search->foldersRequested();
    ASSERT_TRUE(segment->popup()->isVisible());
    // QRect::bottom() is the last row inside the rectangle. A popup with top 100 and height 50 has
    // bottom 149, so it touches an anchor whose top is 150.
    EXPECT_EQ(top_of(window->statusBar()), segment->popup()->geometry().bottom() + 1);
    // Hidden again so that the next visibility check proves a second opening.
    segment->popup()->hide();

    // Progress is handed straight to the segment, which makes it show itself without a real index
    // run.
    ContentIndexService::Progress busy;
    busy.active = true;
    busy.root = QStringLiteral("/work/project");
    busy.files_total = 10;
    segment->apply_index_progress(busy);
    ASSERT_TRUE(segment->isVisible());
    emit search->foldersRequested();
    ASSERT_TRUE(segment->popup()->isVisible());
    EXPECT_EQ(top_of(segment), segment->popup()->geometry().bottom() + 1);
    segment->popup()->hide();
}

}  // namespace
}  // namespace qel_app
