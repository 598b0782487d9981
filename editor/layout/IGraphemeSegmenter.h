#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace editor::layout {

// One grapheme cluster of a segmented span.
struct GraphemeCluster {
    std::uint64_t offset = 0;  // from the span's start
    std::uint64_t length = 0;
    bool break_after = false;  // a line break may follow; false for the span's last cluster

    bool operator==(const GraphemeCluster&) const = default;
};

// Grapheme segmentation with line-break opportunities. It does not fail.
class IGraphemeSegmenter {
public:
    virtual ~IGraphemeSegmenter() = default;
    // Appends the clusters of `text` in order, covering it without gaps. Invalid UTF-8 bytes and
    // encoded surrogates are clusters of one byte; an empty span appends nothing.
    virtual void segment(std::string_view text, std::vector<GraphemeCluster>& out) const = 0;
};

}  // namespace editor::layout
