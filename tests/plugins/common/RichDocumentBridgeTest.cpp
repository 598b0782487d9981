/*
 * Checks rich_source_to_document, which fills a QTextDocument from a C-style EditorRichSource, and
 * the bounded image decoding beside it. The table test turns each Source into the arrays of
 * pointers and sizes that the call takes, runs it on a document that already has text, and hands
 * the result to a check of its own. The BoundedImage tests make gzip data with zlib and look at
 * the size limit, both directly and through a document.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "common/BoundedImage.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

// The PNG is encoded in memory, and a solid fill is enough because the tests compare only bytes
// and dimensions.
QByteArray png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
// own. deflateBound gives the worst-case output size, so a single deflate call with Z_FINISH can
// complete, and the buffer is then cut to the bytes really written.
QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Encoded once and kept for the whole run, so that comparisons of stored bytes all refer to the
// same data.
const QByteArray& good_png() {
    static const QByteArray png = png_bytes(4, 3);
    return png;
}

struct Image {
    const char* name;
    const char* mime;
    QByteArray data;
};

// A test-side description of an EditorRichSource that owns its byte arrays. Marks are signed here
// so that a case can write -1, which the loop below converts to uint64_t.
struct Source {
    const char* scheme = "epub";
    std::vector<Image> images;
    std::vector<std::pair<int64_t, const char*>> marks;
    QByteArray metadata;
    // A case that gives 0 here passes a valid pointer with zero length, which is not the same
    // input as a null pointer.
    uint64_t metadata_size = ~uint64_t(0);  // ~0: the array's own size
    const char* opf_path = nullptr;
    const char* title = nullptr;
};

// An unset dynamic property reads as an invalid QVariant, while one holding an empty hash is
// valid, so this tells "set but empty" from "not set".
bool has(const QTextDocument& document, const char* property) {
    return document.property(property).isValid();
}

bool has_image(QTextDocument& document, const QString& url) {
    return document.resource(QTextDocument::ImageResource, QUrl(url)).isValid();
}

// Gives an empty string both for a block without the property and for one with an empty name.
// Checks that need the difference also call hasProperty.
QString chapter(const QTextDocument& document, int block) {
    return document.findBlockByNumber(block).blockFormat().stringProperty(kChapterNameProperty);
}

TEST(RichDocumentBridge, EdgeCases) {
    // Four blocks, numbered 0 to 3, with a heading first. The mark cases depend on this count.
    const QByteArray html =
        "<h1>Title</h1><p>one</p><p>two <img src=\"epub:OEBPS/a.png\"/></p><p>three</p>";
    // Half of a PNG cannot be decoded as a picture, yet it is still a byte string that has to be
    // stored unchanged.
    const QByteArray truncated = good_png().left(good_png().size() / 2);
    // Each case pairs an input with a function that checks the finished document. What holds for
    // all of them is checked in the loop instead.
    const struct {
        const char* what;
        Source source;
        std::function<void(QTextDocument&)> check;
    } cases[] = {
        {"fb2 without images: both hashes, empty",
         {"fb2", {}, {}, {}, ~uint64_t(0), nullptr, nullptr},
         [](QTextDocument& d) {
             EXPECT_TRUE(d.property("fb2.binData").toHash().isEmpty());
             EXPECT_TRUE(has(d, "fb2.binData"));
             EXPECT_TRUE(has(d, "fb2.binMime"));
             EXPECT_FALSE(has(d, "epub.newImages"));
         }},
        {"epub without images: no image properties",
         {"epub", {}, {}, {}, ~uint64_t(0), nullptr, nullptr},
         [](QTextDocument& d) {
             EXPECT_FALSE(has(d, "epub.newImages"));
             EXPECT_FALSE(has(d, "epub.newMime"));
             EXPECT_FALSE(has(d, "fb2.binData"));
         }},
        {"empty or null scheme: no resources, no properties",
         {nullptr,
          {{"OEBPS/a.png", "image/png", good_png()}},
          {},
          {},
          ~uint64_t(0),
          nullptr,
          nullptr},
         [](QTextDocument& d) {
             EXPECT_FALSE(has_image(d, "epub:OEBPS/a.png"));
             EXPECT_FALSE(has_image(d, ":OEBPS/a.png"));
             EXPECT_FALSE(has(d, "epub.newImages"));
             EXPECT_FALSE(has(d, "fb2.binData"));
         }},
        {"decodable and undecodable images: resources only for the first, hashes for both",
         {"epub",
          {{"OEBPS/a.png", "image/png", good_png()}, {"OEBPS/cut.png", nullptr, truncated}},
          {},
          {},
          ~uint64_t(0),
          nullptr,
          nullptr},
         [&](QTextDocument& d) {
             EXPECT_TRUE(has_image(d, "epub:OEBPS/a.png"));
             EXPECT_FALSE(has_image(d, "epub:OEBPS/cut.png"));
             const QVariantHash images = d.property("epub.newImages").toHash();
             const QVariantHash mime = d.property("epub.newMime").toHash();
             EXPECT_EQ(images.value("OEBPS/cut.png").toByteArray(), truncated);
             EXPECT_EQ(images.value("OEBPS/a.png").toByteArray(), good_png());
             EXPECT_EQ(mime.value("OEBPS/a.png").toString(), "image/png");
             // A null MIME string is stored as an empty QString under the image's name, so both
             // hashes have the same keys.
             EXPECT_EQ(mime.value("OEBPS/cut.png"), QVariant(QString()));
         }},
        {"later image of one name wins in the hashes",
         {"fb2",
          {{"x", "image/png", truncated}, {"x", "image/jpeg", good_png()}},
          {},
          {},
          ~uint64_t(0),
          nullptr,
          nullptr},
         [](QTextDocument& d) {
             EXPECT_EQ(d.property("fb2.binData").toHash().value("x").toByteArray(), good_png());
             EXPECT_EQ(d.property("fb2.binMime").toHash().value("x").toString(), "image/jpeg");
             // The first image named "x" is undecodable and the second is good, so the resource
             // must exist even though the name was seen before with bad bytes.
             EXPECT_TRUE(has_image(d, "fb2:x"));
         }},
        {"metadata of length 0 and an empty package path set nothing",
         {"epub", {}, {}, "<metadata/>", 0, "", nullptr},
         [](QTextDocument& d) {
             EXPECT_FALSE(has(d, "richtext.metadata"));
             EXPECT_FALSE(has(d, "epub.opf_path"));
             EXPECT_FALSE(has(d, "epub.original"));
         }},
        {"metadata, package path and title",
         {"epub", {}, {}, "<metadata>m</metadata>", ~uint64_t(0), "OEBPS/content.opf", "Tït"},
         [](QTextDocument& d) {
             EXPECT_EQ(d.property("richtext.metadata").toByteArray(), "<metadata>m</metadata>");
             EXPECT_EQ(d.property("epub.opf_path").toByteArray(), "OEBPS/content.opf");
             EXPECT_EQ(d.metaInformation(QTextDocument::DocumentTitle), QString::fromUtf8("Tït"));
         }},
        {"marks: the later of two on one block wins, out-of-range ones change nothing",
         {"epub",
          {},
          {{0, "a.xhtml"},
           {2, "b.xhtml"},
           {2, "c.xhtml"},
           {-1, "neg"},
           {4, "past"},
           {(int64_t(1) << 32) + 1, "high"}},
          {},
          ~uint64_t(0),
          nullptr,
          nullptr},
         [](QTextDocument& d) {
             // With four blocks, position 4 is one past the end. Position 2^32 + 1 keeps 1 in its
             // low 32 bits and so names block 1, while -1 becomes all one bits and matches no
             // block.
             ASSERT_EQ(d.blockCount(), 4);
             EXPECT_EQ(chapter(d, 0), "a.xhtml");
             EXPECT_EQ(chapter(d, 1), "high");  // only the low 32 bits count
             EXPECT_EQ(chapter(d, 2), "c.xhtml");
             // Block 3 is the last one, so a mark at 4 that was clamped to the end instead of
             // dropped would show up here.
             EXPECT_FALSE(d.findBlockByNumber(3).blockFormat().hasProperty(kChapterNameProperty));
             EXPECT_EQ(d.findBlockByNumber(0).blockFormat().headingLevel(), 1);
         }},
        {"a mark without a name carries an empty one",
         {"epub", {}, {{1, nullptr}}, {}, ~uint64_t(0), nullptr, nullptr},
         [](QTextDocument& d) {
             // Both checks are needed, because chapter also returns an empty string when the
             // property is missing.
             EXPECT_TRUE(d.findBlockByNumber(1).blockFormat().hasProperty(kChapterNameProperty));
             EXPECT_EQ(chapter(d, 1), "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The records below hold raw pointers into c.source, and source points into these vectors.
        // All of them must outlive the call, so the vectors are filled completely before data() is
        // taken.
        std::vector<EditorRichResource> resources;
        for (const Image& image : c.source.images)
            resources.push_back({image.name, image.mime,
                                 reinterpret_cast<const uint8_t*>(image.data.constData()),
                                 uint64_t(image.data.size())});
        std::vector<EditorRichMark> marks;
        // The conversion wraps negative positions: -1 becomes the largest uint64_t.
        for (const auto& [position, name] : c.source.marks)
            marks.push_back({uint64_t(position), name});
        const QByteArray original = c.source.opf_path ? QByteArray("PK-package") : QByteArray();
        EditorRichSource source{};
        source.html = reinterpret_cast<const uint8_t*>(html.constData());
        source.html_size = uint64_t(html.size());
        source.title = c.source.title;
        source.metadata = reinterpret_cast<const uint8_t*>(c.source.metadata.constData());
        // ~0 stands for the array's own size, and any other value is passed as given. The case
        // with "<metadata/>" and size 0 therefore reaches the bridge with a non-null pointer and
        // no bytes.
        source.metadata_size = c.source.metadata_size == ~uint64_t(0)
                                   ? uint64_t(c.source.metadata.size())
                                   : c.source.metadata_size;
        if (c.source.metadata.isEmpty()) source.metadata = nullptr;
        source.package_path = c.source.opf_path;
        source.image_scheme = c.source.scheme;
        // Empty lists are passed as a null pointer with a count of 0.
        source.resources = resources.empty() ? nullptr : resources.data();
        source.resource_count = resources.size();
        source.marks = marks.empty() ? nullptr : marks.data();
        source.mark_count = marks.size();
        QTextDocument document;
        // Old text is put in first, so the startsWith check below also shows that the call
        // replaces the content instead of appending to it.
        document.setPlainText("left over");
        rich_source_to_document(source, document);
        EXPECT_FALSE(document.isModified());
        EXPECT_TRUE(document.toPlainText().startsWith("Title"));
        // This path must leave the property unset whatever the scheme is.
        EXPECT_FALSE(has(document, "richtext.imageScheme"));
        c.check(document);
    }
}

TEST(BoundedImage, GzipPicturesInflateUnderTheCap) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
        "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>";
    // The second argument is the largest output allowed, in bytes.
    EXPECT_EQ(inflate_gzip(gzip(svg), 1 << 20), svg);
    // Two gzip members written one after the other must inflate to their joined contents, not stop
    // after the first.
    EXPECT_EQ(inflate_gzip(gzip(svg) + gzip("<!-- -->"), 1 << 20), svg + "<!-- -->");
    // Dropping the last 4 bytes cuts into the gzip trailer, so the drawing itself is all there but
    // the stream is incomplete and must be refused.
    EXPECT_EQ(inflate_gzip(gzip(svg).chopped(4), 1 << 20), std::nullopt);
    // One byte under the real size is already too small. The result is nullopt, not a shortened
    // picture.
    EXPECT_EQ(inflate_gzip(gzip(svg), svg.size() - 1), std::nullopt);
    const QImage drawn = decode_bounded_image(gzip(svg));
    // Qt reads SVG through a plugin that may not be installed, so the size is only compared when
    // Qt can load the plain drawing.
    if (!QImage::fromData(svg).isNull()) {
        EXPECT_EQ(drawn.size(), QSize(20, 10));
    }
    EXPECT_EQ(decode_bounded_image(good_png()).size(), QSize(4, 3));
}

TEST(BoundedImage, GzipBombIsSkippedQuickly) {
    // 100 MB of an SVG comment, a few hundred KB once compressed.
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><!--";
    svg.append(QByteArray(100 << 20, ' '));
    svg.append("--></svg>");
    const QByteArray bomb = gzip(svg);
    // Releases the 100 MB source before the timed part, as only the compressed bytes are used from
    // here on.
    svg.clear();
    // Makes sure the input really is small, so that a refusal comes from its inflated size and not
    // from its own length.
    ASSERT_LT(bomb.size(), 1 << 20);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(decode_bounded_image(bomb).isNull());
    // The picture stays out of the resources but its bytes still reach the writer.
    const QByteArray html = "<p>x</p>";
    // The record points into bomb and does not own the bytes, so bomb must stay alive and
    // unchanged until the call has returned.
    const EditorRichResource resource{"bomb.svgz", "image/svg+xml",
                                      reinterpret_cast<const uint8_t*>(bomb.constData()),
                                      uint64_t(bomb.size())};
    EditorRichSource source{};
    source.html = reinterpret_cast<const uint8_t*>(html.constData());
    source.html_size = uint64_t(html.size());
    source.image_scheme = "epub";
    source.resources = &resource;
    source.resource_count = 1;
    QTextDocument document;
    rich_source_to_document(source, document);
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl("epub:bomb.svgz")).isValid());
    EXPECT_EQ(document.property("epub.newImages").toHash().value("bomb.svgz").toByteArray(), bomb);
    // The time covers both the direct decoding and the document build. It is written to the test
    // report and has no limit that could fail on a slow machine.
    RecordProperty("skip_ms", int(timer.elapsed()));
}

}  // namespace
}  // namespace qel_app
