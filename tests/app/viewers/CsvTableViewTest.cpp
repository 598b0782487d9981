// The grid's keys, clamps, hit tests, widths and copy, driven on a real view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "app/viewers/CsvModel.h"
#include "app/viewers/CsvTableView.h"
#include "editor/Document.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

// Drives a shown CsvTableView over a CsvModel parsed from literal text, then reads back the active
// cell, scroll bars, widths, signals and clipboard. Table keeps the three parts together: the
// model is built on the document and the view gets a bare pointer to the model, so the members
// stand in that order and are destroyed in reverse, the view first. Rows are counted with the
// header as row 0, so the first data row is 1 and a table of 50 rows ends at 49. Tests move the
// cell by set_active_cell, by keys sent to the view, or by clicks sent to its viewport.
struct Table {
    std::unique_ptr<editor::Document> doc = std::make_unique<editor::Document>();
    std::unique_ptr<CsvModel> model;
    CsvTableView view;

    // The text must be in the document before the model is built on it, and the view is sized and
    // exposed before it gets the model, so page sizes come from a real viewport.
    explicit Table(const std::string& text, QSize size = {500, 300}) {
        doc->set_text(text, editor::encoding::TextEncoding::Utf8);
        model = std::make_unique<CsvModel>(*doc, "csv");
        view.resize(size);
        view.show();
        // EXPECT rather than ASSERT: a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.set_model(model.get());
    }
    std::pair<int, int> cell() const { return {view.active_row(), view.active_column()}; }
    void key(Qt::Key k) { QTest::keyClick(&view, k); }
};

// The count includes the header row. Cell (r, c) holds r * 10 + c, so row 2 of three columns reads
// "20,21,22"; with more than ten columns values repeat between rows.
std::string rows_text(int rows, int columns = 3) {
    std::string t;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) t += (c ? "," : "") + std::to_string(r * 10 + c);
        t += "\n";
    }
    return t;
}

class CsvTableViewTest : public ::testing::Test {
  protected:
    test::TempSettings settings;
};

TEST_F(CsvTableViewTest, KeysMoveTheActiveCellWithinTheTable) {
    Table t(rows_text(50));
    const int page = t.view.visible_rows();
    // The PageDown case from row 45 must reach the last row, 49, which takes a page of at least 4.
    ASSERT_GT(page, 3);
    struct Case {
        std::pair<int, int> from;
        Qt::Key key;
        std::pair<int, int> to;
    };
    const Case cases[] = {
        {{1, 1}, Qt::Key_Up, {1, 1}},       // row 0 is the header, never active
        {{49, 1}, Qt::Key_Down, {49, 1}},   // the last row stays
        {{5, 1}, Qt::Key_End, {5, 2}},
        {{5, 2}, Qt::Key_Home, {5, 0}},
        {{5, 0}, Qt::Key_Left, {5, 0}},
        {{5, 2}, Qt::Key_Right, {5, 2}},
        {{5, 1}, Qt::Key_Down, {6, 1}},
        {{5, 1}, Qt::Key_Right, {5, 2}},
        {{1, 0}, Qt::Key_PageDown, {1 + page, 0}},
        {{3, 0}, Qt::Key_PageUp, {1, 0}},
        {{45, 0}, Qt::Key_PageDown, {49, 0}},
    };
    // Each case sets its own starting cell, so a failure in one does not shift the next.
    for (const Case& c : cases) {
        t.view.set_active_cell(c.from.first, c.from.second);
        t.key(c.key);
        EXPECT_EQ(t.cell(), c.to) << "from " << c.from.first << "," << c.from.second << " key "
                                  << c.key;
    }
}

TEST_F(CsvTableViewTest, ClampsAndSignals) {
    struct Case {
        const char* name;
        std::string text;
        std::pair<int, int> asked;
        std::pair<int, int> active;
    };
    // Ten rows of three columns end at cell (9, 2), and a row asked for before the start becomes
    // 1, not the header. Only with no data row at all does the active row fall to 0.
    const Case cases[] = {
        {"far past the end", rows_text(10), {99, 99}, {9, 2}},
        {"before the start", rows_text(10), {-5, -5}, {1, 0}},
        {"header only", "a,b,c\n", {3, 2}, {0, 2}},
        {"one column", "a\n1\n2\n", {2, 5}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(c.text);
        // The spy is attached after the model is set, so it counts just the two calls below.
        QSignalSpy spy(&t.view, &CsvTableView::activeCellChanged);
        t.view.set_active_cell(c.asked.first, c.asked.second);
        EXPECT_EQ(t.cell(), c.active);
        // The same cell again still reports.
        t.view.set_active_cell(c.active.first, c.active.second);
        // Both calls report, although the second one names the cell that is already active; the
        // last signal carries the clamped row and column.
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(1).at(0).toInt(), c.active.first);
        EXPECT_EQ(spy.at(1).at(1).toInt(), c.active.second);
    }
}

TEST_F(CsvTableViewTest, AHeaderOnlyTableHasNoDataRange) {
    Table t("a,b\n");
    EXPECT_EQ(t.view.active_row(), 0);
    // With no data rows both ends of the range sit at 1, the first data row, so there is nothing
    // to scroll.
    EXPECT_EQ(t.view.verticalScrollBar()->minimum(), 1);
    EXPECT_EQ(t.view.verticalScrollBar()->maximum(), 1);
    t.key(Qt::Key_End);  // one row: End reaches the last column of the header row
    EXPECT_EQ(t.cell(), std::make_pair(0, 1));
}

TEST_F(CsvTableViewTest, ScrollingFollowsTheActiveCell) {
    Table t(rows_text(1000, 30));
    const int page = t.view.visible_rows();
    t.view.set_active_cell(500, 0);
    // The scroll value is the top visible row. Moving down brings the cell in as the last full
    // row: with a page of 10 the top would be 491, showing 491 to 500.
    EXPECT_EQ(t.view.verticalScrollBar()->value(), 500 - page + 1);
    t.view.set_active_cell(20, 0);
    // Moving up puts the cell on the top row instead.
    EXPECT_EQ(t.view.verticalScrollBar()->value(), 20);
    t.view.set_active_cell(20, 29);
    // The right edge of the last column, measured from the start of column 0. The view scrolls
    // just far enough for that edge to meet the viewport's right side, with the gutter's width
    // taken off because the gutter does not scroll.
    const int x = t.view.column_starts()[29] + t.view.column_widths()[29];
    EXPECT_EQ(t.view.horizontalScrollBar()->value() + t.view.viewport()->width() -
                  t.view.gutter_width(),
              x);
    t.view.set_active_cell(20, 0);
    EXPECT_EQ(t.view.horizontalScrollBar()->value(), 0);
}

TEST_F(CsvTableViewTest, HitTests) {
    Table t(rows_text(5));
    const auto& starts = t.view.column_starts();
    // Three columns give four starts; the last entry is the end of the last column, so a column's
    // right edge is the next one's start.
    ASSERT_EQ(starts.size(), 4u);
    struct ColumnCase {
        int x;
        int column;
    };
    // Here x counts from the first column, without the gutter. A start belongs to its own column,
    // and the end of the last column is already outside.
    const ColumnCase columns[] = {{-1, -1}, {0, 0}, {starts[1] - 1, 0}, {starts[1], 1},
                                  {starts[3] - 1, 2}, {starts[3], -1}};
    for (const ColumnCase& c : columns) EXPECT_EQ(t.view.column_at(c.x), c.column) << c.x;
    struct RowCase {
        int y, header, height, first, row;
    };
    // The row is first + (y - header) / height. At y = 43 this is 1 + 21 / 22 = 1, and at y = 44
    // it is 1 + 22 / 22 = 2. A y inside the header, or a row height of 0, gives -1.
    const RowCase rows[] = {{10, 22, 22, 1, -1}, {22, 22, 22, 1, 1}, {43, 22, 22, 1, 1},
                            {44, 22, 22, 1, 2},  {44, 22, 22, 7, 8}, {50, 22, 0, 1, -1}};
    for (const RowCase& c : rows)
        EXPECT_EQ(t.view.row_at(c.y, c.header, c.height, c.first), c.row) << c.y;

    const int g = t.view.gutter_width();
    const int rh = t.view.row_height();
    const int hh = t.view.header_height();
    struct Click {
        const char* name;
        QPoint at;
        std::pair<int, int> active;
    };
    // The clicks run in order on one view, so a click that does nothing is expected to leave the
    // cell of the click before it.
    const Click clicks[] = {
        {"second row, second column", {g + starts[1] + 3, hh + rh + 3}, {2, 1}},
        {"the header band does nothing", {g + starts[2] + 3, hh / 2}, {2, 1}},
        {"right of the last column does nothing", {g + starts[3] + 5, hh + 3}, {2, 1}},
        {"below the last row clamps to it", {g + starts[2] + 3, hh + rh * 20}, {4, 2}},
        {"the gutter finds no column while fully left", {3, hh + 3}, {4, 2}},
    };
    for (const Click& c : clicks) {
        QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(t.cell(), c.active) << c.name;
    }
}

TEST_F(CsvTableViewTest, WidthsAndGutter) {
    const std::string long_cell(200, 'w');
    Table t("h," + long_cell + ",x\n" + "1,2,3\n");
    const int dw = t.view.digit_width();
    // A column is 20 px of padding plus its longest text in digit widths, held between 3 and 60:
    // the cell of 200 letters counts as 60, the one-letter column as 3.
    EXPECT_EQ(t.view.column_widths()[1], 20 + 60 * dw);  // clipped at 60 digit widths
    EXPECT_EQ(t.view.column_widths()[0], 20 + 3 * dw);   // at least 3
    EXPECT_EQ(t.view.gutter_width(), 1 * dw + 24);

    Table big(rows_text(1500));
    // The gutter fits the digits of the row numbers, four for 1500 rows, plus 24 px.
    EXPECT_EQ(big.view.gutter_width(), 4 * big.view.digit_width() + 24);
    // Widths only grow as rows scroll in: a wide cell past the sampled rows.
    std::string text = rows_text(400);
    // rows_text(400) ends at row 399, so this line becomes row 400, and making it active scrolls
    // it into view.
    text += "1," + std::string(30, 'z') + ",3\n";
    Table grow(text);
    const int before = grow.view.column_widths()[1];
    grow.view.set_active_cell(400, 1);
    EXPECT_GT(grow.view.column_widths()[1], before);
}

TEST_F(CsvTableViewTest, CopyPutsTheRawFieldOnTheClipboard) {
    // The quoted line break does not split the record, so "3" is row 2; it has one field while the
    // table has two columns.
    Table t("a,b\n1,\"two\nlines\"\n3\n");
    QClipboard* clip = QApplication::clipboard();
    t.view.set_active_cell(1, 1);
    t.view.copy_cell();
    EXPECT_EQ(clip->text(), QStringLiteral("two\nlines"));
    // A column the row does not reach copies nothing.
    clip->setText(QStringLiteral("before"));
    t.view.set_active_cell(2, 1);
    // The shortcut goes through the view's key handling, where the first copy called copy_cell
    // directly.
    QTest::keySequence(&t.view, QKeySequence::Copy);
    EXPECT_EQ(clip->text(), QStringLiteral("before"));
    // What is drawn differs from what is copied: line breaks become spaces, and the flag adds an
    // ellipsis.
    EXPECT_EQ(t.view.display_text("two\nlines", false), QStringLiteral("two lines"));
    EXPECT_EQ(t.view.display_text("abc", true), QStringLiteral("abc…"));
}

TEST_F(CsvTableViewTest, WithoutAModelKeysGoToTheBase) {
    CsvTableView view;
    view.resize(300, 200);
    view.show();
    QSignalSpy spy(&view, &CsvTableView::activeCellChanged);
    QTest::keyClick(&view, Qt::Key_Down);
    view.set_active_cell(3, 3);
    // Neither the key nor the direct call may report a cell when there is no model, and the view
    // still paints its plain background.
    EXPECT_EQ(spy.count(), 0);
    const test::Grab g(&view);
    EXPECT_TRUE(test::near(g.pixel(5, 5), ThemeManager::instance().bg));
}

}  // namespace
