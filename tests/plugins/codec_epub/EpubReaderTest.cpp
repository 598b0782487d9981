/*
 * Feeds books zipped in memory to the EPUB reader and checks what comes out: joined chapter
 * bodies, chapter marks, images, metadata and error codes. Small helpers build the XML parts,
 * make_zip packs them, and the bytes go either through the plug-in host into a RichContent or
 * straight into the reader's C functions. The direct way shows the raw result record and accepts
 * custom limits, but the test then has to release the record itself. Broken, oversized and oddly
 * named archives must be refused whole, with nothing left in the result.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <cstring>
#include <string>

#include "EpubRichRead.h"
#include "RichTestHost.h"
#include "TestZip.h"
#include "PeakMemory.h"

namespace qel_app {
namespace {

using qel_test::make_zip;
using qel_test::ZipItem;

// The first rootfile has an empty path, so the reader has to pass over it and take the second one.
// Every book built on this container tests that on the way.
const QByteArray kContainer =
    "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"\" media-type=\"application/oebps-package+xml\"/>"
    "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";

const QByteArray kMetadata =
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title></metadata>";

// The metadata goes in as a complete element, not as its content. An empty argument therefore
// gives a package with no metadata element at all, and a broken one breaks the document from that
// point on.
QByteArray opf(const QByteArray& metadata, const QByteArray& manifest, const QByteArray& spine) {
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
           "version=\"3.0\">" +
           metadata + "<manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
}

QByteArray chapter(const QByteArray& body) {
    return "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x"
           "</title></head><body>" +
           body + "</body></html>";
}

// A book with the cases of one read: a repeated itemref, an unknown id, a missing file, a
// non-linear item, a style sheet in the spine, images by path, by name and behind "..".
QByteArray sample_book() {
    // Three images are here for their edge cases. The href of img3 joins to OEBPS/../outside.png
    // while the archive stores outside.png, img4 has no entry, and img5 has an entry of zero
    // bytes.
    const QByteArray manifest =
        "<item id=\"c1\" href=\"Text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"Text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"gone\" href=\"Text/gone.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>"
        "<item id=\"empty\" href=\"Text/empty.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"img1\" href=\"Images/a b.png\" media-type=\"image/png\"/>"
        "<item id=\"img2\" href=\"cover.jpg\" media-type=\"image/jpeg\"/>"
        "<item id=\"img3\" href=\"../outside.png\" media-type=\"image/png\"/>"
        "<item id=\"img4\" href=\"Images/none.gif\" media-type=\"image/gif\"/>"
        "<item id=\"img5\" href=\"Images/zero.png\" media-type=\"image/png\"/>";
    // Seven itemrefs give four chapters: the unknown id, the missing file and the second c1 add
    // nothing, while the non-linear chapter and the style sheet count.
    const QByteArray spine =
        "<itemref idref=\"c1\"/><itemref idref=\"nope\"/><itemref idref=\"gone\"/>"
        "<itemref idref=\"c2\" linear=\"no\"/><itemref idref=\"c1\"/><itemref idref=\"css\"/>"
        "<itemref idref=\"empty\"/>";
    return make_zip({
        {"mimetype", "application/epub+zip", true},
        {"META-INF/container.xml", kContainer},
        {"OEBPS/content.opf", opf(kMetadata, manifest, spine)},
        {"OEBPS/Text/ch1.xhtml",
         chapter("<h1>One</h1><p><img src=\"../Images/a%20b.png#x\"/><img src='cover.jpg'/>"
                 "<img src=\"http://e.org/cover.jpg\"/><img src=\"../../outside.png\"/></p>")},
        {"OEBPS/Text/ch2.xhtml", chapter("<p>Two \xC3\xA9</p>")},
        {"OEBPS/style.css", "p { color: red }"},
        {"OEBPS/Text/empty.xhtml", chapter("")},
        {"OEBPS/Images/a b.png", "PNG-BYTES"},
        {"OEBPS/cover.jpg", "JPEG-BYTES"},
        {"outside.png", "OUT"},
        {"OEBPS/Images/zero.png", ""},
    });
}

// An absent name becomes a visible text, so a failed comparison prints it instead of reading an
// empty optional.
std::string mark_name(const editor::RichContent& content, size_t i) {
    return content.marks[i].name.value_or("<null>");
}

class EpubReader : public ::testing::Test {
  protected:
    // A fixture is built anew for each test, so no test sees a host that another one has used.
    qel_test::RichTestHost host_{"libcodec_epub.so"};
};

TEST_F(EpubReader, RegistrationRecord) {
    // This has to stop the test, since the next line goes through the pointer.
    ASSERT_NE(host_.plugin(), nullptr);
    const EditorPluginInfo& info = *host_.plugin()->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.codec.epub");
    EXPECT_STREQ(info.name, "EPUB");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.description, "EPUB reader/writer");
    EXPECT_EQ(info.author, nullptr);
    EXPECT_EQ(info.capabilities, EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER);
    EXPECT_NE(info.rich_write, nullptr);
    ASSERT_NE(info.rich_extensions, nullptr);
    EXPECT_STREQ(info.rich_extensions[0], "epub");
    // The extension list has no count; the null pointer ends it.
    EXPECT_EQ(info.rich_extensions[1], nullptr);
    EXPECT_NE(info.rich_read, nullptr);
    EXPECT_EQ(info.rich_read_ex, nullptr);
    EXPECT_EQ(info.rich_features, 0u);
    EXPECT_EQ(info.rich_block_styles, 3u);
    EXPECT_STREQ(info.rich_image_scheme, "epub");
    EXPECT_EQ(info.initialize, nullptr);
    EXPECT_EQ(info.supported_extensions, nullptr);
}

TEST_F(EpubReader, ReadsSpineImagesAndMetadata) {
    const QByteArray book = sample_book();
    editor::RichContent content;
    ASSERT_EQ(host_.read(book, content), EDITOR_OK);
    EXPECT_EQ(content.kind, EDITOR_RICH_HTML);
    EXPECT_EQ(content.image_scheme, "epub");
    ASSERT_EQ(content.marks.size(), 4u);
    EXPECT_EQ(mark_name(content, 0), "OEBPS/Text/ch1.xhtml");
    EXPECT_EQ(mark_name(content, 1), "OEBPS/Text/ch2.xhtml");  // not linear, read all the same
    EXPECT_EQ(mark_name(content, 2), "OEBPS/style.css");       // read as HTML
    EXPECT_EQ(mark_name(content, 3), "OEBPS/Text/empty.xhtml");
    // The last two sources stay as written. One is a web address, and the other resolves to
    // outside.png, which is not among the images found for this book.
    const std::string one =
        "<h1>One</h1><p><img src=\"epub:OEBPS/Images/a b.png\"/><img src='epub:OEBPS/cover.jpg'/>"
        "<img src=\"http://e.org/cover.jpg\"/><img src=\"../../outside.png\"/></p>";
    const std::string two = "<p>Two \xC3\xA9</p>";
    const std::string css = "p { color: red }";
    EXPECT_EQ(content.body, one + two + css);
    EXPECT_EQ(content.marks[0].position, 0u);
    // Positions count UTF-8 bytes of the joined body, not characters. The second chapter has 12
    // characters but 13 bytes, because its accented letter takes two, so the third mark stands 13
    // past the second.
    EXPECT_EQ(content.marks[1].position, one.size());
    EXPECT_EQ(content.marks[2].position, one.size() + two.size());
    // A mark may stand at the very end of the body, so code that uses positions must not expect a
    // byte there.
    EXPECT_EQ(content.marks[3].position, content.body.size());  // an empty chapter

    // Manifest order; "../outside.png" and the missing GIF are not found, the empty one is.
    ASSERT_EQ(content.resources.size(), 3u);
    EXPECT_EQ(content.resources[0],
              (editor::RichContent::Resource{"OEBPS/Images/a b.png", "image/png", "PNG-BYTES"}));
    EXPECT_EQ(content.resources[1],
              (editor::RichContent::Resource{"OEBPS/cover.jpg", "image/jpeg", "JPEG-BYTES"}));
    EXPECT_EQ(content.resources[2],
              (editor::RichContent::Resource{"OEBPS/Images/zero.png", "image/png", ""}));
    // The metadata is the source text of the element, its own tags included, and not a parsed
    // form.
    EXPECT_EQ(content.metadata, kMetadata.toStdString());
    EXPECT_EQ(content.package, book.toStdString());
    EXPECT_EQ(content.package_path, "OEBPS/content.opf");
    // Skipped itemrefs and images that are not found are dropped without a warning.
    EXPECT_TRUE(content.warnings.empty());
}

TEST_F(EpubReader, EmptyImageHasNullData) {
    const QByteArray book = sample_book();
    EditorRichResult result{};
    // The reader is called directly here because the check is on the raw pointer in its record,
    // not on the host's copy of the data.
    ASSERT_EQ(rich_read_epub(reinterpret_cast<const uint8_t*>(book.constData()),
                             uint64_t(book.size()), &result),
              EDITOR_OK);
    ASSERT_EQ(result.resource_count, 3u);
    EXPECT_EQ(result.resources[2].data, nullptr);
    EXPECT_EQ(result.resources[2].size, 0u);
    // The record carries its own release function, so a caller frees it through the pointer
    // without knowing which reader filled it.
    EXPECT_EQ(result.release, &free_rich_result);
    result.release(&result);
    // Release also clears the record, so no pointer to freed memory stays behind in it.
    EXPECT_EQ(result.body, nullptr);
    EXPECT_EQ(result.mark_count, 0u);
    // A null record is accepted and does nothing.
    free_rich_result(nullptr);
}

TEST_F(EpubReader, WithoutMetadataOrWithAPrefixedOne) {
    const QByteArray manifest = "<item id=\"c\" href=\"c.xhtml\" media-type=\"text/html\"/>";
    // None of these yields metadata: the element is absent, has a prefixed name, or has no end
    // tag. The third also makes the package malformed, but the parser meets the error only at the
    // closing package tag, after manifest and spine, so the chapter is still read.
    for (const QByteArray& metadata :
         {QByteArray(), QByteArray("<opf:metadata xmlns:opf=\"http://www.idpf.org/2007/opf\"/>"),
          QByteArray("<metadata>never closed")}) {
        const QByteArray book =
            make_zip({{"META-INF/container.xml", kContainer},
                      {"OEBPS/content.opf", opf(metadata, manifest, "<itemref idref=\"c\"/>")},
                      {"OEBPS/c.xhtml", chapter("<p>c</p>")}});
        editor::RichContent content;
        ASSERT_EQ(host_.read(book, content), EDITOR_OK) << metadata.toStdString();
        EXPECT_EQ(content.metadata, "");
        EXPECT_EQ(content.body, "<p>c</p>");
    }
}

TEST_F(EpubReader, MalformedPackageDocumentKeepsWhatCameBeforeTheError) {
    // The unclosed oops element makes the spine's end tag an error. The itemref for c stands
    // before it and counts; the one for d stands after it and is never reached, although its file
    // exists.
    const QByteArray broken =
        "<package><manifest><item id=\"c\" href=\"c.xhtml\"/><item id=\"d\" href=\"d.xhtml\"/>"
        "</manifest><spine><itemref idref=\"c\"/><oops></spine><itemref idref=\"d\"/>";
    const QByteArray book = make_zip({{"META-INF/container.xml", kContainer},
                                      {"OEBPS/content.opf", broken},
                                      {"OEBPS/c.xhtml", "<body>c<p>not well formed</body>"},
                                      {"OEBPS/d.xhtml", chapter("d")}});
    editor::RichContent content;
    ASSERT_EQ(host_.read(book, content), EDITOR_OK);
    ASSERT_EQ(content.marks.size(), 1u);
    // The chapter itself is not well-formed either. Its body is cut out as text, so that does no
    // harm and the open paragraph tag is kept.
    EXPECT_EQ(content.body, "c<p>not well formed");
}

TEST_F(EpubReader, LaterEntryOfOneNameWins) {
    const QByteArray manifest = "<item id=\"c\" href=\"c.xhtml\"/>";
    // The archive holds two entries under one name, which the zip format does not prevent.
    const QByteArray book =
        make_zip({{"META-INF/container.xml", kContainer},
                  {"OEBPS/content.opf", opf("", manifest, "<itemref idref=\"c\"/>")},
                  {"OEBPS/c.xhtml", chapter("first")},
                  {"OEBPS/c.xhtml", chapter("second")}});
    editor::RichContent content;
    ASSERT_EQ(host_.read(book, content), EDITOR_OK);
    EXPECT_EQ(content.body, "second");
}

TEST_F(EpubReader, UnreadableBooksGiveInvalid) {
    const QByteArray manifest = "<item id=\"c\" href=\"c.xhtml\"/>";
    const QByteArray package = opf(kMetadata, manifest, "<itemref idref=\"c\"/>");
    // The cases below change one thing about this book each, or replace it altogether. The end
    // record of a zip is at least 22 bytes long and stands last, so cutting 10 bytes damages it.
    const QByteArray good = make_zip({{"META-INF/container.xml", kContainer},
                                      {"OEBPS/content.opf", package},
                                      {"OEBPS/c.xhtml", chapter("c")}});
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty input", QByteArray()},
        {"not a zip", "plain text, not an archive"},
        {"truncated archive", good.left(good.size() - 10)},
        {"no container", make_zip({{"OEBPS/content.opf", package}, {"OEBPS/c.xhtml", "c"}})},
        {"no rootfile", make_zip({{"META-INF/container.xml", "<container><rootfiles/></container>"},
                                  {"OEBPS/content.opf", package},
                                  {"OEBPS/c.xhtml", "c"}})},
        {"no package document",
         make_zip({{"META-INF/container.xml", kContainer}, {"OEBPS/c.xhtml", "c"}})},
        {"every itemref missing",
         make_zip({{"META-INF/container.xml", kContainer},
                   {"OEBPS/content.opf", opf("", manifest + "<item id=\"g\" href=\"gone.xhtml\"/>",
                                             "<itemref idref=\"x\"/><itemref idref=\"g\"/>")},
                   {"OEBPS/other.xhtml", "c"}})},
        {"name ../x", make_zip({{"META-INF/container.xml", kContainer},
                                {"OEBPS/content.opf", package},
                                {"OEBPS/c.xhtml", "c"},
                                {"../x", "escape"}})},
        {"name /x", make_zip({{"META-INF/container.xml", kContainer},
                              {"OEBPS/content.opf", package},
                              {"OEBPS/c.xhtml", "c"},
                              {"/x", "escape"}})},
    };
    {
        // The unchanged book must read well first. Otherwise the refusals below could come from a
        // mistake in the shared parts and would prove nothing.
        editor::RichContent content;
        ASSERT_EQ(host_.read(good, content), EDITOR_OK);
    }
    for (const auto& c : cases) {
        editor::RichContent content;
        EXPECT_EQ(host_.read(c.bytes, content), EDITOR_ERR_INVALID) << c.what;
        // A refused book must leave the host's content equal to a fresh one, with no half-read
        // chapters or images.
        EXPECT_EQ(content, editor::RichContent{}) << c.what;
        // The plug-in's own record is left zeroed.
        EditorRichResult result{};
        // A value no refusal would leave by itself: finding 0 afterwards proves that the reader
        // clears the record, rather than that it was clear from the start.
        result.kind = 7;
        EXPECT_EQ(rich_read_epub(reinterpret_cast<const uint8_t*>(c.bytes.constData()),
                                 uint64_t(c.bytes.size()), &result),
                  EDITOR_ERR_INVALID);
        EXPECT_EQ(result.kind, 0) << c.what;
        EXPECT_EQ(result.body, nullptr) << c.what;
    }
    // With nowhere to put the result, even a good book gives the error code.
    EXPECT_EQ(rich_read_epub(reinterpret_cast<const uint8_t*>(good.constData()),
                             uint64_t(good.size()), nullptr),
              EDITOR_ERR_INVALID);
}

TEST_F(EpubReader, CapsRefuseTheBook) {
    const QByteArray manifest = "<item id=\"c\" href=\"c.xhtml\"/>";
    // The last entry is named by neither manifest nor spine. It is there to show that the caps
    // look at the archive as a whole.
    const QByteArray book =
        make_zip({{"META-INF/container.xml", kContainer},
                  {"OEBPS/content.opf", opf("", manifest, "<itemref idref=\"c\"/>")},
                  {"OEBPS/c.xhtml", chapter(QByteArray(10'000, 'x'))},
                  {"OEBPS/big.bin", QByteArray(100'000, 'z')}});
    const auto read = [&](ZipLimits limits) {
        EditorRichResult result{};
        const int32_t status =
            rich_read_epub_with(reinterpret_cast<const uint8_t*>(book.constData()),
                                uint64_t(book.size()), &result, limits);
        // This has to be read before the release below, which clears the pointers and would make
        // every result look empty.
        const bool empty = result.body == nullptr && result.package == nullptr;
        free_rich_result(&result);
        return std::make_pair(status, empty);
    };
    // The same book passes under the default limits, so the refusals below are due to the caps
    // alone.
    EXPECT_EQ(read({}).first, EDITOR_OK);
    // The limits are, in order, the number of entries, the unpacked size of one entry, that of all
    // entries together, and the size of the archive. Each row makes one too small: 3 for four
    // entries, 99,999 for an entry of 100,000, 110,000 for the big entry plus a chapter of over
    // 10,000, and one byte less than the archive.
    const struct {
        const char* what;
        ZipLimits limits;
    } cases[] = {
        {"entries", {3, 1 << 20, 1 << 20, 1 << 20}},
        {"one entry", {65'536, 99'999, 1 << 30, 1 << 30}},  // an entry never used still counts
        {"all entries", {65'536, 1 << 20, 110'000, 1 << 30}},
        {"input", {65'536, 1 << 20, 1 << 20, uint64_t(book.size()) - 1}},
    };
    for (const auto& c : cases) {
        const auto [status, empty] = read(c.limits);
        EXPECT_EQ(status, EDITOR_ERR_INVALID) << c.what;
        EXPECT_TRUE(empty) << c.what;
    }
}

TEST_F(EpubReader, BombIsRefusedQuicklyWithBoundedMemory) {
    // 300 MB of zeros behind a valid book: past the 256 MiB cap of one entry.
    QByteArray zeros(300 << 20, '\0');
    const QByteArray manifest = "<item id=\"c\" href=\"c.xhtml\"/>";
    const QByteArray book =
        make_zip({{"META-INF/container.xml", kContainer},
                  {"OEBPS/content.opf", opf("", manifest, "<itemref idref=\"c\"/>")},
                  {"OEBPS/c.xhtml", chapter("c")},
                  {"OEBPS/zeros.bin", zeros}});
    // The test's own 300 MiB are given back before the baseline is taken, so that the figures
    // below show what the read needs.
    zeros = QByteArray();
    // The zeros pack down to under 2 MiB, so the refusal cannot come from the size of the input;
    // it has to come from the unpacked size.
    ASSERT_LT(book.size(), 2 << 20);
    qel_test::reset_peak();
    // VmRSS is the resident memory now and VmHWM its highest value so far. The peak is reset
    // first, or the memory used to build the archive would count against the reader.
    const uint64_t before = qel_test::status_kib("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    editor::RichContent content;
    EXPECT_EQ(host_.read(book, content), EDITOR_ERR_INVALID);
    const uint64_t peak = qel_test::status_kib("VmHWM:");
    // The time only goes into the test report; no bound is set on it, since it depends on the
    // machine.
    RecordProperty("refuse_ms", int(timer.elapsed()));
    // The figures are in KiB, so 320 shifted by 10 is 320 MiB: the 256 MiB cap of one entry and 64
    // MiB for everything else. Builds with a sanitizer get extra room for its shadow memory.
    EXPECT_LT(peak - before, (320u << 10) + qel_test::sanitizer_shadow(256u << 10)) << "KiB";
}

}  // namespace
}  // namespace qel_app
