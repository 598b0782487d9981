#pragma once

// Pieces shared by the document writers.

#include <cstddef>
#include <string>

#include "app/editing/SaveSource.h"
#include "editor/PluginManager.h"

namespace qel_app {

// Conversion and encoding work on pieces of at most this size.
inline constexpr size_t kWriterPieceBytes = 1'048'576;

// The whole text of a kind-0 source, with its line endings unless the bytes are kept.
std::string gather_text(const SaveSource& source);

// Calls the plug-in's rich_write through its gate at the interactive priority and hands a
// successful result with data to the sink; the buffer is released whatever happened.
bool write_rich_through_plugin(const editor::PluginManager::LoadedPlugin& plugin,
                               const struct EditorRichSource& rich, const ByteSink& sink);

}  // namespace qel_app
