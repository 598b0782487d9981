#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/layout/IGraphemeSegmenter.h"

namespace editor::layout {

// Bytes the segmenter is given at a time; long lines are never segmented whole.
inline constexpr std::uint64_t kSegmentChunkBytes = 0x40000;

// Moves `pos` forward past UTF-8 continuation bytes so that no code point is cut.
std::uint64_t code_point_boundary(std::string_view text, std::uint64_t pos);

// Clusters of text[begin, end) fetched lazily in chunks, with offsets from the text's start.
// Index 0 is the first cluster not yet dropped.
class SegmentFeed {
public:
    SegmentFeed(std::string_view text, std::uint64_t begin, std::uint64_t end,
                const IGraphemeSegmenter& segmenter, std::uint64_t chunk_bytes = kSegmentChunkBytes);

    // True when cluster `index` has been fetched or a further chunk supplies it.
    bool available(std::size_t index);
    const GraphemeCluster& operator[](std::size_t index) const { return clusters_[head_ + index]; }
    // Forgets the first `count` clusters.
    void drop_front(std::size_t count);

private:
    bool fetch();

    std::string_view text_;
    std::uint64_t pos_;
    std::uint64_t end_;
    const IGraphemeSegmenter& segmenter_;
    std::uint64_t chunk_bytes_;
    std::vector<GraphemeCluster> clusters_;
    std::vector<GraphemeCluster> scratch_;
    std::size_t head_ = 0;
};

}  // namespace editor::layout
