#pragma once

// The PDF export of rich documents: the host's record rebuilt as a text document, printed on A4,
// the headings and anchors measured on a layout that matches the print, then an outline and
// working internal links added to the printed file.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

#include "editor/PluginAPI.h"

class QPdfWriter;
class QTextDocument;

namespace pdftext {

// A heading as printed: where its first line starts, in PDF points (origin bottom left).
struct HeadingMark {
    int level = 1;  // 1 to 6
    QString title;
    int page = 0;  // 0-based
    double x = 0;
    double y = 0;
};

// An anchor name of the document as printed, measured like a heading on the line that holds it.
// The print writes no named destinations, so the post-processing writes them from these.
struct AnchorMark {
    QString name;
    int page = 0;
    double x = 0;
    double y = 0;
};

struct ExportedPdf {
    QByteArray bytes;
    int page_count = 0;  // pages of the layout on which the headings were measured
    QList<HeadingMark> headings;
    QList<AnchorMark> anchors;  // document order
};

// External link targets holding non-ASCII characters become fully percent-encoded URLs; the
// non-ASCII characters of internal ("#") targets are percent-encoded as UTF-8, because the print
// keeps only Latin-1 in a link.
void encode_link_targets(QTextDocument& document);

// Prints `document` on A4 into `out` and measures it; false when no PDF came out.
bool print_to_pdf(const QTextDocument& document, ExportedPdf& out);

// Fills page count, headings and anchors from a clone laid out as the print lays it out.
void record_heading_positions(const QTextDocument& document, QPdfWriter& writer, ExportedPdf& out);

}  // namespace pdftext

namespace richtext {

// The export entry: 0 with out filled, -3 for null arguments, a source the bridge cannot read or
// no printed PDF, -6 out of memory, -5 any other exception. out is zeroed on every failure.
int32_t rich_write(const EditorRichSource* source, EditorBuffer* out) noexcept;
void free_export_buffer(EditorBuffer* buffer) noexcept;

}  // namespace richtext
