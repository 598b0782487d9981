#pragma once

// The RTF of a record read straight from its HTML when that is the plain kind Qt's rich text
// writes (the host hands over QTextDocument::toHtml), block by block and fragment by fragment as
// Qt's importer would make them, without rebuilding a document: Qt's own parse of a book takes
// ten times the write. Anything the reader does not know leaves the record to the document road.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <vector>

#include "common/MallocBytes.h"
#include "editor/PluginAPI.h"

namespace qel_app {

// The picture groups of a record's images as the bridge's document gives them: the last resource
// of a name that decodes, else what a document loads for the name by itself; each decoded once,
// when first written.
class RtfSourcePictures {
  public:
    explicit RtfSourcePictures(const EditorRichSource& source);
    const QByteArray& picture(const QString& name);

  private:
    const EditorRichSource& source_;
    QHash<QUrl, std::vector<uint64_t>> resources_;
    QHash<QString, QByteArray> pictures_;
};

// True with the whole RTF in `out` (from empty); false, with `out` holding anything, when the
// HTML is not Qt's head followed by top-level paragraphs, headings and lists that hold text,
// spans, links, line breaks and pictures.
bool write_rtf_from_qt_html(const EditorRichSource& source, MallocBytes& out);

}  // namespace qel_app
