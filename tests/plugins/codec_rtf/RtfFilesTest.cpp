// RTF made by LibreOffice (debian-handbook pages) and pandoc (Markdown), read through the call gate
// and compared with LibreOffice's own text and XHTML exports of the same files, and written back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RichTestHost.h"
#include "RtfFromQtHtml.h"
#include "RtfOutsideTools.h"
#include "RtfWriter.h"
#include "app/rich/RichDocumentBuilder.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {
namespace {

// Made once per build tree; empty when the tools or the pages are missing.
QString made_folder() {
    // The lambda runs once per process, on the first call, so the tests share one conversion. An
    // empty string from a failed step is kept as well, and no later call tries again.
    static const QString folder = [] {
        const QString cache = QString(QEL_TEST_DATA_CACHE) + "/debian-handbook";
        const QString out = QString(QEL_RTF_OUTPUT_DIR);
        if (!QFile::exists(cache + "/en-US") || !QFile::exists(cache + "/ru-RU")) return QString();
        // Never opened: the object only holds the path that the shell writes to and the script
        // reads from.
        QFile md(out + "/input.md");
        // The folder must exist before the shell starts, as a redirect creates the file but not
        // its folder.
        QDir().mkpath(out);
        QProcess readme;
        readme.start("sh",
                     {"-c", "zcat /usr/share/doc/pandoc/README.md.gz > '" + md.fileName() + "'"});
        // waitForFinished is also false when the program could not start, so that, a run of over
        // 60 seconds and an error exit all end in an empty folder name.
        if (!readme.waitForFinished(60'000) || readme.exitCode() != 0) return QString();
        QProcess make;
        make.start(QEL_RTF_MAKE_SCRIPT, {cache, md.fileName(), out});
        if (!make.waitForFinished(300'000) || make.exitCode() != 0) return QString();
        return out;
    }();
    return folder;
}

using qel_test::count;
using qel_test::normalised;

TEST(RtfFiles, MatchLibreOfficeExports) {
    const QString folder = made_folder();
    if (folder.isEmpty()) {
        // FAIL returns from the test, so with CI set to true missing inputs are an error;
        // elsewhere the line below skips the test.
        if (qEnvironmentVariable("CI") == "true") FAIL() << "RTF test inputs are missing";
        GTEST_SKIP() << "needs debian-handbook in the test-data cache, soffice and pandoc";
    }
    const qel_test::RichTestHost host("libcodec_rtf.so");
    // The list holds plain C strings; the QString loop type converts each one, so that + joins the
    // paths below.
    for (const QString name : {"handbook-en-US", "handbook-ru-RU", "pandoc"}) {
        SCOPED_TRACE(name.toStdString());
        QFile rtf(folder + "/" + name + ".rtf");
        ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
        editor::RichContent content;
        ASSERT_EQ(host.read(rtf.readAll(), content), EDITOR_OK);
        QTextDocument document;
        EXPECT_TRUE(qel_app::build_rich_document(content, &document));

        QFile txt(folder + "/" + name + ".txt");
        ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
        QString expected = QString::fromUtf8(txt.readAll());
        // A byte order mark at the start is no part of the text and would count as a difference.
        if (expected.startsWith(QChar(0xFEFF))) expected.remove(0, 1);
        EXPECT_EQ(normalised(document.toPlainText()).toStdString(),
                  normalised(expected).toStdString());

        QFile xhtml(folder + "/" + name + ".xhtml");
        ASSERT_TRUE(xhtml.open(QIODevice::ReadOnly));
        const QString theirs = QString::fromUtf8(xhtml.readAll());
        const QString ours = QString::fromStdString(content.body);
        // The space or bracket after the digit accepts an opening tag with attributes as well as a
        // bare one.
        EXPECT_EQ(count(ours, "<h[1-6][ >]"), count(theirs, "<h[1-6][ >]")) << "headings";
        // pandoc writes list markers as text: LibreOffice keeps them as paragraphs, so its text
        // export's marker lines are the items there.
        const int items = name == "pandoc" ? count(expected, "(^|\\n)\\s*(\u2022|\\d+[.)])")
                                           : count(theirs, "<li[ >]");
        // The marker pattern takes a line that starts, after spaces, with a bullet or with digits
        // and a dot or bracket, such as "12." or "3)". In the other files the character after li
        // keeps link elements out of the count.
        EXPECT_EQ(count(ours, "<li>"), items) << "list items";
        // Other attributes may stand before href in their tags; anchors with a name and no href
        // are not counted.
        EXPECT_EQ(count(ours, "<a href="), count(theirs, "<a [^>]*href=")) << "links";
        // LibreOffice's XHTML repeats a picture the RTF holds once: compare distinct pictures,
        // by their pixel sizes.
        std::map<QString, QSize> their_pictures;
        const QRegularExpression data_uri("<img [^>]*src=\"data:image/[a-z]+;base64,([^\"]+)\"");
        for (auto it = data_uri.globalMatch(theirs); it.hasNext();) {
            const QString data = it.next().captured(1);
            // The base64 text is the key, so a picture repeated three times overwrites its own
            // entry and gives one size.
            their_pictures[data] = QImage::fromData(QByteArray::fromBase64(data.toLatin1())).size();
        }
        // Multisets ignore order but keep the number: two different pictures of 20 by 20 must be
        // matched by two of that size.
        std::multiset<std::pair<int, int>> their_sizes, our_sizes;
        for (const auto& entry : their_pictures)
            their_sizes.insert({entry.second.width(), entry.second.height()});
        EXPECT_EQ(content.resources.size(), size_t(count(ours, "<img ")));
        for (const auto& resource : content.resources) {
            // fromRawData wraps the bytes of the resource without copying them. That is enough
            // here, since the image is decoded before the statement ends and content outlives it.
            const QImage image = QImage::fromData(
                QByteArray::fromRawData(resource.data.data(), qsizetype(resource.data.size())));
            EXPECT_FALSE(image.isNull()) << resource.name;
            our_sizes.insert({image.width(), image.height()});
        }
        EXPECT_EQ(our_sizes, their_sizes) << "pictures";
    }
}

// What a reading keeps of a document's structure, as counts in its body.
struct Structure {
    int headings = 0;
    int items = 0;
    int pictures = 0;
    bool operator==(const Structure&) const = default;
};

// GoogleTest finds this through the namespace of Structure, so it must stay in the same one;
// without it a mismatch would be printed as raw bytes.
void PrintTo(const Structure& s, std::ostream* out) {
    *out << "headings " << s.headings << ", items " << s.items << ", pictures " << s.pictures;
}

// Pictures are counted from the resources, not from the tags in the body.
Structure structure_of(const editor::RichContent& content) {
    const QString body = QString::fromStdString(content.body);
    return {count(body, "<h[1-6][ >]"), count(body, "<li>"), int(content.resources.size())};
}

// Each link as its target and text: the writer gives every differently formatted piece of a
// link a field of its own, so consecutive pieces with one target are one link.
std::vector<std::pair<std::string, std::string>> links_of(const QTextDocument& document) {
    std::vector<std::pair<std::string, std::string>> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString target, text;
        // The text is cleared even without a target, so plain text gathered before a link does not
        // become part of it. The pieces "see " without a target, then "he" and a bold "re" with
        // target x, give one link: x with "here".
        const auto flush = [&] {
            if (!target.isEmpty()) links.emplace_back(target.toStdString(), text.toStdString());
            target.clear();
            text.clear();
        };
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // An anchor may have a name and no href; its target is then empty, as for plain text.
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            // Has to come before target and text change, since it stores the link that has just
            // ended.
            if (href != target) flush();
            target = href;
            text += it.fragment().text();
        }
        // Stores a link that runs to the end of the block, so links are not joined across two
        // blocks.
        flush();
    }
    return links;
}

TEST(RtfFiles, KeepTextAndStructureThroughWriteAndRead) {
    const QString folder = made_folder();
    if (folder.isEmpty()) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "RTF test inputs are missing";
        GTEST_SKIP() << "needs debian-handbook in the test-data cache, soffice and pandoc";
    }
    const qel_test::RichTestHost host("libcodec_rtf.so");
    for (const QString name : {"handbook-en-US", "handbook-ru-RU", "pandoc"}) {
        SCOPED_TRACE(name.toStdString());
        QFile rtf(folder + "/" + name + ".rtf");
        ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
        editor::RichContent first;
        ASSERT_EQ(host.read(rtf.readAll(), first), EDITOR_OK);
        QTextDocument document;
        EXPECT_TRUE(qel_app::build_rich_document(first, &document));

        RichExportPayload payload;
        qel_test::export_document(document, "rtf", "rtf", payload);
        std::string written;
        ASSERT_EQ(host.write(payload.source, written), EDITOR_OK);
        editor::RichContent second;
        ASSERT_EQ(host.read(QByteArray::fromStdString(written), second), EDITOR_OK);
        QTextDocument again;
        EXPECT_TRUE(qel_app::build_rich_document(second, &again));

        // The measure is the first reading, not LibreOffice's export, so this shows what one write
        // and a second read lose.
        EXPECT_EQ(normalised(again.toPlainText()).toStdString(),
                  normalised(document.toPlainText()).toStdString());
        EXPECT_EQ(structure_of(second), structure_of(first));
        EXPECT_EQ(links_of(again), links_of(document));
        // Two empty lists would be equal too, so each file has to bring at least one link.
        EXPECT_FALSE(links_of(document).empty());
    }
}

// The real documents as the editor saves them: the writer reads Qt's HTML of each itself and
// gives the bytes of the document road.
TEST(RtfFiles, HtmlReaderWritesWhatTheDocumentRoadWrites) {
    const QString folder = made_folder();
    if (folder.isEmpty()) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "RTF test inputs are missing";
        GTEST_SKIP() << "needs debian-handbook in the test-data cache, soffice and pandoc";
    }
    const qel_test::RichTestHost host("libcodec_rtf.so");
    for (const QString name : {"handbook-en-US", "handbook-ru-RU", "pandoc"}) {
        SCOPED_TRACE(name.toStdString());
        QFile rtf(folder + "/" + name + ".rtf");
        ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
        editor::RichContent content;
        ASSERT_EQ(host.read(rtf.readAll(), content), EDITOR_OK);
        QTextDocument document;
        EXPECT_TRUE(qel_app::build_rich_document(content, &document));
        RichExportPayload payload;
        // One export feeds both ways, so a difference comes from how the HTML is read and not from
        // how it was made.
        qel_test::export_document(document, "rtf", "rtf", payload);

        MallocBytes read;
        EXPECT_TRUE(write_rtf_from_qt_html(payload.source, read));
        QTextDocument bridged;
        // The expected bytes come from a document rebuilt from the exported source. The one above
        // has not been through HTML and could differ for that reason alone.
        rich_source_to_document(payload.source, bridged);
        EXPECT_EQ(read.to_byte_array().toStdString(), write_rtf(bridged).toStdString());
    }
}

}  // namespace
}  // namespace qel_app
