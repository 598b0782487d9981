#pragma once

#include <cstdint>
#include <span>

namespace editor::layout::tables {

// Closed code-point range.
struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

// Sorted, merged ranges of Unicode 17.0.
extern const std::span<const CodePointRange> zero_width;  // general categories Mn, Me, Cf
extern const std::span<const CodePointRange> wide;        // East Asian Width W or F
extern const std::span<const CodePointRange> emoji;       // Emoji property

}  // namespace editor::layout::tables
