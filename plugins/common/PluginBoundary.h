#pragma once

// What every C entry of a format plug-in needs at its boundary: no exception may leave, and
// memory handed to the host comes from the C allocator so that the plug-in's release can free it.

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"

namespace qel_app {

// A malloc'd copy of `size` bytes with at least one byte allocated; null only when the
// allocation fails.
inline uint8_t* copy_to_c(const void* data, size_t size) {
    auto* out = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (out != nullptr && size != 0) std::memcpy(out, data, size);
    return out;
}

inline uint8_t* copy_to_c(const QByteArray& bytes) {
    return copy_to_c(bytes.constData(), size_t(bytes.size()));
}

// A malloc'd NUL-terminated copy; null when the allocation fails.
inline char* copy_c_string(const QByteArray& text) {
    auto* out = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.constData(), size_t(text.size()));
    out[text.size()] = '\0';
    return out;
}

inline void release_c_buffer(EditorBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->capacity = 0;
}

// Frees what a book plug-in's rich result holds, all of it copied into blocks of the C allocator
// (the body; each resource's name, MIME type and data and their array; each mark's name and their
// array; the metadata, the package and its path), then zeroes the record. Fields a plug-in does
// not fill are null and cost nothing; the image scheme is static text and is not freed. A null
// pointer is ignored.
inline void free_owned_rich_result(EditorRichResult* result) {
    if (result == nullptr) return;
    std::free(result->body);
    for (uint64_t i = 0; result->resources != nullptr && i < result->resource_count; ++i) {
        std::free(const_cast<char*>(result->resources[i].name));
        std::free(const_cast<char*>(result->resources[i].mime));
        std::free(const_cast<uint8_t*>(result->resources[i].data));
    }
    std::free(result->resources);
    for (uint64_t i = 0; result->marks != nullptr && i < result->mark_count; ++i)
        std::free(const_cast<char*>(result->marks[i].name));
    std::free(result->marks);
    std::free(result->metadata);
    std::free(result->package);
    std::free(result->package_path);
    *result = EditorRichResult{};
}

// Fills a zeroed buffer with a copy of `bytes` and its release; false when the copy fails.
inline bool fill_c_buffer(EditorBuffer* out, const QByteArray& bytes) {
    *out = EditorBuffer{};
    out->data = copy_to_c(bytes);
    if (out->data == nullptr) return false;
    out->size = uint64_t(bytes.size());
    out->capacity = bytes.isEmpty() ? 1 : uint64_t(bytes.size());
    out->release = release_c_buffer;
    return true;
}

}  // namespace qel_app
