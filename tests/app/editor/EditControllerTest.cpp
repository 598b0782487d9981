/*
 * Drives the edit controller through typing, deleting, clipboard, replace and undo commands and
 * compares the text and carets it leaves. Most expectations are written as marked strings, where
 * "@" is a caret and "<...>" a selection, so one string states both text and selections. The
 * controller edits a document and a selection set that the test also holds, and several tests move
 * the carets behind its back to see what undo restores. The document's undo history and the
 * controller's selection history must stay equally deep. Later tests cover documents opened from
 * files, selection merging, indentation detection and line and column lookup.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fstream>
#include <functional>

#include "EditorTestSupport.h"
#include "app/editing/EditController.h"

namespace qel_app {
namespace {

using test::TestEditor;

// One row of the table: marked text before, the command, and marked text after. A null
// clipboard_after means the clipboard is not checked, and a null clipboard_before leaves it as the
// previous test did.
struct EditCase {
    const char* name;
    const char* before;
    std::function<void(EditController&)> command;
    const char* after;
    const char* clipboard_after = nullptr;  // checked when set
    const char* clipboard_before = nullptr;
};

// Captures the pointer and not a copy of the text, so the argument must outlive the command;
// string literals do.
auto type(const char* text) {
    return [text](EditController& c) { c.type_text(QString::fromUtf8(text)); };
}
void backspace(EditController& c) {
    c.backspace();
}
void del(EditController& c) {
    c.delete_forward();
}
void word_left(EditController& c) {
    c.delete_word_left();
}
void word_right(EditController& c) {
    c.delete_word_right();
}
void newline(EditController& c) {
    c.insert_newline();
}
void paste(EditController& c) {
    c.paste();
}
void cut(EditController& c) {
    c.cut();
}
void copy(EditController& c) {
    c.copy();
}
// Kind 1 with width 4 indents with spaces. Detection is off, so the text of the case cannot change
// the setting.
void spaces_tab(EditController& c) {
    c.set_indent_options(false, 1, 4);
    c.insert_tab();
}
// Kind 0 inserts a real tab character, whatever the width.
void tabs_tab(EditController& c) {
    c.set_indent_options(false, 0, 4);
    c.insert_tab();
}

// Tab stops count code points: after six letters the next stop of width 4 is column 8, so two
// spaces go in, and a two-byte letter counts as one column and gets three. A paste is shared out
// when the clipboard has as many lines as there are carets, so three lines on three carets give
// one line each, while on two carets each gets all three. A lone caret copies or cuts its line
// with the line feed, if it has one, and the cut then deletes nothing.
const EditCase kCases[] = {
    {"typing at several carets", "@a\n@b\nc@", type("xy"), "xy@a\nxy@b\ncxy@"},
    {"typing replaces selections", "<ab>c<de>", type("Z"), "Z@cZ@"},
    {"closer skipped", "f(@)\ng(@)", type(")"), "f()@\ng()@"},
    {"quote skipped", "\"@\"", type("\""), "\"\"@"},
    {"bracket pairs at carets", "@\n@", type("["), "[@]\n[@]"},
    {"pair wraps selection", "x<abc>y", type("("), "x(<abc>)y"},
    {"quote after letter", "a@", type("\""), "a\"@"},
    {"quote after space", "a @", type("\""), "a \"@\""},
    {"quote at text start", "@", type("'"), "'@'"},
    {"quote after multibyte", "\xC3\xA9@", type("\""), "\xC3\xA9\"@"},
    {"backspace pair", "(@)x[@]", backspace, "@x@"},
    {"backspace two-byte char", "a\xC3\xA9@", backspace, "a@"},
    {"backspace four-byte char", "\xF0\x9F\x98\x80@x", backspace, "@x"},
    {"backspace continuation run", "\x80\x80@", backspace, "@"},
    {"backspace at start", "@ab", backspace, "@ab"},
    {"backspace selections", "<ab>c<de>f", backspace, "@c@f"},
    {"delete three-byte char", "@\xE2\x82\xAC!", del, "@!"},
    {"delete at end", "ab@", del, "ab@"},
    {"word left", "foo bar@\nfoo bar@\nfoo bar  @", word_left, "foo @\nfoo @\nfoo @"},
    {"word left at line start", "a\n@b", word_left, "a\n@b"},
    {"word left over blanks", "foo  \t@", word_left, "@"},
    {"word right", "@foo bar\n@  baz\nx", word_right, "@ bar\n@\nx"},
    {"word right before line feed", "a@\nb", word_right, "a@\nb"},
    {"newline copies indent", "\t\tx@\n  y@", newline, "\t\tx\n\t\t@\n  y\n  @"},
    {"newline stops at caret", "  @  x", newline, "  \n  @  x"},
    {"newline replaces selection", "  a<bc>", newline, "  a\n  @"},
    {"tab to next stop", "abcdef@", spaces_tab, "abcdef  @"},
    {"tab after tab", "\tab@", spaces_tab, "\tab  @"},
    {"tab counts code points", "\xC3\xA9@", spaces_tab, "\xC3\xA9   @"},
    {"tab as tab", "a@", tabs_tab, "a\t@"},
    {"paste one part per caret", "@1@2@", paste, "a@1b@2c@", nullptr, "a\nb\nc"},
    {"paste whole at each caret", "@x@", paste, "a\nb\nc@xa\nb\nc@", nullptr, "a\nb\nc"},
    {"paste crlf clipboard", "@", paste, "a\nb\nc@", nullptr, "a\r\nb\rc"},
    {"typed breaks become line feeds", "x@", type("a\r\nb\rc\r"), "xa\nb\nc\n@"},
    {"paste replaces selection", "<xx>y", paste, "q@y", nullptr, "q"},
    {"copy joins selections", "<a> <b> <c>", copy, "<a> <b> <c>", "a\nb\nc"},
    {"copy caret line", "a\nb@c\nd", copy, "a\nb@c\nd", "bc\n"},
    {"copy last line", "a\nb@c", copy, "a\nb@c", "bc"},
    {"cut selections", "<ab>c<de>", cut, "@c@", "ab\nde"},
    {"cut caret line deletes nothing", "ab@c\nd", cut, "ab@c\nd", "abc\n"},
};

class EditControllerCase : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditControllerCase, EditsEveryCaret) {
    const EditCase& c = GetParam();
    // The clipboard must be filled before the command runs, since paste reads it then.
    if (c.clipboard_before != nullptr) test::set_clipboard(QString::fromUtf8(c.clipboard_before));
    TestEditor e(c.before);
    QSignalSpy edited(&e.controller, &EditController::edited);
    c.command(e.controller);
    EXPECT_EQ(e.marked(), c.after);
    if (c.clipboard_after != nullptr) {
        EXPECT_EQ(test::clipboard_text().toStdString(), c.clipboard_after);
    }
    // A command that changed text is one undo step, which brings text and carets back.
    if (e.text() != test::parse_marked(c.before).text) {
        // However many carets were edited, the signal comes once. Rows whose text stays the same
        // skip this part, because they leave nothing to undo.
        EXPECT_EQ(edited.count(), 1);
        e.controller.undo();
        EXPECT_EQ(e.marked(), c.before);
        e.controller.redo();
        EXPECT_EQ(e.marked(), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EditControllerCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "backspace
                             // two-byte char" becomes "backspace_two_byte_char". The cast is
                             // needed because isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Each undo step and the text it takes away.
std::vector<std::string> undo_all(TestEditor& e) {
    // The list starts with the current text and gains one entry per undo, so n steps give n + 1
    // texts, newest first. The document is left at its oldest text, and callers load a new one
    // before going on.
    std::vector<std::string> texts{e.text()};
    while (e.document.undo_depth() > 0) {
        e.controller.undo();
        texts.push_back(e.text());
    }
    return texts;
}

TEST(EditController, CoalescesWordsAndDeletions) {
    TestEditor e;
    // Letters typed in a row share a step, while the space and the word after it each start one.
    // Five keystrokes thus make three steps: "abc", " " and "d".
    for (const char* s : {"a", "b", "c", " ", "d"}) e.controller.type_text(s);
    EXPECT_EQ(undo_all(e), (std::vector<std::string>{"abc d", "abc ", "abc", ""}));

    e.load("foo bar baz@");
    // Removes "baz", and the two backspaces that follow take the space and the "r", all in one
    // step. Closing the group makes the last backspace a step of its own, so "foo ba" shows up as
    // a stop on the way back.
    e.controller.delete_word_left();
    e.controller.backspace();  // joins the word deletion's step
    e.controller.backspace();
    e.controller.close_undo_group();
    e.controller.backspace();
    EXPECT_EQ(undo_all(e), (std::vector<std::string>{"foo b", "foo ba", "foo bar baz"}));

    e.load("abc@");
    e.controller.type_text("x");
    e.controller.type_text("(");  // a pair is a step of its own, and so is the word after it
    e.controller.type_text("y");
    EXPECT_EQ(undo_all(e), (std::vector<std::string>{"abcx(y)", "abcx()", "abcx", "abc"}));
}

// Letters outside the first plane arrive as surrogate pairs and still count as word characters.
TEST(EditController, LettersOfEveryPlaneJoinTheWord) {
    TestEditor e;
    // The second item is a mathematical letter and the last an emoji, both four bytes long. The
    // letter joins "a" and "b" in one step, the emoji starts another, so two undos empty the text.
    for (const char* s : {"a", "\xF0\x9D\x90\x80", "b", "\xF0\x9F\x98\x80"}) {
        e.controller.type_text(QString::fromUtf8(s));
    }
    EXPECT_EQ(undo_all(e), (std::vector<std::string>{"a\xF0\x9D\x90\x80"
                                                     "b\xF0\x9F\x98\x80",
                                                     "a\xF0\x9D\x90\x80"
                                                     "b",
                                                     ""}));
}

TEST(EditController, StepThatChangesNothingKeepsHistoriesInStep) {
    TestEditor e("ab@");
    e.controller.type_text("c");
    // Puts the caret at the very start without telling the controller, so the backspace finds
    // nothing to delete.
    e.selections.ranges = {{0, 0}};
    e.controller.backspace();  // nothing before the caret
    // If the empty backspace had added to one history and not the other, the next undo would pair
    // a text with the wrong carets.
    EXPECT_EQ(e.controller.undo_selection_depth(), e.document.undo_depth());
    e.controller.undo();
    EXPECT_EQ(e.marked(), "ab@");
}

TEST(EditController, UndoOfPasteRestoresThreeCarets) {
    test::set_clipboard("xy");
    TestEditor e("@a\n@b\n@c");
    e.controller.paste();
    EXPECT_EQ(e.marked(), "xy@a\nxy@b\nxy@c");
    e.selections.ranges = {{0, 0}};  // the view moved the caret meanwhile
    e.controller.undo();
    // The carets come from before the paste, not from where the view had put them since.
    EXPECT_EQ(e.marked(), "@a\n@b\n@c");
    e.controller.redo();  // back to the selection undo replaced
    // Undo stored the caret it found, at offset 0, and redo returns to that one instead of the
    // three carets the paste had left.
    EXPECT_EQ(e.marked(), "@xya\nxyb\nxyc");
}

TEST(EditController, OverlappingSelectionsEditOnce) {
    std::string text;
    for (int i = 0; i < 40; ++i) text.push_back(char('a' + i % 26));
    TestEditor e;
    e.document.set_text(text, editor::encoding::TextEncoding::Utf8);
    e.controller.set_document(&e.document);
    // The first three ranges overlap and act as one, 10 to 35, while the caret at 5 stands apart.
    // One backspace therefore deletes byte 4 and bytes 10 to 34, each exactly once.
    e.selections.ranges = {{10, 30}, {20, 20}, {25, 35}, {5, 5}};
    e.controller.backspace();
    EXPECT_EQ(e.text(), text.substr(0, 4) + text.substr(5, 5) + text.substr(35));
    EXPECT_EQ(e.marked(), text.substr(0, 4) + "@" + text.substr(5, 5) + "@" + text.substr(35));
}

TEST(EditController, ReplaceOperations) {
    TestEditor e("@0123456789");
    QSignalSpy jumped(&e.controller, &EditController::view_jumped);
    // The CRLF in the replacement becomes a single line feed, so four characters go in and the
    // text grows from 10 to 12 bytes.
    e.controller.replace_range(2, 4, "AB\r\nC");
    EXPECT_EQ(e.marked(), "01AB\nC@456789");
    // The ranges may come in any order, and their offsets all refer to the text before the call:
    // bytes 0, 4 and 8, the line feed among them, each become "_". The caret ends after the
    // replacement nearest the start of the text, though that range is listed second.
    e.controller.replace_ranges({{8, 9}, {0, 1}, {4, 5}}, "_");
    EXPECT_EQ(e.marked(), "_@1AB_C45_789");
    // Pairs each range with the text at the same index.
    e.controller.replace_ranges_each({{0, 1}, {5, 6}}, {"<", ">"});
    EXPECT_EQ(e.text(), "<1AB_>45_789");
    EXPECT_EQ(jumped.count(), 3);
    const std::string before = e.text();
    // From here on the input is refused as a whole: the text stays as it was, no jump is signalled
    // and no undo step is left in either history.
    e.controller.replace_ranges({{0, 3}, {2, 5}}, "x");      // overlapping
    e.controller.replace_ranges({{1, 1}, {1, 2}}, "x");      // same start
    e.controller.replace_ranges_each({{0, 1}}, {"a", "b"});  // lists differ
    e.controller.replace_ranges({}, "x");
    EXPECT_EQ(e.text(), before);
    EXPECT_EQ(jumped.count(), 3);
    EXPECT_EQ(e.document.undo_depth(), e.controller.undo_selection_depth());
}

TEST(EditController, DropInsertsWithoutMovingSelections) {
    TestEditor e("ab@cd");
    e.controller.drop_text(1, "X\r\nY");
    // The caret keeps its byte offset 2 although three bytes went in before it, so it now stands
    // after the "X".
    EXPECT_EQ(e.marked(), "aX@\nYbcd");  // the view places the caret
    e.controller.undo();
    EXPECT_EQ(e.text(), "abcd");
}

TEST(EditController, ReadOnlyChangesNothing) {
    test::set_clipboard("clip");
    TestEditor e("a<b>c\n@d");
    e.controller.set_read_only(true);
    // Compares marked text, so a moved caret would fail the test as well as a changed letter.
    const std::string before = e.marked();
    e.controller.type_text("x");
    e.controller.backspace();
    e.controller.delete_forward();
    e.controller.delete_word_left();
    e.controller.delete_word_right();
    e.controller.insert_newline();
    e.controller.insert_tab();
    e.controller.paste();
    e.controller.cut();
    e.controller.drop_text(0, "x");
    e.controller.replace_range(0, 1, "x");
    e.controller.undo();
    e.controller.redo();
    EXPECT_EQ(e.marked(), before);
    e.controller.copy();
    // Copying and selecting stay allowed. The bare caret on the second line adds nothing to the
    // clipboard while another range has text selected.
    EXPECT_EQ(test::clipboard_text(), "b");
    e.controller.select_all();
    EXPECT_EQ(e.marked(), "<abc\nd>");
}

TEST(EditController, DocumentHeldReadOnlyRefusesCommands) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/cp.txt").toStdString();
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // before the document opens the file.
    std::ofstream(path, std::ios::binary) << "\xC0\xC1\r\n";
    editor::DocumentOpenLimits limits;
    // Limits of one byte make even this four-byte file count as too big for an ordinary load.
    limits.map_bytes = 1;
    limits.always_map_bytes = 1;
    editor::Document document;
    ASSERT_EQ(document.open(path, editor::encoding::TextEncoding::Windows1251, limits), 0);
    ASSERT_TRUE(document.read_only());
    SelectionSet set;
    set.ranges = {{0, 0}};
    // The controller is never told to be read-only here; it has to take that from the document.
    EditController controller(&document, &set);
    controller.type_text("x");
    controller.insert_newline();
    EXPECT_EQ(document.table().text(0, 10), "\xC0\xC1\r\n");
}

TEST(EditController, KeptCrlfBytesGetCrlfBreaks) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/crlf.txt").toStdString();
    std::ofstream(path, std::ios::binary) << "\tab\r\n";
    editor::DocumentOpenLimits limits;
    // With just this limit lowered the document keeps the file's own bytes and stays editable,
    // unlike the one in the test before.
    limits.map_bytes = 1;
    editor::Document document;
    ASSERT_EQ(document.open(path, std::nullopt, limits), 0);
    ASSERT_TRUE(document.keep_bytes());
    SelectionSet set;
    // Offset 3 is the end of "\tab", just before the CRLF.
    set.ranges = {{3, 3}};
    EditController controller(&document, &set);
    controller.insert_newline();
    test::set_clipboard("x\ny\r\nz");
    controller.paste();
    // The newline goes in as CRLF plus the copied tab, and the pasted breaks, "\n" and "\r\n"
    // alike, both become CRLF. Documents that do not keep their bytes get plain line feeds
    // instead.
    EXPECT_EQ(document.table().text(0, 100), "\tab\r\n\tx\r\ny\r\nz\r\n");
}

TEST(EditController, SelectionsNormalize) {
    SelectionSet set;
    // The equal carets at 3 become one. The ranges 6 to 8 and 7 to 12 merge and absorb the carets
    // at 9 and 12, the latter touching the end; the result stays reversed like 8 to 6, which
    // starts first. The caret at 14 is apart.
    set.ranges = {{9, 9}, {3, 3}, {3, 3}, {8, 6}, {7, 12}, {14, 14}, {12, 12}};
    set.normalize();
    EXPECT_EQ(set.ranges, (std::vector<SelectionRange>{{3, 3}, {12, 6}, {14, 14}}));
    set.ranges.clear();
    // An empty set gets a caret at 0, so there is always a range to work with.
    set.normalize();
    EXPECT_EQ(set.ranges, (std::vector<SelectionRange>{{0, 0}}));
    set.ranges = {{3, 3}, {5, 5}, {2, 5}, {1, 1}};
    // The first range is the primary. Its new span 4 to 5 removes the caret at 5 and the range 2
    // to 5 without growing to cover them, and it stays in front of the caret at 1 although that
    // comes earlier in the text.
    set.set_primary(4, 5);
    EXPECT_EQ(set.ranges, (std::vector<SelectionRange>{{4, 5}, {1, 1}}));
}

TEST(EditController, IndentationFollowsSettingsAndText) {
    TestEditor e("@x");
    QSignalSpy changed(&e.controller, &EditController::indentChanged);
    // A width of 0 falls back to 4.
    e.controller.set_indent_options(false, 1, 0);
    EXPECT_EQ(std::pair(e.controller.indent_kind(), e.controller.indent_width()), std::pair(1, 4));
    e.controller.set_indent_options(false, 1, 2);
    EXPECT_EQ(e.controller.indent_width(), 2);
    e.controller.set_indent_options(true, 1, 2);
    // With detection on, the loaded text decides: its one indented line has two spaces, hence kind
    // 1 and width 2.
    e.load("@a\n  b\n");
    EXPECT_EQ(std::pair(e.controller.indent_kind(), e.controller.indent_width()), std::pair(1, 2));
    EXPECT_EQ(changed.count(), 4);
}

TEST(EditController, DetectIndentation) {
    std::string spaces4;
    // 99 lines with spaces against one with a tab, together just within the limit of 100 lines.
    for (int i = 0; i < 99; ++i) spaces4 += "    x\n";
    const struct {
        std::string sample;
        int max_lines;
        std::pair<int, int> expected;
    } cases[] = {
        {spaces4 + "\tx\n", 100, {1, 4}},   {"a\nb\n", 100, {0, 4}}, {"", 100, {0, 4}},
        {" x\n\ty\n", 100, {1, 2}},          // 1 tab of 2 indented: 50 %
        {"  x\n\ty\n\tz\n", 100, {0, 4}},    // 67 % tabs
        {"   \n  \tx\n\ty\n", 100, {0, 4}},  // blank and mixed lines count as neither
        {"\n\n  x\n", 2, {0, 4}},            // empty lines count toward the limit
        {"     x\n   y\n", 100, {1, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect_indentation(c.sample, c.max_lines), c.expected) << c.sample;
}

TEST(EditController, LineColumnAt) {
    // The two-byte letter takes offsets 5 and 6 but one column, so offset 7 is column 3. Lines and
    // columns count from 1, and an offset past the end, such as 99, is treated as the end.
    TestEditor e("@a\nb\na\xC3\xA9x");
    const struct {
        uint64_t offset;
        std::pair<uint64_t, uint64_t> expected;
    } cases[] = {{0, {1, 1}}, {2, {2, 1}}, {4, {3, 1}}, {7, {3, 3}}, {8, {3, 4}}, {99, {3, 4}}};
    for (const auto& c : cases)
        EXPECT_EQ(line_column_at(e.document, c.offset), c.expected) << c.offset;
}

TEST(EditController, UndoGroupIdsComeFromOneCounter) {
    TestEditor e("@");
    e.controller.type_text("a");
    // Takes an id from the same counter that typing uses, so the two direct inserts form one step
    // and cannot fall into the step of the "a" before them.
    const uint64_t group = e.controller.begin_undo_step();
    e.document.insert(1, "b", group);
    e.document.insert(2, "c", group);
    // Direct inserts into the document do not move the selections, so the test places the caret
    // after "abc" itself.
    e.selections.ranges = {{3, 3}};
    e.controller.type_text("d");  // a word again, but after another step: a step of its own
    EXPECT_EQ(undo_all(e), (std::vector<std::string>{"abcd", "abc", "a", ""}));
}

}  // namespace
}  // namespace qel_app
