#include "app/editing/PlainTextWriter.h"

#include <algorithm>

#include "app/editing/WriterSupport.h"
#include "editor/Document.h"

namespace qel_app {

bool PlainTextWriter::write(const SaveSource& source, const ByteSink& sink) {
    if (source.document == nullptr) return false;
    const auto eol = static_cast<editor::EolKind>(source.eol);
    const bool convert = eol != editor::EolKind::Lf && !source.keep_bytes && !source.keep_breaks;
    const editor::PieceTable& table = source.document->table();
    bool ok = true;
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view span) {
        if (!convert) return ok = sink(span);
        for (size_t at = 0; at < span.size() && ok; at += kWriterPieceBytes) {
            const std::string_view piece = span.substr(at, kWriterPieceBytes);
            ok = sink(editor::apply_eol(piece, eol));
        }
        return ok;
    });
    return ok;
}

}  // namespace qel_app
