/*
 * Runs the search line loader on real files in a temporary directory and checks the texts and
 * highlight ranges it sends back. A test stamps a request with the file's present size and
 * modification time, load() passes it to load_window, and the linesLoaded answers are collected
 * while that call runs, so no event loop is needed. The fixture's loader starts at epoch 1,
 * load()'s default; a test that moves the epoch or generation on must pass matching values from
 * then on. The last two tests call free functions and touch no files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <fstream>

#include "app/search/SearchLineLoader.h"
#include "editor/platform/FileSystem.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace qel_app {
namespace {

using editor::test::TempDir;

class LoaderTest : public ::testing::Test {
  protected:
    LoaderTest() { loader_.set_query(1, editor::SearchQuery{"foo", {}}); }

    // `ranges` runs parallel to `lines`: entry i holds the UTF-8 byte ranges {start, length} of
    // lines[i]. It may be shorter; a line without an entry has no highlights.
    LineRequest request(const std::filesystem::path& path, QList<int> lines,
                        QList<QList<MatchRange>> ranges = {}) {
        LineRequest r;
        r.file = 3;
        r.path = QString::fromStdString(path.string());
        // The loader compares these stamps with the file to tell whether the ranges still fit its
        // content. Without file info both fields keep their defaults.
        if (const auto info = editor::platform::file_info(path)) {
            r.size = qint64(info->size);
            r.modified_ms = info->modified.unix_ms();
        }
        r.lines = std::move(lines);
        r.ranges = std::move(ranges);
        return r;
    }
    // One window of one epoch and generation; every answer in order.
    QList<QList<LoadedLine>> load(const QList<LineRequest>& requests, quint64 epoch = 1,
                                  quint64 generation = 0) {
        QList<QList<LoadedLine>> out;
        auto c = QObject::connect(&loader_, &SearchLineLoader::linesLoaded,
                                  [&](qulonglong e, const QList<LoadedLine>& lines) {
                                      EXPECT_EQ(e, epoch);
                                      out.append(lines);
                                  });
        loader_.load_window(epoch, generation, requests);
        // The lambda refers to out and epoch, so the connection must end before they do.
        QObject::disconnect(c);
        return out;
    }
    std::filesystem::path iconv_fixture(const char* name, const std::string& utf8, const char* to,
                                        std::string_view bom = {}) {
        const editor::test::ToolRun run =
            editor::test::run_tool(std::string("iconv -f UTF-8 -t ") + to, utf8);
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
        // void; after a failure the file is still written.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return dir_.write(name, std::string(bom) + run.out);
    }

    SearchLineLoader loader_;
    TempDir dir_;
};

TEST_F(LoaderTest, Utf16CrlfAndCp1251GetTextsAndHighlightsAtQStringOffsets) {
    if (!editor::test::have_tool("iconv")) GTEST_SKIP() << "iconv is not installed";
    const std::string text = "первая строка\r\nвторая foo строка\r\n\tи foo\r\n";
    const auto utf16 = iconv_fixture("u16.txt", text, "UTF-16LE", "\xFF\xFE");
    const auto cp1251 = iconv_fixture("cp.txt", text, "CP1251");
    for (const auto& path : {utf16, cp1251}) {
        // The search's ranges are UTF-8 bytes: "вторая " is 13 bytes, 7 UTF-16 units.
        const auto got = load({request(path, {1, 2, 0}, {{{13, 3}}, {{4, 3}}})});
        ASSERT_EQ(got.size(), 1);
        const QList<LoadedLine>& lines = got[0];
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].file, 3);
        EXPECT_EQ(lines[0].line, 1);
        EXPECT_EQ(lines[0].text, QString::fromUtf8("вторая foo строка")) << path;
        EXPECT_EQ(lines[0].starts, QList<int>({7}));
        EXPECT_EQ(lines[0].lengths, QList<int>({3}));
        EXPECT_EQ(lines[1].text, QString::fromUtf8("\tи foo"));
        // The tab is one byte, "и" two and the space one, so byte 4 becomes unit 3.
        EXPECT_EQ(lines[1].starts, QList<int>({3}));
        EXPECT_EQ(lines[2].text, QString::fromUtf8("первая строка"));
        EXPECT_TRUE(lines[2].starts.isEmpty());
    }
}

TEST_F(LoaderTest, RangesAreClampedToTheLine) {
    // The literal is split because a hex escape takes as many hex digits as follow, so the f of
    // "foo" would join \xA9. Bytes: x is 0, é is 1 and 2, foo is 3 to 5; the line ends at 6.
    const auto path = dir_.write("a.txt",
                                 "x\xC3\xA9"
                                 "foo\n");
    const auto got = load({request(path, {0}, {{{3, 3}, {4, 50}, {6, 1}, {9, 2}}})});
    ASSERT_EQ(got.size(), 1);
    // "é" is two bytes and one unit: byte 3 is unit 2; the second range is cut at the line's end;
    // the last two start at or beyond it and are dropped.
    EXPECT_EQ(got[0][0].starts, QList<int>({2, 3}));
    EXPECT_EQ(got[0][0].lengths, QList<int>({3, 2}));
}

TEST_F(LoaderTest, AChangedFileIsSearchedAgainWithTheCurrentQuery) {
    const auto path = dir_.write("a.txt", "a foo b foo\n");
    // The range {0, 1} marks the "a"; a start of 0 in the answer would mean the outdated range was
    // used.
    LineRequest r = request(path, {0}, {{{0, 1}}});
    r.size += 1;  // the search saw another file
    auto got = load({r});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0][0].starts, QList<int>({2, 8}));
    // A newer search makes the fresh search impossible: nothing is sent for the file.
    loader_.set_query(2, editor::SearchQuery{"foo", {}});
    EXPECT_TRUE(load({r}, 1).isEmpty());
}

TEST_F(LoaderTest, StaleEpochsAndGenerationsSendNothing) {
    const auto a = dir_.write("a.txt", "foo\n");
    const auto b = dir_.write("b.txt", "foo\n");
    loader_.set_generation(4);
    EXPECT_TRUE(load({request(a, {0})}, 1, 3).isEmpty());
    EXPECT_EQ(load({request(a, {0})}, 1, 4).size(), 1);
    // A newer window asked for while this one is served: the file after it is not sent.
    int sent = 0;
    // The slot runs inside load_window, so the generation moves on between the two files.
    auto c = QObject::connect(&loader_, &SearchLineLoader::linesLoaded, [&] {
        ++sent;
        loader_.set_generation(5);
    });
    loader_.load_window(1, 4, {request(a, {0}), request(b, {0})});
    QObject::disconnect(c);
    EXPECT_EQ(sent, 1);
    // Clearing the results: new epoch, empty query.
    loader_.set_query(2, editor::SearchQuery{});
    EXPECT_TRUE(load({request(a, {0})}, 1, 5).isEmpty());
    const auto cleared = load({request(a, {0}, {{{0, 3}}})}, 2, 5);
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared[0][0].text, "foo");
}

TEST_F(LoaderTest, LinesOfALargeFileAreReadOnceInRequestOrder) {
    std::string text;
    for (int i = 0; text.size() <= 5u * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    const auto path = dir_.write("big.txt", text);
    const auto got = load({request(path, {5, 3, 5, -1, 999999999}, {{{0, 4}}, {}, {{5, 1}}})});
    EXPECT_EQ(loader_.disk_reads(), 1);
    ASSERT_EQ(got.size(), 1);
    ASSERT_EQ(got[0].size(), 5);
    EXPECT_EQ(got[0][0].text, "line 5");
    EXPECT_EQ(got[0][0].starts, QList<int>({0}));
    EXPECT_EQ(got[0][1].text, "line 3");
    EXPECT_EQ(got[0][2].text, "line 5");
    EXPECT_EQ(got[0][2].starts, QList<int>({5}));
    EXPECT_TRUE(got[0][3].text.isEmpty());
    EXPECT_TRUE(got[0][4].text.isEmpty());
}

TEST_F(LoaderTest, ALongLineComesAsAWindowAroundItsMatches) {
    const std::string line = std::string(5000, 'a') + "foo" + std::string(5000, 'b');
    const auto path = dir_.write("long.txt", "x\n" + line + "\n");
    const auto got = load({request(path, {1}, {{{5000, 3}}})});
    ASSERT_EQ(got.size(), 1);
    const LoadedLine& l = got[0][0];
    // Up to 1024 units are kept on each side of the match: the text starts at 5000 - 1024 = 3976,
    // and the highlight is counted from there, 5000 - 3976 = 1024.
    EXPECT_EQ(l.text_column, 5000 - 1024);
    EXPECT_EQ(l.text.size(), 1024 + 3 + 1024);
    EXPECT_EQ(l.starts, QList<int>({1024}));
}

TEST_F(LoaderTest, AFifoIsNeverOpened) {
    // Opening a FIFO for reading blocks until a writer comes, so a loader that tried would hang
    // here.
    const auto fifo = dir_.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto got = load({request(fifo, {0})});
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0][0].text.isEmpty());
}

TEST_F(LoaderTest, AOneLineFileOfTwoGigabytesLoadsInBoundedMemory) {
    const uint64_t size = (2ull << 30) + 100;
    const auto path = dir_.path() / "huge.txt";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'a');
        // 2048 blocks of 1 MiB make 2^31 bytes, and the 100 bytes after them put the match at 2^31
        // + 50, leaving 50 bytes from its start to the end.
        for (uint64_t done = 0; done + block.size() <= size - 100; done += block.size())
            out.write(block.data(), std::streamsize(block.size()));
        out << std::string(50, 'a') << "foo" << std::string(47, 'a');
        ASSERT_TRUE(out.good());
    }
    const qint64 column = qint64(size) - 50;  // past 2^31
    rusage before{};
    // ru_maxrss is a high-water mark, so the difference shows only growth beyond the earlier peak.
    getrusage(RUSAGE_SELF, &before);
    const auto got = load({request(path, {0}, {{{column, 3}}})});
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0][0].text_column, column - 1024);
    EXPECT_EQ(got[0][0].text.size(), 1024 + 50);
    EXPECT_EQ(got[0][0].starts, QList<int>({1024}));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024);  // KiB
}

TEST(TrimLeadingBlanks, Table) {
    struct Case {
        QString text;
        int column;
        QString text_after;
        int column_after;
    } cases[] = {
        {"\t\tword", 2, "word", 0}, {"\t\tword", 1, "\tword", 0}, {"a  b", 3, "a  b", 3},
        {"  ", 9, "", 7},           {" x", -1, " x", -1},
    };
    // The case is copied because the call edits both arguments in place. Blanks go only as far as
    // the column: column 1 takes one tab of two, and two blanks at column 9 both go and leave 7.
    for (Case c : cases) {
        trim_leading_blanks(c.text, c.column);
        EXPECT_EQ(c.text, c.text_after);
        EXPECT_EQ(c.column, c.column_after);
    }
}

TEST(QueryMatchRanges, UnitsNotBytes) {
    // é is one unit, so the matches start at 2 and 6; the emoji below is a surrogate pair, which
    // also gives 2.
    EXPECT_EQ(query_match_ranges(QString::fromUtf8("ééfoo FOO"), "foo", false, false, false),
              (QList<std::pair<int, int>>{{2, 3}, {6, 3}}));
    EXPECT_EQ(query_match_ranges(QString::fromUtf8("😀foo"), "fo+", true, false, true),
              (QList<std::pair<int, int>>{{2, 3}}));
    EXPECT_TRUE(query_match_ranges("foo", "", false, false, false).isEmpty());
}

}  // namespace
}  // namespace qel_app
