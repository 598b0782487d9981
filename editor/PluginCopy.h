#pragma once

// Copies into the records of the plug-in C interface. What a plug-in hands to the host comes from
// the C allocator, so the plug-in's own release (or the host, where the interface says so) can free
// it with free(). Standard library only: plug-ins without Qt use it as it is, the Qt ones through
// thin overloads for their byte arrays.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "editor/PluginAPI.h"

namespace editor {

// The allocator the copies come from; tests pass one that fails.
using CAllocator = void* (*)(size_t);

// A copy of `size` bytes with at least one byte allocated (the interface wants non-null data even
// when empty); null only when the allocation fails.
inline uint8_t* copy_to_c(const void* data, size_t size, CAllocator allocate = std::malloc) {
    auto* out = static_cast<uint8_t*>(allocate(size == 0 ? 1 : size));
    if (out != nullptr && size != 0) std::memcpy(out, data, size);
    return out;
}

// A NUL-terminated copy; null when the allocation fails.
inline char* copy_c_string(std::string_view text, CAllocator allocate = std::malloc) {
    auto* out = static_cast<char*>(allocate(text.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// Frees a buffer's bytes and zeroes its fields; a null buffer is ignored.
inline void release_c_buffer(EditorBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->capacity = 0;
}

// Fills `out` with a copy of the bytes (capacity 1 for none) and `release` as its release; false,
// with `out` zeroed, when the copy fails.
inline bool fill_c_buffer(EditorBuffer* out, const void* data, size_t size,
                          void (*release)(EditorBuffer*) = release_c_buffer) {
    *out = EditorBuffer{};
    out->data = copy_to_c(data, size);
    if (out->data == nullptr) return false;
    out->size = uint64_t(size);
    out->capacity = size == 0 ? 1 : uint64_t(size);
    out->release = release;
    return true;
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

}  // namespace editor
