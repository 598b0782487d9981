/*
 * Gathers the plain text, loads it into a temporary rich document and exports that into a payload
 * from which the plug-in's rich writer feeds the sink. The whole text is held in memory.
 */
#include "app/editing/PlainToRichWriter.h"

#include <QTextDocument>

#include <memory>

#include "app/editing/RichExport.h"
#include "app/editing/WriterSupport.h"
#include "editor/Document.h"

namespace qel_app {

bool PlainToRichWriter::write(const SaveSource& source, const ByteSink& sink) {
    if (source.document == nullptr || plugin_ == nullptr || plugin_->info == nullptr ||
        plugin_->info->rich_write == nullptr)
        return false;
    const editor::PieceTable& table = source.document->table();
    std::string text;
    text.reserve(size_t(table.size()));
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view span) {
        text.append(span);
        return true;
    });
    QTextDocument rich;
    rich.setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // Gives up the UTF-8 copy before the export builds its own data; clear() would usually keep
    // the memory.
    text = std::string();
    auto payload = std::make_unique<RichExportPayload>();
    export_rich_document(rich, extension_, "", *payload);
    return write_rich_through_plugin(*plugin_, payload->source, sink);
}

}  // namespace qel_app
