#pragma once

// The rich write of the FictionBook plug-in: the edited document becomes a FictionBook 2 file
// whose section structure follows the headings.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

#include "editor/PluginAPI.h"

class QTextBlock;
class QTextDocument;

namespace qel_app {

int32_t rich_write_fb2(const EditorRichSource* source, EditorBuffer* out);
void free_fb2_buffer(EditorBuffer* buffer);

QByteArray write_fb2(const QTextDocument& document);
QByteArray escape_fb2_text(QStringView text);

}  // namespace qel_app
