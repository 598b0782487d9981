#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "app/view/CaretRow.h"
#include "app/view/LineIndexWorker.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::InputFixture;
using Chain = std::vector<TextRange>;

struct ChainRequest {
    std::uint64_t serial = 0;
    std::vector<std::size_t> points;
};

std::vector<std::uint64_t> carets_of(const TextView& view) {
    std::vector<std::uint64_t> points;
    for (const SelectionRange& r : view.selections().ranges) points.push_back(r.caret);
    return points;
}

// End on a line of `columns` spaces: the caret and a letter typed there are in view, with wrap
// off (scrolled sideways) and on (the line's last row); a click beside it lands on its offset,
// and Home (wrap off) or the document's start (wrap on) brings the caret back to 0 in view.
void expect_end_of_long_line_in_view(std::uint64_t columns) {
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "wrap on" : "wrap off");
        InputFixture f;
        f.view->set_word_wrap(wrap);
        f.open(std::string(columns, ' '));
        QTRY_VERIFY(!f.view->sweep_running());
        f.caret(0);
        ASSERT_TRUE(
            f.key(wrap ? QKeySequence::MoveToEndOfDocument : QKeySequence::MoveToEndOfLine));
        ASSERT_EQ(columns, f.primary().caret);
        const QPoint at = f.point_of(columns);
        QWidget* viewport = f.view->viewport();
        EXPECT_GE(at.x(), f.view->gutter_width());
        EXPECT_LT(at.x(), viewport->width());
        EXPECT_GE(at.y(), 0);
        EXPECT_LT(at.y(), viewport->height());
        if (!wrap) {
            const double advance = QFontMetricsF(f.view->font()).horizontalAdvance(' ');
            const int scrolled = f.view->horizontalScrollBar()->value();
            EXPECT_NEAR(columns * advance, scrolled + at.x() - f.view->gutter_width(), 2.0);
        }

        ASSERT_TRUE(f.send_key(Qt::Key_W, Qt::NoModifier, "W"));
        EXPECT_EQ('W', f.doc.table().at(columns));
        EXPECT_EQ(columns + 1, f.doc.table().size());
        viewport->repaint();
        const QPoint typed = f.point_of(columns + 1);
        const test::Grab grab(viewport);
        grab.save(QString("long-line-end-%1-%2").arg(columns).arg(wrap ? "wrap" : "nowrap"));
        // The W's ink lies just left of the caret; the spaces before it have none.
        const QColor band = grab.pixel(f.view->gutter_width() + 2, typed.y());
        int ink = 0;
        for (int x = typed.x() - 9; x < typed.x() - 1; ++x)
            for (int y = typed.y() - 5; y <= typed.y() + 5; ++y)
                ink = std::max(ink, std::abs(grab.pixel(x, y).lightness() - band.lightness()));
        EXPECT_GT(ink, 60);

        f.click(f.point_of(columns - 5));
        EXPECT_EQ(columns - 5, f.primary().caret);
        ASSERT_TRUE(
            f.key(wrap ? QKeySequence::MoveToStartOfDocument : QKeySequence::MoveToStartOfLine));
        EXPECT_EQ(0u, f.primary().caret);
        EXPECT_EQ(0, f.view->horizontalScrollBar()->value());
        const QPoint home = f.point_of(0);
        EXPECT_GE(home.x(), f.view->gutter_width());
        EXPECT_GE(home.y(), 0);
        EXPECT_LT(home.y(), viewport->height());
    }
}

// 400,000 columns take two layout windows, three MiB twelve.
TEST(TextViewNavigation, CaretAtTheEndOfAVeryLongLineIsInView) {
    expect_end_of_long_line_in_view(400'000);
}

TEST(TextViewNavigation, CaretAtTheEndOfALineOfManyLayoutWindowsIsInView) {
    expect_end_of_long_line_in_view(3u << 20);
}

// Where a wrapped line breaks, one offset ends the upper row and starts the lower one. A caret
// moved there from below or above is on the lower row: drawn there, and Home and End act on it.
TEST(TextViewNavigation, ACaretAtAWrappedRowsStartIsOnThatRow) {
    InputFixture f;
    f.view->set_word_wrap(true);
    f.open(std::string(5'000, 'x'));
    QTRY_VERIFY(!f.view->sweep_running());
    f.caret(0);
    ASSERT_TRUE(f.key(QKeySequence::MoveToNextLine));
    const std::uint64_t row_start = f.primary().caret;
    ASSERT_GT(row_start, 0u);
    EXPECT_GT(f.point_of(row_start).y(), f.point_of(0).y());
    ASSERT_TRUE(f.key(QKeySequence::MoveToEndOfLine));
    const std::uint64_t row_end = f.primary().caret;
    EXPECT_EQ(2 * row_start, row_end);
    ASSERT_TRUE(f.key(QKeySequence::MoveToStartOfLine));
    EXPECT_EQ(row_start, f.primary().caret);
    // Up from the fourth row's start lands on the third row's start; End goes to that row's end.
    f.caret(row_end);
    ASSERT_TRUE(f.key(QKeySequence::MoveToNextLine));
    ASSERT_TRUE(f.key(QKeySequence::MoveToPreviousLine));
    EXPECT_EQ(row_end, f.primary().caret);
    ASSERT_TRUE(f.key(QKeySequence::MoveToEndOfLine));
    EXPECT_EQ(3 * row_start, f.primary().caret);
}

// Where a layout window ends, the next window's first row starts: a caret put at the end of the
// row before stays on that row, any other caret there is on the lower row; End and Home act on it.
TEST(TextViewNavigation, ACaretAtALayoutWindowsEndIsOnTheRowItWasPutOn) {
    InputFixture f(false);
    f.view->set_word_wrap(true);
    f.open(std::string(200, 'x'));
    editor::layout::RowMap& map = *f.view->row_map();
    map.set_window_bytes(64);
    EXPECT_EQ(0, caret_row(map, 0, 64, true));
    EXPECT_EQ(1, caret_row(map, 0, 64, false));
    f.caret(0);
    ASSERT_TRUE(f.key(QKeySequence::MoveToEndOfLine));
    EXPECT_EQ(64u, f.primary().caret);
    ASSERT_TRUE(f.key(QKeySequence::MoveToStartOfLine));
    EXPECT_EQ(0u, f.primary().caret);
    f.caret(64);
    ASSERT_TRUE(f.key(QKeySequence::MoveToEndOfLine));
    EXPECT_EQ(128u, f.primary().caret);
}

TEST(TextViewNavigation, ChainSerialsPendingStepsAndStaleReplies) {
    InputFixture f;
    f.open("f(a, g(b + c), d);");
    f.caret(8);  // on "b"
    std::vector<ChainRequest> requests;
    QObject::connect(f.view.get(), &TextView::selectionChainsRequested, f.view.get(),
                     [&](std::uint64_t serial, std::vector<std::size_t> points, std::size_t depth) {
                         EXPECT_EQ(64u, depth);
                         requests.push_back({serial, std::move(points)});
                     });
    const Chain chain = {{7, 8}, {7, 12}, {5, 13}, {1, 17}, {0, 18}};
    // Three expansions before the reply: one request, three levels when it comes.
    f.view->expand_selection();
    f.view->expand_selection();
    f.view->expand_selection();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(3, f.view->pending_expand_steps());
    f.view->apply_selection_chains(requests[0].serial, {chain}, carets_of(*f.view));
    EXPECT_EQ((SelectionRange{5, 13}), f.primary());
    // Cached: expanding and shrinking step without asking.
    f.view->expand_selection();
    EXPECT_EQ((SelectionRange{1, 17}), f.primary());
    EXPECT_EQ(1u, requests.size());
    EXPECT_TRUE(f.view->step_selection(-3));
    EXPECT_EQ((SelectionRange{7, 8}), f.primary());
    EXPECT_TRUE(f.view->step_selection(-1));  // level 0 back to the starting caret
    EXPECT_EQ((SelectionRange{8, 8}), f.primary());
    EXPECT_FALSE(f.view->step_selection(-1));

    // A caret move empties the cache; the next expansion asks again with a higher serial.
    f.caret(3);
    f.view->expand_selection();  // a refresh-less move: the cache no longer matches
    ASSERT_EQ(2u, requests.size());
    EXPECT_GT(requests[1].serial, requests[0].serial);
    // An edit while it is outstanding makes its reply stale.
    f.doc.insert(10, "x");
    f.view->apply_selection_chains(requests[1].serial, {{{2, 4}}}, carets_of(*f.view));
    EXPECT_EQ((SelectionRange{3, 3}), f.primary());
    // A late reply of the first request is dropped too.
    f.view->apply_selection_chains(requests[0].serial, {chain}, carets_of(*f.view));
    EXPECT_EQ((SelectionRange{3, 3}), f.primary());
    // A reply for other carets does nothing.
    f.view->expand_selection();
    ASSERT_EQ(3u, requests.size());
    f.view->apply_selection_chains(requests[2].serial, {{{2, 4}}}, {99});
    EXPECT_EQ((SelectionRange{3, 3}), f.primary());
    EXPECT_TRUE(f.view->chain_cache().empty());
    // The same reply for these carets is taken.
    f.view->expand_selection();
    ASSERT_EQ(4u, requests.size());
    f.view->apply_selection_chains(requests[3].serial, {{{2, 4}}}, carets_of(*f.view));
    EXPECT_EQ((SelectionRange{2, 4}), f.primary());
}

TEST(TextViewNavigation, TwoCaretsWithChainsOfDifferentLengths) {
    InputFixture f;
    f.open("(ab) [cd ef]");
    f.view->selections().ranges = {SelectionRange{1, 1}, SelectionRange{6, 6}};
    std::uint64_t serial = 0;
    QObject::connect(f.view.get(), &TextView::selectionChainsRequested, f.view.get(),
                     [&](std::uint64_t s, std::vector<std::size_t>, std::size_t) { serial = s; });
    f.view->expand_selection();
    f.view->apply_selection_chains(serial, {{{1, 3}}, {{6, 8}, {6, 11}, {5, 12}}}, {1, 6});
    EXPECT_EQ((SelectionRange{1, 3}), f.view->selections().ranges[0]);
    EXPECT_EQ((SelectionRange{6, 8}), f.view->selections().ranges[1]);
    f.view->expand_selection();
    f.view->expand_selection();
    EXPECT_EQ((SelectionRange{1, 3}), f.view->selections().ranges[0]);
    EXPECT_EQ((SelectionRange{5, 12}), f.view->selections().ranges[1]);
}

TEST(TextViewNavigation, SelectLineAndBookmarks) {
    InputFixture f;
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    f.open(text);
    f.view->selections().ranges = {SelectionRange{f.line_start(4) + 2, f.line_start(4) + 2},
                                   SelectionRange{1, 1}};
    f.view->select_line();
    EXPECT_EQ((SelectionRange{f.line_start(4), f.line_start(5)}), f.primary());
    EXPECT_EQ(1u, f.view->selections().ranges.size());
    f.view->select_line();
    EXPECT_EQ((SelectionRange{f.line_start(4), f.line_start(6)}), f.primary());

    // Ctrl+F2 toggles, F2 and Shift+F2 go forward and back, wrapping.
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ShiftModifier));  // no bookmarks: nothing
    EXPECT_EQ((SelectionRange{f.line_start(4), f.line_start(6)}), f.primary());
    for (const std::uint32_t line : {20u, 3u, 10u}) {
        f.caret(f.line_start(line) + 1);
        EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ControlModifier));
    }
    EXPECT_EQ((std::vector<std::uint32_t>{3, 10, 20}), f.view->bookmarks());
    f.caret(f.line_start(7));
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ControlModifier));
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ControlModifier));  // twice: gone again
    EXPECT_EQ((std::vector<std::uint32_t>{3, 10, 20}), f.view->bookmarks());
    f.caret(f.line_start(10) + 2);
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::NoModifier));
    EXPECT_EQ((SelectionRange{f.line_start(20), f.line_start(20)}), f.primary());
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::NoModifier));
    EXPECT_EQ(f.line_start(3), f.primary().caret);
    f.caret(f.line_start(10));
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ShiftModifier));
    EXPECT_EQ(f.line_start(3), f.primary().caret);
    EXPECT_TRUE(f.send_key(Qt::Key_F2, Qt::ShiftModifier));
    EXPECT_EQ(f.line_start(20), f.primary().caret);
    // F2 with only Alt is not a bookmark key; a new document drops the bookmarks.
    EXPECT_FALSE(f.send_key(Qt::Key_F2, Qt::AltModifier));
    f.open("other");
    EXPECT_TRUE(f.view->bookmarks().empty());
}

TEST(TextViewNavigation, BracketJumpsSkipStringsAndComments) {
    InputFixture f;
    //           0123456789012345678901234567
    f.open("f(a, \")\", b) /* ( */ {x}");
    f.view->set_syntax_spans({SyntaxSpan{5, 3, 4}, SyntaxSpan{13, 7, 1}});
    ASSERT_EQ(2u, f.view->bracket_exclusions().size());
    f.caret(2);  // just after "("
    EXPECT_EQ((std::pair<std::uint64_t, std::uint64_t>{1, 11}), *f.view->bracket_pair());
    f.view->goto_matching_bracket();
    EXPECT_EQ(11u, f.primary().caret);  // before the ")" outside the string
    f.caret(12);                        // just after ")"
    f.view->goto_matching_bracket();
    EXPECT_EQ(1u, f.primary().caret);
    f.caret(1);  // just before "("
    f.view->goto_matching_bracket();
    EXPECT_EQ(11u, f.primary().caret);
    f.caret(16);  // inside the comment, by "(": no pair
    EXPECT_FALSE(f.view->bracket_pair().has_value());
    f.view->set_syntax_spans({});
    f.caret(21);
    f.view->goto_matching_bracket();
    EXPECT_EQ(23u, f.primary().caret);
}

TEST(TextViewNavigation, GoToLineIntoAFoldAndClamped) {
    InputFixture f;
    std::string text = "def f():\n";
    for (int i = 0; i < 40; ++i) text += "    body " + std::to_string(i) + "\n";
    text += "end";
    f.open(text);
    f.view->toggle_fold_at(0, true);
    ASSERT_EQ(1u, f.view->collapsed_folds().size());
    struct Asked {
        QString title, label;
        int value = 0, minimum = 0, maximum = 0;
    } asked;
    std::optional<int> answer = 21;
    f.view->set_line_asker([&](QWidget* parent, const QString& title, const QString& label,
                               int value, int minimum, int maximum) {
        EXPECT_EQ(f.view.get(), parent);
        asked = {title, label, value, minimum, maximum};
        return answer;
    });
    f.view->go_to_line();
    EXPECT_EQ("Go To Line", asked.title.toStdString());
    EXPECT_EQ("Line:", asked.label.toStdString());
    EXPECT_EQ(1, asked.value);
    EXPECT_EQ(1, asked.minimum);
    EXPECT_EQ(42, asked.maximum);
    EXPECT_EQ((SelectionRange{f.line_start(20), f.line_start(20)}), f.primary());
    EXPECT_TRUE(f.view->collapsed_folds().empty());  // the fold around it opened
    ASSERT_TRUE(f.view->pending_top().has_value());
    EXPECT_EQ(20u, *f.view->pending_top());
    const int v = f.view->verticalScrollBar()->value();
    EXPECT_LE(v, 20);
    EXPECT_GT(v + f.view->visible_line_count(), 20);
    // Cancelled: nothing changes.
    answer.reset();
    f.view->go_to_line();
    EXPECT_EQ(f.line_start(20), f.primary().caret);
    // The document shrank while asking: the last line.
    f.view->set_line_asker([&](QWidget*, const QString&, const QString&, int, int, int) {
        f.doc.set_text("a\nb\nc", editor::encoding::TextEncoding::Utf8);
        return std::optional<int>(40);
    });
    f.view->go_to_line();
    EXPECT_EQ(f.line_start(2), f.primary().caret);
}

TEST(TextViewNavigation, GoToLineRestartsAHugeFileIndexThere) {
    InputFixture f(false);
    QTemporaryDir dir;
    const std::string path = dir.filePath("huge.txt").toStdString();
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "entry " + std::to_string(i) + "\n";
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    editor::DocumentOpenLimits limits;
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 4096;
    ASSERT_EQ(0, f.doc.open(path, std::nullopt, limits));
    ASSERT_TRUE(f.doc.table().huge_mode());
    f.view->setDocument(&f.doc);
    // Deliver the first blocks by hand, so lines there are known.
    for (std::uint64_t block = 0; block < 3; ++block) {
        LineIndexWorker::Result r;
        r.stamp = f.doc.table().version();
        r.block = block;
        for (std::uint64_t i = block * 4096; i < (block + 1) * 4096 && i < text.size(); ++i)
            if (text[i] == '\n') r.newlines.push_back(static_cast<std::uint32_t>(i - block * 4096));
        QMetaObject::invokeMethod(f.view.get(), "on_index_block", Qt::DirectConnection,
                                  Q_ARG(qel_app::LineIndexWorker::Result, r));
    }
    ASSERT_TRUE(f.doc.table().huge_mode());
    const std::uint32_t known = f.doc.table().line_count();
    ASSERT_GT(known, 700u);
    std::atomic<std::int64_t> first_block{-1};
    QObject::connect(&f.view->line_index_worker(), &LineIndexWorker::block_ready,
                     [&](const LineIndexWorker::Result& r) {
                         std::int64_t none = -1;
                         first_block.compare_exchange_strong(none,
                                                             static_cast<std::int64_t>(r.block));
                     });
    f.view->set_scheduler(f.scheduler.get());
    f.view->set_line_asker([](QWidget*, const QString&, const QString&, int, int, int) {
        return std::optional<int>(700);
    });
    f.view->go_to_line();
    const std::uint64_t start = f.doc.table().line_start(699);
    EXPECT_EQ(start, f.primary().caret);
    EXPECT_EQ(text.substr(start, 10), "entry 699\n");
    QSignalSpy finalized(f.view.get(), &TextView::index_finalized);
    ASSERT_TRUE(finalized.wait(60000));
    EXPECT_EQ(static_cast<std::int64_t>(start / 4096), first_block.load());
}

}  // namespace
}  // namespace qel_app
