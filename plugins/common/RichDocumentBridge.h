#pragma once

// The writer side of the rich-document hand-over: rebuilds, from the host's record, the document
// state the rich editor keeps (HTML, title, images as resources, format properties and the
// chapter mark of each chapter's first block), so that writers read only a QTextDocument.

#include "editor/PluginAPI.h"

class QTextDocument;

namespace qel_app {

// The block property that carries a chapter's source name on its first block.
inline constexpr int kChapterNameProperty = 0x100002;  // QTextFormat::UserProperty + 2

// Fills `document` (created empty, without a parent, by the caller) from `source`. Sources of
// 2 GiB or more in one block leave the document empty; an image that does not decode, or a gzip
// picture that would inflate past 32 MiB, is only left out of the resources.
void rich_source_to_document(const EditorRichSource& source, QTextDocument& document);

}  // namespace qel_app
