#pragma once

// What every C entry of a format plug-in needs at its boundary: no exception may leave, and
// memory handed to the host comes from the C allocator so that the plug-in's release can free it.
// The barrier and the copies are the core's; these are their overloads for Qt's byte arrays.

#include <QByteArray>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"
#include "editor/PluginCopy.h"
#include "editor/platform/MappedPages.h"

namespace qel_app {

using editor::copy_c_string;
using editor::copy_to_c;
using editor::fill_c_buffer;
using editor::free_owned_rich_result;
using editor::release_c_buffer;

inline uint8_t* copy_to_c(const QByteArray& bytes) {
    return copy_to_c(bytes.constData(), size_t(bytes.size()));
}

// The same for a block of many MiB (a book's package, a joined body): its fresh memory is asked
// for large pages first, so the copy faults once every 2 MiB instead of every 4 KiB.
inline uint8_t* copy_large_to_c(const QByteArray& bytes) {
    const size_t size = size_t(bytes.size());
    auto* out = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (out == nullptr) return nullptr;
    editor::platform::advise_large_pages(out, size);
    if (size != 0) std::memcpy(out, bytes.constData(), size);
    return out;
}

inline char* copy_c_string(const QByteArray& text) {
    return copy_c_string(std::string_view(text.constData(), size_t(text.size())));
}

inline bool fill_c_buffer(EditorBuffer* out, const QByteArray& bytes) {
    return fill_c_buffer(out, bytes.constData(), size_t(bytes.size()));
}

}  // namespace qel_app
