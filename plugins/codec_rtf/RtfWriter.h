#pragma once

// The rich write of the RTF plug-in: the host's record becomes a QTextDocument through the
// document bridge, and its blocks are written as plain RTF that the plug-in's own reader reads
// back (one font; list markers as text; quotations as an indent; headings as outline levels).

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "editor/PluginAPI.h"

class QTextDocument;

namespace qel_app {

int32_t rich_write_rtf(const EditorRichSource* source, EditorBuffer* out);

QByteArray write_rtf(const QTextDocument& document);
QByteArray escape_rtf_text(QStringView text);

// 0, or EDITOR_ERR_NO_MEMORY when the copy cannot be allocated.
int32_t copy_to_buffer(const QByteArray& bytes, EditorBuffer* out);

// False when any block of the record is 2 GiB or more: the formats count in 32 bits.
bool rich_source_fits(const EditorRichSource& source);

}  // namespace qel_app
