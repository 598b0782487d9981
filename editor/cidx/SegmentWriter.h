#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "editor/cidx/PendingFile.h"
#include "editor/cidx/SegmentView.h"

namespace editor::cidx {

// Takes one key's posting list: the key, then its files ascending. False stops the source.
using PostingSink = std::function<bool(uint32_t key, std::span<const uint32_t> files)>;
// Hands every posting list to the sink, keys ascending; false when the sink refused one or the
// source stopped (cancelled).
using PostingSource = std::function<bool(const PostingSink&)>;

// Writes one segment file from pairs sorted ascending without repeats (key << 32 | file index,
// key below 2^24, file below the file count) and the batch's files in order, streaming through a
// 1 MiB buffer into a temporary that replaces `target` only when complete. False, with `target`
// untouched, on any failure, on cancellation (`cancel` may be null), on pairs out of order or out
// of range, on a path that is not a storable relative path, and on more than 0xFFFFFFFE files.
// On success `totals` (may be null) receives the same sums as SegmentView::sizes. `version` is
// the one written or, to make indexes as older builds did, version 3.
bool write_segment(const std::filesystem::path& target, std::span<const uint64_t> pairs,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals, uint32_t version = kSegmentVersion);
// The same from posting lists in ascending key order; the encoded lists are held in memory until
// they are written.
bool write_segment(const std::filesystem::path& target, const PostingSource& postings,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals, uint32_t version = kSegmentVersion);

}  // namespace editor::cidx
