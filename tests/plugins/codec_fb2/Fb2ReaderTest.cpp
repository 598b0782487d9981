// The reader through the built module and the shared host, with its helpers from the library.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Fb2RichRead.h"
#include "Fb2TestSupport.h"

namespace qel_app {
namespace {

using fb2_test::book;
using fb2_test::inner;
using fb2_test::kP;

// Expected HTML of one ordinary paragraph. Paragraphs made for a lone image or an empty line are
// spelled out in the cases with a bare "<p>" instead.
std::string p(const std::string& inside) {
    return kP + inside + "</p>";
}

TEST(Fb2Reader, RegistrationRecord) {
    // Stops the test here if the module did not load, since the next line dereferences the plugin.
    ASSERT_NE(fb2_test::host().plugin(), nullptr);
    const EditorPluginInfo& info = *fb2_test::host().plugin()->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.codec.fb2");
    EXPECT_STREQ(info.name, "FB2");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.description, "FictionBook 2 reader/writer");
    EXPECT_EQ(info.capabilities, 0x180u);
    // The list of extensions ends with a null pointer, so the pointer is checked first and then
    // both entries: "fb2" and the end mark.
    ASSERT_NE(info.rich_extensions, nullptr);
    EXPECT_STREQ(info.rich_extensions[0], "fb2");
    EXPECT_EQ(info.rich_extensions[1], nullptr);
    EXPECT_EQ(info.rich_features, 0x80000000u);
    EXPECT_EQ(info.rich_block_styles, 1u);
    EXPECT_STREQ(info.rich_image_scheme, "fb2");
    EXPECT_NE(info.rich_read, nullptr);
    EXPECT_NE(info.rich_write, nullptr);
    // The entry points this plugin does not offer have to be null; of those checked here, just
    // rich_read and rich_write are set.
    EXPECT_EQ(info.read, nullptr);
    EXPECT_EQ(info.rich_read_ex, nullptr);
    EXPECT_EQ(info.recovery_diff, nullptr);
    EXPECT_EQ(info.initialize, nullptr);
}

// One body and the HTML it turns into: body is wrapped by book() into a whole file, html is
// compared with what inner() takes out of the result, and what names the case in a failure.
struct BodyCase {
    const char* what;
    QByteArray body;
    std::string html;
};

TEST(Fb2Reader, BodiesBecomeTheHtmlTheEditorLoads) {
    // A title's level is the number of sections around it, held between 1 and 6: directly in the
    // body it is 0 deep and gives h1, in one section h1, in three h3, in seven h6. A subtitle
    // ignores the depth and is h2.
    const BodyCase cases[] = {
        {"body and top-level titles are h1, three sections deep h3",
         "<body><title><p>B</p></title><section><title><p>S</p></title><section><section>"
         "<title><p>D3</p></title></section></section></section></body>",
         "<h1>B</h1><h1>S</h1><h3>D3</h3>"},
        {"seven sections deep is h6",
         "<body><section><section><section><section><section><section><section><title><p>x"
         "</p></title></section></section></section></section></section></section></section>"
         "</body>",
         "<h6>x</h6>"},
        {"a subtitle is h2 at any depth",
         "<body><section><section><subtitle>Sub</subtitle></section></section></body>",
         "<h2>Sub</h2>"},
        {"each paragraph of a citation is a blockquote; its author line is dropped",
         "<body><section><cite><p>a</p><p>b</p><text-author>X</text-author></cite></section>"
         "</body>",
         "<blockquote>a</blockquote><blockquote>b</blockquote>"},
        {"a space between inline elements stays one space",
         "<body><section><p><emphasis>a</emphasis> \n <strong>b</strong></p></section></body>",
         p("<i>a</i> <b>b</b>")},
        {"white space at a paragraph's edges is dropped",
         "<body><section><p> <emphasis>a</emphasis> </p></section></body>", p("<i>a</i>")},
        {"strikethrough and nesting",
         "<body><p>x<strikethrough>s<emphasis>e</emphasis></strikethrough></p></body>",
         p("x<s>s<i>e</i></s>")},
        {"an image between paragraphs is its own paragraph, inside one it stays inline",
         "<body><section><p>x</p><image l:href=\"#i1\"/><p>y <image l:href=\"#i2\"/></p>"
         "</section></body>",
         p("x") + "<p><img src=\"fb2:i1\" /></p>" + p("y <img src=\"fb2:i2\" />")},
        {"verse lines are paragraphs; an empty line is an empty paragraph",
         "<body><section><poem><stanza><v>l1</v><v>l2</v></stanza></poem><empty-line/>"
         "</section></body>",
         p("l1") + p("l2") + "<p></p>"},
        {"links by XLink, by the literal l:href and by a bare href",
         "<body><p><a l:href=\"#n1\" type=\"note\">1</a><a "
         "xmlns:x=\"http://www.w3.org/1999/xlink\" x:href=\"http://h/?a=1&amp;b=&quot;2&quot;\">"
         "w</a><a href=\"plain\">b</a></p></body>",
         p("<a href=\"#n1\">1</a><a href=\"http://h/?a=1&amp;b=&quot;2&quot;\">w</a><a "
           "href=\"plain\">b</a>")},
        {"source line breaks inside a paragraph are spaces; typed spaces stay",
         "<body><p>one\n  two\tthree  four</p></body>", p("one two three  four")},
        {"markup characters are escaped", "<body><p>&lt;a&gt; &amp; \"q\"</p></body>",
         p("&lt;a&gt; &amp; \"q\"")},
        {"an undeclared entity is kept as its text and the book reads on",
         "<body><p>v &Ver; x</p><p>after</p></body>", p("v &amp;Ver; x") + p("after")},
        {"text outside blocks, table cells and links outside blocks are dropped",
         "<body><section>bare<title>t<p>T</p></title><a l:href=\"#z\">q</a><table><tr><td>c"
         "</td></tr></table></section></body>",
         "<h1>T</h1>"},
        {"a subtitle whose text is a paragraph is that heading",
         "<body><subtitle><p>s</p></subtitle><subtitle>t<p>u</p></subtitle></body>",
         "<h2>s</h2><h2>t</h2>" + p("u")},
    };
    for (const BodyCase& c : cases) {
        editor::RichContent content;
        // ASSERT ends the whole loop at a book that is not read, as there is no HTML to compare;
        // the EXPECT lines below let the remaining cases run after a mismatch.
        ASSERT_EQ(fb2_test::read(book(c.body), content), 0) << c.what;
        EXPECT_EQ(inner(content), c.html) << c.what;
        EXPECT_EQ(content.kind, EDITOR_RICH_HTML);
        EXPECT_EQ(content.image_scheme, "fb2");
        // None of these books, not even the one with the undeclared entity, may produce a warning.
        EXPECT_TRUE(content.marks.empty() && content.warnings.empty() && content.package.empty());
    }
}

TEST(Fb2Reader, ReturnsOnlyTheBinariesTheBodyShows) {
    // The cover is named in the description alone, so its binary must not be among the resources.
    const QByteArray description =
        "<description><title-info><coverpage><image l:href=\"#cover\"/></coverpage>"
        "</title-info></description>";
    // Two binaries share the id "a": the data and the type of the later one are expected, "second"
    // and image/gif. Line breaks and spaces inside the Base64 text do not count. "bare" has no
    // content-type.
    const QByteArray binaries =
        "<binary id=\"cover\" content-type=\"image/jpeg\">Y292ZXI=</binary>"
        "<binary id=\"a\" content-type=\"image/png\">Zmly\nc3Q=</binary>"
        "<binary id=\"unused\" content-type=\"image/png\">eA==</binary>"
        "<binary id=\"a\" content-type=\"image/gif\">c2Vj\r\n  b25k</binary>"
        "<binary id=\"bare\">YmFyZQ==</binary>";
    editor::RichContent content;
    // "#missing" has no binary at all; the read still succeeds and simply returns no resource for
    // it.
    ASSERT_EQ(fb2_test::read(book("<body><p><image l:href=\"#a\"/><image l:href=\"#bare\"/>"
                                  "<image l:href=\"#missing\"/></p></body>",
                                  binaries, description),
                             content),
              0);
    std::map<std::string, std::pair<std::string, std::string>> got;
    // "(null)" tells a type that is absent from one that is empty: "bare" has to come back with an
    // empty string. Keyed by name, the comparison does not depend on the order of the resources.
    for (const auto& r : content.resources) got[r.name] = {r.data, r.mime.value_or("(null)")};
    const std::map<std::string, std::pair<std::string, std::string>> want = {
        {"a", {"second", "image/gif"}}, {"bare", {"bare", ""}}};
    EXPECT_EQ(got, want);
    // The description comes back as it stands, with the root's "l" declared on it.
    EXPECT_EQ(content.metadata,
              "<description xmlns:l=\"http://www.w3.org/1999/xlink\"><title-info><coverpage>"
              "<image l:href=\"#cover\"/></coverpage></title-info></description>");
}

TEST(Fb2Reader, MetadataWithoutADescriptionIsTheDefault) {
    editor::RichContent content;
    // The two empty arguments leave out the binaries and the description, so the book goes
    // straight to its body.
    ASSERT_EQ(fb2_test::read(book("<body><p>x</p></body>", {}, {}), content), 0);
    EXPECT_EQ(content.metadata, kFb2DefaultDescription);
    // A description that declares the prefix itself gets no second declaration.
    const QByteArray own =
        "<description xmlns:l=\"http://www.w3.org/1999/xlink\"><title-info/></description>";
    // content is used again on purpose or not, the second read has to replace the metadata of the
    // first.
    ASSERT_EQ(fb2_test::read(book("<body/>", {}, own), content), 0);
    EXPECT_EQ(content.metadata, own.toStdString());
}

TEST(Fb2Reader, PrologEncodingIsRepairedToUtf8) {
    QStringEncoder to1251("windows-1251");
    // Which charsets Qt can convert depends on how it was built, so a missing windows-1251 is
    // reported here and not as garbled text further down.
    ASSERT_TRUE(to1251.isValid());
    const QByteArray cyr = to1251(QStringLiteral("Привет"));
    QByteArray bytes = book("<body><p>" + cyr + "</p></body>");
    // Only the name in the prolog changes here, after the book is put together: the paragraph
    // already holds windows-1251 bytes, and the markup is ASCII, which is the same in both
    // encodings.
    bytes.replace("encoding=\"utf-8\"", "encoding='windows-1251'");
    const QByteArray repaired = normalize_prolog_encoding(bytes);
    // The repaired prolog keeps the quotes it had, here single ones; the encoding's name alone is
    // exchanged.
    EXPECT_TRUE(repaired.startsWith("<?xml version=\"1.0\" encoding='utf-8'?>"));
    EXPECT_TRUE(repaired.contains(QStringLiteral("Привет").toUtf8()));
    editor::RichContent content;
    // Read from the unrepaired bytes, so this shows that the reader does the conversion itself and
    // callers need not.
    ASSERT_EQ(fb2_test::read(bytes, content), 0);
    EXPECT_EQ(inner(content), std::string(kP) + "Привет</p>");

    // Inputs that have to come back byte for byte: already UTF-8, an unknown charset, UTF-16LE
    // named in a prolog that is plainly written one byte per character, US-ASCII, an encoding
    // outside the prolog, a name without quotes or with a quote not closed inside the prolog, and
    // a declaration that is not at the start.
    const QByteArray unchanged[] = {
        book("<body/>"),
        "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><FictionBook/>",
        "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><FictionBook/>",
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><FictionBook/>",
        "<?xml version=\"1.0\"?><FictionBook encoding=\"koi8-r\"/>",
        "<?xml version=\"1.0\" encoding=koi8-r?><FictionBook/>",
        "<?xml version=\"1.0\" encoding=\"koi8-r?><FictionBook/>\"",
        "<FictionBook/><?xml encoding=\"koi8-r\"?>",
    };
    for (const QByteArray& input : unchanged) EXPECT_EQ(normalize_prolog_encoding(input), input);
}

TEST(Fb2Reader, BadInput) {
    const QString text = QString::fromUtf8(book("<body><p>x</p></body>"));
    // A little-endian byte order mark followed by the text's 16-bit units, two bytes each. Every
    // ASCII character is then followed by a zero byte, so the bytes of "<FictionBook" never stand
    // side by side.
    QByteArray utf16("\xff\xfe", 2);
    utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    struct Case {
        const char* what;
        QByteArray bytes;
        int32_t status;
    };
    // Only the lack of the bytes "<FictionBook" makes these inputs invalid. The search does not
    // look at structure, so the name inside a comment is enough, and a syntax error after it still
    // counts as a book that was read.
    const Case cases[] = {
        {"UTF-16 holds no \"<FictionBook\" bytes", utf16, EDITOR_ERR_INVALID},
        {"not a FictionBook", "<html><body>x</body></html>", EDITOR_ERR_INVALID},
        {"empty", "", EDITOR_ERR_INVALID},
        {"named only inside a comment", "<!--<FictionBook--><x/>", EDITOR_OK},
        {"malformed after the first paragraph", book("<body><p>a</p><p>b</q></body>"), EDITOR_OK},
    };
    for (const Case& c : cases) {
        editor::RichContent content;
        EXPECT_EQ(fb2_test::read(c.bytes, content), c.status) << c.what;
    }
    // 14 is the exact length of "<FictionBook/>", so the null result is the one thing wrong with
    // this call.
    EXPECT_EQ(rich_read_fb2(reinterpret_cast<const uint8_t*>("<FictionBook/>"), 14, nullptr),
              EDITOR_ERR_INVALID);
    // The size alone refuses an input of 2 GiB; none of it is read.
    EditorRichResult result;
    // The literal holds 14 bytes while the size claims 2 to the power of 31. The size has to be
    // checked before the bytes are touched, or the read would run past the literal.
    EXPECT_EQ(rich_read_fb2(reinterpret_cast<const uint8_t*>("<FictionBook/>"), uint64_t(1) << 31,
                            &result),
              EDITOR_ERR_INVALID);
    // After a refusal both pointers are null, so the caller has nothing to release.
    EXPECT_EQ(result.body, nullptr);
    EXPECT_EQ(result.release, nullptr);
}

TEST(Fb2Reader, AnySliceOfFeedingGivesTheSameBook) {
    // The text mixes characters of one, two and four UTF-8 bytes with an undeclared entity and a
    // binary whose Base64 is broken over two lines, so small slices cut through each of them. What
    // follows the root, a comment and an unfinished tag, must not change the result.
    const QByteArray bytes =
        book(
            "<body><title><p>Ж &Ver; 😀</p></title><section><p>ä <emphasis>ö</emphasis> "
            "<strong>ü</strong><image l:href=\"#i\"/></p></section></body>",
            "<binary id=\"i\" content-type=\"image/png\">aGVs\nbG8=</binary>") +
        "<!-- after --><FictionBook";
    // The whole input as one slice is the reference for the others.
    const Fb2Conversion whole = fb2_to_html(bytes, kFb2MaxBinaryBytes, bytes.size());
    ASSERT_EQ(whole.binaries.size(), 1u);
    EXPECT_EQ(whole.binaries[0].data, "hello");
    // A slice of 1 separates the two bytes of "Ж" and the four of the emoji; the reader has to
    // join them again across calls.
    for (const qsizetype slice : {1, 2, 3, 7, 4096}) {
        const Fb2Conversion sliced = fb2_to_html(bytes, kFb2MaxBinaryBytes, slice);
        EXPECT_EQ(sliced.html.toStdString(), whole.html.toStdString()) << slice;
        ASSERT_EQ(sliced.binaries.size(), 1u) << slice;
        EXPECT_EQ(sliced.binaries[0].data, "hello") << slice;
        EXPECT_EQ(sliced.description, whole.description) << slice;
    }
    // The loop only shows that the results are equal to each other; this line shows that the text
    // they agree on is right.
    EXPECT_NE(whole.html.indexOf(QStringLiteral("Ж &amp;Ver; 😀").toUtf8()), -1)
        << whole.html.toStdString();
}

// Base64 that the reader takes straight from the bytes must decode as the XML reader's own text
// would: after text beyond ASCII or a byte order mark, in CRLF lines, next to a character
// reference, a CDATA section or a comment, and with a fake start tag in a comment or CDATA.
TEST(Fb2Reader, BinaryTextDecodesAlikeHoweverItIsWritten) {
    struct Case {
        const char* label;
        QByteArray before;  // in front of the whole file
        QByteArray text;    // in the body's paragraph
        QByteArray binaries;
        QByteArray want;
    };
    // Every case but the fake tag in CDATA decodes to this. There the text is "<binary>aGVsbG8=",
    // and with "<" and ">" skipped the letters of "binary" count as digits too.
    const QByteArray hello = "hello";
    // "&#98;" is the letter b, so that case spells the same digits. The "?" is skipped, as are
    // comments. In the last case the element without text and "binaryx" must not be taken for the
    // binary "i".
    const Case cases[] = {
        {"plain", "", "x", "<binary id=\"i\">aGVsbG8=</binary>", hello},
        {"lines", "", "x", "<binary\r\n id=\"i\" content-type=\"image/png\">\r\naGVs\r\nbG8=\r\n</binary >",
         hello},
        {"after text beyond ASCII", "", "\xF0\x9F\x98\x80 \xD0\x96 \xC3\xA4",
         "<binary id=\"i\">aGVsbG8=</binary>", hello},
        {"byte order mark", "\xEF\xBB\xBF", "\xD0\x96", "<binary id=\"i\">aGVsbG8=</binary>", hello},
        {"character reference", "", "x", "<binary id=\"i\">aGVs&#98;G8=</binary>", hello},
        {"outside the alphabet", "", "x", "<binary id=\"i\">aGVs?bG8=</binary>", hello},
        {"CDATA", "", "x", "<binary id=\"i\"><![CDATA[aGVsbG8=]]></binary>", hello},
        {"comment", "", "x", "<binary id=\"i\">aGVs<!-- x -->bG8=</binary>", hello},
        {"fake tag in a comment", "", "x",
         "<binary id=\"i\"><!-- <binary id=\"j\"> -->aGVsbG8=</binary>", hello},
        {"fake tag in CDATA", "", "x", "<binary id=\"i\"><![CDATA[<binary>aGVs]]>bG8=</binary>",
         QByteArray::fromBase64("binaryaGVsbG8=")},
        {"empty and longer names", "", "x",
         "<binary id=\"e\"/><binaryx>eA==</binaryx><binary id=\"i\">aGVsbG8=</binary>", hello},
    };
    for (const Case& c : cases) {
        // The picture names "i", and only binaries that the body shows are returned, so exactly
        // one is expected even where other starts of a binary stand in the file.
        const QByteArray bytes =
            c.before + book("<body><p>" + c.text + "<image l:href=\"#i\"/></p></body>", c.binaries);
        // Slices of 1 and 7 bytes cut inside tags and inside the Base64 digits; the last slice is
        // the whole file.
        for (const qsizetype slice : {qsizetype(1), qsizetype(7), qsizetype(4096), bytes.size()}) {
            const Fb2Conversion read = fb2_to_html(bytes, kFb2MaxBinaryBytes, slice);
            ASSERT_EQ(read.binaries.size(), 1u) << c.label << " " << slice;
            EXPECT_EQ(read.binaries[0].data, c.want) << c.label << " " << slice;
            EXPECT_NE(read.html.indexOf("fb2:i"), -1) << c.label << " " << slice;
        }
    }
}

// The one-pass decoder gives Qt's bytes for any mix of digits, padding and white space (padding
// in the middle, lengths that leave bits over, lines of every width) and refuses anything else.
TEST(Fb2Reader, PlainBase64DecodesAsQtDoes) {
    // plain tells whether the decoder has to accept the text. If not, it returns no value and
    // leaves the text to the more lenient way of decoding.
    struct Case {
        const char* label;
        QByteArray text;
        bool plain;
    };
    // Bits that do not fill a byte are dropped: "aGVsbG" has 6 digits, 36 bits, and gives the 4
    // bytes "hell"; the single digit "a" gives none. The zero byte needs the explicit length of 8,
    // as the literal would otherwise end there.
    std::vector<Case> cases = {
        {"empty", "", true},
        {"padded", "aGVsbG8=", true},
        {"two pads", "aGk=\naA==", true},
        {"padding in the middle", "aG=VsbG8", true},
        {"bits left over", "aGVsbG", true},
        {"one digit", "a", true},
        {"white space everywhere", " a\tG\rV\ns bG8 ", true},
        {"a question mark", "aGVs?bG8=", false},
        {"a byte beyond ASCII", "aGVs\xC3\xA4", false},
        {"a zero byte", QByteArray("aGVs\0bG8", 8), false},
    };
    // A fixed seed gives the same 200 texts on each run, so a failure can be repeated.
    std::mt19937 random(9);
    // The 64 digits come first and the white space and "=" after them; the loop below relies on
    // this order when it draws from the first 64 only.
    const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ \n\r\t=";
    for (int n = 0; n < 200; ++n) {
        QByteArray text;
        const int length = int(random() % 300);
        // About one character in eight is drawn from the full set of 69, the others from the
        // digits alone. White space and padding thus turn up here and there between long runs of
        // digits.
        for (int i = 0; i < length; ++i)
            text += random() % 8 == 0 ? alphabet[qsizetype(random() % alphabet.size())]
                                      : alphabet[qsizetype(random() % 64)];
        cases.push_back({"random", text, true});
    }
    for (const Case& c : cases) {
        const std::optional<QByteArray> got = decode_plain_base64(c.text);
        ASSERT_EQ(c.plain, got.has_value()) << c.label << " " << c.text.toStdString();
        // Refused texts are not compared: Qt skips the characters it does not know and would still
        // return bytes for them.
        if (got) {
            EXPECT_EQ(QByteArray::fromBase64(c.text), *got)
                << c.label << " " << c.text.toStdString();
        }
    }
}

// Text escaped straight into UTF-8 is what escaping it and converting it gives, beyond the BMP
// and for lone surrogates too.
TEST(Fb2Reader, EscapedUtf8AsQtConvertsIt) {
    // The surrogates stand alone at the start, in the middle and at the end of a text. The last
    // case has a valid pair, then U+FFFF, and then U+07FF and U+0800, the last code point of two
    // UTF-8 bytes and the first of three.
    const QString cases[] = {
        QString(),
        QStringLiteral("plain & <tagged> text"),
        QString::fromUtf8("\xC3\xA4 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80 a&b"),
        QString(QChar(0xD800)) + QStringLiteral("x"),
        QStringLiteral("x") + QChar(0xDC00) + QChar(0xD83D),
        QString(QChar(0xD83D)) + QChar(0xDE00) + QChar(0xFFFF) + QChar(0x7FF) + QChar(0x800),
    };
    for (const QString& text : cases) {
        // The array starts with some text because the function has to append to it and must not
        // overwrite it.
        QByteArray got = "kept ";
        append_escaped_utf8(got, text);
        EXPECT_EQ("kept " + escape_html_text(text).toUtf8(), got) << text.toStdString();
    }
}

TEST(Fb2Reader, ABookCutMidParagraphKeepsWhatWasRead) {
    const QByteArray whole =
        book("<body><p>first</p><p>second <emphasis>par</emphasis>t</p></body>");
    // The added 2 keeps "pa" of "par", so the input ends inside the emphasis, with no end tag for
    // it, the paragraph or the book.
    const QByteArray cut = whole.left(whole.indexOf("par</emphasis>") + 2);
    editor::RichContent content;
    ASSERT_EQ(fb2_test::read(cut, content), 0);
    // The unfinished paragraph is still there and is closed; the expected HTML has no end tag for
    // the "i".
    EXPECT_EQ(inner(content), p("first") + p("second <i>pa"));
}

TEST(Fb2Reader, ABillionLaughsStopsAtTheExpansionLimit) {
    QByteArray dtd = "<!DOCTYPE FictionBook [<!ENTITY l0 \"lol\">";
    // Each entity is ten times the one before: l1 is ten of "lol", and l9 would be a billion of
    // them, 3 GB of text.
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY l" + QByteArray::number(i) + " \"" +
               QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    dtd += "]>";
    QByteArray bytes = book("<body><p>before</p><p>&l9;</p></body>");
    // A document type has to stand before the root element, so it is inserted in front of it.
    bytes.insert(bytes.indexOf("<FictionBook"), dtd);
    editor::RichContent content;
    // Reaching the limit is treated like a syntax error: the read succeeds with what it had.
    ASSERT_EQ(fb2_test::read(bytes, content), 0);
    EXPECT_LT(content.body.size(), size_t(1) << 20);
    // rfind() with the position 0 tests for a prefix: the paragraph before the entity has to be
    // intact, whatever follows it.
    EXPECT_EQ(inner(content).rfind(p("before"), 0), 0u) << inner(content).substr(0, 200);
}

// Finds a line such as "VmRSS:   1234 kB" and returns 1234: stoull() skips the white space in
// front of the number and stops at the unit. A key that is not found gives 0.
uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
    return 0;
}

TEST(Fb2Reader, AHugeBinaryIsRefusedWithBoundedMemory) {
    // Four digits make three bytes, so this many digits decode to slightly more than the cap; the
    // extra 64 are worth 48 bytes, more than the division can round away.
    const qsizetype base64 = kFb2MaxBinaryBytes / 3 * 4 + 64;
    const QByteArray shell = book("<body><p><image l:href=\"#big\"/></p></body>",
                                  "<binary id=\"big\" content-type=\"image/png\">@</binary>");
    // The "@" marks where the digits go, so it must not occur anywhere earlier in the shell.
    const qsizetype at = shell.indexOf('@');
    // Built in place: one copy of the 340 MB input at most.
    QByteArray bytes;
    // Without the reservation the array would grow by moving to larger blocks, and old and new
    // copy could exist at the same time.
    bytes.reserve(shell.size() + base64);
    bytes.append(shell.left(at));
    bytes.append(base64, 'A');
    bytes.append(shell.mid(at + 1));
    {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    }
    // Taken after the input is built, so the difference below counts what the read itself adds and
    // not the input.
    const uint64_t before = status_kib("VmRSS:");
    editor::RichContent content;
    EXPECT_EQ(fb2_test::read(bytes, content), EDITOR_ERR_INVALID);
    EXPECT_TRUE(content.body.empty());
    // 64u << 10 is 65536 KiB, or 64 MiB, far less than the input: neither a copy of it nor its
    // decoded data would fit.
    EXPECT_LT(status_kib("VmHWM:") - before, 64u << 10) << "KiB";

    // Just under the cap, split by comments, the same binary is read whole.
    QByteArray fits = book("<body><p><image l:href=\"#b\"/></p></body>",
                           "<binary id=\"b\">" + QByteArray(4096, 'A') + "<!---->" +
                               QByteArray(4096, 'A') + "</binary>");
    ASSERT_EQ(fb2_test::read(fits, content), 0);
    ASSERT_EQ(content.resources.size(), 1u);
    // Two runs of 4096 digits give 3072 bytes each, together 6144.
    EXPECT_EQ(content.resources[0].data.size(), 6144u);
    // The cap counts every run of the binary together.
    EXPECT_FALSE(fb2_to_html(fits, 6000).ok);
    EXPECT_TRUE(fb2_to_html(fits, 6144).ok);
}

// The size check looks at the text after every "<binary" of the bytes, before any XML is read:
// a run over the cap refuses the book wherever it stands, and the same shapes under it read.
TEST(Fb2Reader, OversizedBinaryTextRefusesTheBookWhereverItStands) {
    struct Case {
        const char* label;
        QByteArray body;
        QByteArray tail;  // %1 stands for the Base64 run
    };
    // No body here shows the binary, so a run over the cap refuses the book even if its data would
    // never be returned. After the syntax error the XML reader would not get as far as the binary,
    // and in the comment it would see none.
    const Case cases[] = {
        {"plain", "<body><p>x</p></body>", "<binary id=\"b\">%1</binary>"},
        {"after a syntax error", "<body><p>x</q></body>", "<binary id=\"b\">%1</binary>"},
        {"in a comment", "<body><p>x</p></body>", "<!-- <binary id=\"b\">%1 -->"},
        {"two starts in one tag", "<body><p>x</p></body>", "<binary<binary id=\"b\">%1</binary>"},
        {"a longer name", "<body><p>x</p></body>", "<binaryx>%1</binaryx>"},
        {"the second of two", "<body><p>x</p></body>",
         "<binary id=\"a\">AAAA</binary><binary id=\"b\">%1</binary>"},
    };
    for (const Case& c : cases) {
        // 8 digits decode to 6 bytes and 40 to 30, one well below the cap of 16 and one well above
        // it.
        for (const int digits : {8, 40}) {
            QByteArray tail = c.tail;
            tail.replace("%1", QByteArray(digits, 'A'));
            // The short run has to be accepted in every shape, including the malformed body, which
            // shows that the size and not the shape causes the refusal.
            const QByteArray bytes = book(c.body, tail);
            // A cap of 16 bytes allows 24 digits.
            EXPECT_EQ(fb2_to_html(bytes, 16).ok, digits < 24) << c.label << " " << digits;
        }
    }
}

// A line break or tab anywhere in a text, whatever its offset in a run of four units, makes
// its white space one space; runs of plain spaces stay as they are.
TEST(Fb2Reader, BreaksAreFoundAtEveryOffset) {
    for (const char* space : {"\n", "\t", " \t ", "\r\n"}) {
        // "abcdefghi" has nine letters and so ten places to insert, both ends included; that
        // covers each offset in a run of four more than once.
        for (int at = 0; at <= 9; ++at) {
            const std::string text = std::string("abcdefghi").insert(size_t(at), space);
            std::string want = std::string("abcdefghi").insert(size_t(at), " ");
            // The "x" and "y" keep the inserted white space away from the paragraph's edges, where
            // it would be dropped and not turned into a space.
            const Fb2Conversion read =
                fb2_to_html(book("<body><p>x" + QByteArray(text.c_str()) + "y</p></body>"));
            EXPECT_NE(read.html.indexOf(QByteArray(("x" + want + "y").c_str())), -1)
                << space << " " << at << " " << read.html.toStdString();
        }
    }
    // The counterpart: two plain spaces without a break or tab next to them are not reduced to
    // one.
    const Fb2Conversion plain = fb2_to_html(book("<body><p>abcd  efgh</p></body>"));
    EXPECT_NE(plain.html.indexOf("abcd  efgh"), -1) << plain.html.toStdString();
}

}  // namespace
}  // namespace qel_app
