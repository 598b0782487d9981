#pragma once

// What the FictionBook tests share: books made from a body, reads and saves through the shared
// host the way the editor does them, and the outside programs that check the files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

#include "RichTestHost.h"

class QTextDocument;

namespace fb2_test {

inline constexpr const char* kP = "<p style=\"white-space:pre-wrap\">";

const qel_test::RichTestHost& host();

// A FictionBook with this body (the element included), binaries and description.
QByteArray book(const QByteArray& body, const QByteArray& binaries = {},
                const QByteArray& description =
                    "<description><title-info><book-title>T</book-title></title-info>"
                    "</description>");

int32_t read(const QByteArray& bytes, editor::RichContent& out);
// The body between "<html><body>" and "</body></html>".
std::string inner(const editor::RichContent& content);
// The document the rich editor would show, and the file it would save of it.
void load(const editor::RichContent& content, QTextDocument& document);
int32_t save(const QTextDocument& document, QByteArray& out);
// The file of the host's record written the way the plug-in wrote before it parsed the HTML in
// slices: the whole record made one document, then walked.
QByteArray whole_write(const EditorRichSource& source);

struct Run {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};
Run run(const QString& program, const QStringList& args, const QByteArray& input = {});
// Writes `bytes` under the build tree and returns the path.
QString made(const QString& name, const QByteArray& bytes);

// Each block's text with white space collapsed; blank blocks and image characters left out.
QStringList block_texts(const QTextDocument& document);
QString collapse(QString text);
// pandoc's plain text without its own notation (strikeout marks, the rule it draws for an empty
// line), white space collapsed.
QString pandoc_text(const QByteArray& plain);

// False (and a failure under CI) when a fetched file is missing.
bool need(const QString& path);

}  // namespace fb2_test
