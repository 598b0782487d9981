#pragma once

// What every C entry of a format plug-in needs at its boundary: no exception may leave, and
// memory handed to the host comes from the C allocator so that the plug-in's release can free it.
// The barrier and the copies are the core's; these are their overloads for Qt's byte arrays.

#include <QByteArray>

#include <cstddef>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"
#include "editor/PluginCopy.h"

namespace qel_app {

using editor::copy_c_string;
using editor::copy_to_c;
using editor::fill_c_buffer;
using editor::free_owned_rich_result;
using editor::release_c_buffer;

inline uint8_t* copy_to_c(const QByteArray& bytes) {
    return copy_to_c(bytes.constData(), size_t(bytes.size()));
}

inline char* copy_c_string(const QByteArray& text) {
    return copy_c_string(std::string_view(text.constData(), size_t(text.size())));
}

inline bool fill_c_buffer(EditorBuffer* out, const QByteArray& bytes) {
    return fill_c_buffer(out, bytes.constData(), size_t(bytes.size()));
}

}  // namespace qel_app
