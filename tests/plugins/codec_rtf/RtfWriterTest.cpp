// The writer through the built module and the shared host, as the editor saves an RTF document,
// and what its own reader makes of the result.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <cstring>
#include <optional>
#include <string>

#include "app/rich/RichDocumentBuilder.h"
#include "RichTestHost.h"
#include "RtfWriter.h"

namespace qel_app {
namespace {

// Saves documents through the module's writer and checks the bytes, then lets the module's reader
// load them again. Golden cases compare the exact RTF of single constructs after blocks_of has cut
// off this fixed header and the closing brace. The round-trip tests rebuild a document from the
// reader's content and compare it by a text dump or block by block. A change to the header the
// writer emits must be repeated here, or the tests that use blocks_of fail.
const std::string kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}}\n";

const qel_test::RichTestHost& host_rtf_writer() {
    static const qel_test::RichTestHost instance("libcodec_rtf.so");
    return instance;
}

// Exports the document as the editor does before a save and passes the payload to the writer. A
// failed write is reported here, and the caller still gets a string to work with.
std::string save(const QTextDocument& document) {
    RichExportPayload payload;
    qel_test::export_document(document, "rtf", "rtf", payload);
    std::string out;
    EXPECT_EQ(host_rtf_writer().write(payload.source, out), EDITOR_OK);
    return out;
}

// The written blocks without the fixed header and the closing brace.
std::string blocks_of(const std::string& rtf) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // On failure the whole text is printed.
    EXPECT_EQ(rtf.rfind(kHeader, 0), 0u) << rtf;
    EXPECT_GE(rtf.size(), kHeader.size() + 2);
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "}\n");
    // The 2 stands for the closing brace and newline checked just above.
    return rtf.substr(kHeader.size(), rtf.size() - kHeader.size() - 2);
}

QImage test_image(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 30));
    // One differing corner pixel makes the picture asymmetric, so a flipped or mirrored result
    // would not compare equal as a flat colour would.
    image.setPixelColor(0, 0, QColor(10, 250, 20));
    return image;
}

void insert_image(QTextDocument& document, QTextCursor& cursor, const QString& name,
                  const QImage& image) {
    // The resource address and the image format's name must be the same string, since the document
    // finds the picture by that name.
    document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    cursor.insertImage(format);
}

TEST(RtfWriter, RegistrationRecordCarriesTheWriterAndRecovery) {
    ASSERT_NE(host_rtf_writer().plugin(), nullptr);
    const EditorPluginInfo& info = *host_rtf_writer().plugin()->info;
    EXPECT_EQ(info.capabilities, 0x2180u);
    EXPECT_NE(info.rich_write, nullptr);
    EXPECT_NE(info.recovery_diff, nullptr);
    EXPECT_NE(info.recovery_apply, nullptr);
    EXPECT_TRUE(editor::supports_recovery(*host_rtf_writer().plugin()));
}

// Compares whole strings, so the order of control words, the spaces after them and the resets
// count as well. Switches are closed in reverse order of opening: \b \i word \i0 \b0.
TEST(RtfWriter, GoldenBlocks) {
    struct Case {
        const char* name;
        QString html;
        std::string blocks;
    };
    const Case cases[] = {
        {"empty document", "", "\\pard\\ql\\plain \\par\n"},
        {"centred", "<p align=center>Hello</p>", "\\pard\\qc\\plain Hello\\par\n"},
        {"right and justified", "<p align=right>r</p><p align=justify>j</p>",
         "\\pard\\qr\\plain r\\par\n\\pard\\qj\\plain j\\par\n"},
        {"non-ASCII", QString::fromUtf8("é€") + QChar(40000) + QString::fromUtf8("😀"),
         "\\pard\\ql\\plain \\u233?\\u8364?\\u40000?\\u55357?\\u56832?\\par\n"},
        {"specials", "<p style=\"white-space:pre-wrap\">{a} \\ \tx</p>",
         "\\pard\\ql\\plain \\{a\\} \\\\ \\tab x\\par\n"},
        {"bold", "<b>word</b>", "\\pard\\ql\\plain \\b word\\b0 \\par\n"},
        {"bold italic", "<b><i>word</i></b>", "\\pard\\ql\\plain \\b \\i word\\i0 \\b0 \\par\n"},
        {"underline strike", "<u><s>x</s></u>",
         "\\pard\\ql\\plain \\ul \\strike x\\strike0 \\ulnone \\par\n"},
        {"heading 2", "<h2>Intro</h2>",
         "\\pard\\ql\\outlinelevel1\\plain \\fs32 \\b Intro\\b0 \\par\n"},
        {"heading 6 centred", "<h6 align=center>Six</h6>",
         "\\pard\\qc\\outlinelevel5\\plain \\fs16 \\b Six\\b0 \\par\n"},
        {"decimal list", "<ol><li>a</li><li>b</li><li>c</li></ol>",
         "\\pard\\ql\\plain \\fi-360\\li720 1.\\tab a\\par\n"
         "\\pard\\ql\\plain \\fi-360\\li720 2.\\tab b\\par\n"
         "\\pard\\ql\\plain \\fi-360\\li720 3.\\tab c\\par\n"},
        {"bullet and nested alpha list", "<ul><li>a<ol type=a><li>b</li></ol></li></ul>",
         "\\pard\\ql\\plain \\fi-360\\li720 \\u8226?\\tab a\\par\n"
         "\\pard\\ql\\plain \\fi-360\\li1440 \\u8226?\\tab b\\par\n"},
        {"quotation", "<blockquote>q</blockquote>", "\\pard\\ql\\plain \\li720 q\\par\n"},
        {"heading with a margin is no quotation", "<h3 style=\"margin-left:30px\">h</h3>",
         "\\pard\\ql\\outlinelevel2\\plain \\fs28 \\b h\\b0 \\par\n"},
        {"link", "<a href=\"http://e.org/a{b}\">go <b>on</b></a>",
         "\\pard\\ql\\plain {\\field{\\*\\fldinst HYPERLINK \"http://e.org/a\\{b\\}\"}"
         "{\\fldrslt \\ul go \\ulnone }}{\\field{\\*\\fldinst HYPERLINK \"http://e.org/a\\{b\\}\"}"
         "{\\fldrslt \\b \\ul on\\ulnone \\b0 }}\\par\n"},
        {"quotation mark in a link target", "<a href='say\"hi\"'>t</a>",
         "\\pard\\ql\\plain {\\field{\\*\\fldinst HYPERLINK \"say%22hi%22\"}{\\fldrslt \\ul "
         "t\\ulnone }}"
         "\\par\n"},
        {"table cells as paragraphs", "<p>x</p><table><tr><td>a</td><td>b</td></tr></table>",
         "\\pard\\ql\\plain x\\par\n\\pard\\ql\\plain a\\par\n\\pard\\ql\\plain b\\par\n"
         "\\pard\\ql\\plain \\par\n"},
        {"missing image", "a<img src=\"rtf:nothing\"/>b", "\\pard\\ql\\plain ab\\par\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        document.setHtml(c.html);
        // Each case gets its own document, so formats and list numbers cannot carry over from the
        // one before.
        EXPECT_EQ(blocks_of(save(document)), c.blocks);
    }
}

TEST(RtfWriter, PictureAsPngHexadecimal) {
    QTextDocument document;
    QTextCursor cursor(&document);
    const QImage image = test_image(100, 50);
    insert_image(document, cursor, "rtf:img_1", image);
    const std::string blocks = blocks_of(save(document));
    // Goal sizes are in twips, 15 to the pixel at 96 dpi: 100 by 50 pixels give 1500 by 750.
    const std::string start =
        "\\pard\\ql\\plain {\\pict\\pngblip\\picw100\\pich50\\picwgoal1500\\pichgoal750 ";
    const std::string end = "}\\par\n";
    // Stops the test here if the start does not match, because the cut below relies on both ends.
    // The message shows only 200 characters, as the hexadecimal text is long.
    ASSERT_EQ(blocks.rfind(start, 0), 0u) << blocks.substr(0, 200);
    ASSERT_EQ(blocks.substr(blocks.size() - end.size()), end);
    const std::string hex = blocks.substr(start.size(), blocks.size() - start.size() - end.size());
    // Must come before decoding: fromHex skips characters that are not hexadecimal, so stray ones
    // would go unnoticed. It also holds the writer to lower case without line breaks.
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const QByteArray png = QByteArray::fromHex(QByteArray::fromStdString(hex));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const QImage back = QImage::fromData(png, "PNG");
    // Converted first, because images of different formats never compare equal and the PNG loader
    // picks its own format.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

TEST(RtfWriter, RefusedArguments) {
    const EditorPluginInfo& info = *host_rtf_writer().plugin()->info;
    EditorRichSource source{};
    EditorBuffer out;
    // The pattern stands for an uninitialised buffer, so the writer cannot rely on the caller
    // having cleared it.
    std::memset(&out, 0x5a, sizeof out);
    EXPECT_EQ(info.rich_write(nullptr, &out), EDITOR_ERR_INVALID);
    EXPECT_EQ(info.rich_write(&source, nullptr), EDITOR_ERR_INVALID);
    // Sizes the formats cannot count; the bytes are never touched.
    static const uint8_t byte = '<';
    // Claims 2 GiB while pointing at a single byte, so a writer that read before checking the size
    // would run off the end.
    EditorRichResource resource{"a", "image/png", &byte, uint64_t(1) << 31};
    EditorRichSource huge_html{};
    huge_html.html = &byte;
    huge_html.html_size = uint64_t(1) << 31;
    EditorRichSource huge_image{};
    huge_image.resources = &resource;
    huge_image.resource_count = 1;
    for (const EditorRichSource* bad : {&huge_html, &huge_image}) {
        // Filled again in each round, as the null pointers left by the first refusal would
        // otherwise let the second one pass unchecked.
        std::memset(&out, 0x5a, sizeof out);
        EXPECT_EQ(info.rich_write(bad, &out), EDITOR_ERR_INVALID);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.release, nullptr);
    }
}

// One line per block: list marker and indent, heading level or quotation, then the runs with
// their flags, links and pictures; adjacent runs of the same kind are merged.
std::string dump(const QTextDocument& document) {
    std::string out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Zero when the block has no heading level, which is why the test further down is for more
        // than zero.
        const int heading = block.blockFormat().intProperty(QTextFormat::HeadingLevel);
        // Lists are tested first, so a heading inside a list shows as a list item; the margin
        // comes last, so an indented heading does not count as a quotation.
        if (const QTextList* list = block.textList()) {
            const bool numbered = list->format().style() == QTextListFormat::ListDecimal;
            out += (numbered ? "ol" : "ul") + std::to_string(list->format().indent()) + " ";
            // itemNumber counts from 0. A nested list is a list of its own, so the outer count
            // goes on after it: 2, then the inner items, then 3.
            if (numbered) out += std::to_string(list->itemNumber(block) + 1) + ". ";
        } else if (heading > 0) {
            out += "h" + std::to_string(heading) + " ";
        } else if (block.blockFormat().leftMargin() > 0) {
            out += "> ";
        }
        // Empty at first rather than an empty string, because plain text has the empty key and
        // must still print its {} at the start of a block.
        std::optional<std::string> last_key;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QImage image =
                    document
                        .resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
                        .value<QImage>();
                out += "[img " + std::to_string(image.width()) + "x" +
                       std::to_string(image.height()) + "]";
                // Forces the key to be printed again after a picture, even if the format is the
                // same: {}Picture: [img 12x7]{} after.
                last_key.reset();
                continue;
            }
            std::string key;
            if (format.fontWeight() > 400) key += "b";
            if (format.fontItalic()) key += "i";
            // Links carry an underline of their own, so it is left out for them; otherwise a link
            // would show u in addition to its target.
            if (format.fontUnderline() && !format.isAnchor()) key += "u";
            if (format.fontStrikeOut()) key += "s";
            // Fully encoded, so that x"y in the original and x%22y from the written file give the
            // same key.
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                key += "@" + QUrl(format.anchorHref()).toString(QUrl::FullyEncoded).toStdString();
            // Qt may split text of one look into several fragments; the key is printed only when
            // it changes, so such splits do not show.
            if (last_key != key) out += "{" + key + "}";
            last_key = key;
            out += fragment.text().toStdString();
        }
        out += "\n";
    }
    return out;
}

TEST(RtfWriter, OwnReaderReadsTheDocumentBack) {
    QTextDocument document;
    document.setHtml(
        "<h1>Title</h1><h3>Part <i>two</i></h3>"
        "<p>Plain <b>bold</b> <i>italic</i> <u>under</u> <s>struck</s> "
        "<b><i><u><s>all</s></u></i></b> end</p>"
        "<blockquote>A quotation</blockquote>"
        "<p>See <a href=\"https://example.org/a?b=1#c\">the site</a> and "
        "<a href='x\"y'>quoted</a>.</p>"
        "<ol><li>one</li><li>two<ul><li>inner</li><li>inner two</li></ul></li><li>three</li>"
        "</ol>"
        "<ol type=a><li>alpha</li></ol>"
        "<ul><li>dot</li></ul>"
        "<p>Picture: </p>");
    QTextCursor cursor(&document);
    // The picture has to land in the last paragraph, behind its text, with more text after it, so
    // that the reader must return to plain text once the picture ends.
    cursor.movePosition(QTextCursor::End);
    insert_image(document, cursor, "rtf:p1", test_image(12, 7));
    cursor.insertText(" after");

    const std::string written = save(document);
    editor::RichContent content;
    ASSERT_EQ(host_rtf_writer().read(QByteArray::fromStdString(written), content), EDITOR_OK);
    QTextDocument back;
    EXPECT_TRUE(qel_app::build_rich_document(content, &back));

    // The dump knows lists only as numbered or not: decimal lists stay numbered and every other
    // list becomes bullets, so the reading equals the document.
    const std::string expected =
        "h1 {b}Title\n"
        "h3 {b}Part {bi}two\n"
        "{}Plain {b}bold{} {i}italic{} {u}under{} {s}struck{} {bius}all{} end\n"
        "> {}A quotation\n"
        "{}See {@https://example.org/a?b=1#c}the site{} and {@x%22y}quoted{}.\n"
        "ol1 1. {}one\n"
        "ol1 2. {}two\n"
        "ul2 {}inner\n"
        "ul2 {}inner two\n"
        "ol1 3. {}three\n"
        "ul1 {}alpha\n"
        "ul1 {}dot\n"
        "{}Picture: [img 12x7]{} after\n";
    // Checks the dump of the original against the same text, so a wrong expectation or a fault in
    // the dump is told apart from one in writing or reading.
    EXPECT_EQ(dump(document), expected);
    // Prints the written RTF on failure, as the dump alone does not show whether the writer or the
    // reader lost something.
    EXPECT_EQ(dump(back), expected) << written;
}

TEST(RtfWriter, OwnReaderKeepsEveryAlignment) {
    struct Case {
        const char* html;
        Qt::Alignment alignment;
    };
    // Headings and quotations appear with alignments too, since these blocks carry further
    // paragraph settings that could displace the alignment.
    const Case cases[] = {
        {"<p>left</p>", Qt::AlignLeft},
        {"<p align=center>centre</p>", Qt::AlignHCenter},
        {"<p align=right>right</p>", Qt::AlignRight},
        {"<p align=justify>justified</p>", Qt::AlignJustify},
        {"<h2 align=justify>heading</h2>", Qt::AlignJustify},
        {"<blockquote><p align=justify>quotation</p></blockquote>", Qt::AlignJustify},
        {"<h3 align=right>right heading</h3>", Qt::AlignRight},
    };
    QString html;
    // The cases are joined into one document, so an alignment that ran on into the next paragraph
    // would show.
    for (const Case& c : cases) html += c.html;
    QTextDocument document;
    document.setHtml(html);
    const std::string written = save(document);
    editor::RichContent content;
    ASSERT_EQ(host().read(QByteArray::fromStdString(written), content), EDITOR_OK);
    QTextDocument back;
    EXPECT_TRUE(qel_app::build_rich_document(content, &back));
    // The loop pairs blocks with cases by position, so one block more or less would shift the
    // comparisons after it.
    ASSERT_EQ(back.blockCount(), int(std::size(cases))) << content.body;
    QTextBlock block = back.begin();
    for (const Case& c : cases) {
        // The alignment value can also hold vertical bits; the mask leaves only the horizontal
        // part.
        EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, c.alignment)
            << c.html << "\n"
            << content.body;
        block = block.next();
    }
}

}  // namespace
}  // namespace qel_app
