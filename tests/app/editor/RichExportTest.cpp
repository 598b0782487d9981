/*
 * Builds QTextDocuments the way the FB2, EPUB and RTF readers leave them, with state in document
 * properties, and checks what export_rich_document puts into the payload. When the target scheme
 * differs from the document's own, images are collected, renamed and the HTML rewritten; when it
 * is the same, the HTML and stored state go out unchanged. The payload owns the bytes and its
 * source member presents them as plain pointers and sizes, so it must outlive every use of source.
 * Two tests also run the external tools file and python3.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include "SaveTestSupport.h"
#include "app/editing/RichExport.h"

namespace qel_app {
namespace {

// A small one-colour picture encoded in the given format. Calls with equal arguments have to give
// equal bytes, since one test compares an exported image with a second call.
QByteArray image_bytes(const char* format, QColor color = Qt::red) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A 1 by 1 GIF (no writer for GIF ships with Qt).
const QByteArray kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00"
    "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

// Recognises the format from the content alone, as no file name is involved. The copy is there
// because QBuffer takes a pointer to a non-const array.
QByteArray format_of(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// Inserts only a reference by name. Where the picture comes from, if anywhere, depends on the
// document's properties and resources.
void add_image(QTextCursor& cursor, const QString& name) {
    QTextImageFormat format;
    format.setName(name);
    cursor.insertImage(format);
}

// Joins name and type with a space, so an image without a type shows up with a trailing space, as
// in "n.jpg ".
std::vector<std::string> names(const std::vector<RichExportImage>& images) {
    std::vector<std::string> out;
    for (const RichExportImage& image : images) out.push_back(image.name + " " + image.mime);
    return out;
}

// An FB2 document: three stored images, one of them shown three times, one missing image.
struct Fb2Document {
    QTextDocument document;
    Fb2Document() {
        document.setProperty("richtext.imageScheme", "fb2");
        document.setProperty("richtext.metadata", QByteArray("<description/>"));
        QVariantHash data;
        data.insert("p.png", image_bytes("PNG"));
        data.insert("j.jpg", image_bytes("JPEG"));
        data.insert("g.gif", kGif);
        document.setProperty("fb2.binData", data);
        QTextCursor cursor(&document);
        // The order of first appearance, j.jpg, p.png, g.gif, decides the numbers given on export;
        // the order in the hash has no say. The missing image appears three times to show that
        // uses are counted, not names.
        for (const char* name : {"fb2:j.jpg", "fb2:p.png", "fb2:j.jpg", "fb2:none", "fb2:g.gif",
                                 "fb2:none", "fb2:j.jpg", "fb2:none"}) {
            add_image(cursor, name);
            cursor.insertText(" text ");
        }
        // A block carrying a chapter mark. A document exported to another scheme must not pass it
        // on.
        QTextBlockFormat chapter;
        chapter.setProperty(QTextFormat::UserProperty + 2, QString("ch1"));
        cursor.insertBlock(chapter);
        cursor.insertText("chapter");
    }
};

// The names are new, numbered in order of first use: j.jpg becomes img1 and keeps that number in
// all three places. The GIF arrives as a PNG, with extension and type to match.
TEST(RichExport, Fb2ImagesRenamedForEpub) {
    Fb2Document fb2;
    RichExportPayload payload;
    export_rich_document(fb2.document, "epub", "epub", payload);
    EXPECT_EQ(names(payload.images), (std::vector<std::string>{"OEBPS/images/img1.jpg image/jpeg",
                                                               "OEBPS/images/img2.png image/png",
                                                               "OEBPS/images/img3.png image/png"}));
    const QString html = QString::fromUtf8(payload.html);
    EXPECT_EQ(html.count("src=\"epub:OEBPS/images/img1.jpg\""), 3);
    EXPECT_EQ(html.count("src=\"epub:OEBPS/images/img2.png\""), 1);
    EXPECT_EQ(html.count("src=\"epub:OEBPS/images/img3.png\""), 1);
    // Of the eight image tags, 3 + 1 + 1 find their picture and stay; the three for the missing
    // image are removed.
    EXPECT_EQ(html.count("<img"), 5);  // the three unresolved tags are gone
    EXPECT_FALSE(html.contains("fb2:"));
    // JPEG bytes pass through untouched, so nothing is lost by encoding them again.
    EXPECT_EQ(payload.images[0].data, fb2.document.property("fb2.binData").toHash()["j.jpg"]);
    EXPECT_EQ(format_of(payload.images[2].data), "png");

    const EditorRichSource& s = payload.source;
    // The metadata and chapter mark set on the document belong to FB2 and are left out for EPUB,
    // as null pointers and a zero count.
    EXPECT_EQ(std::string(s.image_scheme), "epub");
    EXPECT_EQ(s.metadata, nullptr);
    EXPECT_EQ(s.package, nullptr);
    EXPECT_EQ(s.marks, nullptr);
    EXPECT_EQ(s.mark_count, 0u);
    ASSERT_EQ(s.resource_count, 3u);
    EXPECT_EQ(std::string(s.resources[1].name), "OEBPS/images/img2.png");
    EXPECT_EQ(s.resources[1].size, uint64_t(payload.images[1].data.size()));
    EXPECT_EQ(std::string(s.title), "");
    EXPECT_EQ(std::string(s.target_extension), "epub");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.html), s.html_size),
              payload.html.toStdString());

    // Counts each failed use, so one missing name used three times gives 3.
    EXPECT_EQ(collect_document_images(fb2.document, "epub").unresolved, 3);
}

// With the "img" scheme the names are bare, without folder or extension, so a reader has only the
// bytes to go by. The file tool gives a judgement independent of Qt.
TEST(RichExport, GifHandedOverAsPngThatFileRecognises) {
    Fb2Document fb2;
    const CollectedImages collected = collect_document_images(fb2.document, "img");
    ASSERT_EQ(collected.images.size(), 3u);
    EXPECT_EQ(collected.images[2].name, "img3");
    QTemporaryDir dir;
    test::write_bytes(dir.filePath("img3"), collected.images[2].data);
    const std::optional<QByteArray> kind = test::run_tool("file", {"-b", dir.filePath("img3")});
    ASSERT_TRUE(kind.has_value());
    EXPECT_TRUE(kind->startsWith("PNG image data")) << kind->toStdString();
    EXPECT_TRUE(collected.html.contains("src=\"img:img1\""));
}

// The stored state goes out with the HTML. Images come from the binary hash and from the newly
// added ones, even though the text refers to neither, and an image without a recorded type gets an
// empty string rather than null.
TEST(RichExport, SameSchemeCarriesTheDocumentsOwnState) {
    QTextDocument document;
    document.setProperty("richtext.imageScheme", "epub");
    document.setProperty("richtext.metadata", QByteArray("<metadata/>"));
    document.setProperty("epub.original", QByteArray("PK-bytes"));
    document.setProperty("epub.opf_path", QByteArray("OEBPS/content.opf"));
    document.setProperty("fb2.binData", QVariantHash{{"f.png", QByteArray("F")}});
    document.setProperty("fb2.binMime", QVariantHash{{"f.png", "image/png"}});
    document.setProperty("epub.newImages", QVariantHash{{"n.jpg", QByteArray("NN")}});
    QTextCursor cursor(&document);
    add_image(cursor, "epub:OEBPS/x.png");
    QTextBlockFormat chapter;
    for (const char* mark : {"one", "two"}) {
        chapter.setProperty(QTextFormat::UserProperty + 2, QString(mark));
        cursor.insertBlock(chapter);
        cursor.insertText(mark);
    }
    document.setMetaInformation(QTextDocument::DocumentTitle, "Title");
    RichExportPayload payload;
    export_rich_document(document, "epub", "epub", payload);
    const EditorRichSource& s = payload.source;
    EXPECT_TRUE(payload.html.contains("src=\"epub:OEBPS/x.png\""));
    EXPECT_EQ(std::string(s.title), "Title");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.metadata), s.metadata_size),
              "<metadata/>");
    // "PK-bytes" is 8 bytes long; the package is handed on as it is, without being opened or
    // checked.
    EXPECT_EQ(s.package_size, 8u);
    EXPECT_EQ(std::string(s.package_path), "OEBPS/content.opf");
    EXPECT_EQ(names(payload.images), (std::vector<std::string>{"f.png image/png", "n.jpg "}));
    ASSERT_EQ(s.mark_count, 2u);
    // The position matches the block's number: block 0 holds the image and "one" starts block 1.
    // As a character position it would be 2, after the image and the block break.
    EXPECT_EQ(s.marks[0].position, 1u);
    EXPECT_EQ(std::string(s.marks[1].name), "two");
    EXPECT_EQ(std::string(s.resources[1].mime), "");
}

TEST(RichExport, SameSchemeKeepsPicturesHeldOnlyAsResources) {
    // An RTF read keeps a picture as a document resource; one is also in the binary hash.
    QTextDocument document;
    document.setProperty("richtext.imageScheme", "rtf");
    document.setProperty("fb2.binData", QVariantHash{{"b1", image_bytes("PNG")}});
    document.setProperty("fb2.binMime", QVariantHash{{"b1", "image/png"}});
    QImage picture(5, 2, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // A resource may be a decoded picture or raw encoded bytes. The decoded one has to be encoded
    // on export, here as PNG, while the raw JPEG below keeps its bytes.
    document.addResource(QTextDocument::ImageResource, QUrl("rtf:pic1"), picture);
    // The same name with a different picture: the export lists b1 once, so a resource doesn't add
    // a second copy of an image in the hash.
    document.addResource(QTextDocument::ImageResource, QUrl("rtf:b1"), picture);
    document.addResource(QTextDocument::ImageResource, QUrl("rtf:j1"), image_bytes("JPEG"));
    QTextCursor cursor(&document);
    for (const char* name : {"rtf:pic1", "rtf:b1", "rtf:none", "rtf:pic1", "rtf:j1"}) {
        add_image(cursor, name);
        cursor.insertText(" text ");
    }
    // Taken before the export for comparison. With the same scheme the HTML must stay identical,
    // including the tag of the missing image, which an export to another scheme would drop.
    const QByteArray html = document.toHtml().toUtf8();

    RichExportPayload payload;
    export_rich_document(document, "rtf", "rtf", payload);
    // Images from the hash come first, then those found only as resources in order of first use;
    // pic1 is used twice but listed once.
    EXPECT_EQ(names(payload.images),
              (std::vector<std::string>{"b1 image/png", "pic1 image/png", "j1 image/jpeg"}));
    EXPECT_EQ(payload.html, html);
    EXPECT_EQ(std::string(payload.source.image_scheme), "rtf");
    ASSERT_EQ(payload.source.resource_count, 3u);
    EXPECT_EQ(std::string(payload.source.resources[1].name), "pic1");
    // Reading a PNG may give another pixel format, and QImage counts pictures of different formats
    // as unequal, so both are brought to RGB32 first.
    EXPECT_EQ(QImage::fromData(payload.images[1].data).convertToFormat(QImage::Format_RGB32),
              picture);
    EXPECT_EQ(payload.images[2].data, image_bytes("JPEG"));
}

TEST(RichExport, ImagesOfTheStoredOriginalAreLookedUpAlone) {
    // The package also holds an entry inflating past every cap: only the looked-up entry is read.
    QTemporaryDir dir;
    const QString zip = dir.filePath("book.epub");
    test::write_bytes(dir.filePath("pic.png"), image_bytes("PNG", Qt::blue));
    // Writes 300 blocks of 1 MiB of zeros, which compress to very little but expand to 314,572,800
    // bytes, followed by the small picture that is looked up.
    ASSERT_TRUE(
        test::run_tool("python3",
                       {"-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    with z.open('bomb.bin', 'w', force_zip64=True) as f:\n"
                        "        block = bytes(1 << 20)\n"
                        "        for _ in range(300): f.write(block)\n"
                        "    z.write(sys.argv[2], 'OEBPS/pic.png')\n",
                        zip, dir.filePath("pic.png")})
            .has_value());
    QTextDocument document;
    document.setProperty("richtext.imageScheme", "epub");
    document.setProperty("epub.original", test::read_bytes(zip));
    QTextCursor cursor(&document);
    add_image(cursor, "epub:OEBPS/pic.png");
    // Refers to the huge entry by name as well: it must count as unresolved without stopping the
    // picture beside it from being collected.
    add_image(cursor, "epub:bomb.bin");
    const CollectedImages collected = collect_document_images(document, "img");
    ASSERT_EQ(collected.images.size(), 1u);
    // The picture comes out of the package byte for byte, as it was before it was packed.
    EXPECT_EQ(collected.images[0].data, test::read_bytes(dir.filePath("pic.png")));
    EXPECT_EQ(collected.unresolved, 1);
}

}  // namespace
}  // namespace qel_app
