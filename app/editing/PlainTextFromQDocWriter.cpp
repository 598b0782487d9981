/*
 * Turns the source's rich document into UTF-8 plain text held in memory and hands it to the sink
 * in one call.
 */
#include "app/editing/PlainTextFromQDocWriter.h"

#include <QTextDocument>

namespace qel_app {

bool PlainTextFromQDocWriter::write(const SaveSource& source, const ByteSink& sink) {
    if (source.rich_document == nullptr) return false;
    const QByteArray text = source.rich_document->toPlainText().toUtf8();
    return sink(std::string_view(text.constData(), size_t(text.size())));
}

}  // namespace qel_app
