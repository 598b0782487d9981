#pragma once

// The C face of the PDF reader: the rich read (HTML body, image resources, warning codes) and
// its plain-text mode, with every exception stopped at the boundary.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PdfPlainText.h"
#include "PdfRun.h"
#include "editor/PluginAPI.h"

namespace richtext {

int32_t rich_read(const uint8_t* bytes, uint64_t size, EditorRichResult* out) noexcept;
int32_t rich_read_ex(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                     EditorRichResult* out) noexcept;
void free_rich_result(EditorRichResult* out) noexcept;

// The host's callbacks, read only when the options' size covers them.
PdfExtractControl control_of(const EditorRichReadOptions* options);

// Where the C copies get their memory; tests give an allocator that fails.
using CAllocator = void* (*)(size_t);

// Copies a run's result into C memory: 0, or -6 when an allocation fails (what was filled stays
// for the caller to release).
int32_t fill_rich_result(const PdfReadResult& result, EditorRichResult* out,
                         CAllocator allocate = std::malloc);

// rich_read_ex with the rich run given, so that tests can make it throw.
using RichRun = PdfReadResult (*)(std::span<const uint8_t>, const PdfRunOptions&);
int32_t rich_read_with(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                       EditorRichResult* out, RichRun run, CAllocator allocate) noexcept;

}  // namespace richtext
