// Anchors and links of chapters: where the reader puts ids, and how the writer settles them.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "EpubChapterXhtml.h"
#include "EpubLinks.h"

namespace qel_app {
namespace {

// Pins down, string by string, how ids, links and list numbers are rewritten between a chapter's
// XHTML and the editor's document. On the way in, prepare_chapter_body turns ids into empty
// anchors before text and puts a list's start on its first item. On the way out, anchors are
// settled, links judged and markup fitted to XHTML 1.1 or XHTML 5. Most tests are tables of input
// and exact output; two load prepared markup into a QTextDocument, and the last of them follows a
// list from reading to export.
TEST(EpubLinks, ReaderMovesIdsBeforeTheTextThatFollows) {
    // In the list cases, a counter reset to 4 yields state 5, because an item raises the counter
    // before showing it, while a start of -1 gets no state. Of the justified cases, a later
    // text-align, an align attribute already present, a table and a span each leave the markup as
    // it was.
    struct Case {
        const char* body;
        const char* expected;
        // One list for each spot where ids landed, in document order, with ids that share a
        // character kept together. Bodies without ids expect no group.
        QList<QStringList> groups;
    } cases[] = {
        {"<h2 id=\"a\">T</h2>", "<h2><a id=\"a\"></a>T</h2>", {{"a"}}},
        // Nested and empty elements, and a section id before a heading, share the heading's
        // first character.
        {"<div id=\"o\"><span id=\"s\"></span>\n<h2 id=\"h\"><span>2.</span> T</h2></div>",
         "<div><span></span>\n<h2><span><a id=\"o\"></a><a id=\"s\"></a><a id=\"h\"></a>2.</span> "
         "T</h2></div>",
         {{"o", "s", "h"}}},
        // A link's own id goes before the link, not inside it.
        {"<p>See<a href=\"#x\" id=\"r\">1</a>.</p>",
         "<p>See<a id=\"r\"></a><a href=\"#x\">1</a>.</p>",
         {{"r"}}},
        {"<p>x<a name=\"n\"/>y <a id=\"e\"></a>z</p>",
         "<p>x<a id=\"n\"></a>y <a></a><a id=\"e\"></a>z</p>",
         {{"n"}, {"e"}}},
        // A picture holds no anchor: the next text does.
        {"<p id=\"i\"><img src=\"p.png\"/></p><p>next</p>",
         "<p><img src=\"p.png\"/></p><p><a id=\"i\"></a>next</p>",
         {{"i"}}},
        {"<table id=\"t\"><tr><td id=\"c\">cell</td></tr></table>",
         "<table><tr><td><a id=\"t\"></a><a id=\"c\"></a>cell</td></tr></table>",
         {{"t", "c"}}},
        // Nothing follows: the last text takes the ids.
        {"<p id=\"a\">end</p><div id=\"z\"></div>",
         "<p><a id=\"a\"></a><a id=\"z\"></a>end</p><div></div>",
         {{"a", "z"}}},
        {"<p>end <b>bold</b></p><div id=\"z\"/>",
         "<p>end <b><a id=\"z\"></a>bold</b></p><div/>",
         {{"z"}}},
        // Comments, scripts and styles are not text.
        {"<!-- <p id=\"c\">x</p> --><style>p{}</style><p id=\"p\">t</p>",
         "<!-- <p id=\"c\">x</p> --><style>p{}</style><p><a id=\"p\"></a>t</p>",
         {{"p"}}},
        // An ordered list's start rides on its first item.
        {"<ol start=\"3\"><li>a</li><li>b</li></ol>",
         "<ol start=\"3\"><li style=\"-qt-user-state:3\">a</li><li>b</li></ol>",
         {}},
        {"<ol style=\"counter-reset:list-item 4\"><li style=\"color:red\">a</li></ol>",
         "<ol style=\"counter-reset:list-item 4\"><li "
         "style=\"color:red;-qt-user-state:5\">a</li></ol>",
         {}},
        {"<ol start=\"-1\"><li>a</li></ol><ul><li>b</li></ul>",
         "<ol start=\"-1\"><li>a</li></ol><ul><li>b</li></ul>",
         {}},
        // Justified text: the editor reads it from the attribute only.
        {"<p style=\"color:red; Text-Align: Justify\">j</p><p style='text-align:justify'/>",
         "<p style=\"color:red; Text-Align: Justify\" align=\"justify\">j</p><p "
         "style='text-align:justify' align=\"justify\"/>",
         {}},
        {"<p style=\"text-align:justify;text-align:center\">c</p><p align=\"left\" "
         "style=\"text-align:justify\">l</p><table style=\"text-align:justify\"><tr><td>t</td>"
         "</tr></table><span style=\"text-align:justify\">s</span>",
         "<p style=\"text-align:justify;text-align:center\">c</p><p align=\"left\" "
         "style=\"text-align:justify\">l</p><table style=\"text-align:justify\"><tr><td>t</td>"
         "</tr></table><span style=\"text-align:justify\">s</span>",
         {}},
        {"no tags", "no tags", {}},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so groups cannot carry over from the one before.
        QList<QStringList> groups;
        EXPECT_EQ(prepare_chapter_body(QString::fromUtf8(c.body), &groups).toStdString(),
                  c.expected)
            << c.body;
        EXPECT_EQ(groups, c.groups) << c.body;
    }
}

TEST(EpubLinks, ReaderAnchorsReachTheEditorsDocument) {
    // Every id of the chapter ends up as a named anchor, each group on one character.
    QTextDocument document;
    // The ids sit on sections, a table, an empty span, a link and a closing empty div. The last
    // has no text after it, so "end" must fall back to text before it or the document would lose
    // it.
    document.setHtml(prepare_chapter_body(
        "<section id=\"s1\"><span id=\"t1\"></span><h2>Head</h2><p>one</p></section>"
        "<section id=\"s2\"><table id=\"tb\"><tr><td>cell</td></tr></table>"
        "<p>x <a href=\"#s1\" id=\"back\">back</a></p></section><div id=\"end\"></div>"));
    // Anchor names live in the character format of text fragments, so the walk goes through the
    // fragments of each block. A fragment may carry several names at once.
    QSet<QString> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            for (const QString& name : it.fragment().charFormat().anchorNames()) names.insert(name);
    // Set equality also catches a name that appears without being in the markup.
    EXPECT_EQ(names, QSet<QString>({"s1", "t1", "s2", "tb", "back", "end"}));
}

TEST(EpubLinks, WriterSettlesAnchorsAndLinks) {
    // The anchor "a" stands for its whole group: where it is written, "b" and "1c" are to be
    // written beside it.
    const QHash<QString, QStringList> aliases{{"a", {"b", "1c"}}};
    // In the first case the second "a" disappears, since an id may occur once in a file, and the
    // text on both sides closes up to "xy". In the second, "1c" is left out because an XML name
    // cannot begin with a digit; XHTML 5 accepts it.
    struct Case {
        const char* markup;
        EpubMarkup flavor;
        const char* expected;
    } cases[] = {
        {"<a id=\"a\"></a>x<a id=\"a\"></a>y", EpubMarkup::xhtml5,
         "<a id=\"a\"></a><a id=\"b\"></a><a id=\"1c\"></a>xy"},
        // XHTML 1.1 ids are XML names.
        {"<a id=\"a\"></a>x", EpubMarkup::xhtml11, "<a id=\"a\"></a><a id=\"b\"></a>x"},
        // An id the file holds outside the body is not written twice.
        {"<a id=\"top\"></a>x<a id=\"b\"></a>", EpubMarkup::xhtml5, "x<a id=\"b\"></a>"},
    };
    // "top" is passed to each case as an id already taken, though only the last case has an anchor
    // of that name, which is then dropped.
    for (const Case& c : cases)
        EXPECT_EQ(settle_anchors(c.markup, aliases, {"top"}, c.flavor).toStdString(), c.expected)
            << c.markup;

    // The judge's three answers: nothing means the link has no target and must go, another string
    // replaces the href, and the same string keeps the link.
    const LinkJudge judge = [](const QString& href) -> std::optional<QString> {
        if (href == "#gone") return std::nullopt;
        if (href == "#moved") return QString("b.xhtml#moved");
        return href;
    };
    // Removing a link keeps its text and also takes off the underline and blue that made it look
    // like one. The bold span survives with its weight alone; the span with no other style goes
    // entirely, leaving a bare "u".
    EXPECT_EQ(judge_links("<a href=\"#gone\"><span style=\" text-decoration: underline; "
                          "color:#0000ff; font-weight:700;\">t</span></a> <a href=\"#kept\">k</a>"
                          " <a href=\"#moved\">m</a> <a href=\"#gone\"><span style=\" "
                          "text-decoration: underline; color:#0000ff;\">u</span></a>",
                          judge)
                  .toStdString(),
              "<span style=\" font-weight:700;\">t</span> <a href=\"#kept\">k</a> "
              "<a href=\"b.xhtml#moved\">m</a> u");
    // A kept file's link keeps its file; a fragment of its own stays.
    EXPECT_EQ(retarget_links("<content src=\"c.xhtml#gone\"/><a href=\"c.xhtml#gone\">x</a>", true,
                             [](const QString& href) -> std::optional<QString> {
                                 // The judge rejects both links, yet the results differ: the src
                                 // of <content> falls back to the file without its fragment, while
                                 // the href of <a> stays whole.
                                 if (href.endsWith("#gone")) return std::nullopt;
                                 return href;
                             })
                  .toStdString(),
              "<content src=\"c.xhtml\"/><a href=\"c.xhtml#gone\">x</a>");
    // With the flag off, even a judge that rejects everything leaves this link alone, down to its
    // single quotes.
    EXPECT_EQ(retarget_links("<a href='#gone'>x</a>", false,
                             [](const QString&) { return std::optional<QString>(); })
                  .toStdString(),
              "<a href='#gone'>x</a>");

    // The href is resolved against the folder of the file it stands in: "../b.xhtml" seen from
    // "OEBPS/t/a.xhtml" is "OEBPS/b.xhtml", and "x%20y" is decoded to "x y". An href without a
    // fragment, with a scheme or with a leading slash gives no target.
    struct Target {
        const char* from;
        const char* href;
        const char* file;  // null: no fragment link
        const char* fragment;
    } targets[] = {
        {"OEBPS/t/a.xhtml", "#x", "OEBPS/t/a.xhtml", "x"},
        {"OEBPS/t/a.xhtml", "../b.xhtml#x%20y", "OEBPS/b.xhtml", "x y"},
        {"OEBPS/t/a.xhtml", "b.xhtml", nullptr, nullptr},
        {"OEBPS/t/a.xhtml", "http://example.org/#x", nullptr, nullptr},
        {"OEBPS/t/a.xhtml", "/b.xhtml#x", nullptr, nullptr},
    };
    for (const Target& t : targets) {
        const std::optional<LinkTarget> found = fragment_target(t.from, t.href);
        // Checks both directions, a target that is missing and one that should not be there. It is
        // fatal because the lines below read the fields of both.
        ASSERT_EQ(found.has_value(), t.file != nullptr) << t.href;
        // Cases that rightly have no target end here, before their null strings would be compared.
        if (!found) continue;
        EXPECT_EQ(found->file, t.file);
        EXPECT_EQ(found->fragment, t.fragment);
    }
}

TEST(EpubLinks, MarkupFollowsTheVersion) {
    // A first item showing 3 becomes "counter-reset:list-item 2" in XHTML 1.1, one less because
    // the item counts up before it is shown, and start="3" in XHTML 5. A first item showing 1
    // needs neither, as that is the default.
    struct Case {
        const char* markup;
        // This form keeps the table's border, moves the list type into CSS, gives a picture an
        // empty alt and drops the anchor "8", which is no XML name.
        const char* xhtml11;
        // This form keeps type on <ol> and the anchor "8", but drops the table's border. An anchor
        // name with a space goes in both forms.
        const char* xhtml5;
    } cases[] = {
        {"<ol type=\"a\" style=\"m:0;\"><li>x</li></ol>",
         "<ol style=\"m:0;list-style-type:lower-alpha;\"><li>x</li></ol>",
         "<ol type=\"a\" style=\"m:0;\"><li>x</li></ol>"},
        {"<ul type=\"square\"><li>x</li></ul>",
         "<ul style=\"list-style-type:square;\"><li>x</li></ul>",
         "<ul style=\"list-style-type:square;\"><li>x</li></ul>"},
        // The number the first item shows becomes the list's start; the state goes.
        {"<ol style=\"m:0;\"><li style=\" a:b; -qt-user-state:3;\">x</li>"
         "<li style=\" -qt-user-state:4;\">y</li></ol>",
         "<ol style=\"m:0;counter-reset:list-item 2;\"><li style=\" a:b;\">x</li>"
         "<li style=\"\">y</li></ol>",
         "<ol style=\"m:0;\" start=\"3\"><li style=\" a:b;\">x</li><li style=\"\">y</li></ol>"},
        {"<ol><li style=\"-qt-user-state:1;\">x</li></ol>", "<ol><li style=\"\">x</li></ol>",
         "<ol><li style=\"\">x</li></ol>"},
        {"<li style=\"\" style=\" margin:0px;\">x</li>", "<li style=\" margin:0px;\">x</li>",
         "<li style=\" margin:0px;\">x</li>"},
        {"<table border=\"0\" bgcolor=\"#ff0000\"><tr><td bgcolor=\"#00ff00\">x</td></tr></table>",
         "<table border=\"0\" style=\"background-color:#ff0000;\"><tr><td "
         "style=\"background-color:#00ff00;\">x</td></tr></table>",
         "<table style=\"background-color:#ff0000;\"><tr><td "
         "style=\"background-color:#00ff00;\">x</td></tr></table>"},
        {"<img src=\"a.png\" />", "<img src=\"a.png\" alt=\"\" />", "<img src=\"a.png\" />"},
        {"<a name=\"8\"></a><a name=\"ok\"></a><a name=\"a b\"></a>", "<a id=\"ok\"></a>",
         "<a id=\"8\"></a><a id=\"ok\"></a>"},
    };
    // Both forms are made from the same input, and a mismatch in one does not keep the other from
    // being checked.
    for (const Case& c : cases) {
        EXPECT_EQ(xhtml_compatible(c.markup, EpubMarkup::xhtml11).toStdString(), c.xhtml11)
            << c.markup;
        EXPECT_EQ(xhtml_compatible(c.markup, EpubMarkup::xhtml5).toStdString(), c.xhtml5)
            << c.markup;
    }
}

TEST(EpubLinks, ListsKeepCountingWhenExportedInParts) {
    // A code block makes the chapter go out block by block: each item's list says where it is.
    QTextDocument document;
    // prepare_chapter_body has to run first: it puts the list's start on the first item as a
    // state, which the export below depends on for its numbers.
    document.setHtml(prepare_chapter_body(
        "<ol start=\"3\"><li>three</li><li>four</li></ol><p><tt>code</tt></p>"));
    // blocks_to_xhtml still writes the state of the items; xhtml_compatible then turns it into
    // start attributes, so the checks below are about the result of both.
    const QString markup = xhtml_compatible(
        blocks_to_xhtml(document.firstBlock(), document.lastBlock()), EpubMarkup::xhtml5);
    EXPECT_NE(markup.indexOf("start=\"3\""), -1) << markup.toStdString();
    // The second item stands in a list of its own, so without a start of 4 it would be counted
    // from 1 again.
    EXPECT_NE(markup.indexOf("start=\"4\""), -1) << markup.toStdString();
    // The paragraph of teletype text has to come out as a preformatted block, with the span
    // directly inside it.
    EXPECT_NE(markup.indexOf("<pre><span"), -1) << markup.toStdString();
    // Qt's own style properties are meant for the editor and must not reach the book, neither the
    // item state nor the mark of an empty paragraph.
    EXPECT_EQ(markup.indexOf("-qt-user-state"), -1);
    EXPECT_EQ(markup.indexOf("-qt-paragraph-type:empty"), -1) << markup.toStdString();
}

}  // namespace
}  // namespace qel_app
