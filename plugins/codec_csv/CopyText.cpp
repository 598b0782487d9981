#include "codec_csv/CopyText.h"

#include <cstdlib>
#include <cstring>

namespace qel_plugin {

int32_t copy_text(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    if (!out || (!text && size > 0)) {
        return EDITOR_ERR_INVALID;
    }
    // Even an empty text gets a block: the host expects non-null data.
    const uint64_t capacity = size > 0 ? size : 1;
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (!data) {
        return EDITOR_ERR_NO_MEMORY;
    }
    if (size > 0) {
        std::memcpy(data, text, size);
    }
    out->data = data;
    out->size = size;
    out->capacity = capacity;
    out->release = free_text_buffer;
    return EDITOR_OK;
}

void free_text_buffer(EditorBuffer* buffer) {
    if (!buffer || !buffer->data) {
        return;
    }
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->capacity = 0;
}

}  // namespace qel_plugin
