#pragma once

// The pass-through text reader and writer of the text-format plug-ins: the host decodes and encodes
// the file itself, so reading and writing hand back the same UTF-8 bytes.

#include "editor/PluginAPI.h"

namespace qel_plugin {

int32_t copy_text(const uint8_t* text, uint64_t size, EditorBuffer* out);
void free_text_buffer(EditorBuffer* buffer);

}  // namespace qel_plugin
