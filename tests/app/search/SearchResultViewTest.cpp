/*
 * Drives a plain QTreeView and a SearchResultView through the same steps and fails where the two
 * differ. Both views share one model and one delegate, so a difference comes from the views
 * themselves. Made-up files go into the model, are flushed, and the event loop runs once before
 * anything is measured. Then scrolling, keys or clicks go to the tree first and to the other view
 * next, and scroll bars, row rectangles, hits, selection and pixels are compared. The
 * accessibility test has no reference view: it checks what a client reads against the model.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "app/search/SearchResultView.h"
#include "tests/app/QtPrinters.h"

namespace qel_app {
namespace {

// Makes the same file for the same arguments. The index picks one of three folders and a path of
// its own: 7 gives /w/d1/f7.txt in folder d1. The three lists grow together, one entry per line,
// and the line numbers are 0, 2, 4 and so on, so no two are neighbours.
MatchedFile file_with_lines(int index, int lines) {
    MatchedFile file;
    file.path = QStringLiteral("/w/d%1/f%2.txt").arg(index % 3).arg(index);
    file.folder = QStringLiteral("d%1").arg(index % 3);
    file.size = 10;
    file.modified_ms = 1;
    for (int i = 0; i < lines; ++i) {
        file.lines.append(i * 2);
        file.line_match_counts.append(1);
        file.ranges.append(MatchRange{0, 1});
    }
    return file;
}

void set_up_like_the_page(QTreeView& view, SearchResultModel& model,
                          SearchResultDelegate& delegate) {
    set_up_result_view(view, model, delegate);
    view.resize(300, 240);
    view.show();
}

// Qt's tree view, set up as the page sets it, is the reference: the page's view must place,
// hit, scroll, move the cursor, select and paint exactly as it does.
class ResultViewAgreement : public ::testing::Test {
  protected:
    // The model is reset before the views get it. The number 1 given here is the one add_files
    // passes with each file.
    ResultViewAgreement() {
        model_.reset(1);
        set_up_like_the_page(tree_, model_, delegate_);
        set_up_like_the_page(ours_, model_, delegate_);
    }

    // The argument first is the index of the first new file, so a second batch has to start where
    // the last one ended: after eight files from 0 the next call passes 8, or paths would repeat.
    // Events are processed after the flush so that layout work the views have put off is done
    // before they are compared.
    void add_files(int first, const QList<int>& lines) {
        for (int i = 0; i < lines.size(); ++i)
            model_.add_file(1, file_with_lines(first + i, lines[i]));
        model_.flush_pending();
        QCoreApplication::processEvents();
    }

    // Geometry, hits and scroll range of both views at their current scroll position.
    void expect_same_layout(const char* where) {
        SCOPED_TRACE(where);
        // QTreeView puts off its layout, so it is forced here to bring its scroll range and
        // rectangles up to date. The other view gets no such call and has to be right after the
        // events alone.
        tree_.doItemsLayout();
        QCoreApplication::processEvents();
        const QScrollBar* a = tree_.verticalScrollBar();
        const QScrollBar* b = ours_.verticalScrollBar();
        // With a different range or scroll position each later comparison would fail too, so these
        // two stop the helper. They leave only this function: the calling test goes on with its
        // next step.
        ASSERT_EQ(a->maximum(), b->maximum());
        ASSERT_EQ(a->value(), b->value());
        EXPECT_EQ(a->pageStep(), b->pageStep());
        for (int row = 0; row < model_.rowCount(); ++row) {
            const QModelIndex index = model_.index(row);
            const QRect rect = tree_.visualRect(index);
            // Rows outside the viewport are left out of the comparison; the two views need to
            // agree on the place of a row only where some of it can be seen.
            if (!rect.intersects(tree_.viewport()->rect())) continue;
            EXPECT_EQ(rect, ours_.visualRect(index)) << "row " << row;
        }
        const int height = tree_.viewport()->height();
        // The grid starts above the viewport and ends below it, and x of -1 and 300 lie just
        // outside the 300 pixel wide view, so the answers for points that miss are compared as
        // well as the hits.
        for (int y = -3; y < height + 3; y += 3)
            for (int x : {-1, 0, 150, 299, 300})
                EXPECT_EQ(tree_.indexAt(QPoint(x, y)), ours_.indexAt(QPoint(x, y)))
                    << "at " << x << "," << y;
        EXPECT_EQ(tree_.viewport()->grab().toImage(), ours_.viewport()->grab().toImage());
    }

    // The two views are tree_ and ours_; gtest fixtures need them as members.
    SearchResultModel model_;
    SearchResultDelegate delegate_;
    // The views are declared after the model and the delegate, so they are destroyed first, while
    // what they point to still exists.
    QTreeView tree_;
    SearchResultView ours_;
};

TEST_F(ResultViewAgreement, PlacesHitsAndScrollsAsTheTreeView) {
    add_files(0, {3, 1, 7, 2, 12, 1, 4, 9});
    expect_same_layout("top");
    // A later flush appends rows: both views take them alike.
    add_files(8, {5, 6, 1, 30});
    expect_same_layout("after a second flush");
    // The cases run in this order and each starts from the scroll position the last one left. Row
    // 20 is first put at the top, so EnsureVisible then meets a row already in view, while
    // EnsureVisible on row 3 has to scroll back up.
    const struct {
        int row;
        QAbstractItemView::ScrollHint hint;
    } cases[] = {
        {20, QAbstractItemView::PositionAtTop},  {20, QAbstractItemView::EnsureVisible},
        {3, QAbstractItemView::EnsureVisible},   {60, QAbstractItemView::PositionAtBottom},
        {40, QAbstractItemView::PositionAtCenter}, {0, QAbstractItemView::PositionAtBottom},
        {5, QAbstractItemView::PositionAtTop},   {90, QAbstractItemView::PositionAtTop},
        {95, QAbstractItemView::EnsureVisible},
    };
    for (const auto& c : cases) {
        // A row number past the end is brought back to the last row, so the list of cases does not
        // depend on the exact number of rows.
        const QModelIndex index = model_.index(std::min(c.row, model_.rowCount() - 1));
        tree_.scrollTo(index, c.hint);
        ours_.scrollTo(index, c.hint);
        expect_same_layout(qPrintable(QStringLiteral("row %1 hint %2").arg(c.row).arg(c.hint)));
    }
    // Collapsed files: one row each, the heights move.
    model_.toggle_file(model_.header_row(2));
    // The header row is looked up only after the first file is collapsed, because the rows below
    // that file have moved up by then.
    model_.toggle_file(model_.header_row(4));
    QCoreApplication::processEvents();
    tree_.scrollToTop();
    ours_.scrollToTop();
    expect_same_layout("two files collapsed");
    model_.set_all_expanded(false);
    QCoreApplication::processEvents();
    expect_same_layout("all collapsed");
}

TEST_F(ResultViewAgreement, KeysClicksAndSelectionAsTheTreeView) {
    add_files(0, {3, 1, 7, 2, 12, 1, 4, 9, 5, 6, 1, 30});
    // The keys act one after another on the same cursor. Home is followed by Up, which asks for a
    // row above the first one, and End by two page steps back from the last row.
    const Qt::Key keys[] = {Qt::Key_Down,     Qt::Key_Down,   Qt::Key_PageDown, Qt::Key_PageDown,
                            Qt::Key_PageDown, Qt::Key_Up,     Qt::Key_End,      Qt::Key_PageUp,
                            Qt::Key_PageUp,   Qt::Key_Down,   Qt::Key_Home,     Qt::Key_Up,
                            Qt::Key_Left,     Qt::Key_Right};
    // EnsureVisible comes last, so for each row it follows PositionAtCenter and meets a row that
    // is already in view.
    const QAbstractItemView::ScrollHint hints[] = {
        QAbstractItemView::PositionAtTop, QAbstractItemView::PositionAtBottom,
        QAbstractItemView::PositionAtCenter, QAbstractItemView::EnsureVisible};
    // Every viewport height over two row heights' range, so that page ends fall on row edges.
    for (int height = 150; height <= 210; ++height) {
        SCOPED_TRACE(height);
        // The casts give the braced list one element type. Each of the 61 heights starts at the
        // top with row 0 current, whatever the scrolling at the height before left behind.
        for (QTreeView* view : {static_cast<QTreeView*>(&tree_), static_cast<QTreeView*>(&ours_)}) {
            view->resize(300, height);
            view->scrollToTop();
            view->setFocus();
            view->setCurrentIndex(model_.index(0));
        }
        QCoreApplication::processEvents();
        for (Qt::Key key : keys) {
            QTest::keyClick(&tree_, key);
            QTest::keyClick(&ours_, key);
            SCOPED_TRACE(key);
            // Each key starts from where the last one led, so after a first difference the rest
            // would say nothing new. These two checks therefore end the test, while a differing
            // selection is recorded and the run goes on.
            ASSERT_EQ(tree_.currentIndex(), ours_.currentIndex());
            ASSERT_EQ(tree_.verticalScrollBar()->value(), ours_.verticalScrollBar()->value());
            EXPECT_EQ(tree_.selectionModel()->selectedIndexes(),
                      ours_.selectionModel()->selectedIndexes());
        }
        for (const int row : {0, 9, 33, 50, model_.rowCount() - 1}) {
            for (const auto hint : hints) {
                tree_.scrollTo(model_.index(row), hint);
                ours_.scrollTo(model_.index(row), hint);
                ASSERT_EQ(tree_.verticalScrollBar()->value(), ours_.verticalScrollBar()->value())
                    << "row " << row << " hint " << hint;
            }
        }
    }
    // Back to the size the views were set up with, as the loop left them 210 pixels high.
    tree_.resize(300, 240);
    ours_.resize(300, 240);
    QCoreApplication::processEvents();
    // A click, then a double click on a match row: the same selection and the same signals.
    tree_.scrollTo(model_.index(10), QAbstractItemView::PositionAtTop);
    ours_.scrollTo(model_.index(10), QAbstractItemView::PositionAtTop);
    // No row has the number -1, so it stands for a signal that has not come.
    int tree_double = -1, ours_double = -1;
    // The lambdas write to locals of this test through references, and the connections last as
    // long as the views. No double click may be sent once the test body has ended.
    QObject::connect(&tree_, &QAbstractItemView::doubleClicked,
                     [&](const QModelIndex& i) { tree_double = i.row(); });
    QObject::connect(&ours_, &QAbstractItemView::doubleClicked,
                     [&](const QModelIndex& i) { ours_double = i.row(); });
    for (const int y : {5, 30, 61, 100}) {
        SCOPED_TRACE(y);
        QTest::mouseClick(tree_.viewport(), Qt::LeftButton, {}, QPoint(40, y));
        QTest::mouseClick(ours_.viewport(), Qt::LeftButton, {}, QPoint(40, y));
        EXPECT_EQ(tree_.currentIndex(), ours_.currentIndex());
        EXPECT_EQ(tree_.selectionModel()->selectedIndexes(),
                  ours_.selectionModel()->selectedIndexes());
        QTest::mouseDClick(tree_.viewport(), Qt::LeftButton, {}, QPoint(40, y));
        QTest::mouseDClick(ours_.viewport(), Qt::LeftButton, {}, QPoint(40, y));
        // Two views that both stay silent would agree on -1, so the comparison below needs this
        // check first.
        EXPECT_NE(-1, ours_double);
        EXPECT_EQ(tree_double, ours_double);
    }
    expect_same_layout("after the clicks");
}

// An accessibility client reads the rows from the tree view's own records: while one is active
// the view keeps them, so every row is reachable, also when the client comes after the rows.
TEST(ResultView, RowsStayAccessibleWhileAClientIsActive) {
    SearchResultModel model;
    SearchResultDelegate delegate;
    SearchResultView view;
    model.reset(1);
    set_up_like_the_page(view, model, delegate);
    for (int i = 0; i < 4; ++i) model.add_file(1, file_with_lines(i, 3));
    model.flush_pending();
    QCoreApplication::processEvents();
    // The destructor switches accessibility off again also when an ASSERT leaves the test early.
    // Being declared after the view, the client goes before the view does.
    struct Client {
        Client() { QAccessible::setActive(true); }
        ~Client() { QAccessible::setActive(false); }
    } client;
    QCoreApplication::processEvents();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(nullptr, iface);
    ASSERT_NE(nullptr, iface->tableInterface());
    EXPECT_EQ(model.rowCount(), iface->tableInterface()->rowCount());
    QAccessibleInterface* cell = iface->tableInterface()->cellAt(5, 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(model.index(5).data().toString(), cell->text(QAccessible::Name));
    // Only the sizes can be compared: the accessible rectangle is in screen coordinates,
    // visualRect in those of the viewport.
    EXPECT_EQ(view.visualRect(model.index(5)).size(), cell->rect().size());
    // More rows come: the records follow.
    model.add_file(1, file_with_lines(9, 2));
    model.flush_pending();
    QCoreApplication::processEvents();
    // The interface is the one fetched before the new rows came, so it has to follow the model
    // without being asked for again.
    EXPECT_EQ(model.rowCount(), iface->tableInterface()->rowCount());
}

}  // namespace
}  // namespace qel_app
