/*
 * Checks how search results become rows of a Qt list model and how the store under it keeps paths,
 * lines and match ranges. A file passed to add_file is held until flush_pending, called directly
 * or by a timer, turns it into a header row and, unless collapsed, its line rows; the flush then
 * emits windowRequested for missing texts near the centre row. The tests play the loader: a spy
 * records that signal and texts go back through on_lines_loaded. Files must carry the epoch last
 * given to reset, or they are dropped. Several store tests fill the store through a model and read
 * it back through store().
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// A file whose lines are `first`, `first` + 1, ... each with one match at column 0 of length 3.
MatchedFile plain_file(const QString& path, int lines, int first = 0) {
    // `lines` and `line_match_counts` run in parallel, while `ranges` is one flat list that the
    // counts divide up in line order. The folder is "src" whatever the path, which is why /w/b.h
    // shows it too.
    MatchedFile file;
    file.path = path;
    file.folder = QStringLiteral("src");
    file.size = 100;
    file.modified_ms = 5;
    for (int i = 0; i < lines; ++i) {
        file.lines.append(first + i);
        file.line_match_counts.append(1);
        file.ranges.append(MatchRange{0, 3});
    }
    return file;
}

// One text line a row: "H name folder count [+]" for headers, "  N: text {starts}" or "  N: ~"
// for match rows that are not loaded.
QString dump(const SearchResultModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        if (at.data(SearchResultModel::RowKindRole).toInt() == 0) {
            out << QStringLiteral("H %1 %2 %3%4")
                       .arg(at.data(SearchResultModel::NameRole).toString(),
                            at.data(SearchResultModel::FolderRole).toString())
                       .arg(at.data(SearchResultModel::LineCountRole).toInt())
                       .arg(at.data(SearchResultModel::CollapsedRole).toBool() ? " +" : "");
            continue;
        }
        if (!at.data(SearchResultModel::LoadedRole).toBool()) {
            // LineRole is zero-based, so 1 is added here; a loaded row's display text already
            // carries the one-based number.
            out << QStringLiteral("  %1: ~").arg(at.data(SearchResultModel::LineRole).toInt() + 1);
            continue;
        }
        QStringList starts;
        for (int s : at.data(SearchResultModel::MatchStartsRole).value<QList<int>>())
            starts << QString::number(s);
        out << QStringLiteral("  %1 {%2}")
                   .arg(at.data(Qt::DisplayRole).toString(), starts.join(u','));
    }
    return out.join(u'\n');
}

// Answers every request of a window with "line N" texts and a match at 5.
QList<LoadedLine> answer(const LineRequest& request) {
    QList<LoadedLine> lines;
    for (int number : request.lines)
        lines.append(LoadedLine{request.file, number, QStringLiteral("line %1").arg(number), 0,
                                {5}, {1}});
    return lines;
}

class ResultModelTest : public ::testing::Test {
  protected:
    ResultModelTest() : spy_(&model_, &SearchResultModel::windowRequested) { model_.reset(1); }

    // Argument 2 of the signal holds the requests and argument 1 the generation. Before the first
    // signal the list is empty, so answer_all() then does nothing.
    QList<LineRequest> last_requests() const {
        return spy_.isEmpty() ? QList<LineRequest>()
                              : spy_.last().at(2).value<QList<LineRequest>>();
    }
    void answer_all() {
        for (const LineRequest& r : last_requests()) model_.on_lines_loaded(1, answer(r));
    }

    // Declared before spy_, which connects to it on construction; members are destroyed in reverse
    // order, so the spy goes first.
    SearchResultModel model_;
    QSignalSpy spy_;
};

TEST_F(ResultModelTest, RowsOfFilesAndLinesWithTheirTexts) {
    model_.add_file(1, plain_file(QStringLiteral("/w/src/a.cpp"), 2, 4));
    model_.add_file(1, plain_file(QStringLiteral("/w/b.h"), 1));
    model_.add_file(0, plain_file(QStringLiteral("/w/old.txt"), 1));    // another epoch
    model_.add_file(1, plain_file(QStringLiteral("/w/empty.txt"), 0));  // no lines
    // Neither the file of epoch 0 nor the one without lines counts: 2 + 1 matches are pending.
    EXPECT_EQ(0, model_.rowCount());
    EXPECT_EQ(3, model_.pending_match_count());
    model_.flush_pending();
    EXPECT_EQ(0, model_.pending_match_count());
    EXPECT_EQ(3, model_.match_count());
    EXPECT_EQ(QStringLiteral("H a.cpp src 2\n  5: ~\n  6: ~\nH b.h src 1\n  1: ~"), dump(model_));
    // Before its text arrives the display text ends after the colon and space.
    EXPECT_EQ(QStringLiteral("1: "), model_.index(4).data().toString());
    ASSERT_EQ(1, spy_.size());
    answer_all();
    EXPECT_EQ(QStringLiteral("H a.cpp src 2\n  5: line 4 {5}\n  6: line 5 {5}\nH b.h src 1\n"
                             "  1: line 0 {5}"),
              dump(model_));
    EXPECT_EQ(0, model_.requested_count());

    // Rows that are not of their kind answer nothing; paths answer for both.
    EXPECT_FALSE(model_.index(1).data(SearchResultModel::NameRole).isValid());
    EXPECT_FALSE(model_.index(0).data(SearchResultModel::LineRole).isValid());
    EXPECT_EQ(QStringLiteral("/w/src/a.cpp"),
              model_.index(2).data(SearchResultModel::PathRole).toString());
    EXPECT_FALSE(model_.data(model_.index(0).sibling(9, 0), Qt::DisplayRole).isValid());
    EXPECT_EQ(0, model_.rowCount(model_.index(0)));

    // Rows: 0 header, 1 and 2 matches, 3 header, 4 match. Row 2 has one match above it and row 3
    // has two; a row outside the list, here -1 or the row count, yields the total.
    EXPECT_EQ(0, model_.matches_before_row(0));
    EXPECT_EQ(1, model_.matches_before_row(2));
    EXPECT_EQ(2, model_.matches_before_row(3));
    EXPECT_EQ(3, model_.matches_before_row(-1));
    EXPECT_EQ(3, model_.matches_before_row(model_.rowCount()));
    EXPECT_EQ(1, model_.file_of_row(4));
    EXPECT_EQ(-1, model_.file_of_row(5));
    EXPECT_EQ(3, model_.header_row(1));
    EXPECT_EQ(-1, model_.header_row(2));
}

// The view's re-layout asks each row through the model's own shortcuts: they answer as the list
// model they stand in for.
TEST_F(ResultModelTest, IndexesAndFlagsAnswerAsTheListModelDoes) {
    model_.add_file(1, plain_file(QStringLiteral("/w/a.cpp"), 2));
    model_.flush_pending();
    QStringListModel other({QStringLiteral("a")});
    const QAbstractListModel& base = model_;
    const QModelIndex first = model_.index(0);
    // Three rows exist, so 2 is the last valid one and 3 the first past the end; a wrong column or
    // a valid parent must give an invalid index as well.
    const struct {
        int row, column;
        QModelIndex parent;
    } asks[] = {{0, 0, {}}, {2, 0, {}},  {3, 0, {}},    {-1, 0, {}},
                {0, 1, {}}, {0, -1, {}}, {0, 0, first}, {1, 0, first}};
    for (const auto& a : asks) {
        const QModelIndex ours = model_.index(a.row, a.column, a.parent);
        // The qualified name bypasses virtual dispatch, so the base class's own code runs on the
        // same model and its answer serves as the expected one.
        EXPECT_EQ(base.QAbstractListModel::index(a.row, a.column, a.parent), ours)
            << a.row << "," << a.column << " under " << a.parent.isValid();
        EXPECT_EQ(base.QAbstractListModel::flags(ours), model_.flags(ours)) << a.row;
    }
    for (const QModelIndex& index :
         {QModelIndex(), first, first.sibling(2, 0), other.index(0), model_.index(1).sibling(7, 0)})
        EXPECT_EQ(base.QAbstractListModel::flags(index), model_.flags(index)) << index.row();
    EXPECT_TRUE(model_.flags(first).testFlag(Qt::ItemNeverHasChildren));
}

TEST_F(ResultModelTest, FlushIntervalGrowsWithTheListAndIsNeverRestarted) {
    // The figures fit one millisecond for 250 rows with a floor of 150: 100000 / 250 = 400, and
    // 37749 / 250 truncates to 150, where one more row would make 151.
    const struct {
        int rows;
        int interval;
    } cases[] = {{1000, 150}, {37749, 150}, {100000, 400}};
    for (const auto& c : cases) {
        // The two files left pending by the previous case must vanish here, or the row count
        // asserted below would be too high.
        model_.reset(1);
        // One header row and rows − 1 match rows.
        model_.add_file(1, plain_file(QStringLiteral("/w/big.txt"), c.rows - 1));
        model_.flush_pending();
        ASSERT_EQ(c.rows, model_.rowCount());
        EXPECT_FALSE(model_.flush_timer_active());
        model_.add_file(1, plain_file(QStringLiteral("/w/next.txt"), 3));
        EXPECT_TRUE(model_.flush_timer_active());
        EXPECT_EQ(c.interval, model_.flush_interval()) << c.rows;
        // A restart with each arriving file would let a steady stream put off the flush again and
        // again.
        const int id = model_.flush_timer_id();
        model_.add_file(1, plain_file(QStringLiteral("/w/third.txt"), 3));
        EXPECT_EQ(id, model_.flush_timer_id()) << "restarted at " << c.rows;
    }
    // The timer flushes by itself.
    QTRY_COMPARE(model_.rowCount(), 100000 + 8);
}

TEST_F(ResultModelTest, TheWindowMovesOnlyWhenTheCentreLeavesItsMiddleHalf) {
    // This makes 10001 rows with the header. The window spans 5000, so it first covers rows 0 to
    // 4999, and row 0 needs no text.
    model_.add_file(1, plain_file(QStringLiteral("/w/big.txt"), 10000));
    model_.flush_pending();
    ASSERT_EQ(1, spy_.size());
    ASSERT_EQ(1, last_requests().size());
    EXPECT_EQ(4999, last_requests()[0].lines.size());  // rows 1..4999
    answer_all();
    EXPECT_EQ(4999, model_.loaded_count());

    // The middle half of rows 0 to 4999 is about 1250 to 3750: 3000 lies inside, so nothing moves.
    model_.set_center_row(3000);
    EXPECT_EQ(0, model_.window_start());
    EXPECT_EQ(1, spy_.size());

    // 4000 lies outside the middle half, so the window is centred anew: 4000 - 2500 = 1500, and it
    // ends at row 6499.
    model_.set_center_row(4000);
    EXPECT_EQ(1500, model_.window_start());
    // Rows 0..1499 dropped their texts; 1500..4999 kept; 5000..6499 asked for.
    EXPECT_EQ(3500, model_.loaded_count());
    EXPECT_FALSE(model_.index(1499).data(SearchResultModel::LoadedRole).toBool());
    EXPECT_TRUE(model_.index(1500).data(SearchResultModel::LoadedRole).toBool());
    ASSERT_EQ(2, spy_.size());
    EXPECT_EQ(1500, last_requests()[0].lines.size());
    // Row 5000 shows line index 4999, since the header takes row 0.
    EXPECT_EQ(4999, last_requests()[0].lines.front());
    EXPECT_EQ(1500, model_.requested_count());
    // A line of a window that moved on is dropped.
    model_.on_lines_loaded(1, {LoadedLine{0, 10, QStringLiteral("late"), 0, {}, {}}});
    EXPECT_EQ(3500, model_.loaded_count());
    // A second request without new rows emits nothing.
    model_.request_window();
    EXPECT_EQ(2, spy_.size());
    // The generation has moved once for each signal sent, not for each call to request_window.
    EXPECT_EQ(2u, model_.generation());
}

TEST_F(ResultModelTest, RequestsComeNearestFirst) {
    // Set while the list is still empty, so the centre must be kept until the rows arrive; no
    // request goes out for it.
    model_.set_center_row(17);
    model_.add_file(1, plain_file(QStringLiteral("/w/A"), 10));  // rows 0..10
    model_.add_file(1, plain_file(QStringLiteral("/w/B"), 10));  // rows 11..21
    model_.add_file(1, plain_file(QStringLiteral("/w/C"), 10));  // rows 22..32
    model_.flush_pending();
    ASSERT_EQ(1, spy_.size());
    // Distance is taken to match rows, not headers: C's header is row 22, but its first match is
    // row 23, and 23 - 17 = 6; A ends at row 10, and 17 - 10 = 7.
    QStringList order;
    for (const LineRequest& r : last_requests()) order << r.path;
    // B holds the centre; C's nearest row is 6 away, A's 7.
    EXPECT_EQ(QStringList({"/w/B", "/w/C", "/w/A"}), order);
    EXPECT_EQ(1u, spy_.last().at(1).toULongLong());
    model_.request_window();
    EXPECT_EQ(1, spy_.size());
}

TEST_F(ResultModelTest, CollapseExpandAndAllCollapsed) {
    model_.add_file(1, plain_file(QStringLiteral("/w/a.txt"), 2));
    model_.add_file(1, plain_file(QStringLiteral("/w/b.txt"), 1));
    model_.flush_pending();
    answer_all();
    model_.toggle_file(0);
    EXPECT_EQ(QStringLiteral("H a.txt src 2 +\nH b.txt src 1\n  1: line 0 {5}"), dump(model_));
    model_.toggle_file(2);  // a match row: nothing
    EXPECT_EQ(3, model_.rowCount());
    // b.txt's rows move by two when a.txt closes or opens, so its loaded text must follow the line
    // and not the row number.
    model_.toggle_file(0);
    // The expanded rows come back and are asked for again.
    EXPECT_EQ(QStringLiteral("H a.txt src 2\n  1: ~\n  2: ~\nH b.txt src 1\n  1: line 0 {5}"),
              dump(model_));
    answer_all();
    EXPECT_EQ(0, model_.requested_count());

    // The state outlives the call: c.txt and d.txt arrive later and are collapsed as well.
    model_.set_all_expanded(false);
    EXPECT_TRUE(model_.all_collapsed());
    model_.add_file(1, plain_file(QStringLiteral("/w/c.txt"), 4));
    model_.flush_pending();
    EXPECT_EQ(QStringLiteral("H a.txt src 2 +\nH b.txt src 1 +\nH c.txt src 4 +"), dump(model_));
    // A match row toggled only flushes what is pending.
    model_.add_file(1, plain_file(QStringLiteral("/w/d.txt"), 1));
    model_.toggle_file(-1);
    EXPECT_EQ(4, model_.rowCount());
    model_.set_all_expanded(true);
    EXPECT_FALSE(model_.all_collapsed());
    EXPECT_EQ(4 + 2 + 1 + 4 + 1, model_.rowCount());
}

TEST_F(ResultModelTest, LoadedTextsLoseLeadingBlanksBeforeTheFirstMatchOnly) {
    MatchedFile file = plain_file(QStringLiteral("/w/x.c"), 2);
    model_.add_file(1, file);
    model_.flush_pending();
    // In the first line both tabs stand before the match at 2 and are cut, which moves the start
    // to 0; ColumnRole gives the 2 units cut, so the shown text can be mapped back to the line. In
    // the second the match starts at 0 and covers the blanks, so none may go.
    model_.on_lines_loaded(1, {LoadedLine{0, 0, QStringLiteral("\t\tcall();"), 0, {2}, {4}},
                               LoadedLine{0, 1, QStringLiteral("  call();"), 0, {0}, {4}}});
    const QModelIndex tabs = model_.index(1), spaces = model_.index(2);
    EXPECT_EQ(QStringLiteral("call();"), tabs.data(SearchResultModel::TextRole).toString());
    EXPECT_EQ(QList<int>{0}, tabs.data(SearchResultModel::MatchStartsRole).value<QList<int>>());
    EXPECT_EQ(2, tabs.data(SearchResultModel::ColumnRole).toInt());
    EXPECT_EQ(QStringLiteral("  call();"), spaces.data(SearchResultModel::TextRole).toString());
    EXPECT_EQ(0, spaces.data(SearchResultModel::ColumnRole).toInt());
    EXPECT_EQ(QStringLiteral("1: call();"), tabs.data().toString());
}

TEST_F(ResultModelTest, ExtractedFilesCarryTheirTextsAndCountsAreClamped) {
    MatchedFile file;
    file.path = QStringLiteral("/w/book.epub");
    file.extracted = true;
    file.lines = {0, 3};
    file.line_match_counts = {2, 5};  // 4 ranges: 2 and the 2 left
    file.ranges = {{0, 1}, {4, 2}, {0, 2}, {9, 1}};
    // `line_texts` runs parallel to `lines`; with the texts at hand the rows are loaded from the
    // flush on and no window is asked for.
    file.line_texts = {QStringLiteral("ab\u00e9 x"), QStringLiteral("  \u00e9\u00e9xyz")};
    model_.add_file(1, file);
    model_.flush_pending();
    EXPECT_EQ(0, spy_.size());  // nothing to load
    const auto& store = model_.store();
    EXPECT_EQ(2, int(store.line_matches(0, 0).size()));
    EXPECT_EQ(2, int(store.line_matches(0, 1).size()));
    const QModelIndex first = model_.index(1);
    EXPECT_TRUE(first.data(SearchResultModel::LoadedRole).toBool());
    // Byte 4 follows the two-byte é: UTF-16 start 3.
    EXPECT_EQ(QList<int>({0, 3}), first.data(SearchResultModel::MatchStartsRole).value<QList<int>>());
    EXPECT_EQ(QList<int>({1, 2}),
              first.data(SearchResultModel::MatchLengthsRole).value<QList<int>>());
    // Range (0, 2) covers the two spaces; byte 9 is past the 9-byte line and is dropped.
    const QModelIndex second = model_.index(2);
    EXPECT_EQ(QStringLiteral("  \u00e9\u00e9xyz"), second.data(SearchResultModel::TextRole).toString());
    EXPECT_EQ(QList<int>({0}), second.data(SearchResultModel::MatchStartsRole).value<QList<int>>());
}

TEST(ResultModelRoles, ExtensionsAndPlaceholders) {
    SearchResultModel model;
    model.reset(3);
    for (const char* path : {"/w/Makefile", "/w/a.tar.gz", "/w/.bashrc"})
        model.add_file(3, plain_file(QString::fromUtf8(path), 1));
    model.flush_pending();
    // Headers sit at rows 0, 2 and 4. The extension is what follows the last dot, so a.tar.gz
    // gives gz, a leading dot counts, and a name without a dot gives an empty string.
    EXPECT_EQ(QString(), model.index(0).data(SearchResultModel::ExtensionRole).toString());
    EXPECT_EQ(QStringLiteral("gz"), model.index(2).data(SearchResultModel::ExtensionRole).toString());
    EXPECT_EQ(QStringLiteral("bashrc"),
              model.index(4).data(SearchResultModel::ExtensionRole).toString());
    EXPECT_EQ(QStringLiteral("Makefile"), model.index(0).data().toString());
    EXPECT_EQ(45, SearchResultDelegate::placeholder_width(100, 0));
    EXPECT_EQ(82, SearchResultDelegate::placeholder_width(100, 1));
    EXPECT_EQ(0, SearchResultDelegate::placeholder_width(-5, 1));
    EXPECT_TRUE(SearchResultDelegate::on_chevron(QRect(0, 0, 100, 26), QPoint(6, 3)));
    EXPECT_FALSE(SearchResultDelegate::on_chevron(QRect(0, 0, 100, 26), QPoint(27, 3)));
}

TEST(ResultStore, PackedRangesKeepLongColumnsAndMarkHugeLengths) {
    using Range = SearchResultStore::StoredRange;
    static_assert(sizeof(Range) == 8);
    static_assert(sizeof(SearchResultStore::LineEntry) == 8);
    // 5 << 32 needs 35 bits, so a column must have more than half of the 64-bit record.
    const Range far(MatchRange{qint64(5) << 32, 7});
    EXPECT_EQ(qint64(5) << 32, far.column());
    EXPECT_EQ(7, far.length());
    // 1 << 30 is above the largest length the record holds: it stops at kMaxLength instead of
    // wrapping. A negative column becomes 0.
    EXPECT_EQ(qint64(Range::kMaxLength), Range(MatchRange{1, qint64(1) << 30}).length());
    EXPECT_EQ(0, Range(MatchRange{-4, -1}).column());
}

// The packed record marks a length it cannot hold; the store reads every length back exact, for
// plain files' lines added at once and extracted files' lines added one by one.
TEST(ResultStore, LongMatchesReadBackWithTheirExactLengths) {
    // kMaxLength stands for "too long to pack", so a match of just that length is ambiguous in the
    // record. Hence the lengths one below, equal and one above, besides (17 << 20) + 5 = 17825797,
    // which passes 2^24 = 16777216.
    const qint64 mark = qint64(SearchResultStore::StoredRange::kMaxLength);
    const QList<MatchRange> ranges = {{0, 3},        {5, mark - 1},        {7, mark},
                                      {9, mark + 1}, {11, (17 << 20) + 5}, {qint64(5) << 32, 2}};
    SearchResultModel model;
    model.reset(1);
    // An extracted file sits between two plain ones: both ways of adding must keep their exact
    // lengths apart from those of the files before.
    for (const bool extracted : {false, true, false}) {
        MatchedFile file;
        file.path = QStringLiteral("/w/%1.txt").arg(model.store().file_count());
        file.extracted = extracted;
        file.lines = {0, 4};
        file.line_match_counts = {2, 4};
        file.ranges = ranges;
        if (extracted) file.line_texts = {QStringLiteral("x"), QStringLiteral("y")};
        model.add_file(1, file);
        model.flush_pending();
    }
    const SearchResultStore& store = model.store();
    ASSERT_EQ(3, store.file_count());
    for (int f = 0; f < store.file_count(); ++f) {
        SCOPED_TRACE(f);
        QList<MatchRange> back;
        for (int i = 0; i < store.line_count(f); ++i)
            for (const auto& m : store.line_matches(f, i)) back.append(m.range());
        EXPECT_EQ(ranges, back);
        EXPECT_EQ(qint64(17 << 20) + 5, store.line_matches(f, 1)[2].length());
    }
}

// What a row opens: its first match, the length exact past the packed record's 24 bits.
TEST(ResultModelRoles, ARowOpensItsFirstMatchWithItsExactLength) {
    const qint64 long_length = (qint64(17) << 20) + 5;
    SearchResultModel model;
    model.reset(1);
    MatchedFile file;
    file.path = QStringLiteral("/w/long.txt");
    file.lines = {0, 4};
    file.line_match_counts = {2, 1};
    file.ranges = {{3, long_length}, {9, 1}, {qint64(5) << 32, 2}};
    model.add_file(1, file);
    model.flush_pending();
    const QModelIndex first = model.index(1), second = model.index(2);
    // No text has been loaded for these rows, so the roles answer from the stored ranges, not from
    // a text's highlights. The counts 2 and 1 give the second row range 2.
    EXPECT_EQ(3, first.data(SearchResultModel::MatchColumnRole).toLongLong());
    EXPECT_EQ(long_length, first.data(SearchResultModel::MatchLengthRole).toLongLong());
    EXPECT_EQ(qint64(5) << 32, second.data(SearchResultModel::MatchColumnRole).toLongLong());
    EXPECT_EQ(2, second.data(SearchResultModel::MatchLengthRole).toLongLong());
}

TEST(ResultStore, FilesKeepTheirPathsExactlyAndShareFolderLabels) {
    SearchResultStore store;
    // An unpaired surrogate has no valid UTF-8 form, so a path kept as plain UTF-8 would come back
    // changed.
    const QString lone = QStringLiteral("/w/bad") + QChar(char16_t(0xD800)) + QStringLiteral(".c");
    // The first and last files share "src" with other folders between them, so comparing a label
    // with just the previous file's would not be enough to share it.
    const struct {
        QString path;
        QString folder;
    } cases[] = {
        {QStringLiteral("/w/src/a.cpp"), QStringLiteral("src")},
        {QStringLiteral("/w/src/\u00e9t\u00e9 \U0001F600.txt"), QStringLiteral("src")},
        {QString(), QString()},
        {lone, QStringLiteral("w")},
        {QStringLiteral("/w/src/z"), QStringLiteral("src")},
    };
    for (const auto& c : cases)
        store.add_file(SearchResultStore::FileEntry{c.path, c.folder, 7, 9, false});
    for (int f = 0; f < store.file_count(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(cases[f].path, store.path(f));
        EXPECT_EQ(cases[f].path, store.file(f).path);
        EXPECT_EQ(cases[f].folder, store.folder(f));
        EXPECT_EQ(7u, store.file(f).size);
        EXPECT_EQ(9u, store.file(f).modified_ms);
    }
    // One label object for every file of a folder.
    EXPECT_EQ(&store.folder(0), &store.folder(4));
    EXPECT_NE(&store.folder(0), &store.folder(3));
}

TEST(ResultStore, PlainFilesTakeTheirCountsAsFarAsThereAreRanges) {
    const struct {
        QList<int> counts;
        int ranges;
        QList<int> kept;  // matches kept per line
    } cases[] = {
        {{2, 5}, 4, {2, 2}},
        {{1, 1, 1}, 3, {1, 1, 1}},
        {{3}, 5, {3, 0}},       // a line without a count keeps none; spare ranges dropped
        {{-2, 2}, 2, {0, 2}},   // a negative count is none
        {{0, 0}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts.size());
        SearchResultModel model;
        model.reset(1);
        MatchedFile file;
        file.path = QStringLiteral("/w/a.txt");
        // Sized from `kept`, not `counts`, so that the case {3} has a second line without a count.
        // Even numbers leave gaps between lines.
        for (int i = 0; i < int(c.kept.size()); ++i) file.lines.append(i * 2);
        file.line_match_counts = c.counts;
        for (int i = 0; i < c.ranges; ++i) file.ranges.append(MatchRange{i, 1});
        model.add_file(1, file);
        model.flush_pending();
        const auto& store = model.store();
        ASSERT_EQ(int(c.kept.size()), store.line_count(0));
        EXPECT_EQ(int(c.kept.size()) + 1, model.rowCount());
        qint64 next = 0;
        for (int i = 0; i < int(c.kept.size()); ++i) {
            EXPECT_EQ(i * 2, store.line_number(0, i));
            const auto matches = store.line_matches(0, i);
            ASSERT_EQ(c.kept[i], int(matches.size()));
            for (const auto& m : matches) EXPECT_EQ(next++, m.column());
        }
    }
}

// Files are stored as they arrive but are rows, matches and files of the list only from the
// flush on; what the list shows meanwhile stays as it was.
TEST_F(ResultModelTest, ArrivingFilesAreHeldUntilTheFlush) {
    model_.add_file(1, plain_file(QStringLiteral("/w/a.txt"), 2));
    model_.flush_pending();
    const QString before = dump(model_);
    QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
    model_.add_file(1, plain_file(QStringLiteral("/w/b.txt"), 3, 10));
    model_.add_file(1, plain_file(QStringLiteral("/w/c.txt"), 1));
    // The held files add nothing to the rows, the store's file count or match_count; their 3 + 1
    // matches show up only as pending.
    EXPECT_EQ(3, model_.rowCount());
    EXPECT_EQ(1, model_.store().file_count());
    EXPECT_EQ(2, model_.match_count());
    EXPECT_EQ(4, model_.pending_match_count());
    EXPECT_EQ(-1, model_.file_of_row(3));
    EXPECT_EQ(2, model_.matches_before_row(2) + 1);
    EXPECT_EQ(before, dump(model_));
    EXPECT_TRUE(inserted.isEmpty());
    model_.flush_pending();
    // Both files come in one insertion: b.txt has 4 rows and c.txt 2, so rows 3 to 8.
    ASSERT_EQ(1, inserted.size());
    EXPECT_EQ(3, inserted[0].at(1).toInt());
    EXPECT_EQ(8, inserted[0].at(2).toInt());
    EXPECT_EQ(9, model_.rowCount());
    EXPECT_EQ(6, model_.match_count());
    EXPECT_EQ(0, model_.pending_match_count());
    EXPECT_EQ(QStringLiteral("H b.txt src 3"), dump(model_).split(u'\n')[3]);
    EXPECT_EQ(11, model_.store().line_number(1, 1));
}

// Lines and matches grow by blocks: a line whose matches run over a block's end, and lines on
// both sides of one, read back whole and in order.
TEST(ResultStore, LinesAndMatchesRunAcrossBlocks) {
    constexpr int kBlock = int(ChunkedColumn<int>::kBlockSize);
    SearchResultModel model;
    model.reset(1);
    MatchedFile file;
    file.path = QStringLiteral("/w/long.txt");
    const int lines = kBlock + 10;
    for (int i = 0; i < lines; ++i) {
        file.lines.append(i * 2);
        // Line 3 takes three blocks' worth of matches less a few: later lines start mid-block.
        const int count = i == 3 ? 3 * kBlock - 5 : 1;
        file.line_match_counts.append(count);
        for (int m = 0; m < count; ++m) file.ranges.append(MatchRange{m, 1});
    }
    model.add_file(1, file);
    model.flush_pending();
    const auto& store = model.store();
    ASSERT_EQ(lines, store.line_count(0));
    EXPECT_EQ(qint64(file.ranges.size()), model.match_count());
    const auto wide = store.line_matches(0, 3);
    ASSERT_EQ(size_t(3 * kBlock - 5), wide.size());
    int expected = 0;
    for (const auto& m : wide) ASSERT_EQ(expected++, m.column());
    EXPECT_EQ(kBlock + 7, wide[size_t(kBlock + 7)].column());
    // The picks lie at the start, just behind the wide line, on both sides of the block boundary
    // and at the end. Line numbers are even, so the odd one after each must not be found.
    for (const int i : {0, 4, kBlock - 1, kBlock, lines - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i * 2, store.line_number(0, i));
        EXPECT_EQ(i, store.find_line(0, i * 2));
        EXPECT_EQ(-1, store.find_line(0, i * 2 + 1));
        ASSERT_EQ(1, int(store.line_matches(0, i).size()));
        EXPECT_EQ(0, store.line_matches(0, i)[0].column());
    }
    // Row 0 is the header, so row `lines` is the last line, and just its one match is not counted.
    EXPECT_EQ(model.match_count() - 1, model.matches_before_row(lines));
}

}  // namespace
}  // namespace qel_app
