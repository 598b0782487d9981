#pragma once

#include <cstdint>
#include <string_view>

#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/LineWords.h"

namespace qel_app {

// The word record of one line for counting its rows in whole columns: lines over 8192 bytes
// through the core's measurement, shorter ones through Qt's line-break rules (records of kind 0).
editor::layout::LineWords measure_words(std::string_view line,
                                        const editor::layout::IGraphemeSegmenter& segmenter,
                                        std::int32_t tab_width);

// The same record with every cluster segmented and every break opportunity found by Qt, which
// measure_words skips for printable ASCII.
editor::layout::LineWords measure_words_by_clusters(
    std::string_view line, const editor::layout::IGraphemeSegmenter& segmenter,
    std::int32_t tab_width);

}  // namespace qel_app
