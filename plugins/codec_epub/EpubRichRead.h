#pragma once

// The rich read entry of the EPUB plug-in and the release it stores in its results.

#include <cstdint>

#include "common/ZipArchive.h"
#include "editor/PluginAPI.h"

namespace qel_app {

int32_t rich_read_epub(const uint8_t* bytes, uint64_t size, EditorRichResult* out);
// The same under other caps (tests lower them).
int32_t rich_read_epub_with(const uint8_t* bytes, uint64_t size, EditorRichResult* out,
                            const ZipLimits& limits);
void free_rich_result(EditorRichResult* result);

}  // namespace qel_app
