#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pdfimport {

// One codespace range of a CMap: codes of `length` bytes whose bytes each lie between low and
// high.
struct CodespaceRange {
    uint64_t length = 0;  // 1 to 4
    uint8_t low[4] = {0, 0, 0, 0};
    uint8_t high[4] = {0, 0, 0, 0};
};

// The big-endian value of the bytes; of more than four only the last four count.
uint32_t bytes_to_code(std::string_view bytes);

// How many bytes (1 to 4) the code at the start of `bytes` takes; 0 ends the string.
uint64_t match_codespace(const std::vector<CodespaceRange>& ranges, std::string_view bytes);

// UTF-16BE as a CMap destination writes it; a high surrogate joins the next unit unchecked.
std::vector<uint32_t> utf16be_to_code_points(std::string_view bytes);

}  // namespace pdfimport
