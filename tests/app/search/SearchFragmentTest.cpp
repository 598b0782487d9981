// The match preview over a fake editor that records what it is asked to do, and over the fixture
// rich reader for extracted documents.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

#include "app/search/FragmentEditor.h"
#include "app/search/SearchFragment.h"
#include "editor/PluginManager.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/search/FragmentTestSupport.h"
#include "tests/app/search/SearchPluginSupport.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// The document held whole; every request is recorded.
class FakeEditor : public FragmentEditor {
  public:
    using FragmentEditor::FragmentEditor;

    bool try_load_file(const QString& path) override {
        ++loads;
        std::ifstream in(path.toStdString(), std::ios::binary);
        if (!in) return false;
        text.assign(std::istreambuf_iterator<char>(in), {});
        starts = {0};
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') starts.push_back(i + 1);
        return true;
    }
    void set_read_only(bool on) override { read_only = on; }
    // Zero until the first load attempt, as for an editor without a document.
    int line_count() const override { return loads ? int(starts.size()) : 0; }
    bool is_huge() const override { return huge; }
    // Byte offset in the whole document, or -1 for a line outside it; line_length uses that -1 as
    // its range check.
    qint64 line_start(int line) const override {
        return line >= 0 && line < int(starts.size()) ? qint64(starts[size_t(line)]) : -1;
    }
    // Length in bytes without the line end: "ab\r\n" runs from 0 to 4 and is cut back to 2. The
    // last line has no following start, so it ends with the text.
    qint64 line_length(int line) const override {
        if (line_start(line) < 0) return -1;
        const size_t begin = starts[size_t(line)];
        size_t end = size_t(line) + 1 < starts.size() ? starts[size_t(line) + 1] : text.size();
        while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
        return qint64(end - begin);
    }
    // The range is cut to the line, and to is never below from, so odd ranges give fewer bytes or
    // none. The line itself must exist, since starts is indexed without a check.
    std::string line_bytes(int line, qint64 from, qint64 to) const override {
        const qint64 length = line_length(line);
        from = std::clamp<qint64>(from, 0, std::max<qint64>(length, 0));
        to = std::clamp<qint64>(to, from, std::max<qint64>(length, 0));
        // Keeps the size of the largest single read, by which the long line test proves that only
        // a part was fetched.
        largest_read = std::max(largest_read, to - from);
        return text.substr(starts[size_t(line)] + size_t(from), size_t(to - from));
    }
    // Logged as line:column^rows_above, line and column counted from 0: "1:10^3" is the second
    // line, eleventh column, three rows above.
    void goto_line_column(int line, int column, int rows_above) override {
        gotos << QStringLiteral("%1:%2^%3").arg(line).arg(column).arg(rows_above);
    }
    void set_view_font(const QFont&) override {}
    void set_match_highlights(const QList<QPair<qint64, qint64>>& ranges, int current) override {
        highlights = ranges;
        current_highlight = current;
    }
    void set_marked_line(int line) override { marked = line; }
    void copy() override { ++copies; }
    void select_all() override { ++select_alls; }

    std::string text;
    std::vector<size_t> starts;
    // Also tells line_count whether a document was asked for at all.
    int loads = 0;
    bool read_only = false;
    bool huge = false;
    // Mutable because line_bytes, which updates it, is const.
    mutable qint64 largest_read = 0;
    QStringList gotos;
    // Byte start and end counted from the start of the document, not of the line.
    QList<QPair<qint64, qint64>> highlights;
    int current_highlight = -2;
    // Starts at -2, so that the -1 the tests expect for no marked line can only come from a call.
    int marked = -2;
    int copies = 0;
    int select_alls = 0;
};

// Runs the preview with a FakeEditor in place of the real one. The factory given to the fragment
// keeps a pointer to the editor it makes, so tests can read the recorded requests and emit the
// editor's signals themselves.
class FragmentTest : public test::FragmentFixture<test::BothKinds> {
  protected:
    FragmentTest()
        : fragment_(plugins_,
                    [this](editor::PluginManager&, QWidget* parent) {
                        // The parent widget owns the editor, so editor_ is only a borrowed pointer
                        // and is not deleted here.
                        editor_ = new FakeEditor(parent);
                        return editor_;
                    }) {
        fragment_.resize(500, 300);
    }

    const SearchFragment& fragment() const override { return fragment_; }
    // Joins page, position, count and button state so that one comparison covers all four. Page 0
    // is the editor, 1 the extracted text and 2 the page without a document. The state of the next
    // button stands for both step buttons.
    QString state() const {
        return QStringLiteral("page %1 | %2 | %3 | %4").arg(fragment_.page())
            .arg(label("position"), label("count"),
                 button("next")->isEnabled() ? "buttons" : "no buttons");
    }

    // Must stay declared before fragment_: the factory sets it while fragment_ is being
    // constructed, and members are initialized in order, so placed after it this nullptr would
    // wipe the pointer.
    FakeEditor* editor_ = nullptr;
    SearchFragment fragment_;
};

TEST_P(FragmentTest, HeaderRowShowsTheFileFromItsStart) {
    const QString path = write("a.txt", "foo one\nfoo foo foo\n");
    EXPECT_TRUE(editor_->read_only);
    // Nothing was requested yet, so the page without a document shows.
    EXPECT_EQ(2, fragment_.page());
    fragment_.show_match(request(path, -1, {}));
    // Line -1 means the file without a match: the view goes to the top, the count stays empty and
    // no line is marked.
    EXPECT_EQ(QStringLiteral("page 0 | 1:1 |  | no buttons"), state());
    EXPECT_EQ(QStringLiteral("a.txt"), label("name"));
    EXPECT_EQ(-1, editor_->marked);
    EXPECT_EQ(QStringList{"0:0^3"}, editor_->gotos);
    QSignalSpy open(&fragment_, &SearchFragment::openRequested);
    button("open")->click();
    ASSERT_EQ(1, open.size());
    EXPECT_EQ(QVariantList({path, 0, qint64(0), qint64(0)}), open.first());
}

TEST_P(FragmentTest, StepsBetweenTheMatchesOfTheLineBothWays) {
    // Multi-byte characters before the matches: columns are UTF-16, highlights bytes.
    const QString path = write("b.txt", "first\n\xc3\xa9 foo foo foo\n");
    fragment_.show_match(request(path, 1, {{3, 3}, {7, 3}, {11, 3}}));
    // The match is at byte 3 of the line, but the accented letter takes two bytes and one UTF-16
    // unit, so its column is 2, shown from 1 as 3.
    EXPECT_EQ(QStringLiteral("page 0 | 2:3 | 1 of 3 | buttons"), state());
    EXPECT_EQ(1, editor_->marked);
    // "first\n" takes 6 bytes, so the line's byte 3 is byte 9 of the document, and likewise 7
    // gives 13 and 11 gives 17.
    const QList<QPair<qint64, qint64>> bytes{{9, 12}, {13, 16}, {17, 20}};
    EXPECT_EQ(bytes, editor_->highlights);
    EXPECT_EQ(0, editor_->current_highlight);
    QStringList seen;
    // Three steps from the first of three matches go round to it again; the step back below then
    // wraps from the first to the last.
    for (int i = 0; i < 3; ++i) {
        button("next")->click();
        seen << label("count");
    }
    EXPECT_EQ(QStringList({"2 of 3", "3 of 3", "1 of 3"}), seen);
    button("prev")->click();
    EXPECT_EQ(QStringLiteral("3 of 3"), label("count"));
    EXPECT_EQ(QStringLiteral("2:11"), label("position"));
    EXPECT_EQ(2, editor_->current_highlight);
    EXPECT_EQ(QStringLiteral("1:10^3"), editor_->gotos.last());
    // Opened, the match is given in bytes of the line, as the search found it.
    QSignalSpy open(&fragment_, &SearchFragment::openRequested);
    button("open")->click();
    EXPECT_EQ(QVariantList({path, 1, qint64(11), qint64(3)}), open.first());
}

TEST_P(FragmentTest, OneMatchDisablesTheButtonsAndStoredRangesAreCut) {
    const QString path = write("c.txt", "abc foo\n");
    // The second range reaches past the line, the third starts beyond it.
    fragment_.show_match(request(path, 0, {{4, 3}, {6, 10}, {20, 2}}));
    // "abc foo" has 7 bytes: the range from 6 to 16 keeps the one byte up to 7, and the one at 20
    // is dropped.
    EXPECT_EQ(2, fragment_.matches().size());
    fragment_.show_match(request(path, 0, {{4, 3}}));
    EXPECT_EQ(QStringLiteral("page 0 | 1:5 | 1 of 1 | no buttons"), state());
    // Past the end: the last line, unmarked, without rows above.
    fragment_.show_match(request(path, 7, {{0, 3}}));
    EXPECT_EQ(QStringLiteral("page 0 | 2:1 |  | no buttons"), state());
    EXPECT_EQ(-1, editor_->marked);
    EXPECT_EQ(QStringLiteral("1:0^0"), editor_->gotos.last());
}

TEST_P(FragmentTest, UnchangedFilesLoadOnceAndTouchedOnesAreSearchedAgain) {
    const QString path = write("d.txt", "x foo\ny foo\n");
    fragment_.show_match(request(path, 0, {{2, 3}}));
    // Another line of the same unchanged file moves the view without a second load.
    fragment_.show_match(request(path, 1, {{2, 3}}));
    EXPECT_EQ(1, editor_->loads);
    // Edited after the search: the stored ranges are stale; the line is searched again.
    FragmentRequest stale = request(path, 1, {{2, 3}});
    // stale was made before this write, so it still describes the file as it was searched.
    write("d.txt", "x foo\nfoo y foo\n");
    // The second value is the modification time. Setting it far back makes the change visible even
    // if both writes fall into one tick of the file system's clock.
    struct timeval times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(0, utimes(path.toLocal8Bit().constData(), times));
    fragment_.show_match(stale);
    EXPECT_EQ(2, editor_->loads);
    // The stored range began at byte 2, but the line is now "foo y foo": the new search finds two
    // matches, and the first, in column 1, becomes current.
    EXPECT_EQ(QStringLiteral("page 0 | 2:1 | 1 of 2 | buttons"), state());
    // A request made after the edit fits the loaded file, so no further load follows.
    fragment_.show_match(request(path, 1, {{0, 3}}));
    EXPECT_EQ(2, editor_->loads);
    // Gone: unavailable, and forgotten.
    std::filesystem::remove(path.toStdString());
    fragment_.show_match(stale);
    EXPECT_EQ(QStringLiteral("page 2 |  |  | no buttons"), state());
    EXPECT_EQ(QStringLiteral("File unavailable"), label("unavailable"));
}

TEST_P(FragmentTest, LongLinesAreReadAsAWindowAroundTheMatch) {
    std::string line(3'000'000, 'a');
    // Three bytes replace three, so the line keeps its length and the match starts exactly at
    // 2,000,000.
    line.replace(2'000'000, 3, "foo");
    const QString path = write("long.txt", "top\n" + line + "\n");
    fragment_.show_match(request(path, 1, {{2'000'000, 3}}));
    // Reading the whole line would record about 3,000,000 here.
    EXPECT_LT(editor_->largest_read, 100'000);
    ASSERT_EQ(1, fragment_.matches().size());
    ASSERT_EQ(1, editor_->highlights.size());
    // The 4 bytes of "top\n" come before the line. The highlight must count from the start of the
    // document, not from the start of the window that was read.
    EXPECT_EQ(qint64(4 + 2'000'000), editor_->highlights[0].first);
    EXPECT_EQ(qint64(4 + 2'000'003), editor_->highlights[0].second);
}

TEST_P(FragmentTest, AUserScrollInAHugeDocumentKeepsTheView) {
    const QString path = write("huge.txt", "a\nb foo\n");
    // Has to be set before the request, because only a huge document leaves a jump waiting for its
    // index.
    editor_->huge = true;
    fragment_.show_match(request(path, 1, {{2, 3}}));
    ASSERT_EQ(1, editor_->gotos.size());
    // The order matters: the scroll comes while the jump is still pending and cancels it, so the
    // finished index no longer moves the view.
    emit editor_->scrolledByUser();
    emit editor_->indexFinalized();
    EXPECT_EQ(1, editor_->gotos.size());
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
    // Without a scroll the caret goes to the match once the index is complete, once.
    fragment_.show_match(request(path, 1, {{2, 3}}));
    ASSERT_EQ(2, editor_->gotos.size());
    // The request itself jumped once already, the second in the list; the finished index adds the
    // third and uses up the pending jump.
    emit editor_->indexFinalized();
    EXPECT_EQ(3, editor_->gotos.size());
    emit editor_->indexFinalized();
    EXPECT_EQ(3, editor_->gotos.size());
}

TEST_P(FragmentTest, EditingKeysNeverReachThePages) {
    const QString path = write("e.txt", "foo\n");
    fragment_.show_match(request(path, 0, {{0, 3}}));
    fragment_.show();
    editor_->setFocus();
    for (const auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Redo, QKeySequence::Delete}) {
        // Takes the first key combination the platform binds to the standard key and sends it
        // directly to the editor.
        QKeyEvent press(QEvent::KeyPress, QKeySequence(key)[0].key(),
                        QKeySequence(key)[0].keyboardModifiers());
        QApplication::sendEvent(editor_, &press);
        // Accepted means the key ends here; an ignored key press would go on to the parent
        // widgets.
        EXPECT_TRUE(press.isAccepted());
    }
    QTest::keySequence(editor_, QKeySequence::Copy);
    QTest::keySequence(editor_, QKeySequence::SelectAll);
    EXPECT_EQ(1, editor_->copies);
    EXPECT_EQ(1, editor_->select_alls);
    // Qt sends this event before it tries shortcuts. Accepting it makes the key arrive as a normal
    // key press instead of setting off a shortcut such as a window's own copy action.
    QKeyEvent override_event(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&fragment_, &override_event);
    EXPECT_TRUE(override_event.isAccepted());
}

// The same fragment with the fixture rich reader loaded, for requests whose last argument is true:
// those show extracted text on page 1 instead of the file in the editor.
class ExtractedFragmentTest : public FragmentTest {
  protected:
    // The fragment already exists and refers to plugins_, so a reader loaded afterwards is still
    // found. Without the plugin the test stops here.
    void SetUp() override {
        FragmentTest::SetUp();
        ASSERT_NE(nullptr, test::load_search_fixture(plugins_, "fixture_search_frt"));
    }
    QString view_text() const { return fragment_.extracted_view()->toPlainText(); }
};

TEST_P(ExtractedFragmentTest, ShowsTheTextAsTheSearchCountedItsLines) {
    // CRLF, a lone CR and U+2029 must not shift the lines.
    const QString path =
        write("book.frt", "<!--plain-->l0\r\nl1\rl2 \xe2\x80\xa9 foo and foo\nl3");
    // Ranges are bytes of the extracted line: "l2 " and U+2029 take 3 bytes each, then a space, so
    // the first foo is at 7 and the second, after " and ", at 15.
    fragment_.show_match(request(path, 2, {{7, 3}, {15, 3}}, true));
    // The page changes at once, while the text arrives later through the event loop; hence the
    // waiting check that follows.
    EXPECT_EQ(1, fragment_.page());
    QTRY_COMPARE(label("count"), QStringLiteral("1 of 2"));
    EXPECT_EQ(1, fragment_.page());
    const QTextDocument* doc = fragment_.extracted_view()->document();
    // CRLF and the lone CR end one line each. U+2029 would open a block of its own in a
    // QTextDocument, so it is shown as a space, which also keeps the columns after it.
    EXPECT_EQ(4, doc->blockCount());
    EXPECT_EQ(QString::fromUtf8("l2   foo and foo"), doc->findBlockByNumber(2).text());
    const auto selections = fragment_.extracted_view()->extraSelections();
    ASSERT_EQ(2, selections.size());
    EXPECT_EQ(QStringLiteral("foo"), selections[0].cursor.selectedText());
    EXPECT_EQ(theme().matchActive, selections[0].format.background().color());
    EXPECT_EQ(theme().match, selections[1].format.background().color());
    fragment_.show();
    const QImage image = test::grab_image(&fragment_);
    test::save_grab(image, "fragment-extracted-" + kind_name());

    QSignalSpy open(&fragment_, &SearchFragment::openRequested);
    button("next")->click();
    button("open")->click();
    // Lines of extracted text are not lines of the file, so the document is opened without a
    // position, even after a step to the second match.
    EXPECT_EQ(QVariantList({path, -1, qint64(0), qint64(0)}), open.first());

    // Copy copies the view's selection; the editing keys leave it alone.
    QPlainTextEdit* view = fragment_.extracted_view();
    view->setFocus();
    QTest::keySequence(view, QKeySequence::SelectAll);
    QTest::keySequence(view, QKeySequence::Copy);
    EXPECT_EQ(view_text(), QApplication::clipboard()->text());
    const QString before = view_text();
    for (const auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Delete})
        QTest::keySequence(view, key);
    EXPECT_EQ(before, view_text());
}

TEST_P(ExtractedFragmentTest, ASecondExtractionReplacesTheFirstAndClearVoidsIt) {
    const QString log = QString::fromStdString((dir_.path() / "log.txt").string());
    write("log.txt", "");
    // The first read of a logging document runs until it is cancelled.
    const QString slow = write("slow.frt", "<!--log:" + log.toStdString() + "--><p>slow</p>");
    const QString quick = write("quick.frt", "<!--plain-->quick foo");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    // Sent while the slow read still runs. The marker is part of the shown text: its 12 characters
    // and "quick " put foo at 18.
    fragment_.show_match(request(quick, 0, {{18, 3}}, true));
    QTRY_COMPARE(view_text(), QStringLiteral("<!--plain-->quick foo"));
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
    EXPECT_EQ(QStringLiteral("quick.frt"), label("name"));

    write("log.txt", "");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    // The page without a document shows at once, although the read behind it may still be running.
    fragment_.clear();
    EXPECT_EQ(2, fragment_.page());
    // The cancelled read ends; nothing it brings is shown.
    QTRY_VERIFY(!fragment_.extracting());
    // Delivers events that are still queued, so a late result would get its chance to change the
    // page before the checks.
    QApplication::processEvents();
    EXPECT_EQ(2, fragment_.page());
    // An empty text tells a cleared preview from an unavailable file, as both use page 2.
    EXPECT_EQ(QString(), label("unavailable"));
    EXPECT_EQ(QString(), label("name"));
}

TEST_P(ExtractedFragmentTest, DocumentsPastTheRichLimitAreNotRead) {
    const QString path = write("big.frt", "<!--plain-->foo");
    // Grows the file to one byte past 64 MiB without writing the contents out.
    std::filesystem::resize_file(path.toStdString(), 64 * 1024 * 1024 + 1);
    fragment_.show_match(request(path, 0, {{0, 3}}, true));
    QTRY_COMPARE(fragment_.page(), 2);
    EXPECT_EQ(QStringLiteral("File unavailable"), label("unavailable"));
}

// Each test runs once for every kind, 0 being the dark theme and 1 the light one.
INSTANTIATE_TEST_SUITE_P(Kinds, FragmentTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Light" : "Dark"; });
// A derived fixture is a suite of its own and needs its own instantiation; that of FragmentTest
// does not reach it.
INSTANTIATE_TEST_SUITE_P(Kinds, ExtractedFragmentTest, ::testing::Values(0),
                         [](const auto&) { return "Dark"; });

}  // namespace
}  // namespace qel_app
