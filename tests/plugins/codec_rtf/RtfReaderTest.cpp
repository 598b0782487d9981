// The reader's cases through the plug-in manager and the call gate, as the editor calls it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <string>

#include "RichTestHost.h"
#include "RtfRichRead.h"

namespace qel_app {
namespace {

// The function-local static is built on the first call and lives until the process ends, so the
// tests in one run share a single host and the plug-in it was given. A test must therefore not
// leave anything behind in the plug-in that a later test would notice.
const qel_test::RichTestHost& host() {
    static const qel_test::RichTestHost instance("libcodec_rtf.so");
    return instance;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// After a failed read the test goes on with whatever is in `content`, and the RTF is printed to
// identify the input.
editor::RichContent read_ok(const QByteArray& rtf) {
    editor::RichContent content;
    EXPECT_EQ(host().read(rtf, content), EDITOR_OK) << rtf.toStdString();
    return content;
}

// The body without the document's fixed start and end.
std::string inner(const QByteArray& rtf) {
    const std::string body = read_ok(rtf).body;
    const std::string start = "<html><body>", end = "</body></html>";
    // Searching backwards from position 0 can match only at position 0, so this is a starts-with
    // test that doesn't scan the rest of the body.
    EXPECT_EQ(body.rfind(start, 0), 0u) << body;
    EXPECT_GE(body.size(), start.size() + end.size());
    EXPECT_EQ(body.substr(body.size() - end.size()), end);
    // The wrapper is 12 characters in front and 14 behind, so a body of exactly 26 characters
    // gives an empty string.
    return body.substr(start.size(), body.size() - start.size() - end.size());
}

// The paragraph the reader makes when no paragraph formatting applies. The argument goes in as it
// is, so callers write entities such as &lt; themselves.
std::string p(const std::string& html) {
    return "<p style=\"white-space:pre-wrap;\">" + html + "</p>";
}

TEST(RtfReader, RegistrationRecord) {
    // This one is fatal because the next line dereferences the plug-in pointer.
    ASSERT_NE(host().plugin(), nullptr);
    const EditorPluginInfo& info = *host().plugin()->info;
    EXPECT_STREQ(info.id, "com.editor.codec.rtf");
    EXPECT_STREQ(info.name, "RTF");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.description, "Rich Text Format reader/writer");
    EXPECT_EQ(info.capabilities,
              EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER | EDITOR_CAP_RECOVERY);
    EXPECT_STREQ(info.rich_extensions[0], "rtf");
    // The extension list has no count; a null pointer marks its end.
    EXPECT_EQ(info.rich_extensions[1], nullptr);
    EXPECT_EQ(info.rich_features, 0u);
    EXPECT_EQ(info.rich_block_styles, 1u);
    EXPECT_STREQ(info.rich_image_scheme, "rtf");
    EXPECT_EQ(info.rich_read_ex, nullptr);
    EXPECT_EQ(info.initialize, nullptr);
}

TEST(RtfReader, WholeDocumentAndResultRecord) {
    const editor::RichContent content = read_ok("{\\rtf1 Hello\\par}");
    EXPECT_EQ(content.kind, EDITOR_RICH_HTML);
    EXPECT_EQ(content.body, "<html><body>" + p("Hello") + "</body></html>");
    // The same word prefixes the image sources in the body, as in "rtf:img_1" in the Pictures
    // test.
    EXPECT_EQ(content.image_scheme, "rtf");
    EXPECT_TRUE(content.resources.empty());
    EXPECT_TRUE(content.marks.empty());
    EXPECT_TRUE(content.warnings.empty());
}

// The signature is case-sensitive and must be complete, and text such as the x may not stand
// before it. White space before it is accepted, as the first scanner case shows, but white space
// alone is refused. The later calls go straight to the entry point, because they need a null
// result pointer and a false length.
TEST(RtfReader, RefusedInput) {
    for (const QByteArray& input : {QByteArray(), QByteArray("{\\RTF1 x}"), QByteArray("x{\\rtf1}"),
                                    QByteArray("   "), QByteArray("{\\rt")}) {
        editor::RichContent content;
        EXPECT_EQ(host().read(input, content), EDITOR_ERR_INVALID) << input.toStdString();
    }
    EXPECT_EQ(rich_read_rtf(reinterpret_cast<const uint8_t*>("{\\rtf1}"), 7, nullptr),
              EDITOR_ERR_INVALID);
    EditorRichResult result;
    // Filling the record with a non-zero pattern makes its pointers non-null beforehand, so the
    // null checks below show that a refused read clears them. A caller can then look at `release`
    // after an error without meeting a stale pointer.
    std::memset(&result, 0x5a, sizeof result);
    EXPECT_EQ(rich_read_rtf(reinterpret_cast<const uint8_t*>("{\\rt"), 4, &result),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(result.body, nullptr);
    EXPECT_EQ(result.release, nullptr);
    // 2 GiB and more is refused before the bytes are looked at.
    EXPECT_EQ(
        rich_read_rtf(reinterpret_cast<const uint8_t*>("{\\rtf1}"), uint64_t(1) << 31, &result),
        EDITOR_ERR_INVALID);
    EXPECT_EQ(result.body, nullptr);
}

// `rtf` is only a borrowed pointer, so the bytes behind it must outlive the check_cases call.
// `html` owns its text because many expectations are put together with p().
struct Case {
    const char* rtf;
    std::string html;
};

// The RTF becomes a QByteArray by way of its terminating NUL, so a case can't hold a NUL byte. A
// mismatch doesn't stop the loop; the remaining cases still run.
void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(inner(c.rtf), c.html) << c.rtf;
}

TEST(RtfReader, ScannerCases) {
    check_cases({
        // Bytes before the document group are text like any other.
        {" \r\n{\\rtf1 Hello}", p(" Hello")},
        {"{\\rtf1 a\\'e9b}", p("a\xC3\xA9"
                               "b")},
        {"{\\rtf1\\ansi\\ansicpg1251 a\\'e9b}", p("a\xD0\xB9"
                                                  "b")},
        {"{\\rtf1\\uc1\\u1078?\\u1077?}", p("\xD0\xB6\xD0\xB5")},
        {"{\\rtf1\\uc0\\u1078?\\u1077?}", p("\xD0\xB6?\xD0\xB5?")},
        {"{\\rtf1\\u-3913?}", p("\xEF\x82\xB7")},
        {"{\\rtf1\\u1078\\'e6x}", p("\xD0\xB6x")},
        {"{\\rtf1 a{\\*\\unknown words}{\\info{\\title T}}b}", p("ab")},
        {"{\\rtf1 {\\b bold}normal}", p("<b>bold</b>normal")},
        {"{\\rtf1 {\\qc centred}\\par after\\par\\pard left\\par}",
         "<p style=\"white-space:pre-wrap;text-align:center;\">centred</p>"
         "<p style=\"white-space:pre-wrap;text-align:center;\">after</p>" +
             p("left")},
        {"{\\rtf1 \\fs123456789 x}",
         "<p style=\"white-space:pre-wrap;\"><font size=\"6\">x"
         "</font></p>"},
        {"{\\rtf1 a\xE9}", p("a\xC3\xA9")},
        {"{\\rtf1\\ansicpg1251 a\xE9}", p("a\xC3\xA9")},
        {"{\\rtf1 a\\\nb}", p("a") + p("b")},
        {"{\\rtf1 a\\\r\nb}", p("a") + p("b")},
        {"{\\rtf1 a\\~b\\-c\\_d}", p("a\xC2\xA0"
                                     "bcd")},
        {"{\\rtf1 x\\'4", p("x4")},
        {"{\\rtf1 \\\\\\{\\}<&>\"}", p("\\{}&lt;&amp;&gt;\"")},
        {"{\\rtf1 a\\par\\par b}", p("a") + p("") + p("b")},
        {"{\\rtf1 a\\line b\\tab c\\bullet d}", p("a<br/>b&#9;c\xE2\x80\xA2"
                                                  "d")},
        // Double-byte characters given as two escapes decode as one.
        {"{\\rtf1\\ansicpg932 \\'82\\'a0}", p("\xE3\x81\x82")},
        {"{\\rtf1{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\f1 \\'e9}",
         p("<span style=\"font-family:'B';\">\xD0\xB9</span>")},
        // Unbalanced braces are absorbed.
        {"{\\rtf1 a}}}b{", p("ab")},
        {"{\\rtf1 {{{a", p("a")},
    });
}

// \cell and \nestcell end a paragraph as \par does. One space after a control word belongs to the
// word, so two are written where one should appear. \bin skips its count of raw bytes: \bin3
// passes over "}{}", so the brace after b closes the ignored group and c is still text. A count
// beyond the end, 999 with two bytes left, uses up the rest of the input.
TEST(RtfReader, IssueDecisionCases) {
    check_cases({
        {"{\\rtf1 a\\cell b\\nestcell c\\par}", p("a") + p("b") + p("c")},
        {"{\\rtf1 \\lquote a\\rquote  \\ldblquote b\\rdblquote  c\\endash d\\emdash "
         "e\\enspace f\\emspace g}",
         p("\xE2\x80\x98"
           "a\xE2\x80\x99 \xE2\x80\x9C"
           "b\xE2\x80\x9D c\xE2\x80\x93"
           "d\xE2\x80\x94"
           "e\xE2\x80\x82"
           "f\xE2\x80\x83"
           "g")},
        // \bin bytes never reach the structure or the text.
        {"{\\rtf1 a{\\*\\x\\bin3 }{}b}c}", p("ac")},
        {"{\\rtf1 a\\bin2 {}b}", p("ab")},
        {"{\\rtf1 a\\bin999 {}", p("a")},
    });
}

// \fs counts half-points: 48 gives size 6 and 16 gives size 1, while 22 and 26 get no font tag.
// Quotes are dropped from font names so that they can't end the CSS string. The monospace
// fallbacks are added for \fmodern, for \fprq1, and for Consolas, which has neither. Link text
// loses the surrounding colour, and the span is opened again after the link. In a HYPERLINK field
// \l becomes the fragment and the \o tip is left out; other fields keep just their result text.
TEST(RtfReader, EmissionCases) {
    // The empty first entry is colour 0, so red is 1, black 2, blue 3, light grey 4 and dark grey
    // 5. In the cases below only red reaches the HTML; text in colours 0 and 2 to 5 comes out
    // plain.
    const char* colors =
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue0;"
        "\\red0\\green0\\blue255;\\red240\\green240\\blue240;"
        "\\red40\\green40\\blue40;}";
    auto with_colors = [&](const char* body) {
        // Case keeps only a pointer, so the static vector holds the built documents for the rest
        // of the run. Growing the vector moves the QByteArray objects but not their heap data, so
        // pointers handed out earlier stay valid.
        static std::vector<QByteArray> keep;
        keep.push_back(QByteArray("{\\rtf1") + colors + body + "}");
        return keep.back().constData();
    };
    // Spacing is in twips, 15 to a pixel, so \sb240 gives 16px; \sl360 gives 150% (360/240) only
    // with \slmult1. \li720 becomes a blockquote when there is no stylesheet and an indent of 1
    // when there is one, and \li7200 is held at 8 instead of 10. A typed marker makes a list only
    // if it is unformatted: a bold "1." stays text. Headings come from the style name or from
    // \outlinelevel plus one, so level 2 gives h3, while "Heading 7" stays a paragraph.
    check_cases({
        {"{\\rtf1 {\\b\\i x}}", p("<b><i>x</i></b>")},
        {"{\\rtf1 {\\fs48 a}{\\fs36 b}{\\fs20 c}{\\fs16 d}{\\fs22 e}{\\fs26 f}}",
         p("<font size=\"6\">a</font><font size=\"5\">b</font><font size=\"2\">c</font>"
           "<font size=\"1\">d</font>ef")},
        {with_colors("{\\cf1\\b\\i x}"),
         p("<span style=\"color:#ff0000;\"><b><i>x</i></b></span>")},
        {with_colors("{\\cf2 a}{\\cf3 b}{\\cf4 c}{\\cf5 d}{\\cf0 e}"), p("abcde")},
        {with_colors("{\\cf1 a{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt b}}c}"),
         p("<span style=\"color:#ff0000;\">a</span><a href=\"u\">b</a>"
           "<span style=\"color:#ff0000;\">c</span>")},
        {"{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1 My\"Fo'nt;}}{\\f1 x}}",
         p("<span style=\"font-family:'MyFont';\">x</span>")},
        {"{\\rtf1{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern\\fcharset204 Courier "
         "New;}}{\\f1 x}\\'e9{\\f1\\'e9}}",
         p("<span style=\"font-family:'Courier New',Consolas,Menlo,'Courier New',monospace;\">x"
           "</span>\xC3\xA9<span style=\"font-family:'Courier New',Consolas,Menlo,'Courier "
           "New',monospace;\">\xD0\xB9</span>")},
        {"{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1 Consolas;}{\\f1 x}}",
         p("<span style=\"font-family:'Consolas',Consolas,Menlo,'Courier New',monospace;\">x"
           "</span>")},
        {"{\\rtf1{\\fonttbl{\\f2\\fprq1 Fixedsys;}}{\\f2 x}}",
         p("<span style=\"font-family:'Fixedsys',Consolas,Menlo,'Courier New',monospace;\">x"
           "</span>")},
        {"{\\rtf1 \\sb240\\sa120\\sl360\\slmult1 x\\par\\pard\\sl360 y\\par}",
         "<p style=\"white-space:pre-wrap;margin-top:16px;margin-bottom:8px;line-height:150%;"
         "\">x</p>" +
             p("y")},
        {"{\\rtf1 \\li720 x\\par}",
         "<blockquote><p style=\"white-space:pre-wrap;\">x</p></blockquote>"},
        {"{\\rtf1{\\stylesheet{\\s0 Normal;}}\\li720 x\\par\\li7200 y\\par}",
         "<p style=\"white-space:pre-wrap;-qt-block-indent:1;\">x</p>"
         "<p style=\"white-space:pre-wrap;-qt-block-indent:8;\">y</p>"},
        {"{\\rtf1{\\stylesheet{\\s0 Normal;}{\\s7 Quote;}}\\s7 q\\par}",
         "<blockquote><p style=\"white-space:pre-wrap;\">q</p></blockquote>"},
        {"{\\rtf1 \\bullet\\tab one\\par\\bullet\\tab two\\par}",
         "<ul><li>one</li><li>two</li></ul>"},
        {"{\\rtf1 1. one\\par 2. two\\par}", "<ol><li>one</li><li>two</li></ol>"},
        {"{\\rtf1 3) three\\par}", "<ol start=\"3\"><li>three</li></ol>"},
        {"{\\rtf1 {\\b 1.} one\\par}", p("<b>1.</b> one")},
        {"{\\rtf1 \\bullet a\\par\\li720\\bullet b\\par}",
         "<ul><li>a<ul><li>b</li></ul></li></ul>"},
        {"{\\rtf1 \\bullet a\\par plain\\par}", "<ul><li>a</li></ul>" + p("plain")},
        {"{\\rtf1{\\stylesheet{\\s1\\fs48 heading 1;}{\\*\\cs10 Default Paragraph Font;}}"
         "\\s1\\qc Intro\\par}",
         "<h1 style=\"text-align:center;\">Intro</h1>"},
        {"{\\rtf1{\\stylesheet{\\s3 Title;}{\\s4 Heading 7;}{\\s5\\outlinelevel2 Any;}}"
         "\\s3 a\\par\\pard\\s4 b\\par\\pard\\s5 c\\par\\pard\\outlinelevel1 d\\par}",
         "<h1>a</h1>" + p("b") + "<h3>c</h3><h2>d</h2>"},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://a/b\" \\\\l \"sec\"}{\\fldrslt go}}}",
         p("<a href=\"http://a/b#sec\">go</a>")},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \\\\l \"sec\"}{\\fldrslt go}}}",
         p("<a href=\"#sec\">go</a>")},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \\\\o \"tip\" \"http://x\"}{\\fldrslt go}}}",
         p("<a href=\"http://x\">go</a>")},
        {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK a\"b&<}{\\fldrslt go}}}",
         p("<a href=\"a&quot;b&amp;&lt;\">go</a>")},
        {"{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}", p("3")},
        {"{\\rtf1 a{\\*\\bkmkstart here}{\\*\\bkmkend here}b}", p("a<a name=\"here\"></a>b")},
    });
}

TEST(RtfReader, ListTableCases) {
    // \ls picks an override, whose \listid leads to the list: \ls1 is bullets with decimal numbers
    // one level down, \ls2 is lower roman.
    const QByteArray header =
        "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}"
        "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}}\\listid7}"
        "{\\list{\\listlevel\\levelnfc2\\levelstartat1{\\leveltext\\'02\\'00.;}}\\listid8}}"
        "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid8\\ls2}}";
    // The number shown in \listtext decides the start, not \levelstartat1: "iv." gives start 4,
    // and "i." needs no attribute. \ilvl1 nests the new list inside the open item. \ls9 has no
    // override, so its text stays a plain paragraph. The joined temporaries live until the end of
    // this whole statement, so their constData() pointers hold throughout the call.
    check_cases({
        {(header + "\\ls1{\\listtext\\'95\\tab}a\\par\\ilvl1{\\listtext 2.\\tab}b\\par}")
             .constData(),
         "<ul style=\"list-style-type:disc;-qt-list-indent:1;\"><li>a"
         "<ol style=\"list-style-type:decimal;-qt-list-indent:2;\" start=\"2\"><li>b</li></ol>"
         "</li></ul>"},
        {(header + "\\ls2{\\listtext iv.\\tab}x\\par}").constData(),
         "<ol style=\"list-style-type:lower-roman;-qt-list-indent:1;\" start=\"4\"><li>x</li>"
         "</ol>"},
        // pard inside list text does not drop the item's list.
        {(header + "\\ls2{\\listtext\\pard i.\\tab}x\\par}").constData(),
         "<ol style=\"list-style-type:lower-roman;-qt-list-indent:1;\"><li>x</li></ol>"},
        {"{\\rtf1 \\ls9 x\\par}", p("x")},
    });
}

QByteArray hex(const QByteArray& bytes) {
    return bytes.toHex();
}

// Hex digits and \bin bytes in one picture are joined in order, so ffd8 and the two raw bytes make
// four bytes of JPEG. White space between hex digits is skipped, and the digits in \blipuid and
// \picprop stay out of the data. The \nonshppict copy is ignored, which avoids showing the same
// picture twice, and an empty \pict makes neither a resource nor an img tag.
TEST(RtfReader, Pictures) {
    const QByteArray png = "\x89PNG\r\n\x1a\nDATA";
    // The usual word-processor form: properties and ids nested in the picture, a metafile
    // fallback beside it.
    const QByteArray rtf =
        "{\\rtf1 a{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn shapeType}{\\sv 75}}}"
        "\\picw10\\pich10{\\*\\blipuid 0123abcdef}\\pngblip\n" +
        hex(png) +
        "}}{\\nonshppict{\\pict\\wmetafile8 0100090000}}b{\\pict\\jpegblip "
        "ffd8\\bin2 \xff\xd9}{\\pict\\wmetafile8 01 02}{\\pict}c}";
    const editor::RichContent content = read_ok(rtf);
    EXPECT_EQ(content.body, "<html><body>" +
                                p("a<img src=\"rtf:img_1\"/>b<img src=\"rtf:img_2\"/><img "
                                  "src=\"rtf:img_3\"/>c") +
                                "</body></html>");
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(content.resources.size(), 3u);
    EXPECT_EQ(content.resources[0].name, "img_1");
    EXPECT_EQ(content.resources[0].mime, "image/png");
    EXPECT_EQ(content.resources[0].data, png.toStdString());
    EXPECT_EQ(content.resources[1].name, "img_2");
    EXPECT_EQ(content.resources[1].mime, "image/jpeg");
    EXPECT_EQ(content.resources[1].data, std::string("\xff\xd8\xff\xd9"));
    // A metafile keeps its bytes but gets an empty MIME type.
    EXPECT_EQ(content.resources[2].mime, "");
    EXPECT_EQ(content.resources[2].data, std::string("\x01\x02"));
}

// Hostile shapes end promptly; the nesting cap keeps the state stack small.
TEST(RtfReader, BadInputEndsPromptly) {
    QElapsedTimer timer;
    timer.start();
    editor::RichContent content;
    EXPECT_EQ(host().read("{\\rtf1 " + QByteArray(1'000'000, '{'), content), EDITOR_ERR_INVALID);
    // The document group counts towards the depth: 4095 more braces make 4096 open groups, which
    // is accepted, and one more is refused. The groups left open at the end are no error.
    EXPECT_EQ(host().read("{\\rtf1 " + QByteArray(4095, '{') + "x", content), EDITOR_OK);
    EXPECT_EQ(host().read("{\\rtf1 " + QByteArray(4096, '{') + "x", content), EDITOR_ERR_INVALID);
    // Without a closing brace, the long run of a's is taken as more hex digits of the picture and
    // doesn't turn into text.
    const QByteArray cut = "{\\rtf1 a{\\pict\\pngblip 89504e470d0a1a0a" + QByteArray(100'000, 'a');
    // A picture that never closes is never placed.
    content = read_ok(cut);
    EXPECT_TRUE(content.resources.empty());
    EXPECT_EQ(inner(cut), p("a"));
    // The largest 32-bit signed count with three bytes left must stop at the end of the input, as
    // \bin999 does above.
    EXPECT_EQ(inner("{\\rtf1 a\\bin2147483647 xyz"), p("a"));
    // Surplus closing braces are skipped without ending the document, so the z after 200,000 of
    // them is still read.
    EXPECT_EQ(inner("{\\rtf1 " + QByteArray(200'000, '}') + "z"), p("z"));
    std::cout << "bad input took " << timer.elapsed() << " ms\n";
}

}  // namespace
}  // namespace qel_app
