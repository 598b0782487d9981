/*
 * Builds FictionBook bytes for the tests, passes them through one shared plug-in host for reading
 * and saving, and hands files to outside programs. A save turns the document into an export
 * payload and gives the payload's source to the host, while whole_write skips the host and calls
 * the writer on one document built from a source. The text helpers bring Qt's text and pandoc's to
 * the same collapsed form, so the two can be compared as strings.
 */
#include "Fb2TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "Fb2RichWrite.h"
#include "app/rich/RichDocumentBuilder.h"
#include "app/editing/RichExportPayload.h"
#include "common/RichDocumentBridge.h"

namespace fb2_test {

namespace {

// As the plug-in's document: a name never loads a file.
class ClosedDocument : public QTextDocument {
  protected:
    // QTextDocument asks here only for names that were not added as resources, so pictures put
    // into the document still resolve.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

const qel_test::RichTestHost& host() {
    // Created on the first call and kept for the whole process, so the tests share one instance.
    static const qel_test::RichTestHost instance("libcodec_fb2.so");
    return instance;
}

QByteArray book(const QByteArray& body, const QByteArray& binaries, const QByteArray& description) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">" +
           description + body + binaries + "</FictionBook>\n";
}

int32_t read(const QByteArray& bytes, editor::RichContent& out) {
    // Cleared first, so nothing from an earlier read is left in `out` if this one fails.
    out = editor::RichContent{};
    return host().read(bytes, out);
}

std::string inner(const editor::RichContent& content) {
    const std::string head = "<html><body>", tail = "</body></html>";
    const std::string& body = content.body;
    // The size test must come first: on a shorter body the subtraction would wrap around and
    // compare would throw. A mismatch returns the body in a message, so the caller's comparison
    // shows it.
    if (body.size() < head.size() + tail.size() || body.compare(0, head.size(), head) != 0 ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
        return "(not a body: " + body + ")";
    return body.substr(head.size(), body.size() - head.size() - tail.size());
}

void load(const editor::RichContent& content, QTextDocument& document) {
    EXPECT_TRUE(qel_app::build_rich_document(content, &document));
}

int32_t save(const QTextDocument& document, QByteArray& out) {
    qel_app::RichExportPayload payload;
    qel_test::export_document(document, "fb2", "fb2", payload);
    std::string bytes;
    const int32_t status = host().write(payload.source, bytes);
    out = QByteArray::fromStdString(bytes);
    return status;
}

QByteArray whole_write(const EditorRichSource& source) {
    ClosedDocument document;
    qel_app::rich_source_to_document(source, document);
    return qel_app::write_fb2(document);
}

Run run(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess process;
    process.start(program, args);
    Run result;
    // A program that does not start gives the default exit code -1 and empty output.
    if (!process.waitForStarted(30'000)) return result;
    process.write(input);
    // Ends the program's input; one that reads to the end of stdin would otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(300'000);
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString made(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QEL_FB2_OUTPUT_DIR);
    const QString path = QString(QEL_FB2_OUTPUT_DIR) + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

QString collapse(QString text) {
    // Removed before white space is collapsed, so text on both sides of an image ends up one space
    // apart, not two.
    text.remove(QChar::ObjectReplacementCharacter);
    return text.simplified();
}

QString pandoc_text(const QByteArray& plain) {
    QStringList lines = QString::fromUtf8(plain).split(QLatin1Char('\n'));
    static const QRegularExpression rule(QStringLiteral("^-{20,}$"));
    // Lines are filtered before they are joined, because collapse leaves no line breaks for the
    // pattern to anchor on. A row of fewer than 20 hyphens stays.
    lines.removeIf([](const QString& line) { return rule.match(line).hasMatch(); });
    return collapse(lines.join(QLatin1Char('\n')).remove(QStringLiteral("~~")));
}

QStringList block_texts(const QTextDocument& document) {
    QStringList out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = collapse(block.text());
        if (!text.isEmpty()) out << text;
    }
    return out;
}

bool need(const QString& path) {
    if (QFile::exists(path)) return true;
    // On a developer's machine the caller just gets false; with CI set to "true" the missing file
    // also fails the test.
    if (qEnvironmentVariable("CI") == "true")
        ADD_FAILURE() << "run scripts/fetch-test-data.sh: missing " << path.toStdString();
    return false;
}

}  // namespace fb2_test
