// RTF written by the plug-in, read by outside readers: LibreOffice (text and XHTML exports) and
// unrtf must find the document's text, headings, list items, links and pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <string>

#include "RichTestHost.h"
#include "RtfOutsideTools.h"

namespace qel_app {
namespace {

using qel_test::count;
using qel_test::normalised;

struct Written {
    QString path;   // the RTF file, empty when it could not be written
    QString plain;  // the document's own plain text
};

// The sample document, written once per process into the build tree.
const Written& written() {
    static const Written sample = [] {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(
            "<h1>Field guide</h1><p>Plain, <b>bold</b>, <i>italic</i>, <u>under</u> and "
            "<s>struck</s> words; Unicode: Ünïcødé жук €5 — done.</p>"
            "<h2>Steps</h2><ol><li>Open the box</li><li>Read the manual</li><li>Begin</li></ol>"
            "<ul><li>Spare part</li><li>Second part</li></ul>"
            "<blockquote>Quoted advice</blockquote>"
            "<p>Visit <a href=\"https://example.org/guide?x=1\">the guide</a> now.</p>"
            "<p>Figure: </p>"));
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(20, 120, 220));
        document.addResource(QTextDocument::ImageResource, QUrl("rtf:fig"), image);
        QTextImageFormat format;
        format.setName("rtf:fig");
        cursor.insertImage(format);

        Written out;
        out.plain = document.toPlainText();
        RichExportPayload payload;
        qel_test::export_document(document, "rtf", "rtf", payload);
        const qel_test::RichTestHost host("libcodec_rtf.so");
        std::string bytes;
        if (host.write(payload.source, bytes) != EDITOR_OK) return out;
        const QString folder = QString(QEL_RTF_OUTPUT_DIR) + "/written";
        QDir().mkpath(folder);
        QFile file(folder + "/guide.rtf");
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), qsizetype(bytes.size())) != qsizetype(bytes.size()))
            return out;
        out.path = file.fileName();
        return out;
    }();
    return sample;
}

bool tool_missing(const char* tool) {
    if (qel_test::have_program(tool)) return false;
    if (qEnvironmentVariable("CI") == "true") ADD_FAILURE() << tool << " is missing";
    return true;
}

TEST(RtfWrittenByUs, LibreOfficeText) {
    if (tool_missing("soffice")) GTEST_SKIP() << "needs soffice";
    ASSERT_FALSE(written().path.isEmpty());
    const QTemporaryDir out;
    const QString txt = qel_test::soffice_convert(written().path, "txt:Text", out.path(), "txt");
    ASSERT_FALSE(txt.isEmpty());
    const QString text = qel_test::read_utf8(txt);
    EXPECT_EQ(normalised(text).toStdString(), normalised(written().plain).toStdString());
    // List markers are text: each item is a line with its marker.
    const QStringList lines = text.split(QRegularExpression("\\r?\\n"));
    for (const QString& item :
         {QString("1.\tOpen the box"), QString("2.\tRead the manual"), QString("3.\tBegin"),
          QString::fromUtf8("•\tSpare part"), QString::fromUtf8("•\tSecond part")})
        EXPECT_TRUE(lines.contains(item)) << item.toStdString() << "\n" << text.toStdString();
}

TEST(RtfWrittenByUs, LibreOfficeXhtml) {
    if (tool_missing("soffice")) GTEST_SKIP() << "needs soffice";
    ASSERT_FALSE(written().path.isEmpty());
    const QTemporaryDir out;
    const QString made = qel_test::soffice_convert(written().path, "xhtml:XHTML Writer File:UTF8",
                                                   out.path(), "xhtml");
    ASSERT_FALSE(made.isEmpty());
    const QString xhtml = qel_test::read_utf8(made);
    EXPECT_EQ(count(xhtml, "<h1[ >]"), 1) << xhtml.toStdString();
    EXPECT_EQ(count(xhtml, "<h2[ >]"), 1);
    EXPECT_EQ(count(xhtml, "<a [^>]*href=\"https://example.org/guide\\?x=1\""), 1);
    const QRegularExpression data_uri("<img [^>]*src=\"data:image/[a-z]+;base64,([^\"]+)\"");
    const QRegularExpressionMatch picture = data_uri.match(xhtml);
    ASSERT_TRUE(picture.hasMatch());
    const QImage image = QImage::fromData(QByteArray::fromBase64(picture.captured(1).toLatin1()));
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixelColor(20, 15), QColor(20, 120, 220));
}

TEST(RtfWrittenByUs, UnrtfText) {
    if (tool_missing("unrtf")) GTEST_SKIP() << "needs unrtf";
    ASSERT_FALSE(written().path.isEmpty());
    QProcess unrtf;
    unrtf.start("unrtf", {"--nopict", "--text", written().path});
    ASSERT_TRUE(unrtf.waitForFinished(60'000));
    ASSERT_EQ(unrtf.exitCode(), 0);
    QStringList lines = QString::fromUtf8(unrtf.readAllStandardOutput()).split('\n');
    // Its own notes start with "###" (also after a picture's paragraph text); its header ends
    // with a rule of dashes.
    lines.removeIf(
        [](const QString& line) { return QRegularExpression("^-+$").match(line).hasMatch(); });
    for (QString& line : lines) line.remove(QRegularExpression("###.*$"));
    // Its text mode writes "?" for every character outside ASCII and puts a list marker on a line
    // of its own.
    QString theirs = lines.join('\n');
    theirs.replace(QRegularExpression("(^|\\n)\\s*(\\d+\\.|\\?)\\s*\\n"), "\\1");
    QString ours = written().plain;
    for (QChar& c : ours)
        if (c.unicode() >= 128 && c != QChar(0xFFFC)) c = '?';
    EXPECT_EQ(normalised(theirs).toStdString(), normalised(ours).toStdString());
}

}  // namespace
}  // namespace qel_app
