/*
 * Splits a byte range of a text into grapheme clusters on demand, a chunk at a time. available()
 * fetches until the cluster at an index, counted from the current front, is loaded or the range
 * ends. drop_front() moves that front past used clusters, so indexes shift down.
 */
#include "editor/layout/SegmentFeed.h"

#include <algorithm>

namespace editor::layout {

// Steps forward over UTF-8 continuation bytes: inside a two-byte character at 0, pos 1 gives 2.
std::uint64_t code_point_boundary(std::string_view text, std::uint64_t pos) {
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0u) == 0x80u) ++pos;
    return std::min<std::uint64_t>(pos, text.size());
}

SegmentFeed::SegmentFeed(std::string_view text, std::uint64_t begin, std::uint64_t end,
                         const IGraphemeSegmenter& segmenter, std::uint64_t chunk_bytes)
    : text_(text),
      pos_(std::min<std::uint64_t>(begin, text.size())),
      end_(std::min<std::uint64_t>(end, text.size())),
      segmenter_(segmenter),
      chunk_bytes_(std::max<std::uint64_t>(chunk_bytes, 1)) {}

bool SegmentFeed::fetch() {
    if (pos_ >= end_) return false;
    const std::uint64_t stop = std::min(end_, code_point_boundary(text_, std::min(end_, pos_ + chunk_bytes_)));
    scratch_.clear();
    segmenter_.segment(text_.substr(pos_, stop - pos_), scratch_);
    // Drop what the rows no longer need before growing, so the list holds one row plus a chunk.
    if (head_ > 0) {
        clusters_.erase(clusters_.begin(), clusters_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    for (GraphemeCluster c : scratch_) {
        // Offsets arrive relative to the chunk, so pos_ must not advance before this loop ends.
        c.offset += pos_;
        clusters_.push_back(c);
    }
    pos_ = stop;
    return true;
}

bool SegmentFeed::available(std::size_t index) {
    while (head_ + index >= clusters_.size()) {
        if (!fetch()) return false;
    }
    return true;
}

void SegmentFeed::drop_front(std::size_t count) {
    // Only the head moves; the next fetch() erases the dropped clusters in one go.
    head_ += count;
    if (head_ >= clusters_.size()) {
        clusters_.clear();
        head_ = 0;
    }
}

}  // namespace editor::layout
