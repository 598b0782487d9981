#pragma once

// The RTF of a record read straight from its HTML when that is the plain kind Qt's rich text
// writes (the host hands over QTextDocument::toHtml), block by block and fragment by fragment as
// Qt's importer would make them, without rebuilding a document: Qt's own parse of a book takes
// ten times the write. Anything the reader does not know leaves the record to the document road.

#include "common/MallocBytes.h"
#include "editor/PluginAPI.h"

namespace qel_app {

// True with the whole RTF in `out` (from empty); false, with `out` holding anything, when the
// HTML is not Qt's head followed by top-level paragraphs, headings and lists that hold text,
// spans, links, line breaks and pictures.
bool write_rtf_from_qt_html(const EditorRichSource& source, MallocBytes& out);

}  // namespace qel_app
