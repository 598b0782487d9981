// The writer through the built module and the shared host as the editor saves a book, its image
// rules through the library, and the files it makes checked by xmllint and pandoc.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "Fb2RichRead.h"
#include "Fb2RichWrite.h"
#include "Fb2TestSupport.h"
#include "RichTestHost.h"
#include "common/HtmlSlicer.h"

namespace qel_app {
namespace {

using fb2_test::book;

// Encoded in memory, so no test picture has to exist on disk. Different colours give pictures that
// can be told apart.
QByteArray png(QColor colour, int side = 4) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray jpeg(QColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return out;
}

// The lines between "<body>" and "</body>".
std::string body_of(const QByteArray& file) {
    // Both markers are 8 characters long, so `open + 8` is the first character after the body
    // tag's line break. A missing end tag gives -1, which is below any valid `open` and so is
    // caught by the second test.
    const qsizetype open = file.indexOf("\n<body>\n");
    const qsizetype close = file.indexOf("</body>\n");
    if (open < 0 || close < open) return "(no body: " + file.toStdString() + ")";
    return file.mid(open + 8, close - open - 8).toStdString();
}

// Saves through the export payload and the host, unlike the tests that call write_fb2 on a
// document directly. A bad status is reported but the bytes are still returned, so the caller's
// comparison runs too.
QByteArray save_html(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    document.setProperty("richtext.imageScheme", QStringLiteral("fb2"));
    QByteArray out;
    EXPECT_EQ(fb2_test::save(document, out), 0);
    return out;
}

// `body` is the exact text expected between the body tags, and `what` names the case when it
// fails.
struct WriteCase {
    const char* what;
    QString html;
    std::string body;
};

TEST(Fb2Writer, BlocksBecomeSectionsTitlesAndParagraphs) {
    // Section depth follows the heading level. For levels 1, 2, 2, 1 the second level-2 heading
    // closes only the section of the first, and the last heading closes both open ones. Going from
    // level 1 to level 3 adds an untitled section for the skipped level. Titles contain strong
    // because Qt's HTML import makes headings bold, not because the writer adds it to titles.
    const WriteCase cases[] = {
        {"an empty document is one section with one empty line", "",
         "<section>\n<empty-line/>\n</section>\n"},
        {"headings 1, 2, 2, 1 nest and close sections", "<h1>A</h1><h2>B</h2><h2>C</h2><h1>D</h1>",
         "<section>\n<title><p><strong>A</strong></p></title>\n<section>\n<title><p><strong>B</"
         "strong></p></title>\n</section>\n"
         "<section>\n<title><p><strong>C</strong></p></title>\n</section>\n</"
         "section>\n<section>\n<title><p><strong>D</strong></p>"
         "</title>\n</section>\n"},
        {"a level-3 heading after a level-1 one opens two sections", "<h1>A</h1><h3>C</h3>",
         "<section>\n<title><p><strong>A</strong></p></"
         "title>\n<section>\n<section>\n<title><p><strong>C</strong></p></title>\n"
         "</section>\n</section>\n</section>\n"},
        {"paragraphs before a level-1 heading get a section of their own", "<p>x</p><h1>A</h1>",
         "<section>\n<p>x</p>\n</section>\n<section>\n<title><p><strong>A</strong></p></title>\n</"
         "section>\n"},
        {"a level-2 heading after paragraphs opens inside their section", "<p>x</p><h2>B</h2>",
         "<section>\n<p>x</p>\n<section>\n<title><p><strong>B</strong></p></title>\n</section>\n</"
         "section>\n"},
        {"an indented block is a citation", "<p>a</p><blockquote>q</blockquote>",
         "<section>\n<p>a</p>\n<cite><p>q</p></cite>\n</section>\n"},
        {"list items carry their markers; nested ones two no-break spaces a step",
         "<ol><li>a</li><li>b</li></ol><ul><li>u<ul><li>n</li></ul></li></ul>",
         "<section>\n<p>1. a</p>\n<p>2. b</p>\n<p>\u2022 u</p>\n<p>\u00a0\u00a0\u2022 n</p>\n"
         "</section>\n"},
        {"an indented list item is a paragraph with its marker",
         "<ul><li style=\"margin-left:60px\">q</li></ul>",
         "<section>\n<p>\u2022 q</p>\n</section>\n"},
        {"a bold italic link is strong inside a, emphasis inside strong",
         "<p><a href=\"http://x/?a&amp;b\"><b><i>t</i></b></a> <s>gone</s></p>",
         "<section>\n<p><a l:href=\"http://x/?a&amp;b\"><strong><emphasis>t</emphasis></strong>"
         "</a> <strikethrough>gone</strikethrough></p>\n</section>\n"},
        {"a block of spaces is an empty line", "<p>x</p><p style=\"white-space:pre-wrap\">   </p>",
         "<section>\n<p>x</p>\n<empty-line/>\n</section>\n"},
        {"markup characters are escaped", "<p>a &amp; &lt;b&gt; \"q\"</p>",
         "<section>\n<p>a &amp; &lt;b&gt; &quot;q&quot;</p>\n</section>\n"},
        {"underline, colours, sizes, alignment and weights up to 400 are not written",
         "<p align=\"center\"><u>u</u><span style=\"color:red;font-size:30pt\">c</span><span "
         "style=\"font-weight:400\">n</span></p>",
         "<section>\n<p>ucn</p>\n</section>\n"},
    };
    for (const WriteCase& c : cases) {
        const QByteArray file = save_html(c.html);
        EXPECT_EQ(body_of(file), c.body) << c.what;
    }
}

TEST(Fb2Writer, FileFrameHeadingLevelCapAndEmptyTitle) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextBlockFormat heading;
    // Levels above 6 count as 6: the expected file opens six sections around "deep" and puts the
    // title in the innermost. The title has no strong here, as only the block format is set and
    // the characters stay at normal weight.
    heading.setHeadingLevel(9);
    cursor.setBlockFormat(heading);
    cursor.insertText(QStringLiteral("deep"));
    // A level-1 heading without text must close all six open sections and still get a title with
    // an empty paragraph.
    heading.setHeadingLevel(1);
    cursor.insertBlock(heading);
    // These bytes must appear unchanged between the root element and the body, in place of the
    // default description.
    document.setProperty("richtext.metadata", QByteArray("<description><x/></description>"));
    EXPECT_EQ(write_fb2(document).toStdString(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
              "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
              "xmlns:l=\"http://www.w3.org/1999/xlink\">\n<description><x/></description>\n<body>\n"
              "<section>\n<section>\n<section>\n<section>\n<section>\n<section>\n<title><p>deep</p>"
              "</title>\n</section>\n</section>\n</section>\n</section>\n</section>\n</section>\n"
              "<section>\n<title><p></p></title>\n</section>\n</body>\n</FictionBook>\n");
    // Without metadata the default description is written.
    EXPECT_TRUE(
        save_html("<p>x</p>").contains(QByteArray(">\n") + kFb2DefaultDescription + "\n<body>"));

    // The entry point must answer a null source or a null buffer with an error status. Each is
    // tried with the other pointer set, so both checks are covered.
    EditorBuffer buffer;
    EXPECT_EQ(rich_write_fb2(nullptr, &buffer), EDITOR_ERR_INVALID);
    EditorRichSource source{};
    EXPECT_EQ(rich_write_fb2(&source, nullptr), EDITOR_ERR_INVALID);
}

TEST(Fb2Writer, ImagesOfTheBookAndPastedOnes) {
    // Covers where a picture can come from: the book's own data, a pasted image, a resource named
    // with the book's scheme, and a name that resolves to nothing. The last writes no image
    // element, but the text after it stays.
    const QByteArray own = png(Qt::red), other = png(Qt::blue);
    QTextDocument document;
    document.setHtml(
        "<p><img src=\"fb2:img1\"/><img src=\"fb2:j\"/><img src=\"fb2:img1\"/></p>"
        "<p><img src=\"pasted.png\"/></p><p><img src=\"pasted.png\"/></p>"
        "<p><img src=\"fb2:new\"/></p><p><img src=\"missing.png\"/>after</p>");
    // The book's own pictures are keyed by the name after "fb2:". "j" gets no type in the next
    // line, so it is expected as image/jpeg although its bytes are PNG.
    document.setProperty("fb2.binData", QVariantHash{{"img1", own}, {"j", other}});
    document.setProperty("fb2.binMime", QVariantHash{{"img1", "image/png"}});
    // Added as a decoded image, so there are no original bytes to copy and the writer has to
    // encode it. It is shown in two paragraphs and gets an id for each, img2 and img3.
    document.addResource(QTextDocument::ImageResource, QUrl("pasted.png"),
                         QImage::fromData(png(Qt::green)));
    // Has the book's scheme but is not in the book's data, so it is found as a resource and keeps
    // "new" as its id.
    document.addResource(QTextDocument::ImageResource, QUrl("fb2:new"), png(Qt::black));
    const QByteArray file = write_fb2(document);
    // A pasted picture never takes the book's "img1".
    EXPECT_EQ(
        body_of(file),
        "<section>\n<p><image l:href=\"#img1\"/><image l:href=\"#j\"/><image "
        "l:href=\"#img1\"/></p>\n<p><image l:href=\"#img2\"/></p>\n<p><image "
        "l:href=\"#img3\"/></p>\n<p><image l:href=\"#new\"/></p>\n<p>after</p>\n</section>\n");
    const QByteArray tail = file.mid(file.indexOf("</body>\n") + 8);
    // The book's pictures come first, with their original bytes in base64 and not encoded again.
    const QByteArray want = "<binary id=\"img1\" content-type=\"image/png\">" + own.toBase64() +
                            "</binary>\n<binary id=\"j\" content-type=\"image/jpeg\">" +
                            other.toBase64() + "</binary>\n";
    EXPECT_TRUE(tail.startsWith(want)) << tail.left(300).toStdString();
    // These are checked by decoding them, not by comparing bytes, since an encoded picture need
    // not match the PNG made above.
    for (const char* id : {"img2", "img3", "new"}) {
        const QByteArray open = QByteArray("<binary id=\"") + id + "\" content-type=\"image/png\">";
        const qsizetype at = tail.indexOf(open);
        ASSERT_GE(at, 0) << id;
        // Searched from `at`, so it finds the end of this binary and not of an earlier one. The
        // base64 text lies between the end of the opening tag and this position.
        const qsizetype end = tail.indexOf("</binary>", at);
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(tail.mid(at + open.size(), end - at - open.size())));
        EXPECT_FALSE(image.isNull()) << id;
    }
    // Two of the book and the three just checked. "img1" is shown twice, so a binary written per
    // use would make this six.
    EXPECT_EQ(tail.count("<binary "), 5);
}

struct SliceCase {
    const char* what;
    const char* scheme;
    QByteArray body;
    size_t slices;  // of the reader's form, cut wherever allowed
};

// The host's record written in slices of one byte (a cut wherever one is allowed) gives the file
// of the whole record, in the reader's HTML and in the HTML Qt makes of the document.
TEST(Fb2Writer, SlicedWriteIsTheWholeRecordsWrite) {
    const QByteArray picture = png(Qt::red);
    // The counts follow from where a cut is allowed. In the second case "a" stands alone, the
    // empty block goes with "b", and the two blocks of spaces go with "c", which makes 3. In the
    // third the list stays with "a", the table with "b" and the ruler with "d", then "e" and "f"
    // follow, which makes 5.
    const SliceCase cases[] = {
        {"a cut after every block with text", "fb2",
         "<h1>A</h1><p style=\"white-space:pre-wrap\">x <i>y</i> <a href=\"#n\">z</a></p>"
         "<blockquote>q</blockquote><p><img src=\"fb2:a\" /></p><h2>B</h2><p>w</p>",
         6},
        {"an empty block joins the next one: no cut after it", "fb2",
         "<p>a</p><p></p><p>b</p><p> </p><p>&#32;</p><p>c</p>", 3},
        {"lists, tables and rulers stay with the block before them", "fb2",
         "<p>a</p><ol><li>1</li><li>2</li></ol><p>b</p><table><tr><td>c</td></tr></table>"
         "<p>d</p><hr /><p>e<br /></p><p>f</p>",
         5},
        {"named anchors and hidden text pass on: no cut after them", "fb2",
         "<p>x<a name=\"n\"></a></p><p>t</p><p><span style=\"display:none\">h</span></p>"
         "<p>u</p><p>v<span>w</span><div>d</div></p><p>z</p>",
         3},
        {"preformatted text", "fb2", "<pre>a\nb\n</pre><p>t</p><pre>c</pre>", 3},
        {"pictures of another scheme are decoded only when shown", "rtf",
         "<p><img src=\"rtf:a\" /></p><p>t</p><p><img src=\"rtf:a\" /><img src=\"rtf:zz\" "
         "/></p>",
         3},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray html = "<html><body>" + c.body + "</body></html>";
        // Pins the number of cuts; if the slicer stopped cutting, the comparisons below would hold
        // without testing anything.
        EXPECT_EQ(HtmlSlicer(html, 1).count(), c.slices);
        // The record only points at the picture and, below, at the HTML, so both byte arrays must
        // outlive the writes. It is the single resource, so "rtf:zz" in the last case names a
        // picture that the record does not have.
        const EditorRichResource resource{"a", "image/png",
                                          reinterpret_cast<const uint8_t*>(picture.constData()),
                                          uint64_t(picture.size())};
        // Zeroed, so the fields not set below are null or 0.
        EditorRichSource source{};
        source.html = reinterpret_cast<const uint8_t*>(html.constData());
        source.html_size = uint64_t(html.size());
        source.image_scheme = c.scheme;
        source.resources = &resource;
        source.resource_count = 1;
        const QByteArray whole = fb2_test::whole_write(source);
        // A slice size of 1 cuts wherever allowed and the next line uses the default size; both
        // must give the same bytes as the file made from one whole document.
        EXPECT_EQ(write_fb2(source, 1).toStdString(), whole.toStdString());
        EXPECT_EQ(write_fb2(source).toStdString(), whole.toStdString());

        // The second half repeats the comparison with HTML exported from a Qt document, whose
        // markup differs from the hand-written form above.
        QTextDocument document;
        document.setHtml(QString::fromUtf8(html));
        document.setProperty("richtext.imageScheme", QString::fromLatin1(c.scheme));
        document.setProperty("fb2.binData", QVariantHash{{"a", picture}});
        RichExportPayload payload;
        qel_test::export_document(document, "fb2", "fb2", payload);
        // The exact count is left open for exported HTML, but without at least one cut the next
        // comparison would prove nothing.
        EXPECT_GT(HtmlSlicer(payload.html, 1).count(), 1u);
        EXPECT_EQ(write_fb2(payload.source, 1).toStdString(),
                  fb2_test::whole_write(payload.source).toStdString());
    }
}

TEST(Fb2Writer, TextAndCharactersXmlCannotCarry) {
    EXPECT_EQ(escape_fb2_text(u"a&<>\"b"), "a&amp;&lt;&gt;&quot;b");
    // A control character, a high surrogate without its partner and a noncharacter: XML 1.0 allows
    // none of them, so they are dropped and only "x" is left.
    const QChar odd[] = {QChar(0x1), QChar(u'x'), QChar(0xD800), QChar(0xFFFE)};
    EXPECT_EQ(escape_fb2_text(QStringView(odd, 4)), "x");
    // This character is a surrogate pair in UTF-16. It must survive, so surrogates can be dropped
    // only when they stand alone.
    EXPECT_EQ(escape_fb2_text(QStringLiteral("\U0001F600")), QStringLiteral("\U0001F600").toUtf8());
}

// Per block: heading level, quote or not, and its runs with their styles merged.
QStringList describe(const QTextDocument& document) {
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = QString::number(block.blockFormat().headingLevel()) +
                       (block.blockFormat().leftMargin() > 0 ? "q" : "") + ":";
        QString last_style, run;
        // Writes the pending run under the style it was collected with. An empty run adds nothing,
        // so a change of style before any text leaves no empty brackets.
        auto flush = [&] {
            if (!run.isEmpty()) line += "[" + last_style + "]" + run;
            run.clear();
        };
        // Qt may split text into fragments over formats that are not described here, so neighbours
        // with the same style are merged. "plain <emphasis>em</emphasis> x" gives "[]plain [i]em[]
        // x".
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString style;
            if (f.isImageFormat()) {
                // The text before the picture has to be written first to keep the order. The text
                // after it starts a new run even in the same style, as in "[]in {name}[] line".
                flush();
                line += "{" + f.toImageFormat().name() + "}";
                continue;
            }
            if (f.fontItalic()) style += "i";
            // The same limit as the writer's: weights up to 400 are not strong.
            if (f.fontWeight() > 400) style += "b";
            if (f.fontStrikeOut()) style += "s";
            if (f.isAnchor()) style += "a=" + f.anchorHref();
            // Must run before `last_style` changes, because flush labels the collected text with
            // it.
            if (style != last_style) flush();
            last_style = style;
            run += it.fragment().text();
        }
        // No change of style follows the last run, so it is written here.
        flush();
        out << line;
    }
    return out;
}

TEST(Fb2Writer, RoundTripKeepsTextStructureAndImages) {
    const QByteArray a = png(Qt::red), b = jpeg(Qt::blue);
    // The book goes through read, load, save, read and load again, and the documents before and
    // after the save are compared. The saved file itself may differ from this source in layout.
    // The nested sections, citation, links with escaped characters and pictures inside and outside
    // a paragraph each have to survive.
    const QByteArray source = book(
        "<body><title><p>Book</p></title><section><title><p>One</p></title><p>plain "
        "<emphasis>em</emphasis> <strong>st</strong> <strikethrough>gone</strikethrough> "
        "<a l:href=\"#n1\">note</a> <a l:href=\"http://e/?q=&amp;&quot;\"><strong>link</strong>"
        "</a></p><empty-line/><cite><p>quoted</p><p>twice</p></cite><section><title><p>Two</p>"
        "</title><p>&lt;&amp;&gt; \"q\"</p><image l:href=\"#a.png\"/><p>in <image "
        "l:href=\"#b\"/> line</p></section></section><section><title><p>Three</p></title>"
        "<subtitle>Sub</subtitle><p>end</p></section></body>",
        "<binary id=\"a.png\" content-type=\"image/png\">" + a.toBase64() +
            "</binary><binary id=\"b\" content-type=\"image/jpeg\">" + b.toBase64() + "</binary>");
    editor::RichContent first;
    // ASSERT is used for each step because the later ones work on its result.
    ASSERT_EQ(fb2_test::read(source, first), 0);
    QTextDocument before;
    fb2_test::load(first, before);
    QByteArray saved;
    ASSERT_EQ(fb2_test::save(before, saved), 0);
    editor::RichContent second;
    ASSERT_EQ(fb2_test::read(saved, second), 0);
    QTextDocument after;
    fb2_test::load(second, after);
    EXPECT_EQ(describe(after), describe(before)) << saved.toStdString();
    EXPECT_EQ(before.toPlainText(), after.toPlainText());
    // Takes the list by value, so the originals keep their order. Sorting by name makes the
    // comparison independent of the order in which the two reads list the pictures.
    auto sorted = [](std::vector<editor::RichContent::Resource> r) {
        std::sort(r.begin(), r.end(), [](auto& x, auto& y) { return x.name < y.name; });
        return r;
    };
    EXPECT_EQ(sorted(second.resources), sorted(first.resources));
    // Without this, two empty lists would pass the comparison above.
    ASSERT_EQ(first.resources.size(), 2u);
    EXPECT_EQ(second.metadata, first.metadata);
    // Sanity of the description: the structure the book had.
    EXPECT_TRUE(
        describe(before).contains("0:[]plain [i]em[] [b]st[] [s]gone[] [a=#n1]note[] "
                                  "[ba=http://e/?q=&\"]link"))
        << describe(before).join('\n').toStdString();
}

TEST(Fb2Writer, OutputPassesXmllintAndPandocReadsItsText) {
    // Mixes escaped characters, a link with an ampersand in its address, an empty paragraph and
    // text outside ASCII, so that escaping and encoding are judged by programs that do not share
    // the writer's code.
    const QString html =
        "<h1>Title &amp; more</h1><p>Plain <i>em</i> and <b>strong</b>, <s>struck</s>.</p>"
        "<blockquote>A quote with \"marks\" &lt;here&gt;.</blockquote><h2>Second</h2>"
        "<p>Line with a <a href=\"http://example.org/?a=1&amp;b=2\">link</a>.</p><p></p>"
        "<h1>Last</h1><p>Привет, мир — ☃.</p>";
    QTextDocument document;
    document.setHtml(html);
    document.setProperty("richtext.imageScheme", QStringLiteral("fb2"));
    QByteArray file;
    ASSERT_EQ(fb2_test::save(document, file), 0);
    const QString path = fb2_test::made("writer-check.fb2", file);
    // With no schema given, this checks that the file is well-formed XML. The options keep the
    // parsed tree out of the output and the network out of the check.
    const fb2_test::Run lint = fb2_test::run("xmllint", {"--noout", "--nonet", path});
    EXPECT_EQ(lint.exit_code, 0);
    // Warnings can leave the exit code at 0, so the error output has to be empty as well.
    EXPECT_EQ(lint.err.toStdString(), "");
    const fb2_test::Run plain =
        fb2_test::run("pandoc", {"--sandbox", "-f", "fb2", "-t", "plain", path});
    ASSERT_EQ(plain.exit_code, 0) << plain.err.toStdString();
    // Both sides are reduced to one line, so pandoc's line wrapping and blank lines do not count.
    // The strikeout marks around "struck" and the rule drawn for the empty paragraph are removed
    // from pandoc's side, as the document's text has neither.
    EXPECT_EQ(fb2_test::pandoc_text(plain.out), fb2_test::collapse(document.toPlainText()));
}

}  // namespace
}  // namespace qel_app
