#pragma once

// The vector scan behind editor::newline_offsets (SparseLineIndex.h). The widest instruction set
// the processor has is picked once at run time; tests force each path to compare it with a byte
// loop.

#include <cstdint>
#include <span>
#include <vector>

namespace editor {

namespace platform {
class ReadHandle;
}

enum class NewlineScanPath : uint8_t { Portable, Sse2, Avx2, Avx512 };

// The path newline_offsets takes on this processor.
NewlineScanPath best_newline_scan_path();
// False for a path this processor (or build) cannot run.
bool newline_scan_path_available(NewlineScanPath path);

// Offsets of every '\n' in the span, relative to its start, found with the given path (which
// must be available). Spans must be shorter than 4 GiB.
std::vector<uint32_t> newline_offsets_with(NewlineScanPath path,
                                           std::span<const unsigned char> bytes);

// The offsets of every '\n' in the span in the form the line index keeps a block
// (SparseLineIndex::BlockSteps): the result holds each offset's low 16 bits and lies in the
// calling thread's scratch until its next step scan; `starts` gets the index of the first offset
// of each 64 KiB step up to the last offset's step, then the count. Spans below 4 GiB.
std::span<const uint16_t> newline_steps_with(NewlineScanPath path,
                                             std::span<const unsigned char> bytes,
                                             std::vector<uint32_t>& starts);
// The same for bytes of a file mapping that start at `offset` in the open file, read through
// `file` as newline_offsets_of_file reads (SparseLineIndex.h); a null file scans the bytes where
// they lie.
std::span<const uint16_t> newline_steps_of_file(std::span<const unsigned char> mapped,
                                                const platform::ReadHandle* file, uint64_t offset,
                                                std::vector<uint32_t>& starts);

}  // namespace editor
