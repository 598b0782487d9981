// Find and replace in the text tab: the match list against grep on real text, the count texts,
// moving between matches, replacing, the window searches of large documents and the word
// occurrences.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/editor/FindBar.h"
#include "app/frame/ThemeManager.h"
#include "editor/DocumentFind.h"
#include "editor/TextQuery.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/TestHostWindow.h"
#include "tests/editor/OutsideTool.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using editor::MatchSpan;
using test::load;
using test::read_bytes;
using test::write_bytes;

// Looks the button up by its "role" property instead of its label or position. An unknown role
// records a failure and returns null, and set_toggle() uses the result unchecked, so callers must
// pass a role the bar really has.
QToolButton* toggle(FindBar* bar, const char* role) {
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->property("role").toString() == QLatin1String(role)) return b;
    ADD_FAILURE() << "no toggle " << role;
    return nullptr;
}

// Same lookup by role for the input fields; the tests here ask for "find" and "replace".
QLineEdit* edit(FindBar* bar, const char* role) {
    for (QLineEdit* e : bar->findChildren<QLineEdit*>())
        if (e->property("role").toString() == QLatin1String(role)) return e;
    ADD_FAILURE() << "no field " << role;
    return nullptr;
}

// Reads the label by its object name, so renaming "findCount" in the bar breaks every count check
// here.
QString count_text(FindBar* bar) {
    return bar->findChild<QLabel*>(QStringLiteral("findCount"))->text();
}

// Fixture for tests that may open several files in turn: each open() replaces the tab and the bar
// pointer, while the temporary home and folder stay for the whole test. Toggles and needle
// therefore start afresh after each open().
class EditorFind : public ::testing::Test {
  protected:
    // Opens `text` as a file named `name` in a shown tab with the find bar open.
    void open(const std::string& text, const std::string& name = "a.txt") {
        file = dir.filePath(QString::fromStdString(name)).toStdString();
        write_bytes(file, text);
        // Replacing the tab destroys the previous one together with its find bar, so `bar` must
        // not be used again until it is set anew at the end of open().
        tab = test::make_tab();
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        ASSERT_EQ(0, load(*tab, file));
        // Line starts of a large file are exact once its index is complete.
        QTRY_VERIFY_WITH_TIMEOUT(tab->document()->table().line_index().is_complete(), 20000);
        bar = tab->find_bar();
    }
    // Clicks only when the state differs, so a test can name the state it wants without knowing
    // the current one. A real mouse click is used, so the bar reacts as it does for a user.
    void set_toggle(const char* role, bool on) {
        QToolButton* t = toggle(bar, role);
        if (t->isChecked() != on) QTest::mouseClick(t, Qt::LeftButton);
    }
    // The needle as typed; the search runs at once instead of after the debounce.
    void search(const QString& needle) {
        // Opening the bar may seed the needle from the selection, so a bar that is already open is
        // left alone, and the field is cleared below in either case.
        if (bar->isHidden()) tab->show_find_bar();
        QLineEdit* find = edit(bar, "find");
        find->selectAll();
        // Empties the field by a key press; with an empty `needle` nothing is typed afterwards and
        // the search runs on an empty field.
        QTest::keyClick(find, Qt::Key_Backspace);
        QTest::keyClicks(find, needle);
        tab->perform_search(false);
    }
    // The first range with its ends put in order, so a selection made backwards compares equal to
    // one made forwards. A bare caret gives begin == end.
    MatchSpan selection() const {
        const auto& r = tab->view()->selections().ranges[0];
        return {std::min(r.anchor, r.caret), std::max(r.anchor, r.caret)};
    }
    std::string text() const { return test::doc_text(*tab->document()); }

    // Members are destroyed in reverse order: the tab goes before the folder that holds its file
    // and before the temporary home.
    test::TempHome home;
    QTemporaryDir dir;
    std::string file;
    std::unique_ptr<EditorWidget> tab;
    // Borrowed from `tab`, which owns it; valid until the next open().
    FindBar* bar = nullptr;
};

// Every match as grep -b -o prints it: "offset:text" per line.
std::vector<MatchSpan> grep_matches(const std::string& flags, const std::string& pattern,
                                    const std::string& file) {
    // The pattern goes to grep through a file, so backslashes, brackets and parentheses need no
    // shell quoting. The paths themselves stand in single quotes and must not contain one.
    const std::string pattern_file = file + ".pattern";
    write_bytes(pattern_file, pattern + "\n");
    // The C locale makes grep work on bytes, which is the unit of the offsets in MatchSpan.
    const std::string out = test::run_shell("LC_ALL=C grep -b -o " + flags + " -f '" +
                                            pattern_file + "' '" + file + "'");
    std::vector<MatchSpan> spans;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The first colon ends the offset; later ones belong to the matched text. "120:the" has
        // its colon at 3, so the length is 7 - 3 - 1 = 3 and the span is {120, 123}.
        const size_t colon = line.find(':');
        const uint64_t at = std::stoull(line.substr(0, colon));
        spans.push_back({at, at + (line.size() - colon - 1)});
    }
    return spans;
}

TEST_F(EditorFind, MatchesAgreeWithGrepOnRealText) {
    const std::filesystem::path kernel =
        std::filesystem::path(QEL_TEST_DATA_CACHE) /
        "linux-source-6.1/tree/linux-source-6.1/kernel/sched/fair.c";
    std::vector<std::string> sources = {"/usr/share/common-licenses/GPL-3"};
    // Without the kernel source the test goes on with the licence text alone, unless need_data()
    // demands the test data, in which case it fails.
    if (std::filesystem::exists(kernel))
        sources.push_back(kernel.string());
    else if (editor::test::need_data())
        FAIL() << "run scripts/fetch-test-data.sh: " << kernel;
    // One needle serves both sides, so the three flags and the grep options of a row must mean the
    // same: -i stands for match_case off, -w for whole_word, -P for regex and -F for a literal
    // needle.
    struct Case {
        const char* needle;
        bool match_case, whole_word, regex;
        const char* grep;
    };
    const Case cases[] = {
        {"the", true, false, false, "-F"},
        {"license", false, false, false, "-F -i"},
        {"the", true, true, false, "-F -w"},
        {"work", false, true, false, "-F -w -i"},
        {"se_", true, false, false, "-F"},
        {"[A-Z][a-z]+ing", true, false, true, "-P"},
        {"\\b[a-z]+_[a-z]+\\(", true, false, true, "-P"},
        {"[0-9]+", true, false, true, "-P"},
    };
    size_t found = 0;
    for (const std::string& source : sources) {
        const std::string copy = dir.filePath(QStringLiteral("real.txt")).toStdString();
        std::filesystem::copy_file(source, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        // The tab edits its own a.txt while grep reads real.txt; both hold the same bytes, so the
        // offsets can be compared directly.
        open(read_bytes(copy));
        // The comparison needs a list over the whole document; in LargeText mode a search without
        // a scope lists just the matches around the view.
        ASSERT_EQ(editor::DocumentMode::Normal, tab->document()->mode());
        for (const Case& c : cases) {
            SCOPED_TRACE(source + " " + c.needle);
            set_toggle("regex", c.regex);
            set_toggle("matchCase", c.match_case);
            set_toggle("wholeWord", c.whole_word);
            search(QString::fromUtf8(c.needle));
            const std::vector<MatchSpan> expected = grep_matches(c.grep, c.needle, copy);
            found += expected.size();
            EXPECT_EQ(expected, tab->matches());
        }
    }
    // Two empty lists would agree as well, so the total shows that the needles really occur.
    EXPECT_GT(found, 1000u);
}

TEST_F(EditorFind, CountTexts) {
    std::string many;
    // One match more than the list holds, so the list is cut at 100,000 and the count gets its
    // plus sign.
    for (int i = 0; i < 100'001; ++i) many += "ab ";
    struct Case {
        std::string text;
        const char* needle;
        uint64_t caret;
        QString count;
    };
    // The position counts from the caret: in "one two one" the matches start at 0 and 8, so a
    // caret at 5 gives the second. The long text must stay the last row, because the checks after
    // the loop read the tab it leaves behind.
    const Case cases[] = {
        {"one two one", "one", 0, QStringLiteral("1 of 2")},
        {"one two one", "one", 5, QStringLiteral("2 of 2")},
        {"one two one", "three", 0, QStringLiteral("No results")},
        {"one two one", "", 0, QString()},
        {many, "ab", 0, QStringLiteral("1 of 100,000+")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        open(c.text);
        test::place_caret(*tab, c.caret);
        search(QString::fromUtf8(c.needle));
        EXPECT_EQ(c.count, count_text(bar));
    }
    EXPECT_TRUE(tab->matches_truncated());
    EXPECT_EQ(100'000u, tab->matches().size());
}

TEST_F(EditorFind, FindNextTakesTheNextMatchAtOrAfterTheCaretAndWraps) {
    open("abab xab ab");
    // Each row: direction, wrap, the selection after it.
    struct Step {
        int direction;
        bool wrap;
        MatchSpan after;
    };
    // The matches start at 0, 2, 6 and 9. Rows build on each other: every step starts from the
    // selection the previous one left. The first step takes the match right at the caret, and the
    // second takes the adjacent {2, 4} instead of skipping it. With wrap off, a step past either
    // end leaves the selection where it is.
    const Step steps[] = {
        {1, true, {0, 2}}, {1, true, {2, 4}}, {1, true, {6, 8}},  {1, true, {9, 11}},
        {1, false, {9, 11}}, {1, true, {0, 2}}, {-1, false, {0, 2}}, {-1, true, {9, 11}},
        {-1, true, {6, 8}}, {-1, true, {2, 4}}, {-1, true, {0, 2}},
    };
    test::place_caret(*tab, 0);
    search(QStringLiteral("ab"));
    ASSERT_EQ(QStringLiteral("1 of 4"), count_text(bar));
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.direction << " wrap " << s.wrap << " to "
                                        << s.after.begin);
        set_toggle("wrap", s.wrap);
        tab->find_in_direction(s.direction);
        EXPECT_EQ(s.after, selection());
    }
}

TEST_F(EditorFind, MatchListNeverOverlaps) {
    open("aaaaa");
    search(QStringLiteral("aa"));
    // The scan goes on from the end of a match: after {0, 2} it continues at 2, so {1, 3} is not
    // listed, and the single letter left at 4 is too short to match.
    EXPECT_EQ((std::vector<MatchSpan>{{0, 2}, {2, 4}}), tab->matches());
}

TEST_F(EditorFind, SeedingTheNeedleFromTheSelection) {
    struct Case {
        MatchSpan selection;
        QString needle;
    };
    // Offsets 4 to 7 are "two"; 4 to 12 cross the line break at 7, and 4 to 4 is empty. The last
    // two leave the needle empty.
    const Case cases[] = {{{4, 7}, QStringLiteral("two")}, {{4, 12}, QString()}, {{4, 4}, QString()}};
    for (const Case& c : cases) {
        open("one two\nthree");
        // The selection has to be set before the bar opens, since opening is when the needle is
        // taken from it.
        tab->view()->selections().set_primary(c.selection.begin, c.selection.end);
        tab->show_find_bar();
        EXPECT_EQ(c.needle, bar->needle());
    }
}

TEST_F(EditorFind, ReplaceShowsThenReplacesWithPreservedCase) {
    struct Case {
        const char* text;
        const char* after;
    };
    const Case cases[] = {{"a foo b", "a bar b"}, {"a Foo b", "a Bar b"}, {"a FOO b", "a BAR b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open(c.text);
        set_toggle("preserveCase", true);
        // Case must be ignored here, or "foo" would not find "Foo" and "FOO", whose case the
        // replacement is to copy.
        set_toggle("matchCase", false);
        search(QStringLiteral("foo"));
        // Nothing is selected yet, so this call just selects the match at {2, 5}; the second call
        // finds it selected and replaces it.
        tab->replace_current(QStringLiteral("bar"));
        EXPECT_EQ(c.text, text());  // the first one shows the match
        EXPECT_EQ((MatchSpan{2, 5}), selection());
        tab->replace_current(QStringLiteral("bar"));
        EXPECT_EQ(c.after, text());
    }
}

TEST_F(EditorFind, ReplaceAllIsOneUndoStepAndNeverUsesAStaleList) {
    open("foo bar foo\nfoo");
    search(QStringLiteral("foo"));
    // An edit just before: the list still holds the old offsets until the pending search runs.
    test::place_caret(*tab, 0);
    // Two letters at the start move the matches from 0, 8 and 12 to 2, 10 and 14. Replacing at the
    // old offsets would damage the text.
    test::type(*tab, QStringLiteral("XX"));
    tab->replace_all(QStringLiteral("bazz"));
    EXPECT_EQ("XXbazz bar bazz\nbazz", text());
    // One undo brings back all three replacements but keeps the typed XX, which is a separate
    // step.
    tab->undo();
    EXPECT_EQ("XXfoo bar foo\nfoo", text());
}

TEST_F(EditorFind, ReplaceAllOverACutListSaysMoreMayRemain) {
    std::string many;
    for (int i = 0; i < 100'001; ++i) many += "ab ";
    open(many);
    // The spy must exist before the replacement to catch its message; the last message is checked,
    // as the search may have sent others.
    QSignalSpy told(tab.get(), &EditorWidget::statusMessage);
    search(QStringLiteral("ab"));
    tab->replace_all(QStringLiteral("c"));
    ASSERT_GE(told.count(), 1);
    EXPECT_EQ(QStringLiteral("Replaced 100,000; more may remain"), told.last().at(0).toString());
    EXPECT_EQ(QStringLiteral("Replaced 100,000; more may remain"), count_text(bar));
    // Each replaced "ab " shrinks to "c ", two bytes, so 100,000 of them take 200,000 bytes and
    // the one match left over starts right there, adding three bytes to the total size.
    EXPECT_EQ(200'000u, text().find("ab "));
    EXPECT_EQ(200'003u, text().size());
}

TEST_F(EditorFind, InSelectionScopeFollowsEdits) {
    open("a1 a2 a3 a4 a5");
    tab->view()->selections().set_primary(3, 11);  // "a2 a3 a4"
    tab->show_find_bar();
    set_toggle("inSelection", true);
    search(QStringLiteral("a"));
    EXPECT_EQ((std::vector<MatchSpan>{{3, 4}, {6, 7}, {9, 10}}), tab->matches());
    // Moving the caret drops the selection but not the scope, which is kept apart from it. The two
    // letters typed in front shift the scope from {3, 11} to {5, 13} and the matches inside by two
    // as well.
    test::place_caret(*tab, 0);
    test::type(*tab, QStringLiteral("aa"));
    tab->perform_search(false);
    EXPECT_EQ((MatchSpan{5, 13}), tab->find_scope());
    EXPECT_EQ((std::vector<MatchSpan>{{5, 6}, {8, 9}, {11, 12}}), tab->matches());
    set_toggle("inSelection", false);
    tab->perform_search(false);
    // The five original letters plus the two just typed, now that the whole document counts again.
    EXPECT_EQ(7u, tab->matches().size());
}

TEST_F(EditorFind, InvalidRegularExpressionShowsTheCoreErrorInTheWarningColour) {
    open("abc");
    set_toggle("regex", true);
    search(QStringLiteral("a("));
    EXPECT_TRUE(tab->matches().empty());
    EXPECT_TRUE(bar->error_shown());
    // The expected message comes from the core itself, so its wording can change without touching
    // this test.
    const auto error = editor::check_pattern("a(", {0, 0, 1});
    ASSERT_TRUE(error.has_value());
    QLabel* count = bar->findChild<QLabel*>(QStringLiteral("findCount"));
    EXPECT_EQ(QString::fromStdString(*error), count->text());
    // Antialiased glyphs blend into the background: count pixels of the warning colour's hue.
    const QColor warn = ThemeManager::instance().warn;
    // Takes the label's corner pixel as the background, so no glyph may reach it. The saturation
    // limit drops greys, which have no usable hue, and the hue may differ by less than 12 degrees.
    auto warn_pixels = [&] {
        const QImage shot = count->grab().toImage();
        const QColor background = shot.pixelColor(0, 0);
        int pixels = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (p != background && p.hsvSaturation() > 60 &&
                    std::abs(p.hsvHue() - warn.hsvHue()) < 12)
                    ++pixels;
            }
        return pixels;
    };
    EXPECT_GT(warn_pixels(), 5);
    // A valid pattern must clear the error: it matches the "ab" of "abc" once, and the label loses
    // the warning colour.
    search(QStringLiteral("a(b)"));
    EXPECT_EQ(QStringLiteral("1 of 1"), count->text());
    EXPECT_EQ(0, warn_pixels());
}

TEST_F(EditorFind, WordOccurrencesWrapBothWays) {
    open("foo x foo y foo food");
    struct Step {
        bool next;
        uint64_t caret;
    };
    test::place_caret(*tab, 13);
    // The caret starts at 13, inside the third "foo". The next occurrence is 0, not 16, because
    // "food" is another word.
    const Step steps[] = {{true, 0}, {true, 6}, {true, 12}, {false, 6}, {false, 0}, {false, 12}};
    for (const Step& s : steps) {
        s.next ? tab->next_occurrence() : tab->prev_occurrence();
        EXPECT_EQ(s.caret, selection().begin);
        // Begin and end are both the word's start: the move sets a caret and selects nothing.
        EXPECT_EQ(s.caret, selection().end);
    }
}

// A LargeText file of filler lines with the needle at the given offsets (each a line of its own).
std::string filler_with(const std::vector<uint64_t>& at, uint64_t size) {
    // With the line break each line takes 64 bytes, so line n starts at n * 64; the tests compute
    // their offsets from this.
    std::string line(63, '.');
    line += '\n';
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) text += line;
    // Six bytes replace six, so the size and the other offsets stay the same. A needle placed at
    // column 58 or later in its line overwrites the line break and joins two lines.
    for (const uint64_t offset : at) text.replace(offset, 6, "NEEDLE");
    return text;
}

TEST_F(EditorFind, LargeTextFindNextLooksNearbyOnly) {
    const uint64_t near = 100 * 1024 + 3;
    const uint64_t far = 10 * 1024 * 1024 + 7;
    const uint64_t border = 65'536 - 3;  // across the first window's end
    struct Case {
        std::vector<uint64_t> needles;
        uint64_t caret;
        std::optional<uint64_t> found;
    };
    // A match about 100 KiB ahead is found, one 10 MiB ahead is not, yet the same one is found
    // from 1 MiB before it. The border case has three bytes on each side of offset 65,536.
    const Case cases[] = {
        {{near}, 0, near}, {{far}, 0, std::nullopt}, {{far}, far - 1024 * 1024, far},
        {{border}, 0, border},
    };
    for (const Case& c : cases) {
        open(filler_with(c.needles, 12 * 1024 * 1024));
        ASSERT_EQ(editor::DocumentMode::LargeText, tab->document()->mode());
        // Wrapping is off, so the outcome depends on the text after the caret alone.
        set_toggle("wrap", false);
        test::place_caret(*tab, c.caret);
        search(QStringLiteral("NEEDLE"));
        tab->find_in_direction(1);
        if (c.found) {
            EXPECT_EQ((MatchSpan{*c.found, *c.found + 6}), selection());
        } else {
            // A failed search leaves the caret where it was, with nothing selected.
            EXPECT_EQ((MatchSpan{c.caret, c.caret}), selection());
            EXPECT_EQ(QStringLiteral("No nearby match"), count_text(bar));
        }
    }
}

TEST_F(EditorFind, LargeTextLiveSearchCoversTheLinesAroundTheView) {
    // Line 10 and line 150 are around the view; line 5000 is not.
    const uint64_t line = 64;
    open(filler_with({10 * line, 150 * line, 5000 * line}, 5 * 1024 * 1024));
    for (const bool regex : {false, true}) {
        test::place_caret(*tab, 0);
        tab->view()->scroll_line_to_top_offset(0, 0);
        set_toggle("regex", regex);
        search(regex ? QStringLiteral("NEE+DLE") : QStringLiteral("NEEDLE"));
        // The list covers part of the document, which is why the count says "in view" instead of
        // giving a position and total.
        EXPECT_FALSE(tab->matches_whole());
        EXPECT_EQ((std::vector<MatchSpan>{{10 * line, 10 * line + 6}, {150 * line, 150 * line + 6}}),
                  tab->matches());
        EXPECT_EQ(QStringLiteral("2 in view"), count_text(bar));
        // Find Next goes past the window.
        test::place_caret(*tab, 151 * line);
        tab->find_in_direction(1);
        EXPECT_EQ((MatchSpan{5000 * line, 5000 * line + 6}), selection());
    }
    search(QStringLiteral("nothing"));
    EXPECT_EQ(QStringLiteral("No matches in view"), count_text(bar));
}

TEST_F(EditorFind, LargeTextScopeHoldsAndFindNextStepsThroughIt) {
    const uint64_t line = 64;
    open(filler_with({10 * line, 2000 * line, 9000 * line, 30000 * line}, 5 * 1024 * 1024));
    tab->view()->selections().set_primary(line, 20000 * line);
    tab->show_find_bar();
    set_toggle("inSelection", true);
    search(QStringLiteral("NEEDLE"));
    EXPECT_TRUE(tab->matches_whole());
    EXPECT_EQ(3u, tab->matches().size());
    test::place_caret(*tab, 11 * line);
    tab->find_in_direction(1);
    EXPECT_EQ((MatchSpan{2000 * line, 2000 * line + 6}), selection());
    tab->find_in_direction(1);
    EXPECT_EQ((MatchSpan{9000 * line, 9000 * line + 6}), selection());
    tab->find_in_direction(1);  // wraps inside the scope
    EXPECT_EQ((MatchSpan{10 * line, 10 * line + 6}), selection());
}

TEST_F(EditorFind, LargeScopeIsSearchedOnThePoolAndOlderResultsAreDropped) {
    const uint64_t line = 64;
    open(filler_with({10 * line, 70000 * line, 150000 * line, 190000 * line}, 12 * 1024 * 1024));
    tab->view()->selections().set_primary(line, 160000 * line);  // about 9.8 MiB
    tab->show_find_bar();
    set_toggle("inSelection", true);
    search(QStringLiteral("NEEDLE"));
    // For a scope this large perform_search() returns before the answer is there, so the list must
    // not be read until the search has ended.
    EXPECT_TRUE(tab->scope_search_running());
    EXPECT_EQ(QStringLiteral("Searching…"), count_text(bar));
    // A newer search before the first lands: only its answer counts.
    search(QStringLiteral("NEEDL"));
    QTRY_VERIFY_WITH_TIMEOUT(!tab->scope_search_running(), 10000);
    // Keeps the event loop running a little longer, so that a late answer to the first search
    // would arrive and spoil the list if it were not dropped. Its spans would be six bytes long
    // instead of five.
    QTest::qWait(50);
    EXPECT_EQ((std::vector<MatchSpan>{{10 * line, 10 * line + 5}, {70000 * line, 70000 * line + 5},
                                      {150000 * line, 150000 * line + 5}}),
              tab->matches());
    EXPECT_TRUE(tab->matches_whole());
    // Just the total is checked; the position before it depends on the caret.
    EXPECT_TRUE(count_text(bar).endsWith(QStringLiteral("of 3")));
}

TEST_F(EditorFind, ScopeSplitAmongThreadsFindsWhatOneScanFinds) {
    const uint64_t size = 72u * 1024 * 1024;
    const uint64_t first = 100;
    // Leaves 100 bytes outside the scope at either end, so its borders differ from those of the
    // document.
    const uint64_t span = size - 200;
    // Needles across every border that splitting into 2 to 8 parts may draw.
    std::vector<uint64_t> at;
    for (uint64_t parts = 2; parts <= 8; ++parts)
        for (uint64_t k = 1; k < parts; ++k)
            for (const int64_t d : {-6, -3, 0})
                at.push_back(uint64_t(int64_t(first + k * (span / parts)) + d));
    std::sort(at.begin(), at.end());
    std::string text = filler_with({}, size);
    for (const uint64_t offset : at) text.replace(offset, 6, "NEEDLE");
    open(text);
    tab->view()->selections().set_primary(first, first + span);
    tab->show_find_bar();
    set_toggle("inSelection", true);
    search(QStringLiteral("NEEDLE"));
    QTRY_VERIFY_WITH_TIMEOUT(!tab->scope_search_running(), 20000);
    const editor::PieceTable& table = tab->document()->table();
    // The reference is a single scan over the same bounds of the same text; the tab's list must
    // equal it in content and order.
    const auto one_scan = editor::find_all_in_snapshot(table, table.snapshot(), "NEEDLE", first,
                                                       first + span, {0, 0, 0}, {});
    // Keeps the comparison below from passing on two empty lists.
    EXPECT_FALSE(one_scan.empty());
    EXPECT_EQ(one_scan, tab->matches());
}

TEST_F(EditorFind, EndToEndReplaceAllThenSaveMatchesSed) {
    const std::string original = read_bytes("/usr/share/common-licenses/GPL-3");
    const std::string path = dir.filePath(QStringLiteral("gpl.txt")).toStdString();
    write_bytes(path, original);
    test::TestHostWindow window(test::no_plugins());
    // The test supplies the Ctrl+F action itself and passes it on to whichever tab is current.
    auto* find = new QAction(&window);
    find->setShortcut(QKeySequence::Find);
    window.addAction(find);
    QObject::connect(find, &QAction::triggered, &window, [&window] { window.current()->start_find(); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(0, window.open(path));
    // Hides the fixture's `tab` and `bar`, which stay null here because open() is not called.
    EditorWidget* tab = window.current();
    tab->view()->setFocus();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_FALSE(tab->find_bar()->isHidden());
    QTest::keyClicks(edit(tab->find_bar(), "find"), QStringLiteral("License"));
    // sed minds the case, so the tab must too, or "license" and "LICENSE" would be replaced as
    // well. A plain click flips the state, so this relies on the toggle being off in a fresh bar.
    QTest::mouseClick(toggle(tab->find_bar(), "matchCase"), Qt::LeftButton);
    tab->start_replace();
    QTest::keyClicks(edit(tab->find_bar(), "replace"), QStringLiteral("Licence"));
    QPushButton* all = nullptr;
    for (QPushButton* b : tab->find_bar()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Replace All")) all = b;
    ASSERT_NE(all, nullptr);
    // Comes right after the typing with no perform_search() between, so Replace All itself has to
    // bring the match list up to date.
    QTest::mouseClick(all, Qt::LeftButton);
    QTest::keyClick(tab->view(), Qt::Key_S, Qt::ControlModifier);
    const std::string expected = dir.filePath(QStringLiteral("sed.txt")).toStdString();
    test::run_shell("sed 's/License/Licence/g' /usr/share/common-licenses/GPL-3 > '" + expected +
                    "'");
    // Starts at a value other than 0, because 0 is what cmp returns for equal files.
    int status = -1;
    test::run_shell("cmp -s '" + expected + "' '" + path + "'", &status);
    EXPECT_EQ(0, status);
    // Shows that the file on disk really changed, so the match with sed's output is not that of an
    // untouched copy.
    EXPECT_NE(original, read_bytes(path));
}

}  // namespace
}  // namespace qel_app
