#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/layout/WordRun.h"

namespace editor::layout {

inline constexpr std::uint32_t kColumnsTooLarge = 0xFFFFFFFFu;

// Which measurer made a record; the caches store it as one bit.
enum class LineWordsKind : std::uint8_t {
    kViewMeasured = 0,  // by the view's own measurer
    kMeasureLine = 1,   // by measure_line
};

// One line measured in whole columns.
struct LineWords {
    std::uint32_t columns = 0;  // kColumnsTooLarge when the count does not fit
    std::uint32_t indent = 0;   // columns of the leading spaces and tabs
    LineWordsKind kind = LineWordsKind::kMeasureLine;
    bool usable = true;         // the record may be used to count rows
    std::vector<WordRun> words; // empty for lines of at most 40 columns

    bool operator==(const LineWords&) const = default;
};

// The stored form of a LineWords: the words stay encoded (per word varint(a * 2 + tab), varint(b)).
struct StoredLineWords {
    std::uint32_t columns = 0;
    std::uint32_t indent = 0;
    LineWordsKind kind = LineWordsKind::kMeasureLine;
    bool usable = true;
    std::uint32_t word_count = 0;
    std::string word_bytes;

    bool operator==(const StoredLineWords&) const = default;
};

}  // namespace editor::layout
