#pragma once

// The rich write of the RTF plug-in: the host's record becomes plain RTF that the plug-in's own
// reader reads back (one font; list markers as text; quotations as an indent; headings as
// outline levels). The blocks are read straight from the record's HTML when it is the kind Qt
// writes, else from a QTextDocument rebuilt by the document bridge; both give the same bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "common/MallocBytes.h"
#include "editor/PluginAPI.h"

class QImage;
class QTextDocument;
class QVariant;

namespace qel_app {

int32_t rich_write_rtf(const EditorRichSource* source, EditorBuffer* out);

// HTML the writer does not read itself is parsed by Qt in slices of about this many bytes.
inline constexpr qsizetype kRtfWriteSlice = qsizetype(64) << 10;

QByteArray write_rtf(const QTextDocument& document);
// The record's RTF, the same bytes as write_rtf of the bridge's document.
QByteArray write_rtf(const EditorRichSource& source, qsizetype slice = kRtfWriteSlice);
QByteArray escape_rtf_text(QStringView text);

// 0, or EDITOR_ERR_NO_MEMORY when the copy cannot be allocated.
int32_t copy_to_buffer(const QByteArray& bytes, EditorBuffer* out);

// False when any block of the record is 2 GiB or more: the formats count in 32 bits.
bool rich_source_fits(const EditorRichSource& source);

// The pieces both roads write with.
struct RtfBlockHead {
    int alignment = 0;  // Qt::Alignment bits
    int heading = 0;    // the heading level property, 0 for none
    bool listed = false;
    int list_indent = 0;
    bool decimal = false;
    qint64 number = 0;      // a decimal item's number as written
    bool indented = false;  // an indented block outside a list (the quotation indent)
};
struct RtfInline {
    bool link = false;
    QStringView href;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
};
void begin_rtf_document(MallocBytes& out);
void end_rtf_document(MallocBytes& out);
void begin_rtf_block(const RtfBlockHead& head, MallocBytes& out);
void write_rtf_run(const RtfInline& run, QStringView text, MallocBytes& out);
void end_rtf_block(MallocBytes& out);
void append_rtf_escaped(QStringView text, MallocBytes& out);
// One picture group; empty when the image is null or does not encode.
QByteArray rtf_picture(const QImage& image);
// A document image resource as the writer takes it.
QImage image_of_resource(const QVariant& value);

}  // namespace qel_app
