// The window's neighbours bind the background services: the text tabs' document cache writes
// real records where the services keep them and reads them back on the next open.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "editor/DocCacheStore.h"
#include "services/DocumentCache.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "window/WindowNeighbours.h"

namespace qel_app {
namespace {

TEST(WindowServices, TextTabsKeepTheirLineIndexInTheServicesDocumentCache) {
    test::TempHome home;
    QTemporaryDir dir;
    WindowNeighbours neighbours;
    neighbours.install_document_cache();
    DocCacheStore* store = doc_cache_store();
    ASSERT_NE(nullptr, store);

    const std::string file = dir.filePath("large.txt").toStdString();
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
        ASSERT_FALSE(tab->doc_cache_entry().index_stored);
        QTRY_VERIFY_WITH_TIMEOUT(tab->document()->table().line_index().is_complete(), 30000);
    }
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(QFileInfo(record).isFile());

    auto again = test::make_tab();
    ASSERT_EQ(0, test::load(*again, file));
    EXPECT_TRUE(again->doc_cache_entry().index_stored);
    EXPECT_TRUE(again->document()->table().line_index().is_complete());
    EXPECT_EQ(bytes.size() / 41 + 1, again->document()->table().line_count());
    again.reset();
    set_doc_cache_store(nullptr);
}

}  // namespace
}  // namespace qel_app
