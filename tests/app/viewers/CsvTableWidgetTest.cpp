// The table tab: both load roads, the banner by size, the status getters, and reload on change
// with the watch kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/editor/BigFileBanner.h"
#include "app/viewers/CsvModel.h"
#include "app/viewers/CsvTableView.h"
#include "app/viewers/CsvTableWidget.h"
#include "editor/PluginManager.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;
namespace fs = std::filesystem;

namespace {

// Runs CsvTableWidget on real files in a temporary directory of the test's own. A file is written,
// loaded with load_file, then changed and reloaded, either by calling on_file_changed directly or
// by letting the tab's file watcher notice. Large files are generated to cross the sizes where the
// text is mapped and the banner appears. Rows of such files are indexed after load_file returns,
// so wait_for_index must come before row counts are trusted.
class CsvTableWidgetTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    fs::path file(const char* name) const { return fs::path(dir.path().toStdString()) / name; }
    // Rewrites the file in place. The stream is a temporary, so it is flushed and closed when the
    // statement ends, and a reload on the next line sees the whole text.
    static void write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    }
    test::TempSettings settings;
    QTemporaryDir dir;
};

// Anonymous resident memory in KiB. Pages of a mapped file are not counted in it, so a heap copy
// of the file shows up here while the mapping does not. The 8 skipped characters are the label;
// stol passes over the blanks and stops before the unit.
long rss_anon_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// The count includes the header: 20 gives "id,name" and the rows 1 to 19.
std::string rows_text_csv_table_widget(int rows) {
    std::string t = "id,name\n";
    for (int r = 1; r < rows; ++r) t += std::to_string(r) + ",n" + std::to_string(r) + "\n";
    return t;
}

// A file of `size` bytes of rows, made quickly by repeating one block.
void write_sized(const fs::path& p, uint64_t size) {
    // The block is a whole number of 31-byte rows, 32,259 of them or 1,000,029 bytes, so blocks
    // join at row ends.
    std::string block;
    while (block.size() < 1'000'000) block += "12345,\"quoted, with comma\",abc\n";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "a,b,c\n";
    // The header line just written is 6 bytes and counts towards the size.
    uint64_t written = 6;
    while (written < size) {
        // The last piece is cut to land on the exact size, which may end the file in the middle of
        // a row.
        const uint64_t n = std::min<uint64_t>(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

TEST_F(CsvTableWidgetTest, BothLoadRoadsAndTheExtensionRule) {
    editor::PluginManager plugins;
    ASSERT_NE(plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_csv.so"), nullptr);
    struct Case {
        const char* name;
        bool with_plugins;
        char delimiter;
        int columns;
    };
    // The same semicolon text goes into every file. For .tsv and .tab, in either letter case, the
    // extension fixes the tab, so the line stays one column; for .csv the semicolon is found in
    // the text. Both outcomes are checked with and without the codec plugin.
    const Case cases[] = {{"a.csv", true, ';', 2},  {"b.TSV", true, '\t', 1},
                          {"c.tab", false, '\t', 1}, {"d.csv", false, ';', 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(file(c.name), "x;y\n1;2\n");
        CsvTableWidget tab(c.with_plugins ? &plugins : nullptr);
        QSignalSpy path_changed(&tab, &DocumentTab::pathChanged);
        ASSERT_TRUE(tab.load_file(file(c.name).wstring()));
        EXPECT_EQ(path_changed.count(), 1);
        EXPECT_EQ(tab.model()->delimiter(), c.delimiter);
        EXPECT_EQ(tab.model()->column_count(), c.columns);
        // The tab is never shown here, so isVisible would be false regardless; isVisibleTo tells
        // whether the banner would show along with the tab.
        EXPECT_FALSE(tab.banner()->isVisibleTo(&tab));
        EXPECT_TRUE(tab.is_read_only());
        EXPECT_FALSE(tab.is_dirty());
        EXPECT_FALSE(tab.save());
        EXPECT_FALSE(tab.save_as(file("out.csv").wstring()));
    }
    // The refused save_as calls must not have left a file behind.
    EXPECT_FALSE(fs::exists(file("out.csv")));
    // A failed load keeps what was shown.
    CsvTableWidget tab(&plugins);
    ASSERT_TRUE(tab.load_file(file("a.csv").wstring()));
    // First a path that does not exist, then a directory; after both, the path and the two rows of
    // the first file are still there.
    EXPECT_FALSE(tab.load_file(file("missing.csv").wstring()));
    EXPECT_FALSE(tab.load_file(dir.path().toStdWString()));
    EXPECT_EQ(tab.path(), file("a.csv").wstring());
    EXPECT_EQ(tab.model()->row_count(), 2);
}

TEST_F(CsvTableWidgetTest, StatusGettersAndCopy) {
    write(file("h.csv"), "a,b\n");
    write(file("t.csv"), "a,b\n1,\"x\ny\"\n");
    CsvTableWidget header_only(nullptr);
    ASSERT_TRUE(header_only.load_file(file("h.csv").wstring()));
    // The getters count columns from 1, while the view counts from 0. Data row 1 reads as 1, and a
    // header-only table, whose active row is 0, also reports 1.
    EXPECT_EQ(header_only.current_row(), 1);
    EXPECT_EQ(header_only.current_column(), 1);
    CsvTableWidget tab(nullptr);
    ASSERT_TRUE(tab.load_file(file("t.csv").wstring()));
    EXPECT_EQ(tab.current_row(), 1);
    QSignalSpy moved(&tab, &CsvTableWidget::rowColChanged);
    tab.view()->set_active_cell(1, 1);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 2);
    EXPECT_EQ(tab.current_column(), 2);
    tab.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x\ny"));
    QSignalSpy open_as_text(&tab, &CsvTableWidget::openAsTextRequested);
    // The lookup takes a tool button by type alone, so the text check below makes sure it is the
    // intended one.
    auto* button = tab.findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Open as text"));
    button->click();
    ASSERT_EQ(open_as_text.count(), 1);
    EXPECT_EQ(open_as_text.at(0).at(0).toString(), QString::fromStdWString(file("t.csv").wstring()));
}

TEST_F(CsvTableWidgetTest, BannerBySizeAndHiddenAfterAReloadIntoNormal) {
    editor::PluginManager plugins;
    ASSERT_NE(plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_csv.so"), nullptr);
    const fs::path ten = file("ten.csv");
    write_sized(ten, 10u << 20);
    CsvTableWidget tab(&plugins);
    ASSERT_TRUE(tab.load_file(ten.wstring()));
    // From 4 MiB on the core maps the file: the text is never copied.
    EXPECT_TRUE(tab.model()->document().table().mapped());
    EXPECT_TRUE(tab.banner()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.banner()->message().startsWith(
        QStringLiteral("ten.csv is 10.0 MB — opened in LargeText mode via mmap.")))
        << tab.banner()->message().toStdString();
    EXPECT_TRUE(tab.banner()->message().contains(QStringLiteral("multi-line regex, symbol indexing")));
    // The row count below is final only once indexing is over, and the note is empty by then.
    tab.wait_for_index();
    EXPECT_EQ(tab.note(), QString());
    const int rows = tab.model()->row_count();
    // 10 MiB of 31-byte rows is about 338,000 rows.
    EXPECT_GT(rows, 300'000);
    // The last row is cut short where the file ends; the one before is whole.
    const std::vector<std::string> fields = tab.model()->row_fields(rows - 2);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1], "quoted, with comma");

    // A sparse file of 1.5 GiB: NULs, one row, painted and copied in bounded memory.
    const fs::path huge = file("huge.csv");
    write(huge, "a,b\n");
    // Growing a file by truncate fills it with zero bytes that need not take disk space. They hold
    // no line break, so everything after the header is one row.
    ASSERT_EQ(::truncate(huge.c_str(), (3ll << 30) / 2), 0);
    CsvTableWidget big(&plugins);
    big.resize(600, 400);
    big.show();
    // Taken before the load, so the difference below covers loading, indexing, painting and
    // copying.
    const long anon_before = rss_anon_kib();
    ASSERT_TRUE(big.load_file(huge.wstring()));
    EXPECT_TRUE(big.banner()->message().startsWith(
        QStringLiteral("huge.csv is 1.50 GB — opened in HugeSlice mode via mmap.")))
        << big.banner()->message().toStdString();
    big.wait_for_index();
    ASSERT_EQ(big.model()->row_count(), 2);
    big.view()->set_active_cell(1, 0);
    // End and the grab make the view handle and draw the giant row.
    QTest::keyClick(big.view(), Qt::Key_End);
    big.view()->grab();
    // A known text on the clipboard shows that the copy left it alone.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    big.copy();  // 1.5 GiB in one cell: nothing copied
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // Mapped, read in bounded pieces: no copy of the gigabytes.
    EXPECT_TRUE(big.model()->document().table().mapped());
    // The limit is 64 MiB; a single copy of the file would add 1,536 MiB.
    EXPECT_LT(rss_anon_kib() - anon_before, 64 * 1024);

    // Back under 4 MiB: the reload hides the banner.
    ASSERT_EQ(::truncate(huge.c_str(), 0), 0);
    write(huge, "a,b\n1,2\n");
    // Called directly, so the checks do not depend on when the watcher's signal arrives.
    big.on_file_changed(QString::fromStdString(huge.string()));
    EXPECT_FALSE(big.banner()->isVisibleTo(&big));
    EXPECT_EQ(big.model()->row_count(), 2);
    fs::remove(huge);
    fs::remove(ten);
}

TEST_F(CsvTableWidgetTest, AMappedUtf16FileIsRefused) {
    const fs::path p = file("wide.csv");
    // The literal is split after \xFE because the letter a is a hex digit and would be read as
    // part of the escape. The length of 10 is given because the text holds NULs, at which the
    // string would otherwise end.
    write(p, std::string("\xFF\xFE" "a\0,\0b\0\n\0", 10));
    // Grown to 1 GiB, well past the size from which files are mapped; the load has to fail.
    ASSERT_EQ(::truncate(p.c_str(), 1ll << 30), 0);
    CsvTableWidget tab(nullptr);
    EXPECT_FALSE(tab.load_file(p.wstring()));
    fs::remove(p);
}

TEST_F(CsvTableWidgetTest, ReloadKeepsOrClampsTheActiveCell) {
    const fs::path p = file("r.csv");
    write(p, rows_text_csv_table_widget(20));
    CsvTableWidget tab(nullptr);
    ASSERT_TRUE(tab.load_file(p.wstring()));
    tab.view()->set_active_cell(15, 1);
    struct Case {
        int rows;
        std::pair<int, int> active;
    };
    // The reloads follow one another on the same tab. The same or a larger row count keeps cell
    // (15, 1); with 8 rows the last one is 7, so the row moves there and the column stays.
    const Case cases[] = {{20, {15, 1}}, {30, {15, 1}}, {8, {7, 1}}};
    for (const Case& c : cases) {
        write(p, rows_text_csv_table_widget(c.rows));
        tab.on_file_changed(QString::fromStdString(p.string()));
        EXPECT_EQ(tab.model()->row_count(), c.rows);
        EXPECT_EQ(std::make_pair(tab.view()->active_row(), tab.view()->active_column()), c.active)
            << c.rows;
    }
}

TEST_F(CsvTableWidgetTest, AFileReplacedOrRecreatedStaysWatched) {
    const fs::path p = file("w.csv");
    write(p, rows_text_csv_table_widget(5));
    CsvTableWidget tab(nullptr);
    ASSERT_TRUE(tab.load_file(p.wstring()));
    const QString watched = QString::fromStdString(p.string());
    EXPECT_TRUE(tab.watcher()->files().contains(watched));

    // Replaced by a rename, as a save through a temporary file does.
    write(file("w.tmp"), rows_text_csv_table_widget(7));
    // The rename puts another file under the watched path. QFileSystemWatcher drops a path once
    // its file is renamed or removed, so the path has to be added again to stay in the list.
    fs::rename(file("w.tmp"), p);
    // qWaitFor runs the event loop, without which the watcher's signals would not be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.model()->row_count() == 7; }, 5000));
    EXPECT_TRUE(tab.watcher()->files().contains(watched));

    // Deleted, then made again under the same name.
    fs::remove(p);
    // The file is made again only after the watch has really gone; sooner, the removal and the new
    // file could pass as a single change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.watcher()->files().contains(watched); }, 5000));
    write(p, rows_text_csv_table_widget(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.model()->row_count() == 3; }, 5000));
    EXPECT_TRUE(tab.watcher()->files().contains(watched));

    // A path that is no longer a regular file is not read.
    fs::remove(p);
    fs::create_directory(p);
    // The load count shows whether a read was tried, which the unchanged row count alone would not
    // prove.
    const int loads = tab.load_count();
    tab.on_file_changed(watched);
    EXPECT_EQ(tab.load_count(), loads);
    EXPECT_EQ(tab.model()->row_count(), 3);
}

TEST_F(CsvTableWidgetTest, AChangeWhileIndexingGivesOneMoreLoad) {
    const fs::path p = file("big.csv");
    write_sized(p, 64u << 20);
    CsvTableWidget tab(nullptr);
    ASSERT_TRUE(tab.load_file(p.wstring()));
    const int loads = tab.load_count();
    // The first rows are there at once, before the index is done.
    EXPECT_GT(tab.model()->column_count(), 0);
    const bool was_indexing = tab.indexing();
    // On a fast machine the index may be done already, so the note is checked only if indexing was
    // seen running.
    if (was_indexing) {
        EXPECT_TRUE(tab.note().startsWith(QStringLiteral("Indexing rows… ")));
    }
    tab.on_file_changed(QString::fromStdString(p.string()));
    EXPECT_EQ(tab.load_count(), loads + 1);
    tab.wait_for_index();
    EXPECT_FALSE(tab.indexing());
    EXPECT_TRUE(tab.model()->index().complete());
    // After the extra load the document still holds the whole 64 MiB and its index is complete.
    EXPECT_EQ(tab.model()->document().table().size(), 64u << 20);
    fs::remove(p);
}

}  // namespace
