// The rich export's own HTML walk against Qt's toHtml(), byte for byte: a table of documents
// holding each format the walk writes, documents it must leave to Qt, and real books read through
// the real plug-ins, as loaded and with the page insets the rich tab gives them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "RichTestSupport.h"
#include "app/editing/RichDocumentHtml.h"
#include "app/rich/PluginRichCodec.h"

namespace qel_app::test::html_walk {

namespace {

namespace fs = std::filesystem;

using Build = std::function<void(QTextDocument&)>;

// One row of a table of documents. The name goes into SCOPED_TRACE, so a mismatch found inside
// expect_same still tells which document caused it. The build function fills a new, empty
// QTextDocument, so no row depends on what an earlier one left behind.
struct Case {
    const char* name;
    Build build;
};

// The first place the two differ, with some context, for a readable failure.
std::string first_difference(const QByteArray& expected, const QByteArray& got) {
    // Stops at the first unequal byte or at the end of the shorter text. If one is a prefix of the
    // other, as with "abc" and "abcd", the result is the shorter length, 3.
    qsizetype i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    // qsizetype is signed, so a difference near the start gives a negative number that the clamp
    // turns into 0. A difference at byte 50 shows bytes 0 to 239; one at byte 500 shows 380 to
    // 619, about 120 on either side.
    const qsizetype from = std::max<qsizetype>(0, i - 120);
    // mid() returns what is left when fewer than 240 bytes follow, so texts of different lengths
    // need no check here. The window counts bytes and may cut a UTF-8 character in two at either
    // end, which affects the message alone.
    return "at " + std::to_string(i) + "\n Qt:   " + expected.mid(from, 240).toStdString() +
           "\n walk: " + got.mid(from, 240).toStdString();
}

// Checks the bytes and also which way they were made. A document handed over to Qt matches Qt by
// nature, so equal bytes alone would not show that the walk had given up; `walks` says which way
// the caller expects.
void expect_same(const QTextDocument& document, bool walks) {
    // Starts as false, so a call that left the flag alone would count as not walked.
    bool walked = false;
    const QByteArray got = rich_document_html(document, &walked);
    // toHtml() gives UTF-16 text while the walk gives bytes, so the comparison is made in UTF-8.
    // Whatever this conversion makes of characters it cannot encode is therefore part of what the
    // walk has to match.
    const QByteArray expected = document.toHtml().toUtf8();
    EXPECT_EQ(walks, walked);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both documents in full, which for
    // a book is unreadable. The excerpt is built on failure only, since the macro does not
    // evaluate the streamed text when the check passes.
    EXPECT_TRUE(expected == got) << first_difference(expected, got);
}

// Text in the format `change` makes of an empty one, between plain words.
Build chars(std::function<void(QTextCharFormat&)> change) {
    // The change is captured by value: the returned function runs later, in the test's loop, when
    // this parameter is long gone.
    return [change](QTextDocument& document) {
        QTextCursor cursor(&document);
        QTextCharFormat format;
        change(format);
        cursor.insertText("before ");
        // The text holds angle brackets, an ampersand and quotes, so each format is also tried
        // together with characters that need escaping.
        cursor.insertText("<marked> & \"quoted\"", format);
        cursor.insertText(" after");
    };
}

// Two paragraphs, the second in the block format `change` makes, and an empty third in it.
Build blocks(std::function<void(QTextBlockFormat&)> change) {
    // insertBlock(format) ends the current paragraph and gives the format to the new one, so
    // "first" keeps the default. The last block gets no text because Qt writes empty paragraphs in
    // a way of their own, and each block format has to come out right there too.
    return [change](QTextDocument& document) {
        QTextCursor cursor(&document);
        cursor.insertText("first");
        QTextBlockFormat format;
        change(format);
        cursor.insertBlock(format);
        cursor.insertText("second");
        cursor.insertBlock(format);
    };
}

Build html(const char* text) {
    // Captures the pointer, not the characters, and reads them when the row is built. The argument
    // must outlive the table, as string literals and kParsedHtml do.
    return [text](QTextDocument& document) { document.setHtml(QString::fromUtf8(text)); };
}

// Builds one list for each of the eight styles, with a paragraph before and one after them.
void lists(QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.insertText("intro");
    const QTextListFormat::Style styles[] = {
        QTextListFormat::ListDisc,       QTextListFormat::ListCircle,
        QTextListFormat::ListSquare,     QTextListFormat::ListDecimal,
        QTextListFormat::ListLowerAlpha, QTextListFormat::ListUpperAlpha,
        QTextListFormat::ListLowerRoman, QTextListFormat::ListUpperRoman};
    for (const QTextListFormat::Style style : styles) {
        // Called without a format, insertBlock() copies the current block's format, list
        // membership included. For the first style this leaves an empty paragraph after "intro";
        // for each later one it adds an empty third item to the list before. insertList() then
        // starts a further block for "one".
        cursor.insertBlock();
        QTextListFormat format;
        format.setStyle(style);
        if (style == QTextListFormat::ListDecimal) {
            // Both kinds of quotes in the prefix test how it is quoted inside an attribute that is
            // itself quoted.
            format.setNumberPrefix("(\"'");
            format.setNumberSuffix(")");
        }
        // A dot is also what Qt numbers with by default, so here the property is present but equal
        // to the default.
        if (style == QTextListFormat::ListLowerAlpha) format.setNumberSuffix(".");
        cursor.insertList(format);
        cursor.insertText("one");
        cursor.insertBlock();
        cursor.insertText("two");
    }
    // The explicit empty format takes the paragraph out of the last list; without it "between"
    // would become another item.
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText("between");
}

// A text document keeps its lists side by side, with no link from an inner list to an outer one;
// the rising indents 1, 2 and 3 are what expresses the nesting. The first list is taken up again
// after the deeper ones, so its items are not contiguous.
void nested_lists(QTextDocument& document) {
    QTextCursor cursor(&document);
    QTextListFormat outer;
    outer.setStyle(QTextListFormat::ListDisc);
    outer.setIndent(1);
    cursor.insertList(outer);
    cursor.insertText("outer one");
    // Kept so that later blocks can join the first list again once the cursor stands in another
    // one.
    QTextList* top = cursor.currentList();
    QTextListFormat inner;
    inner.setStyle(QTextListFormat::ListDecimal);
    inner.setIndent(2);
    cursor.insertBlock();
    // The block just inserted has copied its membership of the outer list; createList() moves it
    // into a new list instead of adding a further block.
    cursor.createList(inner);
    cursor.insertText("inner one");
    QTextListFormat deepest;
    deepest.setStyle(QTextListFormat::ListSquare);
    deepest.setIndent(3);
    cursor.insertBlock();
    cursor.createList(deepest);
    cursor.insertText("deepest");
    QTextCharFormat bold;
    bold.setFontWeight(700);
    // A fresh block format belongs to no list, so the block leaves the square list here and joins
    // the first one through add(). Bold is also given as the block's own character format, which
    // applies to the item and not just to its text.
    cursor.insertBlock(QTextBlockFormat(), bold);
    top->add(cursor.block());
    cursor.insertText("outer two, bold", bold);
    QTextBlockFormat checked;
    checked.setMarker(QTextBlockFormat::MarkerType::Checked);
    cursor.insertBlock(checked);
    top->add(cursor.block());
    cursor.insertText("checked");
    QTextBlockFormat unchecked;
    unchecked.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    // This item has a check box but no text.
    cursor.insertBlock(unchecked);
    top->add(cursor.block());
    // Copies the block above, so this is a second empty, unchecked item that already belongs to
    // the list.
    cursor.insertBlock();
    top->add(cursor.block());
    QTextBlockFormat pre;
    // Lines that must not be broken are what Qt writes as preformatted text, here inside a list
    // item.
    pre.setNonBreakableLines(true);
    cursor.insertBlock(pre);
    top->add(cursor.block());
    cursor.insertText("code in an item");
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText("after");
}

void images(QTextDocument& document) {
    // Registers the picture under the name the first image uses. The second name has no resource;
    // the export writes names and sizes, not pixels.
    document.addResource(QTextDocument::ImageResource, QUrl("rtf:pic"),
                         solid_image(QSize(4, 3), Qt::blue));
    QTextCursor cursor(&document);
    QTextImageFormat plain;
    plain.setName("rtf:pic");
    cursor.insertImage(plain);
    QTextImageFormat sized = plain;
    // Quotes, an ampersand and angle brackets in the name have to be escaped inside the src
    // attribute.
    sized.setName("a \"b\" & <c>.png");
    sized.setWidth(10.5);
    sized.setHeight(20);
    sized.setProperty(QTextFormat::ImageAltText, QString("alt & text"));
    sized.setProperty(QTextFormat::ImageTitle, QString("title"));
    sized.setQuality(50);
    sized.setFontWeight(700);  // never written for a picture
    cursor.insertText(" text ");
    cursor.insertImage(sized);
    // The same format is reused and grows: each insertImage() takes it as it stands at that
    // moment. The second picture adds the alignment, the third changes it and adds a link.
    sized.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertImage(sized);
    sized.setVerticalAlignment(QTextCharFormat::AlignTop);
    sized.setAnchor(true);
    sized.setAnchorHref("https://example.org/");
    cursor.insertImage(sized);
    QTextCharFormat object;  // an object replacement character that is no picture
    // Qt itself stores this character for a picture, so an exporter has to look at the format and
    // not just at the character. The empty format is passed explicitly because the text would
    // otherwise take over the properties before the cursor, the last picture's link included.
    cursor.insertText(QString(" %1 ").arg(QChar::ObjectReplacementCharacter), object);
}

void rich_tab_insets(QTextDocument& document) {
    QTextCursor(&document).insertText("inset");
    // frameFormat() returns a copy, so the margins take effect only when the format is set back on
    // the frame. They belong to the root frame and to no paragraph.
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.setLeftMargin(32);
    root.setRightMargin(32);
    root.setTopMargin(24);
    document.rootFrame()->setFrameFormat(root);
}

void document_font(QTextDocument& document) {
    QFont font("Fo'o Sans", 11);
    // A QFont holds either a point size or a pixel size; this call replaces the 11 points given
    // above.
    font.setPixelSize(13);
    font.setBold(true);
    font.setItalic(true);
    document.setDefaultFont(font);
    document.setMetaInformation(QTextDocument::DocumentTitle, "A & B <title>");
    QTextCursor cursor(&document);
    // One property repeats the document's own font and one contradicts it: 13 pixels is the
    // default already, while italic is switched off against it. The walk has to treat the two the
    // way Qt does.
    QTextCharFormat same;
    same.setProperty(QTextFormat::FontPixelSize, 13);
    same.setFontItalic(false);
    cursor.insertText("pixel sized", same);
}

// Input for setHtml(), so the formats are the combinations Qt's own parser produces and not ones
// set by hand. It is not the expected output: that comes from toHtml() on the parsed document, so
// spacing and tag order here are free.
const char* const kParsedHtml = R"html(<html><body>
<h1>Head <i>it</i></h1>
<p align="center" style="margin-left:20px; text-indent:12px; line-height:150%">A <b>bold</b>
<u>under</u> <s>strike</s> <span style="color:#ff0000; background-color:rgba(0,0,255,0.5)">colour</span>
<a href="http://x/?a=1&amp;b=&quot;2&quot;" name="anc">link &lt;x&gt;</a> x<sub>2</sub> y<sup>3</sup>
<tt>fixed</tt> <span style="font-family:'Courier New',Arial; font-size:14pt">fam</span><br/>after
<span style="font-size:x-large">big</span> <span style="font-variant:small-caps">caps</span></p>
<p></p><p style="page-break-before:always; background-color:#eeeeee">bg</p>
<pre>code   line
second &amp; line</pre>
<ul><li>one</li><li>two<ul type="circle"><li>nested <b>b</b></li><li>n2</li></ul></li><li>three</li></ul>
<ol type="a"><li>alpha</li><li><b>bold item</b></li></ol>
<p dir="rtl">עברית</p><h3 style="font-weight:400">light heading</h3>
<p><img src="rtf:pic" width="64" height="48"/> <img src="l" style="float:left"/>
<img src="r" style="float:right"/></p><hr/><hr width="50%"/><p>last</p>
</body></html>)html";

}  // namespace

// Each row has to match Qt and be written by the walk itself. A row that starts to fall back to Qt
// fails here even though its HTML is still right.
TEST(RichDocumentHtml, WritesWhatQtWritesForEachFormatItKnows) {
    using C = QTextCharFormat;
    using B = QTextBlockFormat;
    const std::vector<Case> cases = {
        {"plain text and escapes",
         [](QTextDocument& d) {
             // Besides the characters HTML escapes, this has a tab, a no-break space, a line
             // separator, a byte order mark and a surrogate pair. The two lone surrogates are
             // appended as QChar since decoding UTF-8 cannot yield them, and the word between them
             // keeps them from forming a pair.
             QTextCursor(&d).insertText(
                 QString::fromUtf8("a<b>&\"' \t\u00a0 line\u2028break \ufeff é ж 中 😀 ") +
                 QChar(0xd800) + "lone" + QChar(0xdc00));
         }},
        {"families", chars([](C& f) {
             // Three names in one list, one with an apostrophe and one with an ampersand, so
             // quoting and escaping meet in one value.
             f.setFontFamilies({"Courier", "It's", "A&B"});
         })},
        {"one family", chars([](C& f) { f.setFontFamilies({"Serif"}); })},
        {"point size", chars([](C& f) { f.setFontPointSize(13.5); })},
        {"default point size", chars([](C& f) { f.setFontPointSize(9); })},
        {"pixel size", chars([](C& f) { f.setProperty(QTextFormat::FontPixelSize, 14); })},
        {"size steps",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             // Seven runs from below the default size to above it. Step 0 is a property that is
             // present but changes nothing.
             for (int step = -2; step <= 4; ++step) {
                 C format;
                 format.setProperty(QTextFormat::FontSizeAdjustment, step);
                 cursor.insertText(QString::number(step), format);
             }
         }},
        {"weights",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             for (int weight : {100, 400, 600, 700, 900}) {
                 C format;
                 format.setFontWeight(weight);
                 cursor.insertText(QString::number(weight), format);
             }
         }},
        {"italic", chars([](C& f) { f.setFontItalic(true); })},
        {"not italic", chars([](C& f) { f.setFontItalic(false); })},
        {"decorations", chars([](C& f) {
             // CSS puts all three lines into one text-decoration value, so they have to be
             // combined and not written one by one.
             f.setFontUnderline(true);
             f.setFontOverline(true);
             f.setFontStrikeOut(true);
         })},
        {"decorations off", chars([](C& f) {
             // Set to false, the properties are still present in the format, which is not the same
             // as never having been set.
             f.setFontUnderline(false);
             f.setFontStrikeOut(false);
         })},
        {"underline styles", chars([](C& f) { f.setUnderlineStyle(C::WaveUnderline); })},
        {"colours", chars([](C& f) {
             // A half transparent colour beside an opaque one, as the two take different forms in
             // CSS.
             f.setForeground(QColor(10, 20, 30, 128));
             f.setBackground(QColor("#abcdef"));
         })},
        {"transparent", chars([](C& f) { f.setForeground(QColor(1, 2, 3, 0)); })},
        {"no brush", chars([](C& f) { f.setForeground(QBrush()); })},
        {"vertical alignments",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             for (C::VerticalAlignment a :
                  {C::AlignNormal, C::AlignSuperScript, C::AlignSubScript, C::AlignMiddle,
                   C::AlignTop, C::AlignBottom, C::AlignBaseline}) {
                 C format;
                 format.setVerticalAlignment(a);
                 cursor.insertText("v", format);
             }
         }},
        {"capitals",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             for (QFont::Capitalization c :
                  {QFont::MixedCase, QFont::AllUppercase, QFont::AllLowercase, QFont::SmallCaps,
                   QFont::Capitalize}) {
                 C format;
                 format.setFontCapitalization(c);
                 cursor.insertText("c", format);
             }
         }},
        {"word spacing", chars([](C& f) { f.setFontWordSpacing(2.5); })},
        {"link", chars([](C& f) {
             f.setAnchor(true);
             f.setAnchorHref("https://example.org/?a=1&b=\"2\"");
             f.setToolTip("tip");
         })},
        {"anchor names", chars([](C& f) {
             f.setAnchor(true);
             f.setAnchorNames({"first", "second"});
         })},
        {"href without anchor", chars([](C& f) { f.setAnchorHref("unused"); })},
        {"what only layout reads", chars([](C& f) {
             // None of these may push the walk back to Qt: the row expects it to recognise each as
             // something it can pass over. The tooltip stands here without an anchor, unlike in
             // the link row, and the last property lies in the range Qt leaves to applications.
             f.setFontFixedPitch(true);
             f.setFontStyleHint(QFont::Monospace);
             f.setFontLetterSpacing(120);
             f.setFontKerning(false);
             f.setFontStretch(150);
             f.setFontStyleName("Bold");
             f.setToolTip("tip");
             f.setTextOutline(QPen(Qt::red));
             f.setLayoutDirection(Qt::RightToLeft);
             f.setFontHintingPreference(QFont::PreferNoHinting);
             f.setSuperScriptBaseline(40);
             f.setBaselineOffset(10);
             f.setProperty(QTextFormat::UserProperty + 7, 5);
         })},
        {"a font", chars([](C& f) { f.setFont(QFont("Serif", 12)); })},
        {"alignments",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             // AlignTrailing has the same value as AlignRight; the entry before it adds the
             // absolute flag to a plain left alignment.
             const Qt::Alignment alignments[] = {Qt::AlignLeft,
                                                 Qt::AlignRight,
                                                 Qt::AlignHCenter,
                                                 Qt::AlignJustify,
                                                 Qt::AlignLeft | Qt::AlignAbsolute,
                                                 Qt::AlignTrailing};
             for (const Qt::Alignment a : alignments) {
                 B format;
                 format.setAlignment(a);
                 cursor.insertBlock(format);
                 cursor.insertText("aligned");
             }
         }},
        {"margins and indents", blocks([](B& f) {
             f.setTopMargin(2.5);
             f.setBottomMargin(7);
             f.setLeftMargin(1);
             f.setRightMargin(2);
             // The indent is a number of steps, while the text indent below it is a length and may
             // be fractional.
             f.setIndent(2);
             f.setTextIndent(3.25);
         })},
        {"line heights",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             // The same 20 means a different thing for each type: a percentage for the
             // proportional height, a length for the fixed, minimum and distance heights, and
             // nothing for single height.
             for (int type : {B::SingleHeight, B::ProportionalHeight, B::FixedHeight,
                              B::MinimumHeight, B::LineDistanceHeight}) {
                 B format;
                 format.setLineHeight(20, type);
                 cursor.insertBlock(format);
                 cursor.insertText("line");
             }
         }},
        {"page breaks", blocks([](B& f) {
             f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore |
                                  QTextFormat::PageBreak_AlwaysAfter);
         })},
        {"headings",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             // HTML has headings 1 to 6, so 0 (no heading) and 7 test both sides of that range.
             for (int level = 0; level <= 7; ++level) {
                 B format;
                 format.setHeadingLevel(level);
                 cursor.insertBlock(format);
                 cursor.insertText(QString("level %1").arg(level));
             }
         }},
        {"background", blocks([](B& f) { f.setBackground(Qt::yellow); })},
        {"code block", blocks([](B& f) {
             f.setNonBreakableLines(true);
             f.setProperty(QTextFormat::BlockCodeFence, QString("`"));
             f.setProperty(QTextFormat::BlockCodeLanguage, QString("cpp"));
         })},
        {"what only layout reads in a block", blocks([](B& f) {
             f.setTabPositions({QTextOption::Tab(10, QTextOption::LeftTab)});
             f.setForeground(Qt::red);
             f.setProperty(QTextFormat::BlockQuoteLevel, 1);
             // A check box on a paragraph that is in no list.
             f.setMarker(QTextBlockFormat::MarkerType::Checked);
             f.setProperty(QTextFormat::UserProperty + 2, QString("chapter"));
         })},
        {"rules",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             B rule;
             // A rule is a property of a block, its value being the width: none given here, then
             // 50 percent, then a fixed 30. Each insertBlock() takes the value set just before it.
             rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength());
             cursor.insertBlock(rule);
             rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                              QTextLength(QTextLength::PercentageLength, 50));
             cursor.insertBlock(rule);
             rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                              QTextLength(QTextLength::FixedLength, 30));
             cursor.insertBlock(rule);
             // No new block is started first, so the text shares a block with the last rule.
             cursor.insertText("after");
         }},
        {"empty blocks with formats",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             C big;
             big.setFontPointSize(20);
             big.setForeground(Qt::red);
             // No text is typed into these blocks, so the size and colour exist only as the
             // block's own character format.
             cursor.insertBlock(QTextBlockFormat(), big);
             B heading;
             heading.setHeadingLevel(2);
             heading.setBackground(Qt::green);
             cursor.insertBlock(heading, big);
             cursor.insertBlock(QTextBlockFormat());
         }},
        {"direction and state",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             // Hebrew followed by a Latin letter: nothing sets the direction, so it follows from
             // the text. The last paragraph is the reverse, Latin text with a direction set on the
             // block.
             cursor.insertText(QString::fromUtf8("אב x"));
             cursor.insertBlock();
             cursor.block().setUserState(3);
             cursor.insertText("state");
             B rtl;
             rtl.setLayoutDirection(Qt::RightToLeft);
             cursor.insertBlock(rtl);
             cursor.insertText("forced");
         }},
        {"lists", lists},
        {"nested lists and items", nested_lists},
        {"list items in their own colours",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             B tinted;
             // The block is yellow, and the items' own character backgrounds are red, yellow like
             // the block, and red again without text. Items both equal to and different from their
             // block are covered this way.
             tinted.setBackground(Qt::yellow);
             C red, yellow;
             red.setBackground(Qt::red);
             yellow.setBackground(Qt::yellow);
             cursor.setBlockFormat(tinted);
             cursor.setBlockCharFormat(red);
             QTextList* list = cursor.createList(QTextListFormat::ListDisc);
             cursor.insertText("red", red);
             cursor.insertBlock(tinted, yellow);
             // The tinted format names no list, so each new block has to be added by hand.
             list->add(cursor.block());
             cursor.insertText("yellow", yellow);
             cursor.insertBlock(tinted, red);
             list->add(cursor.block());
         }},
        {"images", images},
        {"the rich tab's insets", rich_tab_insets},
        {"document font and title", document_font},
        {"parsed HTML", html(kParsedHtml)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        c.build(document);
        expect_same(document, true);
    }
}

// The counterpart of the test above: the output still has to equal Qt's, but the walk must report
// that it did not write it. Several rows differ from a walked one in a single respect.
TEST(RichDocumentHtml, LeavesToQtWhatItDoesNotWrite) {
    const std::vector<Case> cases = {
        {"a table", html("<p>a</p><table border=1><tr><td>cell</td></tr></table><p>b</p>")},
        {"a frame",
         [](QTextDocument& d) {
             QTextCursor cursor(&d);
             cursor.insertText("out");
             cursor.insertFrame(QTextFrameFormat());
             cursor.insertText("in");
         }},
        {"an underline colour", chars([](QTextCharFormat& f) {
             f.setFontUnderline(true);
             f.setUnderlineColor(Qt::red);
         })},
        {"a gradient",
         chars([](QTextCharFormat& f) { f.setForeground(QLinearGradient(0, 0, 1, 1)); })},
        {"a texture", chars([](QTextCharFormat& f) {
             f.setForeground(QBrush(solid_image(QSize(2, 2), Qt::red)));
         })},
        {"an unknown block property",
         blocks([](QTextBlockFormat& f) { f.setProperty(QTextFormat::CssFloat, 1); })},
        {"a coloured rule", blocks([](QTextBlockFormat& f) {
             // A rule alone and a background alone are both walked in the test above; it is the
             // two on one block that go to Qt.
             f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength());
             f.setBackground(Qt::red);
         })},
        {"a body colour",
         [](QTextDocument& d) {
             QTextCursor(&d).insertText("x");
             QTextFrameFormat root = d.rootFrame()->frameFormat();
             // Margins on the root frame are walked, as the insets row shows; a background on it
             // is not.
             root.setBackground(Qt::red);
             d.rootFrame()->setFrameFormat(root);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        c.build(document);
        expect_same(document, false);
    }
}

// Renamed pictures come out as Qt's HTML with their tags edited, walked or not.
TEST(RichDocumentHtml, RenamesPicturesInEitherExport) {
    // Runs once through the walk and once through Qt's export, which the table added below forces.
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "with a table" : "walked");
        QTextDocument document;
        QTextCursor cursor(&document);
        // One name occurs twice, one is to be removed and one is absent from the map and must stay
        // as it is.
        for (const char* name : {"a&b", "gone", "kept", "a&b"}) {
            QTextImageFormat image;
            image.setName(name);
            cursor.insertImage(image);
            cursor.insertText(" text ");
        }
        if (table) cursor.insertTable(1, 1);
        bool walked = false;
        // The keys are names as they stand in the HTML, already escaped, while the new names are
        // plain and get escaped on the way out: "img:1 & 2" appears as "img:1 &amp; 2". An empty
        // new name removes the whole tag.
        const QByteArray got =
            rich_document_html(document, {{"a&amp;b", "img:1 & 2"}, {"gone", ""}}, &walked);
        EXPECT_EQ(!table, walked);
        QByteArray expected = document.toHtml().toUtf8();
        // Matches whole tags, which works because the pictures have a name and no other attribute.
        // replace() changes each occurrence, so both pictures of that name are covered.
        expected.replace("<img src=\"a&amp;b\" />", "<img src=\"img:1 &amp; 2\" />");
        expected.replace("<img src=\"gone\" />", "");
        EXPECT_EQ(expected.toStdString(), got.toStdString());
    }
}

TEST(RichDocumentHtml, RealBooksReadThroughThePlugInsAreWalked) {
    QStringList missing;
    const std::vector<RichBook> books = real_rich_books(missing);
    if (!missing.isEmpty()) {
        // On a CI run an absent book is a failure. Elsewhere it is reported and the books that
        // were found are still compared, so with none at all the loop below does nothing and the
        // test passes.
        if (qgetenv("CI") == "true") FAIL() << missing.join(", ").toStdString();
        std::printf("skipped: %s; run scripts/fetch-test-data.sh\n",
                    missing.join(", ").toStdString().c_str());
    }
    editor::PluginManager plugins;
    std::map<std::string, const editor::PluginManager::LoadedPlugin*> loaded;
    for (const RichBook& book : books) {
        SCOPED_TRACE(book.path.toStdString());
        const std::string library = book.library.toStdString();
        // Books of one format share a library, which is loaded once. A failed load is remembered
        // as a null pointer as well and stops the test at the check below.
        if (!loaded.count(library))
            loaded[library] = plugins.load(fs::path(QEL_BUILT_PLUGIN_DIR) / library);
        const auto* plugin = loaded[library];
        ASSERT_NE(plugin, nullptr);
        PluginRichCodec codec(plugin, book.extension);
        QTextDocument document;
        ASSERT_TRUE(codec.read_into(read_bytes(book.path), &document));
        expect_same(document, true);
        // The same document is compared a second time, now with margins on its root frame, so a
        // book's own content and the insets are tested together.
        QTextFrameFormat root = document.rootFrame()->frameFormat();
        root.setLeftMargin(40);
        root.setRightMargin(40);
        root.setTopMargin(28);
        document.rootFrame()->setFrameFormat(root);
        expect_same(document, true);
    }
}

}  // namespace qel_app::test::html_walk
