#pragma once

// A rich document's HTML written straight from its blocks and fragments: the same bytes as
// QTextDocument::toHtml(), without its per-fragment format work, which dominates a book's save.

#include <QByteArray>
#include <QHash>
#include <QString>

class QTextDocument;

namespace qel_app {

// Byte for byte QTextDocument::toHtml().toUtf8(), the form the plug-ins take: written so, the
// text is never held in UTF-16 first. A document holding what the walk does not write itself
// (tables, frames with text, a format property it does not know) gets Qt's own export; `walked`,
// when given, says which of the two it was.
QByteArray rich_document_html(const QTextDocument& document, bool* walked = nullptr);

// Picture names as the HTML writes them (escaped), each with the name to write instead; an
// empty one leaves the picture's tag out.
using ImageRenames = QHash<QString, QString>;

// The same with the pictures renamed, in either export.
QByteArray rich_document_html(const QTextDocument& document, const ImageRenames& renamed,
                              bool* walked = nullptr);

}  // namespace qel_app
