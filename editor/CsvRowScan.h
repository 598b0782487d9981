#pragma once

// Where the rows of a CSV text end: the line feeds outside double quotes. A quote toggles the
// state (a doubled quote toggles it twice), and the state carries from one span to the next, so
// a text can be scanned piece by piece. The vector paths find quotes and line feeds 64 bytes at
// a time and work out the quoted stretches with a prefix XOR of the quote bits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "editor/NewlineScan.h"

namespace editor {

// Room `out` needs for a span of `bytes` in csv_row_ends_into: the steps write a few entries past
// the ones they keep, so no step waits on its count.
constexpr size_t csv_row_ends_room(size_t bytes) {
    return bytes + 64;
}

// Writes to `out` the offset, relative to the span, of every line feed outside quotes, with the
// path given (which must be available), and returns how many. `in_quotes` is the state before
// the span and becomes the state after it. Spans must be shorter than 4 GiB.
size_t csv_row_ends_into(NewlineScanPath path, std::span<const unsigned char> bytes,
                         bool& in_quotes, uint32_t* out);

// The same appended to a vector, with the path given or the best path of this processor.
void csv_row_ends_with(NewlineScanPath path, std::span<const unsigned char> bytes, bool& in_quotes,
                       std::vector<uint32_t>& out);
void csv_row_ends(std::span<const unsigned char> bytes, bool& in_quotes,
                  std::vector<uint32_t>& out);

// The path csv_row_ends takes on this processor.
NewlineScanPath best_csv_row_scan_path();

}  // namespace editor
