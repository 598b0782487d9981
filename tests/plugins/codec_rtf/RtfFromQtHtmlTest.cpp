// The RTF read straight from Qt's HTML against the RTF of the document Qt's own parse rebuilds
// from the same record: the same bytes, or the reader steps aside.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "RichTestHost.h"
#include "RtfFromQtHtml.h"
#include "RtfWriter.h"
#include "app/rich/RichDocumentBuilder.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

// Results for one source: written is the RTF that write_rtf makes from the source, document the
// RTF of the document rebuilt from it, which is the measure.
struct Roads {
    bool read = false;  // the HTML reader took the record
    std::string written;
    std::string document;
};

// write_rtf_from_qt_html is called by itself only to learn whether it takes the source, and its
// bytes are dropped. write_rtf has to give the right bytes whether or not the reader steps aside,
// so equal strings do not show that the reader did the work: a test that cares must check read as
// well.
Roads both_roads(const EditorRichSource& source) {
    Roads out;
    MallocBytes fast;
    out.read = write_rtf_from_qt_html(source, fast);
    out.written = write_rtf(source).toStdString();
    QTextDocument bridged;
    rich_source_to_document(source, bridged);
    out.document = write_rtf(bridged).toStdString();
    return out;
}

// Exports first, so the document goes through the HTML a writer would be given. The payload stays
// in scope until both ways are done, as its source holds raw pointers.
Roads both_roads(const QTextDocument& document) {
    RichExportPayload payload;
    qel_test::export_document(document, "rtf", "rtf", payload);
    return both_roads(payload.source);
}

void add_picture(QTextDocument& document, const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The colour follows the width: widths 4 and 2 give reds of 34 and 32, so two pictures that
    // changed places would show. A width above 225 would pass 255, the end of the range of a
    // colour component.
    image.fill(QColor(30 + width, 90, 160));
    document.addResource(QTextDocument::ImageResource, QUrl(name), image);
}

// Weight 0 and false flags set no property at all, which is not the same as setting 400 or false:
// Qt compares formats by the properties they hold.
QTextCharFormat chars(int weight, bool italic = false, bool underline = false,
                      bool strike = false) {
    QTextCharFormat format;
    if (weight > 0) format.setFontWeight(weight);
    if (italic) format.setFontItalic(true);
    if (underline) format.setFontUnderline(true);
    if (strike) format.setFontStrikeOut(true);
    return format;
}

QTextCharFormat link(const QString& href) {
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(href);
    return format;
}

// Zero and an empty alignment leave the property unset, so block() equals a default format, and a
// case can tell an explicit left alignment from none.
QTextBlockFormat block(int heading = 0, Qt::Alignment alignment = {}, double left = 0) {
    QTextBlockFormat format;
    if (heading > 0) format.setHeadingLevel(heading);
    if (alignment) format.setAlignment(alignment);
    if (left > 0) format.setLeftMargin(left);
    return format;
}

QTextListFormat list(QTextListFormat::Style style, int indent = 1) {
    QTextListFormat format;
    format.setStyle(style);
    format.setIndent(indent);
    return format;
}

TEST(RtfFromQtHtml, SameBytesAsTheDocumentRoad) {
    // The document is passed beside the cursor because pictures are stored as resources of the
    // document.
    struct Case {
        const char* name;
        std::function<void(QTextDocument&, QTextCursor&)> build;
    };
    const std::vector<Case> cases = {
        {"empty document", [](QTextDocument&, QTextCursor&) {}},
        {"spaces, tabs, escapes and Unicode kept",
         [](QTextDocument&, QTextCursor& c) {
             // Braces and the backslash are special in RTF; angle brackets, quotes and the
             // ampersand in HTML. The emoji takes two UTF-16 units, and 40000 is above 32767, the
             // largest number RTF's signed Unicode escape holds, so there it is 40000 - 65536 =
             // -25536. The spaces at both ends and in a row would be lost under HTML's usual
             // folding of white space.
             c.insertText(QString::fromUtf8("  lead\tand  trail  {a} \\ & <b> \"q\" 'a' é € 😀") +
                          QChar(0xA0) + QChar(40000) + " ");
         }},
        {"line breaks, inside and at the end",
         [](QTextDocument&, QTextCursor& c) {
             // Two separators meet across a change of format: one ends the plain text, the next
             // opens the bold text.
             c.insertText(QString("one") + QChar::LineSeparator + "two" + QChar::LineSeparator);
             c.insertText(QString(QChar::LineSeparator) + "bold", chars(700));
         }},
        {"inline flags, adjacent runs of one format merge",
         [](QTextDocument&, QTextCursor& c) {
             c.insertText("plain ", chars(0));
             c.insertText("bold", chars(700));
             // Has the format of the text before it, so Qt keeps both as one fragment. The weights
             // 600 and 300 after it are neither normal nor 700.
             c.insertText(" more bold", chars(700));
             c.insertText(" semibold", chars(600));
             c.insertText(" light", chars(300));
             c.insertText(" all", chars(700, true, true, true));
             c.insertText(" italic", chars(0, true));
         }},
        {"links: plain, bold, adjacent, quoted, non-ASCII",
         [](QTextDocument&, QTextCursor& c) {
             c.insertText("see ");
             // The target holds an ampersand and quotes, which HTML has to escape. The next insert
             // has the same format, so the two form one link, "herethere"; "elsewhere" then starts
             // another with no text between them.
             c.insertText("here", link("https://example.org/a?b=1&c=\"2\""));
             c.insertText("there", link("https://example.org/a?b=1&c=\"2\""));
             c.insertText("elsewhere", link(QString::fromUtf8("#глава-1")));
             QTextCharFormat bold = link("x y");
             bold.setFontWeight(700);
             c.insertText("bold link", bold);
         }},
        {"named anchors, one and two before text, in a heading",
         [](QTextDocument&, QTextCursor& c) {
             QTextCharFormat one, two;
             one.setAnchor(true);
             one.setAnchorNames({"one"});
             two.setAnchor(true);
             // Two names on one piece of text, so two anchors stand at the same place.
             two.setAnchorNames({"a", "b"});
             two.setFontWeight(700);
             c.insertText("named", one);
             c.insertText(" plain ");
             c.insertText("bold", two);
             c.insertBlock(block(2));
             c.insertText("T", one);
             c.insertText("itle");
         }},
        {"headings of each level, aligned",
         [](QTextDocument&, QTextCursor& c) {
             for (int level = 1; level <= 6; ++level) {
                 // A new document already has one empty block, which takes level 1. Odd levels are
                 // centred and even ones set to the right.
                 if (level > 1) c.insertBlock();
                 c.setBlockFormat(block(level, level % 2 ? Qt::AlignHCenter : Qt::AlignRight));
                 c.insertText(QString("  Heading  %1 ").arg(level));
             }
         }},
        {"alignments and an indented block",
         [](QTextDocument&, QTextCursor& c) {
             c.setBlockFormat(block(0, Qt::AlignRight));
             c.insertText("right");
             c.insertBlock(block(0, Qt::AlignJustify));
             c.insertText("justified");
             c.insertBlock(block(0, Qt::AlignLeft));
             c.insertText("left");
             c.insertBlock(block(0, {}, 40));
             c.insertText("quoted");
             QTextCharFormat mono;
             mono.setFontFamilies({"Monospace"});
             c.insertBlock(block(0, {}, 20));
             c.insertText("int main() {}", mono);
             // The last block has a margin and no text.
             c.insertBlock(block(0, {}, 20));
         }},
        {"preformatted blocks, indented and not",
         [](QTextDocument&, QTextCursor& c) {
             QTextBlockFormat pre;
             pre.setNonBreakableLines(true);
             QTextCharFormat mono;
             mono.setFontFamilies({"monospace"});
             c.setBlockFormat(pre);
             c.insertText("$ make  all", mono);
             c.insertText(" plain");
             // pre is changed in place: this block and the next get the margin of 30, while the
             // first was set before the change and has none.
             pre.setLeftMargin(30);
             c.insertBlock(pre);
             c.insertText("  indented code", mono);
             c.insertBlock(pre);
             c.insertText("bare");
             c.insertBlock(QTextBlockFormat());
             c.insertText("after");
         }},
        {"empty paragraphs and a rule between text",
         [](QTextDocument&, QTextCursor& c) {
             c.insertText("a");
             c.insertBlock();
             QTextBlockFormat rule;
             rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                              QTextLength(QTextLength::PercentageLength, 100));
             c.insertBlock(rule);
             // The default format is needed here: insertBlock without one copies the format of the
             // current block and would make a second rule. The blocks end up as a, empty, rule,
             // empty, b, empty.
             c.insertBlock(QTextBlockFormat());
             c.insertBlock();
             c.insertText("b", chars(700));
             c.insertBlock();
         }},
        {"lists: nested, resumed, adjacent, every style",
         [](QTextDocument&, QTextCursor& c) {
             QTextList* outer = c.createList(list(QTextListFormat::ListDecimal));
             c.insertText("A1");
             // A block inserted without a format stays in the list of the block before it, so A2
             // becomes the second item of the list of A1.
             c.insertBlock();
             c.insertText("A2 ", chars(700));
             c.insertBlock();
             c.createList(list(QTextListFormat::ListDisc, 2));
             c.insertText("B1");
             c.insertBlock();
             c.insertText("B2");
             c.insertBlock();
             // The new block came out as a third item of the inner list; add moves it to the outer
             // one, which resumes with A3 after the nested items.
             outer->add(c.block());
             c.insertText("A3");
             for (const auto style :
                  {QTextListFormat::ListDecimal, QTextListFormat::ListCircle,
                   QTextListFormat::ListSquare, QTextListFormat::ListLowerAlpha,
                   QTextListFormat::ListUpperRoman, QTextListFormat::ListDecimal}) {
                 // The default format takes the block out of the list before it, so createList
                 // starts a separate list for each style. The first of these is decimal at indent
                 // 3, right behind the decimal list at indent 1.
                 c.insertBlock(QTextBlockFormat());
                 c.createList(list(style, 3));
                 c.insertText("item");
                 c.insertBlock();
                 c.insertText("next");
             }
         }},
        {"a list first, a heading last",
         [](QTextDocument&, QTextCursor& c) {
             c.createList(list(QTextListFormat::ListDecimal));
             c.insertText("first");
             // Ends the list first, because setting a block format alone keeps the block in its
             // list and the heading would be its second item.
             c.insertBlock(QTextBlockFormat());
             c.setBlockFormat(block(2));
             c.insertText("last");
         }},
        {"pictures: repeated, adjacent, sized, missing",
         [](QTextDocument& d, QTextCursor& c) {
             add_picture(d, "rtf:a", 4, 3);
             add_picture(d, "rtf:b", 2, 5);
             QTextImageFormat a, b, sized, missing;
             a.setName("rtf:a");
             b.setName("rtf:b");
             sized.setName("rtf:a");
             // Uses the same resource as a, shown 40 wide and not at its own width of 4.
             sized.setWidth(40);
             // No resource is added under this name, so there is a picture in the text with no
             // image behind it.
             missing.setName("rtf:none");
             c.insertImage(a);
             c.insertImage(a);
             c.insertText("text");
             c.insertImage(b);
             c.insertImage(sized);
             c.insertBlock();
             c.insertImage(missing);
             c.insertText("after");
             c.insertBlock();
             c.insertImage(a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own document. The first case adds nothing, which covers a document of
        // one empty block.
        QTextDocument document;
        QTextCursor cursor(&document);
        c.build(document, cursor);
        const Roads roads = both_roads(document);
        // Without this check a reader that refused everything would pass, because write_rtf would
        // still give the bytes of the rebuilt document.
        EXPECT_TRUE(roads.read);
        EXPECT_EQ(roads.written, roads.document);
    }
}

// A document made at random from the pieces above, as an editor session would leave it.
void generate(unsigned seed, QTextDocument& document) {
    // The pieces mix runs of spaces, characters special to RTF or HTML, a no-break space, a line
    // separator and a character of two UTF-16 units.
    const std::vector<QString> words = {"word",
                                        " ",
                                        "  ",
                                        "\t",
                                        QString::fromUtf8("é ж €"),
                                        "{x}",
                                        "a\\b",
                                        "&<>\"",
                                        "'",
                                        QString(QChar(0xA0)),
                                        QString(QChar::LineSeparator),
                                        QString::fromUtf8("😀"),
                                        "end "};
    std::mt19937 random(seed);
    // The C++ standard fixes the number sequence of mt19937 but not the results of its
    // distributions, so the remainder is taken by hand. n must be above zero.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    add_picture(document, "rtf:p", 3, 3);
    QTextCursor cursor(&document);
    // The list of the previous block, or null after a block of another kind, so an item joins only
    // a list that it directly follows.
    QTextList* open = nullptr;
    for (int b = 0; b < 40; ++b) {
        const int kind = pick(8);
        // Both formats are given as defaults so that nothing carries over from the block before.
        // The document's own first block serves for b = 0, which makes 40 blocks in all.
        if (b > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        if (kind == 0) {
            cursor.setBlockFormat(block(1 + pick(6)));
            open = nullptr;
        } else if (kind == 1) {
            // Margins of 0, 10 or 20; with 0 the block helper sets nothing and the paragraph is
            // plain.
            cursor.setBlockFormat(block(0, {}, 10.0 * pick(3)));
            open = nullptr;
        } else if (kind == 2) {
            cursor.setBlockFormat(block(0, pick(2) ? Qt::AlignHCenter : Qt::AlignJustify));
            open = nullptr;
        } else if (kind <= 5) {
            // Kinds 3, 4 and 5 come here. An open list is joined about two times in three;
            // otherwise a new one starts with an indent of 1 to 3, whatever the indent before it
            // was, so levels may be skipped.
            if (open != nullptr && pick(3) != 0)
                open->add(cursor.block());
            else
                open = cursor.createList(
                    list(pick(2) ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc,
                         1 + pick(3)));
        } else {
            open = nullptr;
        }
        // Zero to five pieces; a block that gets none stays empty.
        for (int piece = pick(6); piece > 0; --piece) {
            QTextCharFormat format;
            switch (pick(7)) {
                case 0:
                    format = chars(700);
                    break;
                case 1:
                    // The flags may all come out false, which leaves a plain format.
                    format = chars(0, pick(2), pick(2), pick(2));
                    break;
                case 2:
                    format = link(pick(2) ? "https://example.org/x" : "#a\"b");
                    break;
                case 3:
                    // None of the cases written by hand sets a text colour, so the reader meets
                    // that property here.
                    format.setForeground(QColor(200, 0, 0));
                    break;
                case 4: {
                    QTextImageFormat picture;
                    picture.setName("rtf:p");
                    cursor.insertImage(picture);
                    // Goes on with the loop over the pieces, not with the switch: the picture is
                    // already in and no text belongs to it.
                    continue;
                }
                default:
                    break;
            }
            cursor.insertText(words[size_t(pick(int(words.size())))], format);
        }
    }
}

TEST(RtfFromQtHtml, GeneratedDocumentsGiveTheSameBytes) {
    int read = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        QTextDocument document;
        generate(seed, document);
        const Roads roads = both_roads(document);
        EXPECT_EQ(roads.written, roads.document);
        read += roads.read ? 1 : 0;
    }
    // Counted over the loop: a single refused document gives 11 and fails, even though its bytes
    // match.
    EXPECT_EQ(read, 12);
}

// With a table the reader steps aside; Qt then parses the HTML a slice at a time, and the
// blocks of the slices are those of the whole.
TEST(RtfFromQtHtml, SlicedParseGivesTheBytesOfTheWholeDocument) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        QTextDocument document;
        generate(seed, document);
        // Block 20 of 40, so the table has generated blocks on both sides of it.
        QTextCursor cursor(document.findBlockByNumber(document.blockCount() / 2));
        // Leaves the cursor in the first cell, so the text lands there and the other three cells
        // stay empty.
        cursor.insertTable(2, 2);
        cursor.insertText("in a cell");
        RichExportPayload payload;
        qel_test::export_document(document, "rtf", "rtf", payload);
        const Roads roads = both_roads(payload.source);
        // The table has to turn the reader away, or the parse in slices would not be what is
        // tested.
        EXPECT_FALSE(roads.read);
        EXPECT_EQ(roads.written, roads.document);
        // The size of a slice must not show in the result, so each size is held against the same
        // bytes, down to the smallest possible slice of 1.
        for (const qsizetype slice : {qsizetype(1), qsizetype(200), qsizetype(4000)})
            EXPECT_EQ(write_rtf(payload.source, slice).toStdString(), roads.document) << slice;
    }
}

// Real books opened in the editor and saved as RTF: FictionBook help books and EPUB manuals.
TEST(RtfFromQtHtml, BooksGiveTheSameBytes) {
    const QString cache = QString(QEL_TEST_DATA_CACHE);
    struct Book {
        const char* plugin;
        QString path;
    };
    std::vector<Book> books;
    // entryList returns bare file names, so the folder is put in front again. A missing folder
    // gives no names and adds no books.
    for (const QString& name : QDir(cache + "/fbreader/help").entryList({"MiniHelp.*.fb2"}))
        books.push_back({"libcodec_fb2.so", cache + "/fbreader/help/" + name});
    books.push_back({"libcodec_epub.so", cache + "/live-manual-epub/live-manual.en.epub"});
    books.push_back(
        {"libcodec_epub.so", cache + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub"});
    if (books.size() < 2 || !QFile::exists(books.back().path)) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "the books are missing";
        GTEST_SKIP() << "needs fbreader, live-manual-epub and ubuntu-packaging-guide-epub in the "
                        "test-data cache";
    }
    for (const Book& book : books) {
        SCOPED_TRACE(book.path.toStdString());
        const qel_test::RichTestHost host(book.plugin);
        // Stops here if the plugin did not load, before anything is read through it.
        ASSERT_NE(host.plugin(), nullptr);
        QFile file(book.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        editor::RichContent content;
        ASSERT_EQ(host.read(file.readAll(), content), EDITOR_OK);
        QTextDocument document;
        // content is not used again, so it can be moved. A failed build ends the test, as an
        // incomplete document could still give equal bytes both ways.
        ASSERT_TRUE(build_rich_document(std::move(content), &document));
        const Roads roads = both_roads(document);
        // Equal bytes are not enough for a book: the HTML reader has to have taken it.
        EXPECT_TRUE(roads.read);
        EXPECT_EQ(roads.written, roads.document);
    }
}

// Qt's HTML cut and spliced at random: what the reader still takes it writes as Qt reads it.
TEST(RtfFromQtHtml, DamagedHtmlIsReadAsQtReadsItOrLeftToQt) {
    QTextDocument document;
    generate(5, document);
    RichExportPayload payload;
    qel_test::export_document(document, "rtf", "rtf", payload);
    // Kept whole: each round damages a copy of its own, so edits do not add up from round to
    // round.
    const QByteArray html = payload.html;
    const QByteArray pieces[] = {"<",
                                 ">",
                                 "\"",
                                 "'",
                                 "&",
                                 ";",
                                 "/",
                                 " ",
                                 "\n",
                                 "=",
                                 "</span>",
                                 "<br />",
                                 "<a href=\"x\">",
                                 "</a>",
                                 "</p>",
                                 "<p>",
                                 "</li>",
                                 "<li>",
                                 "</ul>",
                                 "font-weight:700;",
                                 "&amp;"};
    std::mt19937 random(11);
    int read = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = html;
        for (int edit = 1 + int(random() % 3); edit > 0; --edit) {
            // The remainder needs a text that is not empty. A round makes at most three cuts of up
            // to 7 bytes, 21 in all, far less than an exported document holds.
            const qsizetype at = qsizetype(random() % uint32_t(damaged.size()));
            // Positions and lengths count bytes, so an edit may also fall inside a tag or split a
            // UTF-8 character.
            if (random() % 2)
                damaged.remove(at, qsizetype(random() % 8));
            else
                damaged.insert(at, pieces[random() % std::size(pieces)]);
        }
        // Takes over the rest of the record and replaces only the text. The pointer is taken after
        // the last edit, since an edit may move the bytes, and damaged stays alive until both ways
        // have read it.
        EditorRichSource source = payload.source;
        source.html = reinterpret_cast<const uint8_t*>(damaged.constData());
        source.html_size = uint64_t(damaged.size());
        const Roads roads = both_roads(source);
        read += roads.read ? 1 : 0;
        // The reader may take or refuse the damaged text, but the bytes must match either way.
        // ASSERT stops at the first mismatch, so one damaged text is printed and not hundreds.
        ASSERT_EQ(roads.written, roads.document) << damaged.toStdString();
    }
    // If each damaged text were refused, the rounds would say nothing about the reader itself.
    EXPECT_GT(read, 0);
}

// HTML of other makers, or Qt's with markup the reader does not follow: the document road alone.
TEST(RtfFromQtHtml, StepsAsideForMarkupItDoesNotFollow) {
    QTextDocument plain;
    plain.setPlainText("x");
    const QString qt = plain.toHtml();
    const qsizetype body = qt.indexOf("<p ");
    // indexOf gives -1 when nothing is found, and left(-1) would return the whole text, so the
    // cases would be put behind a complete document.
    ASSERT_GT(body, 0);
    // Qt's own opening, up to the first paragraph. The cases that start with it can then be
    // refused only for the body that follows, not for an unknown header.
    const QString head = qt.left(body);
    const std::vector<std::pair<const char*, QString>> cases = {
        {"not Qt's", "<html><body><p>x</p></body></html>"},
        {"a table", head + "<table><tr><td>x</td></tr></table></body></html>"},
        {"a named anchor without text after it",
         head + "<p><a name=\"n\"></a></p><p>x</p></body></html>"},
        {"an unknown property", head + "<p style=\"white-space:pre;\">x</p></body></html>"},
        {"an unknown element", head + "<p><sup>x</sup></p></body></html>"},
        {"an unknown reference", head + "<p>&copy;</p></body></html>"},
        {"a line feed in text", head + "<p>a\nb</p></body></html>"},
        {"an empty paragraph not so marked", head + "<p></p></body></html>"},
        {"text outside a block", head + "x</body></html>"},
        {"no end", head + "<p>x</p>"},
    };
    for (const auto& [name, html] : cases) {
        SCOPED_TRACE(name);
        const QByteArray bytes = html.toUtf8();
        // The empty braces zero the fields that are not set below, so no pointer is left
        // undefined.
        EditorRichSource source{};
        source.html = reinterpret_cast<const uint8_t*>(bytes.constData());
        source.html_size = uint64_t(bytes.size());
        source.image_scheme = "rtf";
        const Roads roads = both_roads(source);
        EXPECT_FALSE(roads.read);
        // A refusal is not a failure: write_rtf still has to give what Qt's own parse of this HTML
        // leads to.
        EXPECT_EQ(roads.written, roads.document);
    }
}

}  // namespace
}  // namespace qel_app
