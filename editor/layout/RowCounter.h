#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/LineWords.h"

namespace editor::layout {

// Measures one line (without its line ending) into its word record for counting rows in whole
// columns. The view sets one only while its font is monospaced with the cell grid on.
using RowCounter =
    std::function<LineWords(std::string_view line, const IGraphemeSegmenter& segmenter, std::int32_t tab_width)>;

}  // namespace editor::layout
