/*
 * Copies text unchanged into a host buffer, passing the matching release function along with it.
 */
#include "codec_csv/CopyText.h"

#include <cstddef>

#include "editor/PluginCopy.h"

namespace qel_plugin {

int32_t copy_text(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    // Null text is accepted with size 0, so an empty file passes.
    if (!out || (!text && size > 0)) {
        return EDITOR_ERR_INVALID;
    }
    return editor::fill_c_buffer(out, text, static_cast<size_t>(size), free_text_buffer)
               ? EDITOR_OK
               : EDITOR_ERR_NO_MEMORY;
}

void free_text_buffer(EditorBuffer* buffer) {
    if (!buffer || !buffer->data) {
        return;
    }
    editor::release_c_buffer(buffer);
}

}  // namespace qel_plugin
