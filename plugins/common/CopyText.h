#pragma once

// The pass-through text reader and writer of the text-format plug-ins (CSV, Markdown): the host
// decodes and encodes the file itself, so reading and writing hand back the same UTF-8 bytes.
// Header-only and without Qt, so a plug-in uses it without linking the rich-document helpers.

#include <cstddef>
#include <cstdint>

#include "editor/PluginAPI.h"
#include "editor/PluginCopy.h"

namespace qel_plugin {

// Frees the bytes and zeroes the buffer; a null buffer or one without data is left as it is.
inline void free_text_buffer(EditorBuffer* buffer) {
    if (!buffer || !buffer->data) {
        return;
    }
    editor::release_c_buffer(buffer);
}

// Even an empty text gets a block: the host expects non-null data.
inline int32_t copy_text(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    if (!out || (!text && size > 0)) {
        return EDITOR_ERR_INVALID;
    }
    return editor::fill_c_buffer(out, text, static_cast<size_t>(size), free_text_buffer)
               ? EDITOR_OK
               : EDITOR_ERR_NO_MEMORY;
}

}  // namespace qel_plugin
