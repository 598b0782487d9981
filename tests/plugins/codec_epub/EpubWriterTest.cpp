// The writer through the built module and the shared host, as the editor saves a book.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>
#include <vector>

#include "EpubChapterXhtml.h"
#include "app/rich/RichDocumentBuilder.h"
#include "RichTestHost.h"
#include "TestZip.h"
#include "common/RichDocumentBridge.h"
#include "common/ZipArchive.h"

namespace qel_app {
namespace {

using qel_test::make_zip;

// The body is inserted unescaped, so callers pass finished markup. Malformed markup would make the
// whole chapter malformed.
QByteArray chapter_epub_writer(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title></head><body>" +
           body + "</body></html>";
}

// Each default chapter is a single paragraph, so block numbers 0, 1 and 2 of the opened document
// are the three chapters. Tests that need special markup put it in the second one, where a
// neighbour on either side would show text that has slipped across.
QByteArray book_of_three(const QByteArray& second = "<p>two</p>") {
    const QByteArray container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    // The style sheet carries the id img-inserted-1 on purpose: a writer that numbers the ids of
    // inserted images without looking at the manifest would use it a second time.
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
        "</metadata><manifest>"
        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c3\" href=\"c3.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"img-inserted-1\" href=\"style.css\" media-type=\"text/css\"/>"
        "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/>"
        "<itemref idref=\"c3\"/></spine></package>";
    return make_zip({{"mimetype", "application/epub+zip", true},
                     {"META-INF/container.xml", container},
                     {"OEBPS/content.opf", opf},
                     {"OEBPS/c1.xhtml", chapter_epub_writer("<p>one</p>")},
                     {"OEBPS/c2.xhtml", chapter_epub_writer(second)},
                     {"OEBPS/c3.xhtml", chapter_epub_writer("<p>three</p>")},
                     {"OEBPS/style.css", "p{}"}});
}

// Gives the contents by name. The map sorts by name and keeps the later of two equal entries, so
// it cannot tell the order of the archive or find duplicates; names_of is for that.
std::map<QString, QByteArray> entries_of(const QByteArray& archive) {
    std::map<QString, QByteArray> out;
    // The loop binds to a member of the temporary result, which keeps the whole result alive until
    // the loop ends. Putting a function call around it could end that lifetime early.
    for (auto& [name, bytes] : read_zip_entries(archive).entries) out[name] = bytes;
    return out;
}

// Keeps the archive's order and any repeated names, which matters because an EPUB must have its
// mimetype entry first.
QStringList names_of(const QByteArray& archive) {
    QStringList out;
    for (auto& entry : read_zip_entries(archive).entries) out << entry.first;
    return out;
}

// epubcheck's report on the book, or nothing when epubcheck cannot run here.
std::optional<QByteArray> epubcheck_report(const QByteArray& book, int* exit_code) {
    // The folder and the book in it are deleted when this goes out of scope, on every way out of
    // the function.
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
    file.write(book);
    file.close();
    QProcess check;
    // The package's launcher needs jar support in binfmt; java runs the jar everywhere. The
    // quick compiler alone and one collector thread cost a third of the processor time.
    check.start("java", {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar",
                         "/usr/share/java/epubcheck.jar", path});
    // Without the jar java would still start and then fail, which would look like a fault in the
    // book. Both a missing jar and a missing java therefore give no report, and the callers skip.
    if (!QFile::exists("/usr/share/java/epubcheck.jar") || !check.waitForStarted())
        return std::nullopt;
    // A check that hangs is a failure and not a reason to skip, so it returns a report. The exit
    // code is left as the caller set it; the callers start with -1 and so fail their test for 0.
    if (!check.waitForFinished(120'000)) return QByteArray("epubcheck did not finish");
    *exit_code = check.exitCode();
    // Both streams are joined because the callers search the text for the word ERROR and print all
    // of it on failure.
    return check.readAllStandardOutput() + check.readAllStandardError();
}

// Wraps the two directions that the tests chain together: save turns a document into the bytes of
// a book, and open turns such bytes back into a document.
class EpubWriter : public ::testing::Test {
  protected:
    qel_test::RichTestHost host{"libcodec_epub.so"};

    // The payload has to live until the write is done, since its source is what the host reads
    // from. The output is replaced on failure too, by whatever the host left in the string, so a
    // caller can check that a refused save gives no bytes.
    int32_t save(const QTextDocument& document, QByteArray& out) {
        RichExportPayload payload;
        qel_test::export_document(document, "epub", "epub", payload);
        std::string bytes;
        const int32_t status = host.write(payload.source, bytes);
        out = QByteArray::fromStdString(bytes);
        return status;
    }

    void open(const QByteArray& bytes, QTextDocument& document) {
        editor::RichContent content;
        // An ASSERT in a helper leaves only the helper. After a failed read the calling test goes
        // on with a document that was never filled, so its later failures may just follow from
        // this one.
        ASSERT_EQ(host.read(bytes, content), EDITOR_OK);
        EXPECT_TRUE(qel_app::build_rich_document(content, &document));
    }
};

TEST_F(EpubWriter, ChapterConversionCases) {
    // This is the way back from the reader's image rewriting: a package path becomes a reference
    // relative to the chapter's folder. From OEBPS/Text to OEBPS/Images/a b.png it goes one folder
    // up and then down, and the space becomes %20. The attribute is unescaped before it is
    // percent-encoded, so an escaped ampersand ends as %26. Sources of another scheme stay as they
    // are.
    struct Case {
        const char* chapter;
        const char* markup;
        const char* expected;
    } cases[] = {
        {"OEBPS/chapter1.xhtml", "<img src=\"epub:OEBPS/images/inserted-1.png\" />",
         "<img src=\"images/inserted-1.png\" />"},
        {"OEBPS/Text/ch1.xhtml", "<img src=\"epub:OEBPS/Images/a b.png\"/>",
         "<img src=\"../Images/a%20b.png\"/>"},
        {"ch.xhtml", "<img src=\"epub:OEBPS/x/y.png\"/>", "<img src=\"OEBPS/x/y.png\"/>"},
        {"OEBPS/c.xhtml", "<img src=\"epub:OEBPS/a&amp;b.png\"/>", "<img src=\"a%26b.png\"/>"},
        {"OEBPS/c.xhtml", "<img src=\"epub:OEBPS/\xc3\xa9.png\"/>", "<img src=\"%C3%A9.png\"/>"},
        {"OEBPS/c.xhtml", "<img src=\"rtf:x.png\"/>", "<img src=\"rtf:x.png\"/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relink_epub_images(QString::fromUtf8(c.markup), c.chapter).toStdString(),
                  c.expected)
            << c.markup;

    QTextDocument document;
    document.setHtml("<h2>Head</h2><p>body</p>");
    // The range includes both ends, so naming one block twice writes just that block.
    const QString heading = blocks_to_xhtml(document.firstBlock(), document.firstBlock());
    EXPECT_TRUE(heading.contains("<h2")) << heading.toStdString();
    const QString both = blocks_to_xhtml(document.firstBlock(), document.lastBlock());
    // Qt marks an exported selection with fragment comments, which must not end up in a chapter.
    EXPECT_FALSE(both.contains("Fragment"));
    EXPECT_FALSE(both.contains("<blockquote>"));
    // The plug-in's own one; the editor's builder, also included here, has another.
    const auto epub_strip = static_cast<QString (*)(const QString&)>(&strip_fragment_markers);
    // Text without a body element comes back whole, the same rule as in the reader's body
    // extraction.
    EXPECT_EQ(epub_strip("no body here"), "no body here");

    // Quotations have no element of their own in a Qt document, only an indent. A left margin of
    // 40 pixels has to come out as a blockquote, and the pattern asks for the quoted paragraph
    // alone inside it.
    QTextDocument quoted;
    quoted.setHtml("<p>a</p><p style=\"margin-left:40px\">q</p>");
    const QString quote = blocks_to_xhtml(quoted.firstBlock(), quoted.lastBlock());
    EXPECT_TRUE(quote.contains(QRegularExpression("<blockquote>\\s*<p[^>]*>q</p></blockquote>")))
        << quote.toStdString();

    // Presentational attributes become CSS. The alignment is added behind the existing style with
    // a semicolon put between, so a:b turns into a:b;text-align:center; and neither declaration is
    // lost. A named anchor gets an id instead.
    EXPECT_EQ(
        xhtml_compatible("<a name=\"x\"></a><p align=\"center\" style=\"a:b\">t</p>").toStdString(),
        "<a id=\"x\"></a><p style=\"a:b;text-align:center;\">t</p>");
    // Cell spacing belongs to the table, but padding has to be set on the cell, so one attribute
    // of the table ends up on an element inside it. The border attribute is kept.
    EXPECT_EQ(xhtml_compatible("<table border=\"1\" cellspacing=\"2\" cellpadding=\"3\"><tr><td>"
                               "x</td></tr></table>")
                  .toStdString(),
              "<table border=\"1\" style=\"border-spacing:2px;\"><tr><td "
              "style=\"padding:3px;\">x</td></tr></table>");
}

TEST_F(EpubWriter, NewBookOfThreeChapters) {
    ASSERT_NE(host.plugin(), nullptr);
    QTextDocument document;
    document.setHtml("<p>A &amp; B</p><p>two</p><p>three</p>");
    // This document was not opened from a book, so the scheme has to be set by hand here.
    document.setProperty(editor::kRichPropImageScheme, "epub");
    // A block with the chapter property starts a new chapter. The marks c0 to c2 only divide the
    // text: with no package behind the document, the writer names the files chapter1 to chapter3.
    for (int i = 0; i < 3; ++i) {
        QTextCursor cursor(document.findBlockByNumber(i));
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(kChapterNameProperty, QString("c%1").arg(i));
        cursor.setBlockFormat(format);
    }
    QByteArray first, second, changed;
    ASSERT_EQ(save(document, first), EDITOR_OK);
    EXPECT_EQ(names_of(first),
              QStringList({"mimetype", "OEBPS/chapter1.xhtml", "OEBPS/chapter2.xhtml",
                           "OEBPS/chapter3.xhtml", "OEBPS/nav.xhtml", "META-INF/container.xml",
                           "OEBPS/content.opf"}));
    const auto entries = entries_of(first);
    // The title is taken from the first paragraph and escaped once. A second escaping would show
    // up as a doubled entity.
    EXPECT_TRUE(entries.at("OEBPS/content.opf").contains("<dc:title>A &amp; B</dc:title>"));
    EXPECT_TRUE(entries.at("OEBPS/chapter2.xhtml").contains("<title>A &amp; B</title>"));
    EXPECT_TRUE(entries.at("OEBPS/content.opf").contains("properties=\"nav\""));

    // The identifier is picked out by its shape alone, as its value depends on the book.
    static const QRegularExpression id("urn:uuid:([0-9a-f-]{36})");
    const auto id_of = [](const QByteArray& book) {
        return id.match(QString::fromUtf8(entries_of(book).at("OEBPS/content.opf"))).captured(1);
    };
    ASSERT_EQ(save(document, second), EDITOR_OK);
    // A pattern that finds nothing gives an empty string both times, and the next comparison would
    // pass without proving anything.
    EXPECT_FALSE(id_of(first).isEmpty());
    EXPECT_EQ(id_of(first), id_of(second));
    QTextCursor(document.lastBlock()).insertText("x");
    ASSERT_EQ(save(document, changed), EDITOR_OK);
    // Two saves of the same document share an identifier, so it cannot be drawn anew per save; a
    // single added letter is enough to change it.
    EXPECT_NE(id_of(first), id_of(changed));

    QTextDocument empty;
    // There is no text to take a title from and no chapter mark either, and the save must still
    // succeed.
    empty.setProperty(editor::kRichPropImageScheme, "epub");
    QByteArray untitled;
    ASSERT_EQ(save(empty, untitled), EDITOR_OK);
    EXPECT_TRUE(entries_of(untitled).at("OEBPS/content.opf").contains("<dc:title>Untitled"));

    int exit_code = -1;
    const std::optional<QByteArray> report = epubcheck_report(first, &exit_code);
    // A skip ends the test at this point, so it comes last: the checks above have run on every
    // machine, with or without epubcheck.
    if (!report) GTEST_SKIP() << "epubcheck is not installed";
    EXPECT_EQ(exit_code, 0) << report->toStdString();
    EXPECT_FALSE(report->contains("ERROR")) << report->toStdString();
}

TEST_F(EpubWriter, AlignedParagraphsComeBack) {
    struct Case {
        const char* html;
        Qt::Alignment alignment;
        const char* css;  // in the saved chapter
    };
    // The null entry marks the default: a left-aligned paragraph needs no declaration, and the CSS
    // check lets it pass.
    const Case plain[] = {
        {"<p>left</p>", Qt::AlignLeft, nullptr},
        {"<p align=center>centre</p>", Qt::AlignHCenter, "text-align:center;"},
        {"<p align=right>right</p>", Qt::AlignRight, "text-align:right;"},
        {"<p align=justify>justified</p>", Qt::AlignJustify, "text-align:justify;"},
        {"<h2 align=center>heading</h2>", Qt::AlignHCenter, "text-align:center;"},
    };
    // A quotation makes its chapter be written block by block, the others are written whole.
    const Case quoted = {"<blockquote><p align=justify>quotation</p></blockquote>",
                         Qt::AlignJustify, "text-align:justify;"};
    // The first chapter holds the five plain cases and the quotation, the second the five plain
    // ones again, so both ways of writing a chapter meet each alignment.
    std::vector<Case> first_chapter(std::begin(plain), std::end(plain));
    first_chapter.push_back(quoted);
    QString html;
    for (const Case& c : first_chapter) html += c.html;
    for (const Case& c : plain) html += c.html;
    QTextDocument document;
    document.setHtml(html);
    document.setProperty(editor::kRichPropImageScheme, "epub");
    // The chapters start at block 0 and at block 6, the size of the first one. This relies on each
    // case giving exactly one block.
    for (const int block : {0, int(first_chapter.size())}) {
        QTextCursor cursor(document.findBlockByNumber(block));
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(kChapterNameProperty, QString("c%1").arg(block));
        cursor.setBlockFormat(format);
    }
    std::vector<Case> expected = first_chapter;
    expected.insert(expected.end(), std::begin(plain), std::end(plain));

    QByteArray book;
    ASSERT_EQ(save(document, book), EDITOR_OK);
    const auto entries = entries_of(book);
    for (const char* name : {"OEBPS/chapter1.xhtml", "OEBPS/chapter2.xhtml"}) {
        const QString chapter = QString::fromUtf8(entries.at(name));
        // The leading space limits the search to the attribute; a text-align declaration in a
        // style does not match.
        EXPECT_FALSE(chapter.contains(" align=")) << chapter.toStdString();
        for (const Case& c : plain)
            EXPECT_TRUE(c.css == nullptr || chapter.contains(c.css)) << name << " " << c.html;
    }

    // Reopened, and saved again as the book it now is.
    QTextDocument reopened, again;
    open(book, reopened);
    // The first save had no package to start from and this one does, so the round trip also covers
    // writing into an existing book.
    QByteArray resaved;
    ASSERT_EQ(save(reopened, resaved), EDITOR_OK);
    open(resaved, again);
    for (const QTextDocument* read : {&reopened, &again}) {
        // This has to stop the test, because a missing block would make the walk below run past
        // the end and compare invalid blocks.
        ASSERT_EQ(read->blockCount(), int(expected.size())) << read->toHtml().toStdString();
        QTextBlock block = read->begin();
        for (const Case& c : expected) {
            // The mask drops the vertical flags, so only the horizontal alignment is compared.
            EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, c.alignment)
                << c.html;
            block = block.next();
        }
    }

    int exit_code = -1;
    const std::optional<QByteArray> report = epubcheck_report(book, &exit_code);
    if (!report) GTEST_SKIP() << "epubcheck is not installed";
    EXPECT_EQ(exit_code, 0) << report->toStdString();
    EXPECT_FALSE(report->contains("ERROR")) << report->toStdString();
}

TEST_F(EpubWriter, LostChapterMarkLeavesTextOnce) {
    QTextDocument document;
    open(book_of_three(), document);
    const QTextBlock second = document.findBlockByNumber(1);
    // Makes sure that the block about to lose its mark is the second chapter, before anything
    // depends on it.
    ASSERT_EQ(second.text(), "two");
    QTextCursor cursor(second);
    QTextBlockFormat format = cursor.blockFormat();
    // With its mark gone, the paragraph belongs to the chapter before it. The text moves to
    // c1.xhtml, and c2.xhtml stays in the book with an empty body; if it kept its old text, the
    // reopened book would show the paragraph twice.
    format.clearProperty(kChapterNameProperty);
    cursor.setBlockFormat(format);
    QByteArray saved;
    ASSERT_EQ(save(document, saved), EDITOR_OK);
    const auto entries = entries_of(saved);
    EXPECT_TRUE(entries.at("OEBPS/c1.xhtml").contains("two"));
    EXPECT_FALSE(entries.at("OEBPS/c2.xhtml").contains("two"));
    EXPECT_TRUE(entries.at("OEBPS/c2.xhtml").contains("<body></body>"));
    // Entries that are no chapters pass through a save unchanged.
    EXPECT_EQ(entries.at("OEBPS/style.css"), "p{}");

    QTextDocument reopened;
    open(saved, reopened);
    EXPECT_EQ(reopened.toPlainText().count("two"), 1);
}

// A book saved, reopened and saved again is written the same: code (one <pre> per line) keeps
// its empty lines and its white space between fixed-pitch runs, and quotations (each block in a
// <blockquote> of its own) their indent.
TEST_F(EpubWriter, ReopenedChaptersAreWrittenTheSame) {
    const char* const bodies[] = {
        "<pre>a\n\nb</pre>",
        "<pre class=\"x\">a\n\n\nb</pre><p>after</p>",
        "<pre>a</pre><pre><br /></pre><pre>b</pre>",
        "<pre style=\"color:red\"><br/></pre><pre>b</pre>",
        "<p>a</p><blockquote><p>quoted</p></blockquote>",
        "<blockquote><div><ol><li><p>one</p></li><li><p>two</p></li></ol></div></blockquote>",
        "<blockquote><ul><li>x</li></ul><blockquote><p>deeper</p></blockquote></blockquote>",
        "<p><tt>packages.chroot</tt> </p><li class=\"bullet\"><tt>a</tt>\n</li>",
        "<p><code>x</code>  <code>y</code></p>",
    };
    // Describes each block by its text and both side margins. Empty blocks give an entry as well,
    // so a lost blank line of code changes the list, and a lost or doubled quotation shows in the
    // margins.
    const auto blocks = [](const QTextDocument& document) {
        QStringList out;
        for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
            out << QString("%1 %2/%3")
                       .arg(b.text())
                       .arg(b.blockFormat().leftMargin())
                       .arg(b.blockFormat().rightMargin());
        return out;
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        QTextDocument document;
        // The body becomes the second chapter, so what precedes and follows it is also compared.
        open(book_of_three(body), document);
        QByteArray first, second;
        ASSERT_EQ(save(document, first), EDITOR_OK);
        QTextDocument reopened;
        open(first, reopened);
        EXPECT_EQ(blocks(reopened), blocks(document));
        EXPECT_FALSE(reopened.toPlainText().contains(QChar::LineSeparator));
        ASSERT_EQ(save(reopened, second), EDITOR_OK);
        // The two saves are compared with each other and not with the source. The first save may
        // put the markup into the writer's own form; after that it has to stay the same, or a book
        // would drift with each save.
        EXPECT_EQ(entries_of(second).at("OEBPS/c2.xhtml").toStdString(),
                  entries_of(first).at("OEBPS/c2.xhtml").toStdString());
    }
}

TEST_F(EpubWriter, InsertedImagesGetUniqueIds) {
    // The saved result is written back into this variable, so the second round opens the book that
    // the first one made.
    QByteArray book = book_of_three();
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    for (int round = 1; round <= 2; ++round) {
        QTextDocument document;
        open(book, document);
        const QString name = QString("OEBPS/images/inserted-%1.png").arg(round);
        // The document hands new images to the writer through these two properties, keyed by
        // package path. The type is left empty here, so the writer has to manage without one.
        QVariantHash images{{name, png}}, mime{{name, QString()}};
        document.setProperty("epub.newImages", images);
        document.setProperty("epub.newMime", mime);
        // The property holds the bytes to be saved, while the resource is what the document itself
        // shows under the same path with the epub scheme in front.
        document.addResource(QTextDocument::ImageResource, QUrl("epub:" + name), image);
        QTextCursor(document.firstBlock()).insertImage("epub:" + name);
        ASSERT_EQ(save(document, book), EDITOR_OK);
    }
    const QString opf = QString::fromUtf8(entries_of(book).at("OEBPS/content.opf"));
    // The equals sign right behind id keeps the spine's idref attributes out, which repeat
    // manifest ids by design.
    static const QRegularExpression id_re("\\bid=\"([^\"]*)\"");
    QSet<QString> ids;
    auto it = id_re.globalMatch(opf);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        // The style sheet has held img-inserted-1 from the start, so the first image needs another
        // id, and the second image has to avoid both.
        EXPECT_FALSE(ids.contains(id)) << id.toStdString() << "\n" << opf.toStdString();
        ids.insert(id);
    }
    // The second save finds this image already in the package and must not list it again.
    EXPECT_EQ(opf.count("images/inserted-1.png"), 1) << opf.toStdString();
    EXPECT_EQ(opf.count("images/inserted-2.png"), 1);
    EXPECT_TRUE(entries_of(book).at("OEBPS/c1.xhtml").contains("src=\"images/inserted-2.png\""));
}

// Runs the link check over a written book: the links whose target is missing.
QStringList dangling_links(const QByteArray& book) {
    QTemporaryDir dir;
    const QString path = dir.filePath("book.epub");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {"cannot write"};
    file.write(book);
    file.close();
    QProcess check;
    check.start("python3", {QEL_EPUB_LINKS_SCRIPT, path});
    if (!check.waitForFinished(60'000) || check.exitCode() != 0) return {"link check failed"};
    // The script's output is taken as one link per line. Dropping empty parts matters: without it,
    // empty output would give a list with one empty string.
    return QString::fromUtf8(check.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The version goes into the package element only; chapters and table of contents are the same for
// 2 and 3, so differences in the saved markup come from that number.
QByteArray linked_book(int version) {
    const QByteArray container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
        "</rootfiles></container>";
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
        QByteArray::number(version) +
        ".0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
        "</metadata><manifest>"
        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"text/c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "</manifest><spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"
        "</package>";
    // The second entry points at the paragraph that the test later deletes, the other two at
    // anchors that stay.
    const QByteArray ncx =
        "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
        "version=\"2005-1\"><navMap>"
        "<navPoint id=\"n1\"><navLabel><text>One</text></navLabel>"
        "<content src=\"c1.xhtml#h1\"/></navPoint>"
        "<navPoint id=\"n2\"><navLabel><text>Doomed</text></navLabel>"
        "<content src=\"c1.xhtml#gone\"/></navPoint>"
        "<navPoint id=\"n3\"><navLabel><text>Section</text></navLabel>"
        "<content src=\"text/c2.xhtml#sec\"/></navPoint></navMap></ncx>";
    // Anchors sit on different kinds of element: a div around everything, a heading, a link that
    // is itself a target, and a paragraph. The list starts at 3 with letters, so losing either
    // setting shows.
    const QByteArray one = chapter_epub_writer(
        "<div id=\"top\"><h1 id=\"h1\">One</h1>"
        "<p>See <a href=\"text/c2.xhtml#sec\">two</a><a href=\"#fn1\" id=\"ref1\">1</a>.</p>"
        "<ol start=\"3\" type=\"a\"><li>three</li><li>four</li></ol>"
        "<p id=\"gone\">Doomed paragraph</p><p><a href=\"#gone\">to the doomed</a></p>"
        "<div id=\"fn1\"><p>Note <a href=\"#ref1\">back</a></p></div></div>");
    // The link to nowhere has no target from the beginning. The anchor sec sits on an empty span,
    // which has no text to hold on to, and tb sits on a table.
    const QByteArray two = chapter_epub_writer(
        "<span id=\"sec\"></span><h2>Section</h2><p><a href=\"../c1.xhtml#top\">up</a> "
        "<a href=\"../c1.xhtml#nowhere\">never there</a></p>"
        "<table id=\"tb\"><tr><td>cell</td></tr></table>");
    return make_zip({{"mimetype", "application/epub+zip", true},
                     {"META-INF/container.xml", container},
                     {"OEBPS/content.opf", opf},
                     {"OEBPS/toc.ncx", ncx},
                     {"OEBPS/c1.xhtml", one},
                     {"OEBPS/text/c2.xhtml", two}});
}

TEST_F(EpubWriter, LinksAndListsSurviveSaves) {
    ASSERT_NE(host.plugin(), nullptr);
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        const QByteArray book = linked_book(version);
        QTextDocument document;
        open(book, document);
        QByteArray saved;
        ASSERT_EQ(save(document, saved), EDITOR_OK);
        // The source book has a broken link, so an empty result shows that the writer removes such
        // links and does not just copy them.
        EXPECT_EQ(dangling_links(saved), QStringList());
        auto entries = entries_of(saved);
        const QString one = QString::fromUtf8(entries.at("OEBPS/c1.xhtml"));
        const QString two = QString::fromUtf8(entries.at("OEBPS/text/c2.xhtml"));
        for (const char* id : {"top", "h1", "ref1", "gone", "fn1"})
            EXPECT_TRUE(one.contains(QString("id=\"%1\"").arg(id))) << id;
        for (const char* id : {"sec", "tb"})
            EXPECT_TRUE(two.contains(QString("id=\"%1\"").arg(id))) << id;
        // The link that never had a target is text now.
        EXPECT_FALSE(two.contains("#nowhere"));
        EXPECT_TRUE(two.contains("never there"));
        // With all its targets in place, the table of contents must come through byte for byte.
        EXPECT_EQ(entries.at("OEBPS/toc.ncx"), entries_of(book).at("OEBPS/toc.ncx"));
        // EPUB 2 chapters may not have these list attributes, so CSS takes over. The counter is
        // raised before an item is shown, which is why a list from 3 is reset to 2.
        if (version == 2) {
            EXPECT_FALSE(one.contains(QRegularExpression("<ol[^>]* (type|start)=")))
                << one.toStdString();
            EXPECT_TRUE(one.contains("counter-reset:list-item 2;"));
            EXPECT_TRUE(one.contains("list-style-type:lower-alpha;"));
        } else {
            // In version 3 the attributes are valid and are kept.
            EXPECT_TRUE(one.contains(QRegularExpression("<ol[^>]* start=\"3\"")))
                << one.toStdString();
            EXPECT_TRUE(one.contains(QRegularExpression("<ol[^>]* type=\"a\"")));
        }

        // The list keeps its start through a second save of the saved book.
        QTextDocument again;
        open(saved, again);
        QByteArray resaved;
        ASSERT_EQ(save(again, resaved), EDITOR_OK);
        EXPECT_EQ(entries_of(resaved).at("OEBPS/c1.xhtml"), entries.at("OEBPS/c1.xhtml"));

        // The paragraph holding an anchor goes: links to it become text or keep only the file.
        QTextBlock doomed = document.begin();
        while (doomed.isValid() && doomed.text() != "Doomed paragraph") doomed = doomed.next();
        ASSERT_TRUE(doomed.isValid());
        QTextCursor cursor(doomed);
        // Selecting up to the start of the next block takes the paragraph break along with the
        // text. Removing the text alone would leave an empty block behind that could still hold
        // the anchor.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QByteArray edited;
        ASSERT_EQ(save(document, edited), EDITOR_OK);
        EXPECT_EQ(dangling_links(edited), QStringList());
        entries = entries_of(edited);
        const QString cut = QString::fromUtf8(entries.at("OEBPS/c1.xhtml"));
        // The search covers the id and the links to it; the visible words of the link are checked
        // next and must remain.
        EXPECT_FALSE(cut.contains("gone"));
        EXPECT_TRUE(cut.contains("to the doomed"));
        EXPECT_TRUE(cut.contains("id=\"fn1\""));
        // An entry of the table of contents cannot turn into plain text as a link in a chapter
        // does. It loses its fragment and still opens the right file, while entries with a living
        // target keep theirs.
        EXPECT_TRUE(entries.at("OEBPS/toc.ncx").contains("src=\"c1.xhtml\""));
        EXPECT_TRUE(entries.at("OEBPS/toc.ncx").contains("src=\"c1.xhtml#h1\""));
        for (const char* name : {"OEBPS/c1.xhtml", "OEBPS/text/c2.xhtml", "OEBPS/toc.ncx"}) {
            QProcess lint;
            // The document is read from standard input, and the tool may not fetch anything from
            // the network.
            lint.start("xmllint", {"--noout", "--nonet", "-"});
            // Without xmllint this check is left out and the rest of the test still counts.
            if (!lint.waitForStarted()) break;
            lint.write(entries.at(name));
            // The tool reads until its input ends, so the wait below would run into its time limit
            // if the channel stayed open.
            lint.closeWriteChannel();
            ASSERT_TRUE(lint.waitForFinished(60'000));
            EXPECT_EQ(lint.exitCode(), 0) << name << lint.readAllStandardError().toStdString();
        }
    }
}

TEST_F(EpubWriter, NewBookLinksFindTheirChapter) {
    QTextDocument document;
    // The link in the first paragraph names only a fragment, but its target lies in what becomes
    // another file. The anchor occurs twice, although an id may occur only once in a document.
    document.setHtml(
        "<p>See <a href=\"#there\">there</a> and <a href=\"#nowhere\">nowhere</a></p>"
        "<p><a name=\"there\"></a>There <a name=\"there\"></a>again</p>");
    document.setProperty(editor::kRichPropImageScheme, "epub");
    for (int i = 0; i < 2; ++i) {
        QTextCursor cursor(document.findBlockByNumber(i));
        QTextBlockFormat format = cursor.blockFormat();
        format.setProperty(kChapterNameProperty, QString("c%1").arg(i));
        cursor.setBlockFormat(format);
    }
    QByteArray book;
    ASSERT_EQ(save(document, book), EDITOR_OK);
    EXPECT_EQ(dangling_links(book), QStringList());
    const auto entries = entries_of(book);
    const QString one = QString::fromUtf8(entries.at("OEBPS/chapter1.xhtml"));
    // The bare fragment has to gain the name of the file, which the writer knows only once the
    // text is divided into chapters.
    EXPECT_TRUE(one.contains("href=\"chapter2.xhtml#there\"")) << one.toStdString();
    EXPECT_FALSE(one.contains("#nowhere"));
    EXPECT_TRUE(one.contains("nowhere"));
    // Only one of the two equal anchors becomes an id, since a repeated one would make the chapter
    // invalid.
    EXPECT_EQ(QString::fromUtf8(entries.at("OEBPS/chapter2.xhtml")).count("id=\"there\""), 1);
}

TEST_F(EpubWriter, UnreadablePackageIsRefused) {
    QTextDocument document;
    open(book_of_three(), document);
    // Starts with the signature of a zip entry, so looking at the first bytes alone would not be
    // enough to refuse it.
    const QByteArray damaged = "PK\x03\x04 not a zip any more";
    for (const QByteArray& stored :
         {damaged,
          make_zip({{"../escape.xhtml", "x"}, {"OEBPS/c1.xhtml", chapter_epub_writer("")}})}) {
        // This property holds the package that a save builds on. Replacing it after a good read
        // gives a sound document with an unusable package behind it, either no archive at all or
        // one with an entry that leads out of its folder.
        document.setProperty("epub.original", stored);
        // Starts non-empty, so the check for an empty result shows that the refused save handed
        // back nothing.
        QByteArray saved = "x";
        EXPECT_EQ(save(document, saved), EDITOR_ERR_INVALID);
        EXPECT_TRUE(saved.isEmpty());
    }
    QTextDocument fresh;
    fresh.setPlainText("x");
    fresh.setProperty(editor::kRichPropImageScheme, "epub");
    // The rule on paths holds for new images as well. This document has no stored package, so the
    // refusal can only come from the image's name.
    const QVariantHash images{{"../up.png", QByteArray("p")}};
    fresh.setProperty("epub.newImages", images);
    QByteArray saved;
    EXPECT_EQ(save(fresh, saved), EDITOR_ERR_INVALID);
}

}  // namespace
}  // namespace qel_app
