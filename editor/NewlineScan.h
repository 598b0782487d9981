#pragma once

// The vector scan behind editor::newline_offsets (SparseLineIndex.h). The widest instruction set
// the processor has is picked once at run time; tests force each path to compare it with a byte
// loop.

#include <cstdint>
#include <span>
#include <vector>

namespace editor {

enum class NewlineScanPath : uint8_t { Portable, Sse2, Avx2 };

// The path newline_offsets takes on this processor.
NewlineScanPath best_newline_scan_path();
// False for a path this processor (or build) cannot run.
bool newline_scan_path_available(NewlineScanPath path);

// Offsets of every '\n' in the span, relative to its start, found with the given path (which
// must be available). Spans must be shorter than 4 GiB.
std::vector<uint32_t> newline_offsets_with(NewlineScanPath path,
                                           std::span<const unsigned char> bytes);

}  // namespace editor
