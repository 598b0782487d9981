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
    // Piece by piece, each mapped piece leaving the resident set once written: a save of a
    // mapped gigabyte holds a few pieces of it, not the whole file's pages.
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view span) {
        for (size_t at = 0; at < span.size() && ok; at += kWriterPieceBytes) {
            const std::string_view piece = span.substr(at, kWriterPieceBytes);
            ok = convert ? sink(editor::apply_eol(piece, eol)) : sink(piece);
            table.release_mapped_pages(piece);
        }
        return ok;
    });
    return ok;
}

}  // namespace qel_app
