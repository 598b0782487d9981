// The rich editor's document builder: chapters appended chunk by chunk, the format properties by
// image scheme, images by the one decoding rule, and the records it must not trust.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "app/rich/RichDocumentBuilder.h"
#include "common/RichDocumentBridge.h"

namespace qel_test {
namespace {

using qel_app::RichDocumentBuilder;

// Offsets count bytes of body, not characters, and are not sorted or checked here, so a case can
// pass marks that are out of order or past the end.
editor::RichContent content_of(const std::string& body,
                               std::vector<std::pair<uint64_t, const char*>> marks,
                               const char* scheme = "epub") {
    editor::RichContent content;
    content.kind = EDITOR_RICH_HTML;
    content.body = body;
    content.image_scheme = scheme;
    for (const auto& [position, name] : marks)
        content.marks.push_back({position, name ? std::optional<std::string>(name) : std::nullopt});
    return content;
}

// One named block as the tests expect it: its block number, the chapter name and the heading
// level. The level is included because setting the name on a block must not lose its heading.
struct Chapter {
    int block;
    std::string name;
    int heading;
    bool operator==(const Chapter&) const = default;
};

// Lets a failed comparison print readable values such as {2, 2.xhtml, h0}.
std::ostream& operator<<(std::ostream& out, const Chapter& c) {
    return out << "{" << c.block << ", " << c.name << ", h" << c.heading << "}";
}

// Lists the named blocks in document order. A block counts when the property is present, even with
// an empty name, which is how the nameless mark appears as {3, "", 0}.
std::vector<Chapter> chapters(const QTextDocument& document) {
    std::vector<Chapter> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().hasProperty(qel_app::kChapterNameProperty))
            out.push_back(
                {block.blockNumber(),
                 block.blockFormat().stringProperty(qel_app::kChapterNameProperty).toStdString(),
                 block.blockFormat().headingLevel()});
    return out;
}

// The default of 3 by 2 pixels has unequal sides, so swapped width and height would be noticed.
std::string png_bytes(QSize size = {3, 2}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The properties that must be gone once a document is rebuilt from a record with an empty scheme.
// A new format property belongs in this list too, or the reuse test will not look at it.
const char* const kFormatProperties[] = {
    "richtext.imageScheme", "richtext.metadata", "fb2.binData",    "fb2.binMime",
    "epub.original",        "epub.opf_path",     "epub.newImages", "epub.newMime"};

TEST(RichDocumentBuilder, ChaptersAppendChunkByChunk) {
    const std::string one = "<h2>One</h2><p>a</p>";
    const std::string two = "<p>b</p><p>c</p>";
    const std::string three = "<h3>Three</h3><!--StartFragment--><p>d</p><!--EndFragment-->";
    const std::string all = one + two + three;
    // Chapter starts as byte offsets: one has 20 bytes and two has 16, so at2 is 20 and at3 is 36.
    const uint64_t at2 = one.size(), at3 = one.size() + two.size();
    // The second mark lies inside the text "<p>x</p>". If marks were followed for plain text, the
    // text would be split at byte 3.
    editor::RichContent plain_marks = content_of("<p>x</p>", {{0, "p.txt"}, {3, "q.txt"}});
    plain_marks.kind = EDITOR_RICH_PLAIN;
    // With a step of 2, two chapters finish in the first call and give {false}, while three need a
    // second call and give {true, false}. Marks that are out of order or past the body drop the
    // chapters altogether, but the body is still shown whole.
    const struct {
        const char* what;
        editor::RichContent content;
        std::vector<Chapter> chapters;
        std::string text;
        std::vector<bool> steps;  // what each append_chunks(2) returns
    } cases[] = {
        {"no marks: whole at prepare", content_of(all, {}), {}, "One\na\nb\nc\nThree\nd", {false}},
        {"one mark at 0: one chunk",
         content_of(all, {{0, "x.xhtml"}}),
         {{0, "x.xhtml", 2}},
         "One\na\nb\nc\nThree\nd",
         {false}},
        {"two chapters",
         content_of(all, {{0, "1.xhtml"}, {at2, "2.xhtml"}}),
         {{0, "1.xhtml", 2}, {2, "2.xhtml", 0}},
         "One\na\nb\nc\nThree\nd",
         {false}},
        {"three chapters, headings kept on each first block",
         content_of(all, {{0, "1.xhtml"}, {at2, "2.xhtml"}, {at3, "3.xhtml"}}),
         {{0, "1.xhtml", 2}, {2, "2.xhtml", 0}, {4, "3.xhtml", 3}},
         "One\na\nb\nc\nThree\nd",
         {true, false}},
        {"bytes before the first mark are left out",
         content_of("<p>lost</p>" + two, {{11, "2.xhtml"}}),
         {{0, "2.xhtml", 0}},
         "b\nc",
         {false}},
        {"an empty chapter still starts a block; a mark without a name names it empty",
         content_of(one + two, {{0, "1.xhtml"}, {at2, "e.xhtml"}, {at2, nullptr}}),
         {{0, "1.xhtml", 2}, {2, "e.xhtml", 0}, {3, "", 0}},
         "One\na\n\nb\nc",
         {true, false}},
        {"a mark past the body: the body whole",
         content_of(one, {{0, "1.xhtml"}, {999, "p.xhtml"}}),
         {},
         "One\na",
         {false}},
        {"marks out of order: the body whole",
         content_of(one + two, {{at2, "2.xhtml"}, {0, "1.xhtml"}}),
         {},
         "One\na\nb\nc",
         {false}},
        {"marks of a plain-text record: the text whole, once",
         plain_marks,
         {},
         "<p>x</p>",
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument document;
        // The order of calls is prepare, then append_chunks until it returns false, then finish.
        RichDocumentBuilder builder(c.content, &document);
        builder.prepare();
        std::vector<bool> steps;
        // append_chunks returns true while chunks remain. The bound of 10 ends the loop if it
        // never returns false, and the comparison of steps then reports the failure.
        do {
            steps.push_back(builder.append_chunks(2));
        } while (steps.back() && steps.size() < 10);
        // A caller may ask once more after the end without adding text. The text comparison below
        // would show a chunk that was appended twice.
        EXPECT_FALSE(builder.append_chunks(2)) << "done stays done";
        // Holds for records without usable marks as well, so progress reaches its total in every
        // case.
        EXPECT_EQ(builder.chunks_done(), builder.chunk_count());
        builder.finish();
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(chapters(document), c.chapters);
        EXPECT_EQ(document.toPlainText().toStdString(), c.text);
        EXPECT_FALSE(document.isModified());

        // build_rich_document is the one-call form. Comparing the HTML also covers formatting that
        // plain text cannot show.
        QTextDocument whole;
        EXPECT_TRUE(qel_app::build_rich_document(c.content, &whole));
        EXPECT_EQ(whole.toHtml(), document.toHtml()) << "the one-call build is the same";
        EXPECT_FALSE(whole.isModified());
    }
}

// Each scheme is built twice, once with a good and a bad image and once without images, to
// separate what depends on the scheme from what depends on the resources.
TEST(RichDocumentBuilder, PropertiesAndImageNamesByScheme) {
    const std::string png = png_bytes();
    const struct {
        const char* scheme;
        bool binary_hashes;
    } cases[] = {{"epub", false}, {"fb2", true}, {"rtf", true}, {"pdf", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        editor::RichContent content = content_of("<p>x</p>", {}, c.scheme);
        content.resources.push_back({"p1.png", "image/png", png});
        // Bytes that no reader accepts must not stop the build, as the ASSERT_TRUE below requires.
        content.resources.push_back({"junk", std::nullopt, "not an image"});
        QTextDocument document;
        ASSERT_TRUE(qel_app::build_rich_document(content, &document));
        // An empty scheme still gives the resource a name with a colon, ":p1.png", so the picture
        // can be found although richtext.imageScheme is not set.
        const QString url = QString::fromUtf8(c.scheme) + ":p1.png";
        const QImage image =
            document.resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
        EXPECT_EQ(image.size(), QSize(3, 2)) << url.toStdString();
        // Only the empty scheme leaves the property unset. *c.scheme is the first character, which
        // is the terminator for "".
        EXPECT_EQ(document.property("richtext.imageScheme").isValid(), *c.scheme != '\0');
        EXPECT_EQ(document.property("fb2.binData").isValid(), c.binary_hashes);
        EXPECT_EQ(document.property("fb2.binMime").isValid(), c.binary_hashes);
        if (c.binary_hashes) {
            const QVariantHash data = document.property("fb2.binData").toHash();
            // The hashes hold only images that decoded, so "junk" must not appear among the keys.
            EXPECT_EQ(data.keys(), QStringList{"p1.png"}) << "the undecodable one is left out";
            // The stored value is the original file, byte for byte, not a new encoding of the
            // decoded image.
            EXPECT_EQ(data.value("p1.png").toByteArray().toStdString(), png);
            EXPECT_EQ(document.property("fb2.binMime").toHash().value("p1.png").toString(),
                      "image/png");
        }
        // An FB2 record without images still sets both hashes, empty.
        editor::RichContent bare = content_of("<p>x</p>", {}, c.scheme);
        QTextDocument empty;
        ASSERT_TRUE(qel_app::build_rich_document(bare, &empty));
        EXPECT_EQ(empty.property("fb2.binData").isValid(), c.binary_hashes);
        // An unset property also turns into an empty hash, so this line holds for every scheme.
        // The line before it tells the two cases apart.
        EXPECT_TRUE(empty.property("fb2.binData").toHash().isEmpty());
        EXPECT_FALSE(empty.property("richtext.metadata").isValid()) << "empty blobs set nothing";
        EXPECT_FALSE(empty.property("epub.original").isValid());
        EXPECT_FALSE(empty.property("epub.opf_path").isValid());
    }
}

// Builds two records into one document. Whatever the second record does not set must be cleared,
// or data of the first would stay attached to the new content.
TEST(RichDocumentBuilder, ASecondRecordKeepsNoneOfTheFirst) {
    editor::RichContent first = content_of("<p>first</p>", {}, "epub");
    first.metadata = "<metadata/>";
    first.package = "PK-archive";
    first.package_path = "OEBPS/content.opf";
    first.resources.push_back({"a.png", "image/png", png_bytes()});
    QTextDocument document;
    ASSERT_TRUE(qel_app::build_rich_document(first, &document));
    EXPECT_EQ(document.property("epub.original").toByteArray(), "PK-archive");
    EXPECT_EQ(document.property("epub.opf_path").toByteArray(), "OEBPS/content.opf");
    EXPECT_EQ(document.property("richtext.metadata").toByteArray(), "<metadata/>");
    // These four stand for data added to the document after it was built, which the next build has
    // to remove as well.
    document.setProperty("epub.newImages", QVariantHash{{"OEBPS/images/inserted-1.png", "x"}});
    document.setProperty("epub.newMime", QVariantHash{{"OEBPS/images/inserted-1.png", "png"}});
    document.setProperty("fb2.binData", QVariantHash{{"x", "y"}});
    document.setProperty("fb2.binMime", QVariantHash{{"x", "y"}});

    // The second record has no images, metadata or package, and its scheme is empty, so it has no
    // reason to set any property itself.
    ASSERT_TRUE(qel_app::build_rich_document(content_of("<p>second</p>", {}, ""), &document));
    for (const char* name : kFormatProperties)
        EXPECT_FALSE(document.property(name).isValid()) << name;
    EXPECT_EQ(document.toPlainText(), "second");
    // Resources are stored apart from the properties and the text, so their removal is checked
    // separately.
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl("epub:a.png")).isNull());
}

// A caller can hand over images decoded earlier, one for each resource in the same order. The list
// is used only if its length equals the number of resources.
TEST(RichDocumentBuilder, DecodedImagesAreUsedOnlyWhenTheyMatchTheResources) {
    editor::RichContent content = content_of("<p>x</p>", {}, "pdf");
    content.resources.push_back({"a", "image/png", png_bytes({3, 2})});
    content.resources.push_back({"b", "image/png", "undecodable"});
    // 7 by 5 differs from the 3 by 2 of the PNG, so the size alone tells which source a picture
    // came from.
    QImage given(7, 5, QImage::Format_ARGB32);
    given.fill(Qt::blue);
    auto image_of = [](const QTextDocument& d, const char* url) {
        return d.resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
    };

    // The builder is given a pointer to the list, so the list is declared first and outlives it.
    const std::vector<QImage> matching{given, given};
    QTextDocument used;
    RichDocumentBuilder builder(content, &used);
    // Must come before prepare, which is the step that puts the images into the document, as the
    // checks right after it show.
    builder.set_decoded_images(&matching);
    builder.prepare();
    EXPECT_EQ(image_of(used, "pdf:a").size(), QSize(7, 5));
    EXPECT_EQ(image_of(used, "pdf:b").size(), QSize(7, 5)) << "the given image, not the bytes";

    // One image for two resources does not match, so the whole list is ignored, including the
    // entry that would fit "a".
    const std::vector<QImage> short_list{given};
    QTextDocument ignored;
    RichDocumentBuilder second(content, &ignored);
    second.set_decoded_images(&short_list);
    second.prepare();
    EXPECT_EQ(image_of(ignored, "pdf:a").size(), QSize(3, 2)) << "decoded from its bytes";
    EXPECT_TRUE(image_of(ignored, "pdf:b").isNull());
    // "b" has no picture now, and its bytes are left out of the hash too.
    EXPECT_EQ(ignored.property("fb2.binData").toHash().keys(), QStringList{"a"});

    // The length matches, so the list is used and its null entry is final: the good PNG bytes of
    // "a" are not decoded instead.
    const std::vector<QImage> with_null{QImage(), given};
    QTextDocument skipped;
    RichDocumentBuilder third(content, &skipped);
    third.set_decoded_images(&with_null);
    third.prepare();
    EXPECT_TRUE(image_of(skipped, "pdf:a").isNull()) << "a null decoded image is skipped";
    // The reverse of the short list: "b" is kept because it was given an image, although its own
    // bytes cannot be decoded.
    EXPECT_EQ(skipped.property("fb2.binData").toHash().keys(), QStringList{"b"});
}

TEST(RichDocumentBuilder, MarkersAreStrippedFromHtmlOnly) {
    QTextDocument html;
    ASSERT_TRUE(qel_app::build_rich_document(
        content_of("<!-- StartFragment --><p>a</p><!--EndFragment-->", {}), &html));
    // Looks at the HTML as well as the text, since a comment left in the document would not show
    // in toPlainText.
    EXPECT_FALSE(html.toHtml().contains("Fragment"));
    EXPECT_EQ(html.toPlainText(), "a");
    editor::RichContent plain = content_of("<!--StartFragment-->a<b>", {});
    plain.kind = EDITOR_RICH_PLAIN;
    QTextDocument text;
    ASSERT_TRUE(qel_app::build_rich_document(plain, &text));
    EXPECT_EQ(text.toPlainText(), "<!--StartFragment-->a<b>");
    // Spaces inside the comment, before or after the word, are accepted, and the text around both
    // markers closes up without a gap.
    EXPECT_EQ(qel_app::strip_fragment_markers("x<!--StartFragment  -->y<!--  EndFragment-->z"),
              "xyz");
}

}  // namespace
}  // namespace qel_test
