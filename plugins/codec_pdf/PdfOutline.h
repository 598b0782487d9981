#pragma once

// Post-processing of a printed export: an outline from the measured headings, the named
// destinations of the anchors, and internal links turned into jumps to them. The printed file is
// parsed and written again whole; its content streams are copied byte for byte.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "PdfExport.h"

class QPDF;
class QPDFObjectHandle;

namespace pdftext {

// One outline item, or the root. Links are indexes into the node list (the root is the last
// node); -1 means none.
struct OutlineNode {
    int parent = -1;
    int prev = -1;
    int next = -1;
    int first = -1;
    int last = -1;
    int64_t count = 0;  // descendants; the root's is the number of all items
};

// Nodes in heading order followed by the root.
QList<OutlineNode> build_outline_tree(const QList<HeadingMark>& headings);

struct OutlineWriteOptions {
    bool static_id = false;  // reproducible output, for tests
};

// The new bytes, or nothing when there is nothing to do or any step fails.
std::optional<QByteArray> write_outline(const ExportedPdf& exported,
                                        const OutlineWriteOptions& options = {});

// FE FF and the UTF-16 code units, high byte first.
std::string utf16be_text_string(const QString& text);

// Names of the catalog's top-level /Names /Dests /Names array (a tree split into /Kids gives none).
std::set<std::string> collect_named_destinations(QPDFObjectHandle catalog);

// The destination name of an internal link annotation (its URI starts with "#"), or empty.
std::string convert_link_annotation(QPDFObjectHandle annotation,
                                    const std::set<std::string>& names);

}  // namespace pdftext
