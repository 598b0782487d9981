#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QUrl>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "InputFixture.h"
#include "app/editing/WordColumns.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/ThemeManager.h"
#include "editor/AtomicFile.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

using test::InputFixture;
using Key = QKeySequence::StandardKey;

TEST(WordColumns, WordAndColumnRules) {
    EXPECT_EQ(3u, next_word_end("abc def", 0));
    EXPECT_EQ(7u, next_word_end("abc def", 3));
    EXPECT_EQ(5u, next_word_end("  ...", 0));  // only non-word bytes: the end
    EXPECT_EQ(4u, prev_word_start("abc def", 7));
    EXPECT_EQ(0u, prev_word_start("abc def", 3));
    EXPECT_EQ(0u, prev_word_start(" ..", 3));
    EXPECT_EQ(1u, prev_word_start(" \xC3\xA9t", 4));  // bytes >= 0x80 are word bytes
    // Columns: a two-byte character is one column, a tab runs to the next stop of 4.
    EXPECT_EQ(2, display_column("\xC3\xA9x", 3, 4));
    EXPECT_EQ(0, display_column("\xC3\xA9x", 1, 4));  // inside a sequence: not counted
    EXPECT_EQ(8, display_column("a\tb\t", 4, 4));
    EXPECT_EQ(1u, column_offset("a\tb", 2, 4));  // inside the tab: before it
    EXPECT_EQ(2u, column_offset("a\tb", 4, 4));  // at its end: after it
    EXPECT_EQ(3u, column_offset("a\tb", 99, 4));
    EXPECT_EQ(0u, column_offset("abc", 0, 4));
    EXPECT_EQ(0u, column_offset("", 3, 4));
}

struct MoveCase {
    const char* name;
    std::string text;
    std::uint64_t caret;
    std::vector<Key> keys;
    std::uint64_t want_caret;
    std::uint64_t want_anchor;
};

TEST(TextViewInput, KeyMovementsWithoutWrap) {
    const std::vector<MoveCase> cases = {
        {"left over a stray continuation",
         "\x80"
         "ab",
         1,
         {Key::MoveToPreviousChar},
         0,
         0},
        {"left over two bytes", "a\xC3\xA9 b", 3, {Key::MoveToPreviousChar}, 1, 1},
        {"right over two bytes", "a\xC3\xA9 b", 1, {Key::MoveToNextChar}, 3, 3},
        {"right over stray bytes",
         "\x80\x80\x80",
         0,
         {Key::MoveToNextChar, Key::MoveToNextChar},
         2,
         2},
        {"left at 0 stays", "ab", 0, {Key::MoveToPreviousChar}, 0, 0},
        {"word left into the line above", "foo bar\nbaz qux", 8, {Key::MoveToPreviousWord}, 4, 4},
        {"word right into the next line", "foo bar\nbaz qux", 7, {Key::MoveToNextWord}, 11, 11},
        {"word left stops at 0", "foo", 0, {Key::MoveToPreviousWord}, 0, 0},
        {"word right stops at the end", "foo\nbar", 7, {Key::MoveToNextWord}, 7, 7},
        // Column 9 goes before a tab spanning 8-11, and back to column 9 below it.
        {"columns across a tab",
         "abcdefghijk\nabcdefgh\tx\n0123456789abc",
         9,
         {Key::MoveToNextLine, Key::MoveToNextLine},
         23 + 9,
         23 + 9},
        {"down stops before the tab", "abcdefghijk\nabcdefgh\tx", 9, {Key::MoveToNextLine}, 20, 20},
        {"up above line 0", "abc\ndef", 2, {Key::MoveToPreviousLine}, 0, 0},
        {"down below the last line", "abc\ndef", 5, {Key::MoveToNextLine}, 7, 7},
        {"end onto the line feed", "abc\ndef", 1, {Key::MoveToEndOfLine}, 3, 3},
        {"home", "abc\ndef", 6, {Key::MoveToStartOfLine}, 4, 4},
        {"document end and start", "abc\ndef", 1, {Key::MoveToEndOfDocument}, 7, 7},
        {"shift right twice keeps the anchor",
         "abcd",
         1,
         {Key::SelectNextChar, Key::SelectNextChar},
         3,
         1},
        {"shift down keeps the anchor", "abc\ndef", 1, {Key::SelectNextLine}, 5, 1},
        {"shift word left", "abc def", 7, {Key::SelectPreviousWord}, 4, 7},
        {"shift end of document", "abc\ndef", 2, {Key::SelectEndOfDocument}, 7, 2},
    };
    InputFixture f;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.open(c.text);
        f.caret(c.caret);
        for (const Key k : c.keys) ASSERT_TRUE(f.key(k));
        EXPECT_EQ(c.want_caret, f.primary().caret);
        EXPECT_EQ(c.want_anchor, f.primary().anchor);
    }
}

TEST(TextViewInput, PagesAndDocumentEnds) {
    InputFixture f;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    f.open(text);
    const int page = f.view->visible_line_count();
    ASSERT_GT(page, 3);
    f.caret(2);
    ASSERT_TRUE(f.key(Key::MoveToNextPage));
    EXPECT_EQ(f.line_start(static_cast<std::uint32_t>(page)) + 2, f.primary().caret);
    ASSERT_TRUE(f.key(Key::SelectPreviousPage));
    EXPECT_EQ(2u, f.primary().caret);
    EXPECT_EQ(f.line_start(static_cast<std::uint32_t>(page)) + 2, f.primary().anchor);
    ASSERT_TRUE(f.key(Key::MoveToEndOfDocument));
    EXPECT_EQ(f.doc.table().size(), f.primary().caret);
    ASSERT_TRUE(f.key(Key::SelectStartOfDocument));
    EXPECT_EQ((SelectionRange{f.doc.table().size(), 0}), f.primary());
}

// End on a wrapped row keeps the caret drawn at that row's end; Home goes to the row's start;
// vertical moves go by rows and keep their x.
TEST(TextViewInput, RowEdgesAndRowsUnderWrap) {
    InputFixture f;
    f.view->set_word_wrap(true);
    std::string line;
    for (int i = 0; i < 60; ++i) line += "word" + std::to_string(i % 10) + " ";
    f.open(line + "\nshort");
    editor::layout::RowMap* map = f.view->row_map();
    ASSERT_NE(nullptr, map);
    ASSERT_GT(map->rows().rows_of_line(0), 2);
    const editor::layout::RowPosition row1 = map->row_position(1);
    f.caret(row1.start + 2);
    ASSERT_TRUE(f.key(Key::MoveToEndOfLine));
    EXPECT_EQ(row1.end, f.primary().caret);
    EXPECT_EQ(1, f.primary().at_row_end);
    const int y_row1 = f.point_of(row1.start + 2).y();
    const QRect r = f.view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(y_row1, f.view->viewport()->mapFrom(f.view.get(), r.topLeft()).y() +
                          f.view->line_height() / 2);
    ASSERT_TRUE(f.key(Key::MoveToStartOfLine));
    EXPECT_EQ(row1.start, f.primary().caret);
    EXPECT_EQ(0, f.primary().at_row_end);
    // Down by one row from row 1 at x of column 3, then up again returns to the same byte.
    f.caret(row1.start + 3);
    ASSERT_TRUE(f.key(Key::MoveToNextLine));
    EXPECT_EQ(2, map->row_of(0, f.primary().caret));
    EXPECT_GT(f.primary().preferred_x, 0.0f);
    ASSERT_TRUE(f.key(Key::MoveToPreviousLine));
    EXPECT_EQ(row1.start + 3, f.primary().caret);
}

TEST(TextViewInput, EscapeEditingKeysAndTyping) {
    InputFixture f;
    f.open("abc def ghi");
    f.view->selections().ranges = {SelectionRange{0, 2}, SelectionRange{5, 5},
                                   SelectionRange{9, 9}};
    EXPECT_TRUE(f.send_key(Qt::Key_Escape, Qt::NoModifier));
    ASSERT_EQ(1u, f.view->selections().ranges.size());
    EXPECT_EQ((SelectionRange{0, 2}), f.primary());

    f.caret(3);
    EXPECT_TRUE(f.send_key(Qt::Key_X, Qt::NoModifier, "x"));
    EXPECT_EQ("abcx def ghi", f.text());
    // AltGr on Linux: no Control or Alt, its character is typed.
    EXPECT_TRUE(f.send_key(Qt::Key_E, Qt::GroupSwitchModifier, QString::fromUtf8("\xE2\x82\xAC")));
    EXPECT_EQ("abcx\xE2\x82\xAC def ghi", f.text());
    // Control+Alt with text is left to the shortcuts.
    EXPECT_FALSE(f.send_key(Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, "e"));
    EXPECT_FALSE(f.send_key(Qt::Key_Q, Qt::ControlModifier, "q"));
    EXPECT_EQ("abcx\xE2\x82\xAC def ghi", f.text());
    EXPECT_TRUE(f.send_key(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_TRUE(f.send_key(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ("abc def ghi", f.text());
    EXPECT_TRUE(f.send_key(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ("abc\n def ghi", f.text());
    EXPECT_TRUE(f.send_key(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ("abc\ndef ghi", f.text());
    EXPECT_TRUE(f.send_key(Qt::Key_Delete, Qt::ControlModifier));
    EXPECT_EQ("abc\n ghi", f.text());
    const std::size_t size_before_tab = f.text().size();
    EXPECT_TRUE(f.send_key(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_GT(f.text().size(), size_before_tab);

    // Read-only: the typed character reaches the controller, which refuses it.
    const std::string before = f.text();
    f.controller->set_read_only(true);
    f.send_key(Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(before, f.text());
    f.controller->set_read_only(false);

    // Without a controller editing keys are ignored, movements still work.
    f.view->set_controller(nullptr);
    EXPECT_FALSE(f.send_key(Qt::Key_Z, Qt::NoModifier, "z"));
    EXPECT_FALSE(f.send_key(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(before, f.text());
    f.caret(1);
    ASSERT_TRUE(f.key(Key::MoveToNextChar));
    EXPECT_EQ(2u, f.primary().caret);
    // Without a document nothing is accepted.
    f.view->setDocument(nullptr);
    EXPECT_FALSE(f.send_key(Qt::Key_Right, Qt::NoModifier));
}

TEST(TextViewInput, OnlyPlainTextAndBoundEditingKeysEdit) {
    struct KeyCase {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string want;  // from "ab cd" with the caret at the end
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    const std::vector<KeyCase> cases = {
        {"Ctrl+Tab", Qt::Key_Tab, ctrl, "\t", "ab cd"},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, ctrl | Qt::ShiftModifier, "\t", "ab cd"},
        {"Alt+Tab", Qt::Key_Tab, alt, "\t", "ab cd"},
        {"Ctrl+Return", Qt::Key_Return, ctrl, "\r", "ab cd"},
        {"Alt+Enter", Qt::Key_Enter, alt | Qt::KeypadModifier, "\r", "ab cd"},
        {"Ctrl+I", Qt::Key_I, ctrl, "\t", "ab cd"},
        {"Ctrl+J", Qt::Key_J, ctrl, "\n", "ab cd"},
        {"Alt+X", Qt::Key_X, alt, "x", "ab cd"},
        {"Ctrl+Alt+E with its letter", Qt::Key_E, ctrl | alt, "e", "ab cd"},
        {"Alt+Backspace", Qt::Key_Backspace, alt, "\b", "ab cd"},
        {"x", Qt::Key_X, Qt::NoModifier, "x", "ab cdx"},
        {"Shift+X", Qt::Key_X, Qt::ShiftModifier, "X", "ab cdX"},
        {"AltGr on Linux", Qt::Key_E, Qt::GroupSwitchModifier, euro, "ab cd\xE2\x82\xAC"},
        {"AltGr as Ctrl+Alt", Qt::Key_E, ctrl | alt, euro, "ab cd\xE2\x82\xAC"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "ab cd\t"},
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r", "ab cd\n"},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "\r", "ab cd\n"},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "ab cd\n"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "ab c"},
        {"Ctrl+Backspace", Qt::Key_Backspace, ctrl, {}, "ab "},
    };
    InputFixture f;
    for (const KeyCase& c : cases) {
        f.open("ab cd");
        f.caret(5);
        const bool accepted = f.send_key(c.key, c.mods, c.text);
        EXPECT_EQ(c.want, f.text()) << c.name;
        // Whatever does not edit is left to the shortcuts and the widgets above.
        EXPECT_EQ(c.want != "ab cd", accepted) << c.name;
    }

    // Ctrl+Tab in a text tab reaches the tab widget, which goes to the next tab.
    f.open("ab cd");
    EditorTabWidget tabs;
    auto* view = new TextView;
    tabs.addTab(view, "one");
    tabs.addTab(new QWidget, "two");
    view->setDocument(&f.doc);
    EditController controller(&f.doc, &view->selections());
    view->set_controller(&controller);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Tab, ctrl, "\t");
    QApplication::sendEvent(view, &event);
    EXPECT_EQ(1, tabs.currentIndex());
    EXPECT_EQ("ab cd", f.text());
    view->set_controller(nullptr);
}

TEST(TextViewInput, ClicksDoubleAndTripleClicks) {
    InputFixture f;
    f.open("ab_12cd9 x, caf\xC3\xA9_9z end\nsecond line\nthird");
    const QPoint word = f.point_of(3) + QPoint(2, 0);
    // A double click on a word of letters, digits and underscores selects all of it.
    f.click(word, Qt::NoModifier, 1000);
    EXPECT_EQ(1, f.view->click_count());
    f.mouse(QEvent::MouseButtonPress, word, Qt::NoModifier, 1100);
    f.mouse(QEvent::MouseButtonDblClick, word, Qt::NoModifier, 1100);
    f.mouse(QEvent::MouseButtonRelease, word, Qt::NoModifier, 1100);
    EXPECT_EQ((SelectionRange{0, 8}), f.primary());
    // A third quick press selects the whole line, its line feed included.
    f.mouse(QEvent::MouseButtonPress, word, Qt::NoModifier, 1200);
    EXPECT_EQ(3, f.view->click_count());
    EXPECT_EQ(f.line_start(1), f.primary().caret);
    EXPECT_EQ(0u, f.primary().anchor);
    EXPECT_FALSE(f.view->dragging());
    // A fourth starts again.
    f.mouse(QEvent::MouseButtonPress, word, Qt::NoModifier, 1300);
    EXPECT_EQ(1, f.view->click_count());
    f.mouse(QEvent::MouseButtonRelease, word);
    // Too late or too far is a new single click.
    f.mouse(QEvent::MouseButtonPress, word, Qt::NoModifier, 1300 + 10000);
    EXPECT_EQ(1, f.view->click_count());
    f.mouse(QEvent::MouseButtonRelease, word);

    // A word with a non-ASCII letter, and punctuation giving a caret.
    f.mouse(QEvent::MouseButtonDblClick, f.point_of(13) + QPoint(2, 0));
    EXPECT_EQ((SelectionRange{12, 20}), f.primary());
    f.mouse(QEvent::MouseButtonDblClick, f.point_of(10) + QPoint(2, 0));
    EXPECT_EQ((SelectionRange{10, 10}), f.primary());
    const auto range = f.view->word_range_at(19);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(12u, range->start);
    EXPECT_EQ(20u, range->end);
    EXPECT_FALSE(f.view->word_range_at(8).has_value());
    EXPECT_FALSE(f.view->word_range_at(f.doc.table().size() + 1).has_value());
}

TEST(TextViewInput, AltShiftClicksAndDrag) {
    InputFixture f;
    f.open("0123456789\nabcdefghij");
    f.click(f.point_of(2));
    EXPECT_EQ((SelectionRange{2, 2}), f.primary());
    f.click(f.point_of(5), Qt::AltModifier, 5000);
    ASSERT_EQ(2u, f.view->selections().ranges.size());
    f.click(f.point_of(5), Qt::AltModifier, 10000);  // at an existing caret: no duplicate
    EXPECT_EQ(2u, f.view->selections().ranges.size());
    f.click(f.point_of(3), Qt::NoModifier, 15000);
    f.click(f.point_of(14), Qt::ShiftModifier, 20000);
    EXPECT_EQ((SelectionRange{3, 14}), f.primary());
    // A drag moves the caret and keeps the anchor; the release ends it.
    f.mouse(QEvent::MouseButtonPress, f.point_of(1), Qt::NoModifier, 25000);
    EXPECT_TRUE(f.view->dragging());
    f.mouse(QEvent::MouseMove, f.point_of(15));
    EXPECT_EQ((SelectionRange{1, 15}), f.primary());
    f.mouse(QEvent::MouseButtonRelease, f.point_of(15));
    EXPECT_FALSE(f.view->dragging());
    f.mouse(QEvent::MouseMove, f.point_of(4));
    EXPECT_EQ((SelectionRange{1, 15}), f.primary());
}

TEST(TextViewInput, GutterZonesHoverAndSignals) {
    InputFixture f;
    f.open("def f():\n    a\n    b\nx\ny\nz");
    f.view->set_diff_hunks({DiffHunk{1, 3, 1}, DiffHunk{2, 5, 0}});
    const int s = f.view->space_advance();
    const int g = f.view->gutter_width();
    ASSERT_EQ(5 * s + 22, g);  // breakpoint, fold and three digits
    const int lh = f.view->line_height();
    const auto row_y = [&](int row) { return row * lh + lh / 2; };
    QSignalSpy breakpoint(f.view.get(), &TextView::breakpointToggleRequested);
    QSignalSpy diff_clicked(f.view.get(), &TextView::gutterDiffClicked);
    QSignalSpy hovered(f.view.get(), &TextView::gutterDiffHovered);
    QSignalSpy left(f.view.get(), &TextView::gutterDiffHoverLeft);

    f.click(QPoint(8, row_y(2)));
    ASSERT_EQ(1, breakpoint.count());
    EXPECT_EQ(2u, breakpoint.at(0).at(0).value<editor::LineNumber>());
    f.click(QPoint(s + 8, row_y(0)));  // the fold column on a fold start
    EXPECT_EQ(1u, f.view->collapsed_folds().size());
    f.click(QPoint(s + 8, row_y(0)));
    EXPECT_TRUE(f.view->collapsed_folds().empty());
    f.click(QPoint(g - 10, row_y(3)));  // a change mark
    ASSERT_EQ(1, diff_clicked.count());
    EXPECT_EQ(3, diff_clicked.at(0).at(0).toInt());
    f.click(QPoint(g - 10, row_y(4)));  // the number area of a plain line selects it
    EXPECT_EQ((SelectionRange{f.line_start(4), f.line_start(5)}), f.primary());
    EXPECT_EQ(0, f.view->click_count());
    EXPECT_FALSE(f.view->dragging());
    f.click(QPoint(g - 10, row_y(5)));  // the deleted-lines mark is on its first line only
    EXPECT_EQ(2, diff_clicked.count());
    const SelectionRange before = f.primary();
    f.click(QPoint(g - 10, row_y(20)));  // below the rows: ignored
    EXPECT_EQ(before, f.primary());
    EXPECT_EQ(1, breakpoint.count());

    f.mouse(QEvent::MouseMove, QPoint(3, row_y(3)));
    ASSERT_EQ(1, hovered.count());
    EXPECT_EQ(3, f.view->hovered_diff_line());
    f.mouse(QEvent::MouseMove, QPoint(4, row_y(3)));
    EXPECT_EQ(1, hovered.count());  // the same line again: nothing new
    f.mouse(QEvent::MouseMove, QPoint(3, row_y(1)));
    EXPECT_EQ(1, left.count());
    f.mouse(QEvent::MouseMove, QPoint(3, row_y(5)));
    EXPECT_EQ(2, hovered.count());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view.get(), &leave);
    EXPECT_EQ(2, left.count());
    EXPECT_EQ(-1, f.view->hovered_diff_line());
}

TEST(TextViewInput, DropsOfFilesAndText) {
    InputFixture f;
    f.open("hello world");
    QSignalSpy dropped(f.view.get(), &TextView::fileDropped);
    const auto drop = [&](QMimeData& data, QPoint at) {
        // A drop goes to the target its drag entered.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(f.view->viewport(), &event);
        return event.isAccepted();
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.org/x"),
                   QUrl::fromLocalFile("/tmp/b.txt")});
    files.setText("ignored");
    EXPECT_TRUE(drop(files, f.point_of(5)));
    ASSERT_EQ(2, dropped.count());
    EXPECT_EQ("/tmp/b.txt", dropped.at(1).at(0).toString());
    EXPECT_EQ("hello world", f.text());
    QMimeData text;
    text.setText(",");
    EXPECT_TRUE(drop(text, f.point_of(5)));
    EXPECT_EQ("hello, world", f.text());
    QMimeData other;
    other.setData("application/x-other", "z");
    EXPECT_FALSE(drop(other, f.point_of(5)));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragEnterEvent enter_text(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                               Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &enter_text);
    EXPECT_TRUE(enter_text.isAccepted());
}

TEST(TextViewInput, PreeditCommitsAndReplacements) {
    InputFixture f;
    f.open("first\nhello wrld");
    f.caret(f.doc.table().size());
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QTextCharFormat background;
    background.setBackground(Qt::yellow);
    QInputMethodEvent preedit(
        QStringLiteral("ni"),
        {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1),
         QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 1, underline),
         QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 1, 1, background),
         QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 2, QTextCharFormat())});
    QApplication::sendEvent(f.view.get(), &preedit);
    EXPECT_EQ("ni", f.view->preedit().toStdString());
    EXPECT_EQ(1, f.view->preedit_cursor());
    ASSERT_EQ(2u, f.view->preedit_marks().size());
    EXPECT_FALSE(f.view->preedit_marks()[0].background);
    EXPECT_TRUE(f.view->preedit_marks()[1].background);
    EXPECT_EQ("first\nhello wrld", f.text());

    // The answers for the caret's line.
    EXPECT_EQ("hello wrld", f.view->inputMethodQuery(Qt::ImSurroundingText).toString());
    EXPECT_EQ(10, f.view->inputMethodQuery(Qt::ImCursorPosition).toInt());
    EXPECT_EQ(16, f.view->inputMethodQuery(Qt::ImAbsolutePosition).toLongLong());
    EXPECT_EQ("hello wrld", f.view->inputMethodQuery(Qt::ImTextBeforeCursor).toString());
    EXPECT_TRUE(f.view->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(f.view->line_height(),
              f.view->inputMethodQuery(Qt::ImCursorRectangle).toRect().height());

    // A commit replacing the four units before the caret.
    QInputMethodEvent fix;
    fix.setCommitString(QStringLiteral("world"), -4, 4);
    QApplication::sendEvent(f.view.get(), &fix);
    EXPECT_EQ("first\nhello world", f.text());
    EXPECT_TRUE(f.view->preedit().isEmpty());
    // A replacement with nothing committed deletes.
    QInputMethodEvent erase;
    erase.setCommitString(QString(), -6, 6);
    QApplication::sendEvent(f.view.get(), &erase);
    EXPECT_EQ("first\nhello", f.text());
    // A plain multi-byte commit.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
    QApplication::sendEvent(f.view.get(), &commit);
    EXPECT_EQ("first\nhello\xE4\xBD\xA0", f.text());
    EXPECT_EQ(6, f.view->inputMethodQuery(Qt::ImCursorPosition).toInt());
    f.view->selections().ranges = {SelectionRange{7, f.doc.table().size()}};
    EXPECT_EQ(1, f.view->inputMethodQuery(Qt::ImAnchorPosition).toInt());

    // Read-only: no preedit, no text.
    f.controller->set_read_only(true);
    EXPECT_FALSE(f.view->inputMethodQuery(Qt::ImEnabled).toBool());
    QInputMethodEvent blocked(QStringLiteral("x"), {});
    QApplication::sendEvent(f.view.get(), &blocked);
    EXPECT_TRUE(f.view->preedit().isEmpty());
    EXPECT_FALSE(blocked.isAccepted());
}

// The preedit is drawn at the caret with the input method's underline and the caret inside it,
// the rest of the line moved right past it; the document gets nothing until the commit, and the
// committed text carries no underline.
TEST(TextViewInput, PreeditDrawnUnderlinedAtTheCaret) {
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);  // no blinking: the caret is there at every grab
    InputFixture f;
    QApplication::setCursorFlashTime(flash);
    f.open("abc      def\nnext\n");
    f.caret(3);
    const QPoint at = f.point_of(3);
    const int w = f.view->space_advance();
    const int lh = f.view->line_height();
    const int top = at.y() - lh / 2;
    const int baseline = top + f.view->fontMetrics().ascent();
    const test::Grab before(f.view->viewport());
    const QColor band = before.pixel(f.view->viewport()->width() - 12, at.y());

    const auto ink = [&](const QColor& c) {
        return std::abs(c.red() - band.red()) + std::abs(c.green() - band.green()) +
                   std::abs(c.blue() - band.blue()) >
               150;
    };
    // Inked pixels of a column's cell above the baseline, its first pixels (a caret) left out.
    const auto glyph = [&](const test::Grab& g, int column) {
        int n = 0;
        for (int y = top + 1; y < baseline; ++y)
            for (int x = at.x() + (column - 3) * w + 3; x < at.x() + (column - 2) * w; ++x)
                n += ink(g.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // A pixel row below the baseline inked all across columns [first, last].
    const auto underlined = [&](const test::Grab& g, int first, int last) {
        for (int y = baseline; y < top + lh; ++y) {
            bool whole = true;
            for (int x = at.x() + (first - 3) * w + 2; whole && x < at.x() + (last - 2) * w - 2;
                 ++x)
                whole = ink(g.pixel(x, y));
            if (whole) return true;
        }
        return false;
    };

    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent preedit(
        QStringLiteral("mwm"),
        {QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 3, underline),
         QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 1, 1)});
    QApplication::sendEvent(f.view.get(), &preedit);
    ASSERT_EQ("mwm", f.view->preedit().toStdString());
    EXPECT_EQ("abc      def\nnext\n", f.text());
    const test::Grab shown(f.view->viewport());
    shown.save(QStringLiteral("text-view-preedit"));

    struct Cell {
        int column;
        bool before, shown;  // inked in each grab
    };
    const Cell cells[] = {
        {3, false, true},  {4, false, true},  {5, false, true},  // the preedit over spaces
        {9, true, false},                                        // "d" moved three cells on
        {12, false, true}, {14, false, true},                    // "d" and "f" now
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(c.before, glyph(before, c.column) > 0) << c.column;
        EXPECT_EQ(c.shown, glyph(shown, c.column) > 0) << c.column;
    }
    EXPECT_FALSE(underlined(before, 3, 5));
    EXPECT_TRUE(underlined(shown, 3, 5));
    EXPECT_FALSE(underlined(shown, 6, 8)) << "the underline ends with the preedit";
    // The caret after the first preedit character.
    EXPECT_TRUE(test::near(ThemeManager::instance().accent, shown.pixel(at.x() + w, at.y())));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("mwm"));
    QApplication::sendEvent(f.view.get(), &commit);
    EXPECT_EQ("abcmwm      def\nnext\n", f.text());
    const test::Grab committed(f.view->viewport());
    for (const int column : {3, 4, 5}) EXPECT_GT(glyph(committed, column), 0) << column;
    EXPECT_FALSE(underlined(committed, 3, 5));
}

// An input-method commit edits once: one `edited` from the controller and one refresh of the
// view, whether it replaces a selection, a stretch before the caret, or nothing.
TEST(TextViewInput, InputMethodCommitRefreshesOnce) {
    struct Case {
        const char* name;
        SelectionRange selection;
        int replace_start;
        int replace_length;
        const char* commit;
        const char* want;
    };
    const Case cases[] = {
        {"commit over a selection", {2, 5}, 0, 0, "X", "heX world"},
        {"commit replacing before the caret", {5, 5}, -3, 3, "Y", "heY world"},
        {"replacement committing nothing", {5, 5}, -3, 3, "", "he world"},
        {"plain commit", {5, 5}, 0, 0, "Z", "helloZ world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputFixture f;
        f.open("hello world");
        f.view->selections().ranges = {c.selection};
        QSignalSpy edited(f.controller.get(), &EditController::edited);
        QSignalSpy refreshed(f.view.get(), &TextView::caretMoved);
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8(c.commit), c.replace_start, c.replace_length);
        QApplication::sendEvent(f.view.get(), &event);
        EXPECT_EQ(c.want, f.text());
        EXPECT_EQ(1, edited.count());
        EXPECT_EQ(1, refreshed.count());
    }
}

}  // namespace
}  // namespace qel_app

namespace qel_app {
namespace {

// The first line with a tab followed by a visible character, and that character's byte in the line.
std::pair<std::uint32_t, int> tab_spot(const std::string& text) {
    std::uint32_t line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string l = text.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t tab = l.find('\t');
        if (tab != std::string::npos && tab + 1 < l.size() && l[tab + 1] != '\t' &&
            l[tab + 1] != ' ') {
            int column = 0;
            for (std::size_t i = 0; i <= tab; ++i)
                column = l[i] == '\t' ? (column / 4 + 1) * 4 : column + 1;
            return {line, column};
        }
        if (end == std::string::npos) break;
        start = end + 1;
        ++line;
    }
    return {0, 0};
}

// python3 makes the same edits on the original bytes, from the line and the byte in it.
constexpr const char* kPythonEdits = R"(
import sys
src, dst, line, byte = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(src, 'rb').read()
lines = data.split(b'\n')
o = sum(len(l) + 1 for l in lines[:line]) + byte
data = data[:o] + b'Qel' + data[o + 2:] + b'\nend'
open(dst, 'wb').write(data)
)";

// The real view in a window, settings in a private home: click, type, select with Shift+arrows,
// delete, go to the end, break the line and type; then the text written by the atomic writer
// equals python's edit of the original file.
TEST(TextViewEndToEnd, EditsOfRealFilesMatchPython) {
    QTemporaryDir home;
    const QByteArray old_xdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    std::string header;
    for (const char* candidate :
         {"/usr/include/aio.h", "/usr/include/stdio.h", "/usr/include/signal.h"}) {
        std::ifstream in(candidate, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (bytes.find('\t') != std::string::npos) {
            header = candidate;
            break;
        }
    }
    const std::vector<std::string> sources = {"/usr/share/common-licenses/GPL-3", header};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        ASSERT_FALSE(source.empty()) << "no system header with tabs";
        const QString copy = home.filePath("copy.txt");
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(source), copy));
        std::string original;
        {
            std::ifstream in(source, std::ios::binary);
            original.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        auto [line, byte] = tab_spot(original);
        if (line == 0 && byte == 0) {
            line = 9;
            byte = 12;
        }

        InputFixture f;
        ASSERT_EQ(0, f.doc.open(copy.toStdString()));
        f.view->setDocument(&f.doc);
        f.view->setFocus();
        f.view->scroll_line_to_top_offset(line, 0);
        // Just after the tab, where the view itself puts that byte.
        const QPoint at =
            f.point_of(f.line_start(line) + static_cast<std::uint64_t>(byte)) + QPoint(1, 0);
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(f.line_start(line) + static_cast<std::uint64_t>(byte), f.primary().caret);
        QTest::keyClicks(f.view.get(), "Qel");
        ASSERT_TRUE(f.key(QKeySequence::SelectNextChar));
        ASSERT_TRUE(f.key(QKeySequence::SelectNextChar));
        QTest::keyClick(f.view.get(), Qt::Key_Delete);
        ASSERT_TRUE(f.key(QKeySequence::MoveToEndOfDocument));
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QTest::keyClicks(f.view.get(), "end");

        const QString written = home.filePath("written.txt");
        editor::AtomicFile out;
        ASSERT_TRUE(out.open(written.toStdString()));
        ASSERT_TRUE(out.write(f.text()));
        ASSERT_TRUE(out.commit());
        const QString expected = home.filePath("expected.txt");
        QProcess python;
        python.start("python3", {"-c", kPythonEdits, QString::fromStdString(source), expected,
                                 QString::number(line), QString::number(byte)});
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(0, python.exitCode()) << python.readAllStandardError().toStdString();
        QProcess cmp;
        cmp.start("cmp", {written, expected});
        ASSERT_TRUE(cmp.waitForFinished(30000));
        EXPECT_EQ(0, cmp.exitCode()) << cmp.readAllStandardOutput().toStdString();
    }
    if (old_xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old_xdg);
}

}  // namespace
}  // namespace qel_app

namespace qel_app {
namespace {

// On very long lines word moves, word ranges, vertical columns and the input method's text read
// a bounded stretch around the caret; on ASCII without tabs the results stay exact.
TEST(TextViewInput, LongLinesReadAroundTheCaret) {
    std::string words;
    while (words.size() < 300'000) words += "word ";
    const std::string big(200'000, 'w');
    test::InputFixture f;
    f.open(words + "\n" + words + "\n" + big);
    const std::uint64_t second = f.line_start(1);
    f.caret(200'002);  // inside a word
    ASSERT_TRUE(f.key(QKeySequence::MoveToNextWord));
    EXPECT_EQ(200'004u, f.primary().caret);
    ASSERT_TRUE(f.key(QKeySequence::MoveToPreviousWord));
    EXPECT_EQ(200'000u, f.primary().caret);
    ASSERT_TRUE(f.key(QKeySequence::MoveToNextLine));
    EXPECT_EQ(second + 200'000, f.primary().caret);
    EXPECT_EQ(200'000, f.primary().preferred_column);
    ASSERT_TRUE(f.key(QKeySequence::MoveToNextLine));
    EXPECT_EQ(f.line_start(2) + 200'000, f.primary().caret);  // the line's end
    EXPECT_LE(f.view->inputMethodQuery(Qt::ImSurroundingText).toString().size(), 2048);
    // A word longer than the window is cut at the window's edges.
    const auto range = f.view->word_range_at(f.line_start(2) + 100'000);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(f.line_start(2) + 100'000 - kCaretWindowBytes, range->start);
    EXPECT_EQ(f.line_start(2) + 100'000 + kCaretWindowBytes, range->end);
}

}  // namespace
}  // namespace qel_app
