#pragma once

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/layout/IGraphemeSegmenter.h"

namespace qel_app {

// A line decoded leniently from UTF-8: every byte that starts no valid form, and every encoded
// surrogate, is one character of the byte's value. starts[i] is the byte offset where the code
// point of UTF-16 unit i begins; starts[text.size()] is the line's length.
struct DecodedLine {
    QString text;
    std::vector<std::uint64_t> starts;
};

DecodedLine decode_line(std::string_view line);

// Grapheme clusters and line-break opportunities from Qt's Unicode tables. No cluster is longer
// than kMaxClusterBytes: longer runs (thousands of combining marks) are cut at code points.
class QtGraphemeSegmenter : public editor::layout::IGraphemeSegmenter {
  public:
    static constexpr std::uint64_t kMaxClusterBytes = 4096;

    void segment(std::string_view text,
                 std::vector<editor::layout::GraphemeCluster>& out) const override;
};

}  // namespace qel_app
