#pragma once

// The rich read entry of the RTF plug-in and the release it stores in its results.

#include <cstdint>

#include "editor/PluginAPI.h"

namespace qel_app {

int32_t rich_read_rtf(const uint8_t* data, uint64_t size, EditorRichResult* result);
void free_rich_result(EditorRichResult* result);

}  // namespace qel_app
