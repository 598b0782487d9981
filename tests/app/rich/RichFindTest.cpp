// Find and replace in the rich tab: the matches and counts of literal and regular-expression
// needles under each option, the scope, stepping, replacing one or all in one undo step with the
// letter case kept, the error of a bad expression, and the counts on a real book against Python's
// `re` block by block.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "app/editor/FindBar.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

using Match = std::pair<int, int>;

// The rows in MatchesAndCountsFollowTheOptions fill this by position: {false, true} is whole word
// and {true, false, true} is match case with regex. Swapping two fields would silently change what
// those rows test. The designated initialisers elsewhere also have to follow this order.
struct Options {
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    bool in_selection = false;
    // On by default, so a test that passes {} or names other options steps with wrapping.
    bool wrap = true;
    bool preserve_case = false;
};

// Holds a tab built without a codec. Tests that loop over cases call SetUp() again in each pass,
// so that no needle, scope, undo step or toggle is carried from one case to the next.
class RichFind : public ::testing::Test {
  protected:
    void SetUp() override { tab_ = std::make_unique<RichEditorWidget>(nullptr, plugins_, nullptr); }

    FindBar* bar() { return tab_->find_bar(); }
    // Finds a button by its "role" property, not by its object name or label. A role that no
    // button carries is reported by name before null is returned.
    QToolButton* toggle(const char* role) {
        for (auto* b : bar()->findChildren<QToolButton*>())
            if (b->property("role").toString() == QLatin1String(role)) return b;
        ADD_FAILURE() << role;
        return nullptr;
    }
    // Writes all six toggles, the false ones too, so the result doesn't depend on what was checked
    // before. The highlightAll toggle is not among them and keeps its state.
    void set_options(const Options& o) {
        toggle("matchCase")->setChecked(o.match_case);
        toggle("wholeWord")->setChecked(o.whole_word);
        toggle("regex")->setChecked(o.regex);
        toggle("inSelection")->setChecked(o.in_selection);
        toggle("wrap")->setChecked(o.wrap);
        toggle("preserveCase")->setChecked(o.preserve_case);
    }
    // Each "\n" starts a new paragraph and takes one position, so indexes into the string are also
    // document positions: in "ab\nab" the second paragraph starts at 3.
    void set_text(const QString& text) { tab_->document()->setPlainText(text); }
    // The anchor goes to from and the cursor to to. Equal values leave no selection and only place
    // the cursor, which the tests use to choose where the search starts.
    void select(int from, int to) {
        QTextCursor c(tab_->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        tab_->page()->setTextCursor(c);
    }
    void set_replacement(const QString& text) {
        for (auto* e : bar()->findChildren<QLineEdit*>())
            if (e->property("role").toString() == "replace") e->setText(text);
    }
    QString count_text() { return bar()->findChild<QLabel*>("findCount")->text(); }
    // Turns the tab's matches into pairs that compare and print easily. The end is exclusive:
    // "cat" at the start of the text is {0, 3}, and an empty match has equal ends.
    std::vector<Match> matches() {
        std::vector<Match> out;
        for (const auto& m : tab_->find_matches()) out.emplace_back(m.start, m.end);
        return out;
    }
    QString text() { return tab_->document()->toPlainText(); }

    // Declared before tab_, which is constructed with it, so the tab is destroyed first and the
    // manager outlives it.
    editor::PluginManager plugins_;
    std::unique_ptr<RichEditorWidget> tab_;
};

}  // namespace

TEST_F(RichFind, MatchesAndCountsFollowTheOptions) {
    const struct {
        const char* name;
        QString text;
        QString needle;
        Options options;
        Match selection;  // cursor selection before the bar opens
        // Empty matches count too. "x?" on "abc" matches at 0, 1, 2 and at the end, 3. "a*" on
        // "baac" gives an empty match at 0, "aa" at 1 to 3, then empty ones at 3 and 4, so one may
        // sit directly behind a non-empty match.
        std::vector<Match> matches;
        // The current match is the first that starts at or after the cursor: with "a a a" and the
        // cursor at 2 that is {2, 3}, so "2 of 3". With nothing after the cursor it falls back to
        // the first match. An empty needle gives an empty text, not "No results".
        QString count;
    } cases[] = {
        {"any case", "Cat cat CAT", "cat", {}, {0, 0}, {{0, 3}, {4, 7}, {8, 11}}, "1 of 3"},
        {"match case", "Cat cat CAT", "cat", {true}, {0, 0}, {{4, 7}}, "1 of 1"},
        {"whole word",
         "cat catalog bobcat cat",
         "cat",
         {false, true},
         {0, 0},
         {{0, 3}, {19, 22}},
         "1 of 2"},
        {"current is the first at the cursor",
         "a a a",
         "a",
         {},
         {2, 2},
         {{0, 1}, {2, 3}, {4, 5}},
         "2 of 3"},
        {"none after the cursor: the first", "a a b", "a", {}, {4, 4}, {{0, 1}, {2, 3}}, "1 of 2"},
        {"no results", "abc", "z", {}, {0, 0}, {}, "No results"},
        {"empty needle", "abc", "", {}, {0, 0}, {}, ""},
        {"empty matches advance one",
         "abc",
         "x?",
         {false, false, true},
         {0, 0},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         "1 of 4"},
        {"empty beside non-empty",
         "baac",
         "a*",
         {false, false, true},
         {0, 0},
         {{0, 0}, {1, 3}, {3, 3}, {4, 4}},
         "1 of 4"},
        {"regex any case",
         "Ab aB ab",
         "ab",
         {false, false, true},
         {0, 0},
         {{0, 2}, {3, 5}, {6, 8}},
         "1 of 3"},
        {"regex match case",
         "Ab aB ab",
         "a[bB]",
         {true, false, true},
         {0, 0},
         {{3, 5}, {6, 8}},
         "1 of 2"},
        {"never across paragraphs",
         "ab\nab",
         "b.a",
         {false, false, true},
         {0, 0},
         {},
         "No results"},
        {"in selection 10 to 20",
         "ab ab ab ab ab ab ab ab ab ab",
         "ab",
         {false, false, false, true},
         {10, 20},
         {{12, 14}, {15, 17}, {18, 20}},
         "1 of 3"},
        {"in selection needs a selection",
         "ab ab",
         "ab",
         {false, false, false, true},
         {1, 1},
         {{0, 2}, {3, 5}},
         "2 of 2"},
    };
    // A scope keeps only matches that lie wholly inside it. With 10 to 20 selected, the "ab" at 9
    // to 11 is left out because it starts before the scope, while the one at 18 to 20 ends exactly
    // on its edge and counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_text(c.text);
        set_options(c.options);
        // Selecting comes before the bar opens, because opening reads the selection. The needle is
        // set after opening, since a selection within one paragraph would otherwise replace it.
        select(c.selection.first, c.selection.second);
        tab_->show_find_bar(0);
        bar()->set_needle(c.needle);
        EXPECT_EQ(c.matches, matches());
        EXPECT_EQ(c.count, count_text());
        EXPECT_FALSE(bar()->error_shown());
        // Highlights: one per match.
        EXPECT_EQ(int(c.matches.size()), int(tab_->page()->extraSelections().size()));
    }
}

// The matches of "x x x" start at 0, 2 and 4. Two steps from the first reach the last. A third
// goes to 0 with wrapping and stays at 4 without, so one step back then lands on 4 or on 2.
TEST_F(RichFind, SteppingWrapsOnlyWhenAsked) {
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap);
        SetUp();
        set_text("x x x");
        set_options({.wrap = wrap});
        tab_->show_find_bar(0);
        bar()->set_needle("x");
        for (int i = 0; i < 2; ++i) tab_->step_match(1);
        EXPECT_EQ("3 of 3", count_text());
        const QTextCursor at_last = tab_->page()->textCursor();
        tab_->step_match(1);
        EXPECT_EQ(wrap ? "1 of 3" : "3 of 3", count_text());
        EXPECT_EQ(wrap ? 0 : at_last.selectionStart(), tab_->page()->textCursor().selectionStart());
        tab_->step_match(-1);
        EXPECT_EQ(wrap ? "3 of 3" : "2 of 3", count_text());
        EXPECT_EQ(wrap ? 4 : 2, tab_->page()->textCursor().selectionStart());
    }
}

TEST_F(RichFind, OpeningTakesASelectionWithinOneParagraphOnly) {
    set_text("alpha beta\ngamma");
    tab_->show_find_bar(0);
    bar()->set_needle("beta");
    tab_->close_find();
    // Positions 0 to 13 cover "alpha beta", the break at 10 and "ga". Such a selection must leave
    // the earlier needle "beta" in place.
    select(0, 13);  // across the paragraph break
    tab_->show_find_bar(1);
    EXPECT_EQ("beta", bar()->needle());
    EXPECT_TRUE(bar()->replace_visible());
    // The bar is still open here, so showing it again has to take the selection just as a first
    // opening does. "gamma" runs from 11 to 16.
    select(11, 16);
    tab_->show_find_bar(0);
    EXPECT_EQ("gamma", bar()->needle());
    EXPECT_EQ("1 of 1", count_text());
}

// With case preserved, each replacement takes the pattern of the match it replaces: "Word" gives
// "Term" and "WORD" gives "TERM". The empty matches of "x?" in "ab" lie at 0, 1 and 2, so
// replacing them only inserts, giving "-a-b-".
TEST_F(RichFind, ReplacingKeepsCaseAndReplaceAllIsOneUndoStep) {
    const struct {
        const char* name;
        QString text;
        QString needle;
        QString replacement;
        Options options;
        QString after;
    } cases[] = {
        {"a by bb", "a a a", "a", "bb", {}, "bb bb bb"},
        {"preserve case",
         "Word and WORD and word",
         "word",
         "term",
         {.preserve_case = true},
         "Term and TERM and term"},
        {"case as typed", "Word and WORD", "word", "term", {}, "term and term"},
        {"regex", "a1 b22 c", "\\d+", "#", {.regex = true}, "a# b# c"},
        {"empty matches", "ab", "x?", "-", {.regex = true}, "-a-b-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_text(c.text);
        // Starts from an empty undo stack. Only then does the check after undo() prove that
        // replace_all() made a single step.
        tab_->document()->clearUndoRedoStacks();
        set_options(c.options);
        tab_->show_find_bar(1);
        bar()->set_needle(c.needle);
        set_replacement(c.replacement);
        tab_->replace_all();
        EXPECT_EQ(c.after, text());
        tab_->undo();
        EXPECT_EQ(c.text, text());
        EXPECT_FALSE(tab_->document()->isUndoAvailable()) << "one undo step";
    }
}

// replace_current() replaces only when the cursor already selects the match; otherwise it just
// selects it. The matches start at 4 and 12. Replacing the first "two" by "2" shortens the text by
// two, so the next match is selected at 10.
TEST_F(RichFind, ReplaceSelectsFirstThenReplaces) {
    set_text("one two one two");
    tab_->show_find_bar(1);
    bar()->set_needle("two");
    set_replacement("2");
    // Puts the cursor back at the start, off any match, whatever opening and searching did to it.
    select(0, 0);
    tab_->replace_current();  // the cursor is not on the match: only selected
    EXPECT_EQ("one two one two", text());
    EXPECT_EQ(4, tab_->page()->textCursor().selectionStart());
    tab_->replace_current();
    EXPECT_EQ("one 2 one two", text());
    // Read without running the event loop: after a replacement the count is already up to date,
    // unlike after the outside edits in ContentChangesSearchAgainOnceOnTheNextTurn.
    EXPECT_EQ("1 of 1", count_text());
    EXPECT_EQ(10, tab_->page()->textCursor().selectionStart()) << "the next match selected";
    tab_->replace_current();
    EXPECT_EQ("one 2 one 2", text());
    EXPECT_EQ("No results", count_text());
}

TEST_F(RichFind, NothingIsReplacedWhileARecoveryIsPending) {
    set_text("a a");
    // A record this tab cannot restore leaves it pending until the banner is answered.
    editor::recovery::Record record;
    record.kind = "plugin:none";
    tab_->restore_session(record);
    ASSERT_TRUE(tab_->recovery_pending());
    // Set again so that the page holds two matches whatever the restore attempt left in it.
    set_text("a a");
    tab_->show_find_bar(1);
    bar()->set_needle("a");
    set_replacement("b");
    // Shows that searching still works while the recovery is pending. Without this, the unchanged
    // text at the end could merely mean that nothing was found.
    ASSERT_EQ(2, int(matches().size()));
    tab_->replace_all();
    tab_->step_match(1);
    // Called twice because the first call may only select a match; the second would then be the
    // one to replace it.
    tab_->replace_current();
    tab_->replace_current();
    EXPECT_EQ("a a", text());
}

// The scope 2 to 7 covers "a a a". Each replacement adds one character, so the scope has to grow
// to 10. Left at 7, it would lose the third "bb" at 8 to 10. The last "a", now at 13, must stay
// outside.
TEST_F(RichFind, TheScopeFollowsAReplaceAll) {
    set_text("x a a a x a");
    set_options({.in_selection = true});
    select(2, 7);
    tab_->show_find_bar(1);
    // Opening with "a a a" selected would make that the needle, so the needle is set only now.
    bar()->set_needle("a");
    EXPECT_EQ(3, int(matches().size()));
    set_replacement("bb");
    tab_->replace_all();
    EXPECT_EQ("x bb bb bb x a", text());
    bar()->set_needle("bb");
    EXPECT_EQ((std::vector<Match>{{2, 4}, {5, 7}, {8, 10}}), matches());
    bar()->set_needle("a");
    EXPECT_EQ("No results", count_text()) << "the a after the scope stays out";
}

// An edit made straight in the document doesn't search at once: matches() returns the old list
// until the event loop runs. Code that reads the matches right after such an edit sees stale
// positions.
TEST_F(RichFind, ContentChangesSearchAgainOnceOnTheNextTurn) {
    set_text("a b");
    tab_->show_find_bar(0);
    bar()->set_needle("a");
    ASSERT_EQ(1, int(matches().size()));
    QTextCursor c(tab_->document());
    c.movePosition(QTextCursor::End);
    // Two separate edits before the event loop runs; the one later turn has to account for both,
    // giving three matches in "a b a a".
    c.insertText(" a");
    c.insertText(" a");
    EXPECT_EQ(1, int(matches().size())) << "not yet: once per turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(3, int(matches().size()));
}

TEST_F(RichFind, ClosingClearsTheHighlightsOfBothEditors) {
    set_text("meta page meta");
    tab_->show_find_bar(0);
    bar()->set_needle("meta");
    EXPECT_EQ(2, tab_->page()->extraSelections().size());
    // Gives the metadata editor highlights of its own to lose. The search ran on the page only, so
    // without this the later check on that editor would pass even if closing never touched it.
    tab_->metadata_editor()->setExtraSelections(tab_->page()->extraSelections());
    tab_->close_find();
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(tab_->page()->extraSelections().isEmpty());
    EXPECT_TRUE(tab_->metadata_editor()->extraSelections().isEmpty());
    EXPECT_TRUE(tab_->find_matches().empty());
    // -1 stands for no current match.
    EXPECT_EQ(-1, tab_->current_match());
}

TEST_F(RichFind, TheMetadataEditorIsSearchedWhileItIsShown) {
    set_text("title in the page");
    // The metadata view takes its text from this property, so it is set before the view is
    // toggled.
    tab_->document()->setProperty("richtext.metadata", QByteArray("<title>title</title>"));
    tab_->show_find_bar(1);
    bar()->set_needle("page");
    ASSERT_EQ((std::vector<Match>{{13, 17}}), matches());
    // The page's matches are no positions in the metadata: switched over, it is searched anew.
    tab_->toggle_metadata_view();
    ASSERT_TRUE(tab_->metadata_shown());
    set_replacement("x");
    // The needle is still "page", which the metadata doesn't contain. Had the page's match 13 to
    // 17 been kept, this would have overwritten "/tit" in the closing tag.
    tab_->replace_all();
    EXPECT_EQ("<title>title</title>", tab_->metadata_editor()->toPlainText());
    EXPECT_EQ("No results", count_text());
    EXPECT_TRUE(tab_->page()->extraSelections().isEmpty());

    bar()->set_needle("title");
    EXPECT_EQ((std::vector<Match>{{1, 6}, {7, 12}, {14, 19}}), matches());
    EXPECT_EQ(3, tab_->metadata_editor()->extraSelections().size());
    set_replacement("name");
    tab_->replace_all();
    EXPECT_EQ("<name>name</name>", tab_->metadata_editor()->toPlainText());
    // Replacing in the metadata leaves the page alone, although it contains "title" as well.
    EXPECT_EQ("title in the page", text());
}

// The toggle governs drawing only: matches are still found while it is off, and turning it on
// draws them without the needle being set again.
TEST_F(RichFind, HighlightAllOffLeavesNoHighlights) {
    set_text("a a");
    tab_->show_find_bar(0);
    toggle("highlightAll")->setChecked(false);
    bar()->set_needle("a");
    EXPECT_EQ(2, int(matches().size()));
    EXPECT_TRUE(tab_->page()->extraSelections().isEmpty());
    toggle("highlightAll")->setChecked(true);
    // An assertion, because the next check reads element 0 of this list.
    ASSERT_EQ(2, tab_->page()->extraSelections().size());
    EXPECT_EQ(ThemeManager::instance().accentDim,
              tab_->page()->extraSelections()[0].format.background().color());
}

TEST_F(RichFind, AnInvalidExpressionShowsItsErrorInWarn) {
    TempSettings settings;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        // The scheme is chosen before SetUp() builds the tab, so the tab starts out in it.
        const ThemeManager& theme = use_theme("slate", scheme);
        SetUp();
        tab_->resize(1100, 400);
        // The text contains "a(" literally, so finding no match comes from the unclosed group and
        // not from the text. Once the parenthesis is escaped, the same text gives one match.
        set_text("a(b");
        set_options({.regex = true});
        // The tab is shown at a fixed size because the label's pixels are read below.
        tab_->show();
        tab_->show_find_bar(0);
        bar()->set_needle("a(");
        EXPECT_TRUE(bar()->error_shown());
        EXPECT_TRUE(matches().empty());
        EXPECT_TRUE(tab_->page()->extraSelections().isEmpty());
        // The error message appears in the label that otherwise holds the count.
        EXPECT_FALSE(count_text().isEmpty());
        QLabel* label = bar()->findChild<QLabel*>("findCount");
        const Grab grab(label);
        grab.save(QString("rich-find-error-%1").arg(scheme));
        // Glyph edges are blended with the background, so the test asks for a handful of pixels
        // close to the warning colour and not for an exact number.
        int warn = 0;
        for (int y = 0; y < label->height(); ++y)
            for (int x = 0; x < label->width(); ++x) warn += near(grab.pixel(x, y), theme.warn, 12);
        EXPECT_GT(warn, 5);
        bar()->set_needle("a\\(");
        EXPECT_FALSE(bar()->error_shown());
        EXPECT_EQ("1 of 1", count_text());
    }
    // The theme belongs to the shared ThemeManager instance and would otherwise carry over into
    // later tests.
    restore_default_theme();
}

// The packaging guide's page text, block by block, against Python's `re`: literal needles with
// re.escape, whole words as \b…\b, any case as IGNORECASE; expressions by re.finditer.
TEST(RichFindBook, CountsOnThePackagingGuideEqualPythonRe) {
    const QString guide =
        QString(QEL_TEST_DATA_CACHE) + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    // The book is fetched separately. Its absence fails the test where CI is "true" and skips it
    // elsewhere.
    if (!QFile::exists(guide)) {
        if (qgetenv("CI") == "true") FAIL() << guide.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    // The manager, the codec and the tab are declared in this order so that they are destroyed in
    // reverse, the tab first.
    editor::PluginManager plugins;
    const auto* epub =
        plugins.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_epub.so");
    ASSERT_NE(epub, nullptr);
    PluginRichCodec codec(epub, "epub");
    RichEditorWidget tab(&codec, plugins, nullptr);
    ASSERT_TRUE(tab.load(guide.toStdWString()));
    while (tab.loading()) QCoreApplication::processEvents();
    QTextDocument* doc = tab.document();
    // One entry per paragraph in document order, so entry i is the block whose blockNumber() is i.
    // The comparison by index below relies on this, and Python can't match across paragraphs
    // either.
    QJsonArray blocks;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        blocks.append(QString(b.text()).replace(QChar::Nbsp, u' '));

    const struct {
        QString needle;
        bool match_case;
        bool whole_word;
        bool regex;
    } cases[] = {
        {"package", false, false, false},  {"package", true, false, false},
        {"package", false, true, false},   {"Package", true, true, false},
        {"the", false, true, false},       {"deb", false, false, false},
        {"debian", true, true, false},     {"ubuntu", false, false, false},
        {"a", true, true, false},          {"$", false, false, false},
        {"deb[a-z]*", false, false, true}, {"[0-9]+", false, false, true},
        {"x?", false, false, true},        {"[A-Z][a-z]+", true, false, true},
        {"[a-z]*", false, false, true},    {"(?:pack)?age", false, false, true},
    };
    // The order inside each query must match the tuple that the script unpacks: needle, case,
    // word, regex.
    QJsonArray queries;
    for (const auto& c : cases)
        queries.append(QJsonArray{c.needle, c.match_case, c.whole_word, c.regex});
    // Prints one list per query, holding the number of matches in each block. Literal needles are
    // escaped first, so "$" is searched as a character and not as the end of the text.
    const QString script = QStringLiteral(
        "import sys, json, re\n"
        "data = json.load(sys.stdin)\n"
        "out = []\n"
        "for needle, case, word, regex in data['queries']:\n"
        "    pat = needle if regex else re.escape(needle)\n"
        "    if word: pat = r'\\b' + pat + r'\\b'\n"
        "    rx = re.compile(pat, 0 if case else re.IGNORECASE)\n"
        "    out.append([len(list(rx.finditer(t))) for t in data['blocks']])\n"
        "print(json.dumps(out))\n");
    QProcess py;
    py.start("python3", {"-c", script});
    py.write(QJsonDocument(QJsonObject{{"queries", queries}, {"blocks", blocks}}).toJson());
    // json.load reads up to the end of the input; with the channel left open the script would wait
    // until the timeout.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(120'000));
    const QJsonArray expected = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // A script that fails prints no JSON, which parses to an empty array. This stops the test
    // there, before expected is indexed.
    ASSERT_EQ(queries.size(), expected.size());

    FindBar* bar = tab.find_bar();
    const auto toggle = [bar](const char* role) {
        for (auto* b : bar->findChildren<QToolButton*>())
            if (b->property("role").toString() == QLatin1String(role)) return b;
        // The cast gives both returns the same type, which the lambda's deduced return type needs.
        return static_cast<QToolButton*>(nullptr);
    };
    tab.show_find_bar(0);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle.toStdString() + (c.match_case ? " case" : "") +
                     (c.whole_word ? " word" : "") + (c.regex ? " regex" : ""));
        toggle("matchCase")->setChecked(c.match_case);
        toggle("wholeWord")->setChecked(c.whole_word);
        toggle("regex")->setChecked(c.regex);
        bar->set_needle(c.needle);
        // Match positions count through the whole document, so each is mapped back to its
        // paragraph by its start. That is enough because no match crosses a paragraph. An empty
        // match at a paragraph's end still belongs to it, since the block includes its separator.
        std::vector<int> per_block(size_t(blocks.size()), 0);
        for (const auto& m : tab.find_matches())
            ++per_block[size_t(doc->findBlock(m.start).blockNumber())];
        const QJsonArray want = expected[index++].toArray();
        int total = 0;
        int differ = 0;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            total += want[i].toInt();
            if (want[i].toInt() != per_block[size_t(i)]) {
                // Details are printed for the first three differing blocks only, while differ goes
                // on counting them all.
                if (++differ <= 3)
                    ADD_FAILURE() << "block " << i << ": " << per_block[size_t(i)] << " vs "
                                  << want[i].toInt() << " in "
                                  << blocks[i].toString().left(120).toStdString();
            }
        }
        EXPECT_EQ(0, differ);
        EXPECT_EQ(total, int(tab.find_matches().size()));
        // Guards against agreement at zero: these needles have to occur in the book, or equal
        // counts would prove nothing.
        if (!c.regex || c.needle == "deb[a-z]*") {
            EXPECT_GT(total, 0);
        }
    }
}

}  // namespace qel_app::test
