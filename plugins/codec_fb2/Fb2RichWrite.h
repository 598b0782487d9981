#pragma once

// The rich write of the FictionBook plug-in: the edited document becomes a FictionBook 2 file
// whose section structure follows the headings. The host's record is written without a second
// whole copy of the book: its HTML is parsed a slice at a time, the binaries are encoded from
// where they lie straight into the file, and the file is built in the block handed over.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

#include "editor/PluginAPI.h"

class QTextBlock;
class QTextDocument;

namespace qel_app {

// The HTML of the host's record is parsed in slices of at least this many bytes (cut only
// between blocks): Qt's parse of a slice takes some 20 to 40 times its bytes, while smaller
// slices write no slower.
inline constexpr qsizetype kFb2WriteSlice = qsizetype(64) << 10;

int32_t rich_write_fb2(const EditorRichSource* source, EditorBuffer* out);
void free_fb2_buffer(EditorBuffer* buffer);

QByteArray write_fb2(const QTextDocument& document);
// The file rich_write_fb2 writes of `source`, its HTML parsed in slices of `slice` bytes; the
// same bytes for every slice size.
QByteArray write_fb2(const EditorRichSource& source, qsizetype slice = kFb2WriteSlice);
QByteArray escape_fb2_text(QStringView text);

}  // namespace qel_app
