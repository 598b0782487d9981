// The match preview over the program's own text tab: plain files shown read-only at the match,
// loading, huge documents, its keys and its looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/search/EditorFragmentEditor.h"
#include "app/search/SearchFragment.h"
#include "app/view/TextView.h"
#include "editor/PluginManager.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/search/FragmentTestSupport.h"
#include "tests/app/search/SearchPluginSupport.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

std::string text_of(const EditorWidget& tab) {
    const editor::PieceTable& table = tab.document()->table();
    return table.text(0, table.size());
}

// A byte offset into the whole document, so the expected numbers are line start plus bytes, not
// columns.
uint64_t caret_of(const EditorWidget& tab) {
    return tab.view()->selections().ranges.front().caret;
}

// (start, end) of the view's highlights and the current one (-1 for none).
std::pair<std::vector<std::pair<uint64_t, uint64_t>>, int> highlights_of(const EditorWidget& tab) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const TextRange& r : tab.view()->search_matches()) ranges.emplace_back(r.start, r.end);
    const auto current = tab.view()->current_match();
    return {ranges, current ? int(*current) : -1};
}

class RealEditorFragment : public test::FragmentFixture<::testing::Test> {
  protected:
    RealEditorFragment() : fragment_(plugins_) { fragment_.resize(600, 400); }

    const SearchFragment& fragment() const override { return fragment_; }
    EditorWidget* editor() const {
        return static_cast<EditorFragmentEditor*>(fragment_.editor_widget())->widget();
    }

    // Declared before fragment_, so that the temporary home is in place before the preview is
    // built and outlives it.
    test::TempHome home_;
    SearchFragment fragment_;
};

TEST_F(RealEditorFragment, PlainFilesShowTheirTextReadOnlyAtTheMatch) {
    // Multi-byte characters before the matches: columns are UTF-16, highlights bytes.
    const std::string bytes = "first\n\xc3\xa9 foo foo foo\nlast\n";
    const QString path = write("b.txt", bytes);
    fragment_.show_match(request(path, 1, {{3, 3}, {7, 3}, {11, 3}}));
    ASSERT_EQ(0, fragment_.page());
    EXPECT_EQ(bytes, text_of(*editor()));
    EXPECT_TRUE(editor()->is_read_only());
    EXPECT_FALSE(editor()->view()->word_wrap());
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(std::make_pair(Ranges{{9, 12}, {13, 16}, {17, 20}}, 0), highlights_of(*editor()));
    EXPECT_EQ(9u, caret_of(*editor()));
    EXPECT_EQ(QStringLiteral("2:3"), label("position"));

    button("next")->click();
    EXPECT_EQ(std::make_pair(Ranges{{9, 12}, {13, 16}, {17, 20}}, 1), highlights_of(*editor()));
    EXPECT_EQ(13u, caret_of(*editor()));
    button("prev")->click();
    // From the second match back to the first, then round to the third, which starts at 17.
    button("prev")->click();
    EXPECT_EQ(17u, caret_of(*editor()));
    EXPECT_EQ(QStringLiteral("3 of 3"), label("count"));

    // The header row: the file from its start, nothing highlighted. A second file replaces the
    // first and is read-only too.
    const QString other = write("c.txt", "other text\n");
    fragment_.show_match(request(other, -1, {}));
    ASSERT_EQ(0, fragment_.page());
    EXPECT_EQ("other text\n", text_of(*editor()));
    EXPECT_EQ(0u, caret_of(*editor()));
    EXPECT_EQ(std::make_pair(Ranges{}, -1), highlights_of(*editor()));
    EXPECT_TRUE(editor()->is_read_only());
    EXPECT_FALSE(editor()->view()->word_wrap());
}

TEST_F(RealEditorFragment, GotoLineColumnClampsToTheLineAndCountsUtf16Units) {
    // A line of 10 characters, one with "é" and an emoji (two UTF-16 units) ending in CRLF (the
    // breaks are mixed, so the document keeps the CR), a tab at the end, and a last line without
    // a break.
    const QString path = write("g.txt",
                               "0123456789\n"               // line 0, starts at 0
                               "\xc3\xa9x\xf0\x9f\x98\x80y\r\n"  // line 1, starts at 11
                               "ab\t\n"                     // line 2, starts at 21
                               "end");                      // line 3, starts at 25
    // The adapter is driven directly, so columns outside the line, such as 100 and -3, reach it as
    // they are.
    EditorFragmentEditor adapter(plugins_, nullptr);
    ASSERT_TRUE(adapter.try_load_file(path));
    struct Case {
        int line;
        int column;
        uint64_t caret;
    };
    const Case cases[] = {
        {0, 100, 10}, {0, 4, 4},   {0, -3, 0},                 // clamped to the line
        {1, 1, 13},   {1, 2, 14},  {1, 4, 18}, {1, 5, 19},     // é is 2 bytes, the emoji 4
        {1, 9, 19},                                            // the break not counted
        {2, 9, 23},                                            // a trailing tab is a control
        {3, 9, 28},
    };
    for (const Case& c : cases) {
        adapter.goto_line_column(c.line, c.column, 3);
        EXPECT_EQ(c.caret, caret_of(*adapter.widget())) << c.line << ":" << c.column;
    }
    EXPECT_EQ(4, adapter.line_count());
    EXPECT_EQ(8, adapter.line_length(1));  // the line break is not counted
    EXPECT_EQ(std::string("\xc3\xa9x"), adapter.line_bytes(1, 0, 3));
    // The lines are 0 to 3; one past the end gives -1 instead of an offset.
    EXPECT_EQ(-1, adapter.line_start(4));
}

TEST_F(RealEditorFragment, HeaderRowsMatchesAndReloads) {
    const QString path = write("a.txt", "foo one\nfoo foo foo\nfoo\n");
    fragment_.show_match(request(path, -1, {}));
    EXPECT_EQ(0, fragment_.page());
    EXPECT_EQ(QStringLiteral("1:1"), label("position"));
    EXPECT_EQ(QString(), label("count"));
    EXPECT_FALSE(button("next")->isEnabled());

    fragment_.show_match(request(path, 1, {{0, 3}, {4, 3}, {8, 3}}));
    EXPECT_EQ(QStringLiteral("1 of 3"), label("count"));
    // Three steps over three matches go 1 to 2 to 3 and round to 1; one step back then goes round
    // to 3.
    for (int i = 0; i < 3; ++i) button("next")->click();
    EXPECT_EQ(QStringLiteral("1 of 3"), label("count"));
    button("prev")->click();
    EXPECT_EQ(QStringLiteral("3 of 3"), label("count"));

    fragment_.show_match(request(path, 2, {{0, 3}}));
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
    EXPECT_FALSE(button("prev")->isEnabled());

    // Unchanged: the same document, not loaded again.
    const editor::Document* loaded = editor()->document();
    fragment_.show_match(request(path, 0, {{0, 3}}));
    EXPECT_EQ(loaded, editor()->document());

    // Touched after the search: reloaded and searched again with the query.
    const FragmentRequest stale = request(path, 1, {{0, 3}});
    write("a.txt", "foo one\nxx foo\nfoo\n");
    // The second entry is the modification time. Set explicitly, it differs from the recorded one
    // even if both writes fall in the same tick of the clock.
    struct timeval times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(0, utimes(path.toLocal8Bit().constData(), times));
    fragment_.show_match(stale);
    EXPECT_EQ(QStringLiteral("2:4"), label("position"));
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
    EXPECT_EQ("foo one\nxx foo\nfoo\n", text_of(*editor()));
    EXPECT_TRUE(editor()->is_read_only());
}

TEST_F(RealEditorFragment, ExtractedDocumentsReplaceEachOtherAndOpenAtNoLine) {
    ASSERT_NE(nullptr, test::load_search_fixture(plugins_, "fixture_search_frt"));
    const QString log = QString::fromStdString((dir_.path() / "log.txt").string());
    write("log.txt", "");
    const QString slow = write("slow.frt", "<!--log:" + log.toStdString() + "--><p>slow</p>");
    // The range at 18 in the request below is 12 characters of comment, 5 of quick and a space, so
    // it counts the comment as text.
    const QString quick = write("quick.frt", "<!--plain-->quick foo");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    // Asked for right after the slow document, without waiting for it; a late result of the slow
    // one must not take the place of this one.
    fragment_.show_match(request(quick, 0, {{18, 3}}, true));
    QTRY_COMPARE(label("count"), QStringLiteral("1 of 1"));
    QSignalSpy open(&fragment_, &SearchFragment::openRequested);
    button("open")->click();
    // For an extracted document the signal carries -1 and an empty range in place of the match, so
    // the file opens at no line.
    EXPECT_EQ(QVariantList({quick, -1, qint64(0), qint64(0)}), open.first());

    write("log.txt", "");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    // Clears while the extraction may still run. Once it has ended and its events are handled, the
    // page must still be 2 and not show the document.
    fragment_.clear();
    QTRY_VERIFY(!fragment_.extracting());
    QApplication::processEvents();
    EXPECT_EQ(2, fragment_.page());
}

TEST_F(RealEditorFragment, EditingKeysLeaveTheFileAsItWas) {
    const QString path = write("keep.txt", "foo bar\nsecond line\n");
    const QString copy = write("copy.txt", "foo bar\nsecond line\n");
    fragment_.show_match(request(path, 0, {{0, 3}}));
    fragment_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fragment_));
    QWidget* view = editor()->view();
    view->setFocus();
    ASSERT_EQ(view, QApplication::focusWidget());
    // Gives Paste something to insert; with an empty clipboard it would change nothing even in an
    // editable view.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Redo, QKeySequence::Delete})
        QTest::keySequence(view, key);
    QTest::keyClicks(view, "typed");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ("foo bar\nsecond line\n", text_of(*editor()));
    EXPECT_FALSE(editor()->is_dirty());
    EXPECT_FALSE(editor()->save_cancelled());
    // The copy was written with the same bytes and is not shown in the preview, so this compares
    // the files on disk and not just the text in memory. cmp gives 0 for equal files.
    EXPECT_EQ(0, QProcess::execute("cmp", {path, copy}));
}

TEST_F(RealEditorFragment, AUserScrollInAHugeDocumentKeepsTheView) {
    // 1 GiB of short lines with the match near the end.
    const auto path = dir_.path() / "huge.txt";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        // 16 bytes times 65536 lines is 1 MiB, written 1024 times. The foo line comes after 1024 *
        // 65536 = 67108864 lines, which is also its number counted from 0.
        for (int i = 0; i < 65536; ++i) block += "abcdefghijklmno\n";
        for (int i = 0; i < 1024; ++i) out << block;
        out << "foo\n";
    }
    const QString name = QString::fromStdString(path.string());
    const int last = 1024 * 65536;
    fragment_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fragment_));
    fragment_.show_match(request(name, last, {{0, 3}}));
    ASSERT_EQ(0, fragment_.page());
    // The rest of the test needs the line index to be unfinished here, as the scroll has to come
    // before it is complete.
    ASSERT_TRUE(editor()->document()->table().huge_mode());
    QScrollBar* bar = editor()->view()->verticalScrollBar();
    const int at_match = bar->value();
    // The user scrolls away with the wheel before the index is complete.
    QWidget* surface = editor()->view()->viewport();
    // A positive vertical delta scrolls up; 1200 is ten steps of 120.
    QWheelEvent wheel(QPointF(20, 20), surface->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, 1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    QApplication::processEvents();
    ASSERT_LT(bar->value(), at_match);
    // Line numbers are estimates until then: the text at the top is what must stay.
    const editor::PieceTable& table = editor()->document()->table();
    ASSERT_TRUE(table.huge_mode());
    // A byte offset stays right when the estimates are replaced by real line numbers, so it can be
    // looked up again with line_of() afterwards.
    const uint64_t top = table.line_start(editor()->view()->first_visible_line());
    // The spy is made while huge_mode() still holds and before events run again, so the signal
    // cannot have passed by already.
    QSignalSpy finished(editor(), &EditorWidget::indexFinalized);
    ASSERT_TRUE(finished.wait(120000));
    QApplication::processEvents();
    ASSERT_FALSE(table.huge_mode());
    EXPECT_EQ(table.line_of(top), editor()->view()->first_visible_line());
    // The finished index must not bring the view back to the match.
    EXPECT_LT(bar->value(), at_match - 3);
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
}

// The preview with the real editor in both kinds; the grabs go to the test output folder.
class RealEditorFragmentLooks : public test::FragmentFixture<test::BothKinds> {
  protected:
    RealEditorFragmentLooks() : fragment_(plugins_) { fragment_.resize(520, 260); }
    const SearchFragment& fragment() const override { return fragment_; }
    SearchFragment fragment_;
};

TEST_P(RealEditorFragmentLooks, MatchesAndTheMarkedLineArePainted) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + " of the file\n";
    text += "here foo and foo again\n";
    for (int i = 13; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
    const QString path = write("looks.txt", text);
    fragment_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fragment_));
    fragment_.show_match(request(path, 12, {{5, 3}, {13, 3}}));
    ASSERT_EQ(0, fragment_.page());
    auto* adapter = static_cast<EditorFragmentEditor*>(fragment_.editor_widget());
    QApplication::processEvents();
    const QImage with = test::grab_image(&fragment_);
    test::save_grab(with, "fragment-editor-" + kind_name());
    // The same window is grabbed again with the highlights and the marked line removed. Different
    // pictures show that at least one of the two was painted; which one can be seen in the saved
    // grab.
    adapter->set_match_highlights({}, -1);
    adapter->set_marked_line(-1);
    QApplication::processEvents();
    const QImage without = test::grab_image(&fragment_);
    EXPECT_NE(with, without);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealEditorFragmentLooks, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Light" : "Dark"; });

}  // namespace
}  // namespace qel_app
