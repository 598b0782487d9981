// The article view, read from the document's own formats: headings, paragraphs, code, tables,
// margins, the header (breadcrumb, chips, date, lead) and the jump to a heading.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpWindow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/QtTryChecks.h"

using namespace qel_app;
using namespace qel_app::help;
using namespace qel_app::test;

namespace {

// Asked of the view at each use, so no helper holds a document pointer across open_target().
QTextDocument* doc(HelpWindow& window) {
    return window.article_view()->document();
}

// Returns the first match, so the text must not begin an earlier block. When nothing matches, the
// failure is recorded and an invalid block comes back, whose formats read as defaults.
QTextBlock block_starting(HelpWindow& window, const QString& text) {
    for (QTextBlock b = doc(window)->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text)) return b;
    ADD_FAILURE() << "no block " << text.toStdString();
    return {};
}

struct Chip {
    QString label;
    QString value;
    bool operator==(const Chip&) const = default;
};

// Lets a failed comparison of chip lists print labels and values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Chip& chip) {
    return out << "{" << chip.label.toStdString() << "|" << chip.value.toStdString() << "}";
}

// Each chip is one object character with its label and value stored as properties of the format.
// Neighbouring characters of equal format share a fragment, so two identical chips would arrive as
// one fragment of length 2. Counting its characters keeps both.
std::vector<Chip> chips_of(const QTextBlock& block) {
    std::vector<Chip> chips;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.objectType() != QTextFormat::UserObject + 1) continue;
        for (int i = 0; i < it.fragment().length(); ++i)
            chips.push_back({format.stringProperty(QTextFormat::UserProperty + 1),
                             format.stringProperty(QTextFormat::UserProperty + 2)});
    }
    return chips;
}

// Finds the first occurrence, with letter case counting, so "Code" reaches the heading and "code"
// the inline code. A cursor reports the format of the character before it, hence the step of one
// past the match.
QTextCharFormat format_at(HelpWindow& window, const QString& text) {
    const int at = doc(window)->toPlainText().indexOf(text);
    EXPECT_GE(at, 0) << text.toStdString();
    QTextCursor cursor(doc(window));
    cursor.setPosition(at + 1);
    return cursor.charFormat();
}

}  // namespace

TEST(HelpArticleView, HeadingsParagraphsCodeAndTables) {
    TempHome home;
    const ThemeManager& theme = ThemeManager::instance();
    HelpWindow window("en", nullptr);
    window.open_target({"98-fixtures/view", ""}, 0);
    // The adjustment is a relative size step and not a point size, so headings grow with the
    // view's font. Levels 4 to 6 look alike and differ in level alone.
    const struct {
        const char* text;
        int level, adjustment, top, bottom;
    } headings[] = {
        {"View title", 1, 3, 8, 12}, {"Code", 2, 1, 26, 6}, {"Three", 3, 0, 18, 4},
        {"Four", 4, 0, 14, 4},       {"Five", 5, 0, 14, 4}, {"Six", 6, 0, 14, 4},
    };
    for (const auto& h : headings) {
        const QTextBlock block = block_starting(window, h.text);
        EXPECT_EQ(h.level, block.blockFormat().headingLevel()) << h.text;
        EXPECT_EQ(h.top, block.blockFormat().topMargin()) << h.text;
        EXPECT_EQ(h.bottom, block.blockFormat().bottomMargin()) << h.text;
        const QTextCharFormat chars = format_at(window, h.text);
        EXPECT_EQ(h.adjustment, chars.intProperty(QTextFormat::FontSizeAdjustment)) << h.text;
        EXPECT_EQ(600, chars.fontWeight()) << h.text;
    }

    const QTextBlock second = block_starting(window, "A second paragraph");
    EXPECT_EQ(162, second.blockFormat().lineHeight());
    // The type gives the number its meaning: 162 is a percentage of the line's natural height
    // here, and under another type it would be a distance.
    EXPECT_EQ(QTextBlockFormat::ProportionalHeight, second.blockFormat().lineHeightType());
    EXPECT_EQ(10, second.blockFormat().topMargin());
    EXPECT_EQ(10, second.blockFormat().bottomMargin());
    const QTextBlock item = block_starting(window, "one");
    EXPECT_EQ(162, item.blockFormat().lineHeight());
    EXPECT_EQ(4, item.blockFormat().topMargin());
    EXPECT_EQ(4, item.blockFormat().bottomMargin());

    // Inline code on chrome2 in the view's families; a code block's text has no background.
    const QTextCharFormat inline_code = format_at(window, "code");
    EXPECT_EQ(theme.chrome2, inline_code.background().color());
    EXPECT_EQ(window.article_view()->font().families(), inline_code.fontFamilies().toStringList());
    // Without a size of its own, inline code follows the size of the text around it.
    EXPECT_FALSE(inline_code.hasProperty(QTextFormat::FontPointSize));
    const QTextBlock code = block_starting(window, "int x = 1;");
    // The colour belongs to the block, so it fills the full width behind the code. A second
    // background on the characters would paint over it, which is why the next check wants none.
    EXPECT_EQ(theme.chrome2, code.blockFormat().background().color());
    EXPECT_EQ(Qt::NoBrush, format_at(window, "int x").background().style());

    QTextTable* table = nullptr;
    // Looks at the direct children of the root frame and keeps the last table found.
    for (QTextFrame* frame : doc(window)->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame)) table = t;
    ASSERT_NE(nullptr, table);
    EXPECT_TRUE(table->format().borderCollapse());
    // The table draws no border itself; the lines between rows are the cells' bottom borders,
    // checked below.
    EXPECT_EQ(0, table->format().border());
    EXPECT_EQ(12, table->format().topMargin());
    EXPECT_EQ(QTextLength(QTextLength::PercentageLength, 100), table->format().width());
    ASSERT_EQ(3, table->rows());
    for (int row = 0; row < 3; ++row) {
        const QTextTableCellFormat cell = table->cellAt(row, 1).format().toTableCellFormat();
        // Row 0 is the header and has the stronger line; the two body rows have the normal one.
        EXPECT_EQ(row == 0 ? theme.borderStrong : theme.border, cell.bottomBorderBrush().color())
            << row;
        EXPECT_EQ(1, cell.bottomBorder());
        EXPECT_EQ(7, cell.topPadding());
        EXPECT_EQ(10, cell.leftPadding());
        const QTextBlock text = table->cellAt(row, 1).firstCursorPosition().block();
        EXPECT_EQ(150, text.blockFormat().lineHeight()) << row;
    }
    EXPECT_EQ(theme.chrome2, table->cellAt(0, 0).format().background().color());
    EXPECT_EQ(600, format_at(window, "Head").fontWeight());
    EXPECT_EQ(theme.textDim, format_at(window, "Head").foreground().color());
    QTextCursor body = table->cellAt(1, 0).firstCursorPosition();
    // One step in, the cursor stands behind the cell's first character, and that is the character
    // whose weight is read.
    body.movePosition(QTextCursor::NextCharacter);
    EXPECT_NE(600, body.charFormat().fontWeight()) << "only row 0 is the header";
}

TEST(HelpArticleView, HeaderBreadcrumbChipsDateAndLead) {
    TempHome home;
    // The application palette the theme sets gives links their colour.
    const ThemeManager& theme = use_theme("slate", "light");
    HelpWindow window("en", nullptr);
    // The label comes from the window and only its ending is fixed here, so the number in front
    // can change without breaking the test.
    const QString label = window.section_labels().value("60-formats/markdown");
    ASSERT_TRUE(label.endsWith(". Working with formats")) << label.toStdString();

    struct Case {
        QString slug;
        QString crumb;
        std::vector<Chip> chips;
        QString date;  // the chips line's text after the chips
        bool lead;
    };
    // The rows go from full metadata to none. Three chips are expected in every row, with empty
    // texts where the page says nothing, and "Help / " ends there when a page has no section
    // label.
    const Case cases[] = {
        {"60-formats/markdown",
         "Help / " + label,
         {{"", "Task"}, {"Applies to", "markdown"}, {"Modes", "Normal · LargeText · HugeSlice"}},
         "updated 2026-12-17",
         true},
        {"98-fixtures/view",
         "Help / ",
         {{"", "howto"}, {"Applies to", "text · markdown"}, {"Modes", ""}},
         "",
         true},
        {"98-fixtures/list-lead",
         "Help / ",
         {{"", ""}, {"Applies to", ""}, {"Modes", ""}},
         "",
         false},
    };
    for (const Case& c : cases) {
        window.open_target({c.slug, ""}, 0);
        const QTextBlock crumb = doc(window)->begin();
        EXPECT_EQ(c.crumb, crumb.text()) << c.slug.toStdString();
        EXPECT_EQ(0, crumb.blockFormat().headingLevel());
        // The breadcrumb opens the document, so the first "Help" on the page is the one in it.
        EXPECT_EQ(theme.textFaint, format_at(window, "Help").foreground().color());
        EXPECT_EQ(-1, format_at(window, "Help").intProperty(QTextFormat::FontSizeAdjustment));
        const QTextBlock title = crumb.next();
        EXPECT_EQ(1, title.blockFormat().headingLevel()) << c.slug.toStdString();
        // The text starts at the title, behind the breadcrumb that was put in front of it.
        EXPECT_EQ(title.position(), window.text_start());
        const QTextBlock line = title.next();
        EXPECT_EQ(c.chips, chips_of(line)) << c.slug.toStdString();
        EXPECT_EQ(162, line.blockFormat().lineHeight());
        EXPECT_EQ(16, line.blockFormat().bottomMargin());
        // The three chips take up one character each, so the date begins at index 3.
        EXPECT_EQ(c.date, line.text().mid(3)) << c.slug.toStdString();

        const QTextBlock next = line.next();
        bool enlarged = false;
        // One enlarged fragment is enough, since a link splits the lead into several.
        for (auto it = next.begin(); !it.atEnd(); ++it)
            enlarged |=
                it.fragment().charFormat().intProperty(QTextFormat::FontSizeAdjustment) == 1;
        EXPECT_EQ(c.lead, enlarged) << c.slug.toStdString();
    }

    // The lead's text in textDim, its link keeps the link colour; an empty chip is an empty pill.
    window.open_target({"98-fixtures/view", ""}, 0);
    EXPECT_EQ(theme.textDim, format_at(window, "A lead").foreground().color());
    // The link sits inside the dimmed lead, so colouring the whole paragraph evenly would lose the
    // accent colour checked here.
    const QTextCharFormat link = format_at(window, "link");
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(theme.accent, link.foreground().color());
    QTextObjectInterface* handler =
        doc(window)->documentLayout()->handlerForObject(QTextFormat::UserObject + 1);
    ASSERT_NE(nullptr, handler) << "the chips survive setMarkdown";
    const QFontMetricsF metrics(chip_font(doc(window)));
    // An empty chip still has 22 of width and 6 of height beyond the font's own.
    EXPECT_EQ(QSizeF(22, metrics.height() + 6),
              handler->intrinsicSize(doc(window), 0, make_chip_format("", "")));
    // With a label the fixed part is 27, which is the 22 of the empty chip and 5 more, added to
    // the widths of the two texts.
    EXPECT_EQ(QSizeF(metrics.horizontalAdvance("ab") + metrics.horizontalAdvance("Modes") + 27,
                     metrics.height() + 6),
              handler->intrinsicSize(doc(window), 0, make_chip_format("Modes", "ab")));

    // Without a title no header is inserted: the page's own text is the first block and the text
    // start is 0.
    window.open_target({"98-fixtures/no-title", ""}, 0);
    EXPECT_EQ("Text before any heading.", doc(window)->begin().text());
    EXPECT_EQ(0, window.text_start());
    // The theme is shared by the whole program, so the next test must not find this one's choice.
    restore_default_theme();
}

TEST(HelpArticleView, MarginsFollowTheViewport) {
    TempHome home;
    HelpWindow window("en", nullptr);
    window.open_target({"30-files/saving", ""}, 0);
    // The right margin takes what is left beyond 788 and does not fall below 48: 1000 gives 212
    // and 1200 gives 412, while 800 would give 12 and 700 a negative number, so both become 48.
    const struct { int width, right; } cases[] = {{1000, 212}, {800, 48}, {700, 48}, {1200, 412}};
    for (const auto& c : cases) {
        window.article_view()->viewport()->resize(c.width, 300);
        // Called by hand because the window has not been shown yet; the last part of the test
        // covers the automatic path.
        window.update_margins();
        const QTextFrameFormat f = doc(window)->rootFrame()->frameFormat();
        EXPECT_EQ(c.right, f.rightMargin()) << c.width;
        EXPECT_EQ(48, f.leftMargin());
        EXPECT_EQ(30, f.topMargin());
        EXPECT_EQ(40, f.bottomMargin());
    }
    // A resize of the shown view's viewport sets them by itself.
    window.resize(1400, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(doc(window)->rootFrame()->frameFormat().rightMargin(),
                 qreal(std::max(window.article_view()->viewport()->width() - 788, 48)));
    // Makes sure the window was wide enough for the formula to count. At the floor of 48 the
    // comparison above would hold even without an update.
    EXPECT_GT(doc(window)->rootFrame()->frameFormat().rightMargin(), 48);
}

TEST(HelpArticleView, AnchorJumpMarksTheHeadingForAWhile) {
    TempHome home;
    const ThemeManager& theme = ThemeManager::instance();
    // Two windows run side by side, one with a search term and one without, because the term
    // decides whether the mark is cleared.
    HelpWindow plain("en", nullptr);
    HelpWindow searched("en", nullptr);
    for (HelpWindow* window : {&searched, &plain}) {
        window->resize(900, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // A search term keeps the mark: the window opens a search hit, then jumps.
    searched.search_edit()->setText("code");
    searched.run_search();
    ASSERT_GT(searched.results_list()->count(), 0);
    searched.open_result(searched.results_list()->item(0));
    // The rest depends on a term being set; without one this window would lose its mark like the
    // other.
    ASSERT_FALSE(searched.search_term().isEmpty());
    // The searched window jumps before the plain one, so its timer is due first.
    searched.scroll_to_heading(1);

    plain.open_target({"98-fixtures/view", "code"}, 0);
    const QList<QTextEdit::ExtraSelection> marks = plain.article_view()->extraSelections();
    ASSERT_EQ(1, marks.size());
    // The mark's cursor sits in the heading's block, and the full-width property below stretches
    // the colour across the line.
    EXPECT_EQ("Code", marks[0].cursor.block().text());
    EXPECT_EQ(theme.accentDim, marks[0].format.background().color());
    EXPECT_TRUE(marks[0].format.boolProperty(QTextFormat::FullWidthSelection));
    ASSERT_EQ(1, searched.article_view()->extraSelections().size());

    // Once this later mark is gone, the earlier timer has had its turn too, so the mark still
    // standing in the other window was kept on purpose and is not just waiting.
    QTRY_VERIFY(plain.article_view()->extraSelections().isEmpty());
    EXPECT_EQ(1, searched.article_view()->extraSelections().size())
        << "its timer ran first and left the mark";

    // An ordinal past the last heading leaves the page at its start and marks nothing.
    plain.open_target({"80-personalize/settings", ""}, 0);
    // The page was opened without an anchor, so both the scroll position and the empty marks show
    // that the jump did nothing.
    plain.scroll_to_heading(999);
    EXPECT_EQ(0, plain.article_view()->verticalScrollBar()->value());
    EXPECT_TRUE(plain.article_view()->extraSelections().isEmpty());
}
