#pragma once

// Where the rows of a CSV text end: the line feeds outside double quotes. A quote toggles the
// state (a doubled quote toggles it twice), and the state carries from one span to the next, so
// a text can be scanned piece by piece. The vector paths find quotes and line feeds 64 bytes at
// a time and work out the quoted stretches with a prefix XOR of the quote bits.

#include <cstdint>
#include <span>
#include <vector>

#include "editor/NewlineScan.h"

namespace editor {

// Appends to `out` the offset, relative to the span, of every line feed outside quotes, with the
// path given (which must be available). `in_quotes` is the state before the span and becomes the
// state after it. Spans must be shorter than 4 GiB.
void csv_row_ends_with(NewlineScanPath path, std::span<const unsigned char> bytes, bool& in_quotes,
                       std::vector<uint32_t>& out);
// The same with the best path of this processor.
void csv_row_ends(std::span<const unsigned char> bytes, bool& in_quotes,
                  std::vector<uint32_t>& out);

}  // namespace editor
