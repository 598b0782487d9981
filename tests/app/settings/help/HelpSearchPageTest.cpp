// The help window's search page: the hint, the status, the rows and their tints, and the tints an
// opened hit leaves in its article.
#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpSearch.h"
#include "app/settings/help/HelpWindow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;
using namespace qel_app::help;
using namespace qel_app::test;

namespace {

// Runs the search at once after setting the text, so the tests can look at the results on the next
// line.
void type_query(HelpWindow& window, const QString& text) {
    window.search_edit()->setText(text);
    window.run_search();
}

// The colour is written with its alpha. The text goes in as it is, so callers pass markup already
// escaped.
QString tinted(const QString& text) {
    return "<span style=\"background:" + ThemeManager::instance().match.name(QColor::HexArgb) +
           "\">" + text + "</span>";
}

}  // namespace

TEST(HelpSearchPage, RowTextEscapesAndTintsTheSnippetsOwnLetters) {
    TempHome home;
    const ThemeManager& theme = ThemeManager::instance();
    // Nine characters are # and eight hex digits, which shows that the alpha is part of the name.
    ASSERT_EQ(9, theme.match.name(QColor::HexArgb).size());
    const QString faint = theme.textFaint.name(QColor::HexRgb);
    struct Case {
        const char* name;
        QString title, snippet, query;
        QString text;  // what follows the second line break
    };
    // Matching ignores case, accents and the difference between ё and е, yet the row shows the
    // snippet's own letters. In the first case the angle brackets are escaped outside the tint,
    // and the title-only case ends after the second line break with its title untinted.
    const Case cases[] = {
        {"escaped", "<b>Bold</b> & co", "a <tag> here", "tag",
         "a &lt;" + tinted("tag") + "&gt; here"},
        {"yo and ye", "T", "Ёлка, ёлка и елка", "елка",
         tinted("Ёлка") + ", " + tinted("ёлка") + " и " + tinted("елка")},
        {"accents", "T", "Café CAFE cafe", "cafe",
         tinted("Café") + " " + tinted("CAFE") + " " + tinted("cafe")},
        {"title only", "Title", "", "title", ""},
        {"query with markup", "T", "x <b> y", "<b>", "x " + tinted("&lt;b&gt;") + " y"},
    };
    for (const Case& c : cases) {
        SearchHit hit;
        hit.title = c.title;
        hit.section = "2. S & T";
        hit.matches = 3;
        hit.snippet = c.snippet;
        EXPECT_EQ("<b>" + c.title.toHtmlEscaped() + "</b><br><span style=\"color:" + faint +
                      "\">2. S &amp; T · 3</span><br>" + c.text,
                  search_hit_html(hit, c.query))
            << c.name;
    }
    // A title holding markup shows as text in its row.
    SearchHit hit;
    hit.title = "<b>x</b>";
    // QTextDocument interprets the HTML, so an unescaped title would lose its tags in the plain
    // text.
    QTextDocument row;
    row.setHtml(search_hit_html(hit, "zz"));
    EXPECT_TRUE(row.toPlainText().startsWith("<b>x</b>")) << row.toPlainText().toStdString();
}

TEST(HelpSearchPage, HintStatusAndTheWayBack) {
    TempHome home;
    HelpWindow window("en", nullptr);
    window.open_target({"30-files/saving", ""}, 0);

    // One character shows the hint and leaves the article, page 0, in place. Page 1 holds the
    // results and page 2 stands for a missing article.
    type_query(window, "e");
    EXPECT_FALSE(window.search_hint()->isHidden());
    EXPECT_EQ(0, window.page()) << "one character does not search";

    type_query(window, "  encoding ");
    EXPECT_TRUE(window.search_hint()->isHidden());
    EXPECT_EQ(1, window.page());
    EXPECT_EQ(1, window.pages()->currentIndex());
    // The spaces around the query are trimmed, so the window must list what a direct search for
    // the bare word finds, in the same order.
    const QList<SearchHit> hits = search("en", "encoding");
    ASSERT_GT(hits.size(), 1);
    int sum = 0;
    for (const SearchHit& hit : hits) sum += hit.matches;
    EXPECT_EQ(QStringLiteral("Articles: %1 · matches: %2").arg(hits.size()).arg(sum),
              window.search_status()->text());
    ASSERT_EQ(hits.size(), window.results_list()->count());
    for (int i = 0; i < hits.size(); ++i) {
        QListWidgetItem* item = window.results_list()->item(i);
        EXPECT_EQ(hits[i].slug, item->data(Qt::UserRole).toString());
        QTextDocument* row = window.result_row(i);
        ASSERT_NE(nullptr, row);
        QTextDocument expected;
        expected.setHtml(search_hit_html(hits[i], "encoding"));
        EXPECT_EQ(expected.toPlainText(), row->toPlainText());
        // The item is as high as its laid-out row, rounded up so that no part of a pixel is lost,
        // plus 12.
        EXPECT_EQ(static_cast<int>(std::ceil(row->size().height())) + 12,
                  item->sizeHint().height());
    }

    type_query(window, "  zzqqxx  ");
    EXPECT_EQ("Nothing found for “zzqqxx”", window.search_status()->text());
    EXPECT_EQ(0, window.results_list()->count());
    EXPECT_EQ(nullptr, window.result_row(0));
    EXPECT_EQ(1, window.page());
    // This search began on page 1; had it stored that page, a shorter query would lead back to the
    // results and not to the article.
    EXPECT_EQ(0, window.page_before_search()) << "typing on keeps the page to return to";

    type_query(window, "e");
    EXPECT_EQ(0, window.page());
    EXPECT_EQ(0, window.pages()->currentIndex());

    // From the missing page the search returns there.
    window.open_target({"30-files/gone", ""}, 0);
    type_query(window, "encoding");
    // An empty query leaves the results as a single character does, but without the hint.
    type_query(window, "");
    EXPECT_EQ(2, window.page());
    EXPECT_EQ(2, window.pages()->currentIndex());
    EXPECT_TRUE(window.search_hint()->isHidden());
}

TEST(HelpSearchPage, OpenedHitIsTintedFromItsTitleOn) {
    TempHome home;
    const ThemeManager& theme = ThemeManager::instance();
    HelpWindow window("en", nullptr);
    window.resize(900, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // "help" is in every breadcrumb ("Help / …"), never tinted there.
    type_query(window, " Help ");
    ASSERT_GT(window.results_list()->count(), 0);
    QListWidgetItem* item = window.results_list()->item(0);
    window.open_result(item);
    EXPECT_EQ(item->data(Qt::UserRole).toString(), window.current().slug);
    EXPECT_EQ("Help", window.search_term());
    ASSERT_GT(window.text_start(), 0);
    // Cutting the normalized text at text_start works as long as normalizing keeps one character
    // for one, so that positions still agree with the document.
    const QString text = normalize_for_search(window.article_view()->document()->toPlainText());
    const QList<QTextEdit::ExtraSelection> tints = window.article_view()->extraSelections();
    EXPECT_EQ(text.mid(window.text_start()).count("help"), tints.size());
    ASSERT_FALSE(tints.isEmpty());
    for (const QTextEdit::ExtraSelection& tint : tints) {
        EXPECT_GE(tint.cursor.selectionStart(), window.text_start());
        EXPECT_EQ("help", tint.cursor.selectedText().toLower());
        EXPECT_EQ(theme.match, tint.format.background().color());
    }
    // The article's cursor must stand at the first tint, so opening a hit leads to its first
    // match.
    EXPECT_EQ(tints[0].cursor.selectionStart(),
              window.article_view()->textCursor().selectionStart());

    // The tints stay while the query is one character; Escape empties the box and they go.
    window.search_edit()->setFocus();
    type_query(window, "H");
    EXPECT_EQ(tints.size(), window.article_view()->extraSelections().size());
    // Taken before Escape, because removing the tints must not move the article.
    const int scroll = window.article_view()->verticalScrollBar()->value();
    QTest::keyClick(window.search_edit(), Qt::Key_Escape);
    EXPECT_TRUE(window.search_edit()->text().isEmpty());
    // Called directly so that the checks do not depend on when the emptied box would start a
    // search itself.
    window.run_search();
    EXPECT_TRUE(window.search_term().isEmpty());
    EXPECT_TRUE(window.article_view()->extraSelections().isEmpty());
    EXPECT_EQ(scroll, window.article_view()->verticalScrollBar()->value());
}

TEST(HelpSearchPage, TintsAndScrollSurviveAThemeSwitch) {
    TempHome home;
    HelpWindow window("en", nullptr);
    // A low window makes the article longer than the view; the check for more than 50 below
    // ensures that half the range is a position well off the top.
    window.resize(900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    type_query(window, "encoding");
    window.open_result(window.results_list()->item(0));
    QScrollBar* bar = window.article_view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 50);
    bar->setValue(bar->maximum() / 2);
    const int scroll = bar->value();
    const int tints = window.article_view()->extraSelections().size();
    ASSERT_GT(tints, 0);

    // Two schemes in turn make at least one a real change, whichever was in force before. An extra
    // selection holds a fixed colour, so the tints must take the new one on a switch while their
    // count, the term and the scroll position stay.
    for (const char* scheme : {"light", "dark"}) {
        const ThemeManager& theme = use_theme("slate", scheme);
        EXPECT_EQ(scroll, bar->value()) << scheme;
        const QList<QTextEdit::ExtraSelection> now = window.article_view()->extraSelections();
        ASSERT_EQ(tints, now.size()) << scheme;
        EXPECT_EQ(theme.match, now[0].format.background().color()) << scheme;
        EXPECT_EQ("encoding", window.search_term());
        EXPECT_EQ(theme.bg, window.article_view()->palette().color(QPalette::Base)) << scheme;
    }
    // The theme is a single shared instance, so tests that run later in the same process would
    // otherwise start with the last scheme set here.
    restore_default_theme();
}
