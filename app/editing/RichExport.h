#pragma once

// Turns a QTextDocument into the record a rich-format plug-in writes from.

#include <QByteArray>

#include <string_view>
#include <vector>

#include "app/editing/RichExportPayload.h"

class QTextDocument;

namespace qel_app {

struct CollectedImages {
    QByteArray html;  // the document's HTML, UTF-8, with its image references renamed
    std::vector<RichExportImage> images;
    int unresolved = 0;  // image occurrences that could not be converted; their tags are gone
};

// Fills `payload` in place. With a writer scheme other than the document's own, the images are
// collected and renamed for it and nothing of the original package is passed on.
void export_rich_document(const QTextDocument& document, std::string_view target_extension,
                          std::string_view writer_scheme, RichExportPayload& payload);

// The document's images as PNG or JPEG under new names for `scheme`.
CollectedImages collect_document_images(const QTextDocument& document, std::string_view scheme);

}  // namespace qel_app
