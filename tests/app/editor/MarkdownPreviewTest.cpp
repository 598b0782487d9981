// The fallback Markdown page on long texts: the first part shown at once, the whole page read off
// the GUI thread and swapped in, looking as the whole text read at once does.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include "app/editor/MarkdownPreview.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// Every kind of block the page meets, code and HTML holding blank lines and what looks like
// headings, repeated past the size read at once.
QString long_markdown(int sections) {
    QString text = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n");
    for (int i = 0; i < sections; ++i) {
        const QString n = QString::number(i);
        text += QStringLiteral("# Title ") + n +
                QStringLiteral(
                    "\n\nSome *emphasis*, **strong**, `code`, [a link](https://example.org/") +
                n + QStringLiteral(") and ~~struck~~ words beside www.example.org.\n\n") +
                QStringLiteral("- item\n- item two\n  - nested\n\n1. one\n2. two\n\n") +
                QStringLiteral("> quoted\n> more\n\n```\ncode ") + n +
                QStringLiteral("\n\n# inside code\n```\n\n<!--\n\nHidden\n\n-->\n\n") +
                QStringLiteral("- [ ] task\n- [x] done\n\nSetext ") + n +
                QStringLiteral("\n------\n\n~~~~\n~~~\n\nCode too\n~~~~\n\n");
    }
    return text;
}

// The page as it was drawn before: the whole text read at once on the GUI thread.
void show_at_once(QTextBrowser& page, const QString& text) {
    auto* document = new QTextDocument(&page);
    document->setDefaultFont(page.font());
    document->setMarkdown(text,
                          QTextDocument::MarkdownFeatures(MarkdownPreview::kMarkdownFeatures));
    page.setDocument(document);
}

QImage picture(QTextBrowser& page, int scroll) {
    page.verticalScrollBar()->setValue(scroll);
    return page.viewport()->grab().toImage();
}

bool wait_complete(MarkdownPreview& page) {
    QSignalSpy complete(&page, &MarkdownPreview::pageComplete);
    return !page.building() || complete.wait(30000);
}

TEST(MarkdownFirstPart, CutsOnlyWhereATopLevelBlockStarts) {
    struct Case {
        const char* name;
        QString text;
        qsizetype expected;
    };
    // at_least 4, limit 1000 unless the case says otherwise.
    const QString para = QStringLiteral("ab\n\n");  // 4 characters
    const Case cases[] = {
        {"heading after a blank line", para + "# H\n", 4},
        {"paragraph after a blank line", para + "Text\n", 4},
        {"CRLF lines", QStringLiteral("ab\r\n\r\nText\r\n"), 6},
        {"no blank line before", QStringLiteral("abcd\nText\n"), 10},
        {"list, quote, code, HTML, definition and number lines",
         para + "- a\n\n> q\n\n    code\n\n<div>\n\n[x]: /u\n\n1. one\n\nText\n", 48},
        {"table rows hold a bar", para + "a | b\n--|--\n\nText\n", 17},
        {"seven hashes or none and a space", para + "####### no\n\n#tag\n\n# Yes\n", 22},
        {"headings inside fenced code", para + "```\n\n# no\n```\n\n# Yes\n", 19},
        {"a tilde fence closes only with as many tildes",
         para + "~~~~\n~~~\n\n# no\n~~~~~\n\n# Yes\n", 26},
        {"an indented closer still closes", para + "```\n\n# no\n   ```\n\n# Yes\n", 22},
        {"a backtick run with backticks after is no fence", para + "``` a`b\n\n# Yes\n", 13},
        {"inside an HTML comment", para + "<!--\n\n# no\n\n-->\n\n# Yes\n", 21},
        {"a comment closed on its line", para + "<!-- c -->\n\n# Yes\n", 16},
        {"inside a script block", para + "<SCRIPT>\n\nText\n</script>\n\n# Yes\n", 30},
        {"inside a processing instruction", para + "<?x\n\nText\n?>\n\n# Yes\n", 18},
        {"short text", QStringLiteral("ab\n"), 3},
        {"no block start anywhere", para + "- a\n- b\n", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, markdown_first_part_end(c.text, 4, 1000)) << c.name;
    // Past the limit any line start will do, even inside code.
    EXPECT_EQ(10, markdown_first_part_end(QStringLiteral("```\na\nb\nc\nd\ne\nf\n"), 4, 10));
    // Nothing before the first part's size.
    EXPECT_EQ(10, markdown_first_part_end(QStringLiteral("# A\n\n# B\n\n# C\n"), 6, 1000));
}

TEST(MarkdownPreview, ALongTextLooksAsItDidWhenReadAtOnce) {
    const QString text = long_markdown(700);
    ASSERT_GT(text.size(), 3 * MarkdownPreview::kWholeAtOnce);
    MarkdownPreview page;
    QTextBrowser before;
    for (QTextBrowser* p : {static_cast<QTextBrowser*>(&page), &before}) {
        p->setReadOnly(true);
        p->resize(700, 500);
        p->show();
    }
    show_at_once(before, text);
    page.show_markdown(text);
    // The top is there at once, drawn as the whole text draws it.
    EXPECT_TRUE(page.building());
    EXPECT_LT(page.document()->characterCount(), before.document()->characterCount());
    EXPECT_EQ(0, page.verticalScrollBar()->value());
    EXPECT_EQ(picture(before, 0), picture(page, 0));

    ASSERT_TRUE(wait_complete(page));
    EXPECT_FALSE(page.building());
    EXPECT_EQ(before.toPlainText(), page.toPlainText());
    EXPECT_EQ(before.document()->toMarkdown(), page.document()->toMarkdown());
    // Both pages lay themselves out in steps, as Qt does with any long document.
    QTRY_COMPARE_WITH_TIMEOUT(page.verticalScrollBar()->maximum(),
                              before.verticalScrollBar()->maximum(), 30000);
    const int bottom = before.verticalScrollBar()->maximum();
    for (int scroll : {0, bottom / 3, bottom})
        EXPECT_EQ(picture(before, scroll), picture(page, scroll));
    // Each new page replaces the last: the page holds one document of its own.
    page.show_markdown(text);
    ASSERT_TRUE(wait_complete(page));
    EXPECT_EQ(1, page.findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).size());
}

TEST(MarkdownPreview, TheReaderKeepsTheirPlaceWhenTheWholePageArrives) {
    MarkdownPreview page;
    page.resize(700, 500);
    page.show();
    page.show_markdown(long_markdown(400));
    ASSERT_TRUE(page.building());
    page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum() / 2);
    const int scroll = page.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    QTextCursor selection(page.document());
    selection.setPosition(1000);
    selection.setPosition(1200, QTextCursor::KeepAnchor);
    page.setTextCursor(selection);
    const QString selected = page.textCursor().selectedText();
    page.verticalScrollBar()->setValue(scroll);
    const QImage shown = picture(page, scroll);

    ASSERT_TRUE(wait_complete(page));
    EXPECT_EQ(scroll, page.verticalScrollBar()->value());
    EXPECT_EQ(selected, page.textCursor().selectedText());
    EXPECT_EQ(shown, page.viewport()->grab().toImage());
}

TEST(MarkdownPreview, OnlyTheLatestTextReachesThePage) {
    MarkdownPreview page;
    page.resize(700, 500);
    QSignalSpy complete(&page, &MarkdownPreview::pageComplete);
    for (int sections : {300, 301, 302}) page.show_markdown(long_markdown(sections));
    ASSERT_TRUE(wait_complete(page));
    QTextBrowser before;
    show_at_once(before, long_markdown(302));
    EXPECT_EQ(before.toPlainText(), page.toPlainText());
    EXPECT_EQ(1, complete.size());
    // A short text shows whole at once, and a long one still being read never replaces it.
    page.show_markdown(long_markdown(300));
    page.show_markdown(QStringLiteral("# Short\n"));
    EXPECT_FALSE(page.building());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QTest::qWait(50);
    EXPECT_EQ("Short", page.toPlainText());
    EXPECT_EQ(1, page.findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly).size());
}

}  // namespace
}  // namespace qel_app
