#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>

#include "editor/cidx/PendingFile.h"
#include "editor/cidx/SegmentView.h"

namespace editor::cidx {

// Writes one segment file from pairs sorted ascending without repeats (key << 32 | file index,
// key below 2^24, file below the file count) and the batch's files in order, streaming through a
// 1 MiB buffer into a temporary that replaces `target` only when complete. False, with `target`
// untouched, on any failure, on cancellation (`cancel` may be null), on pairs out of order or out
// of range, on a path that is not a storable relative path, and on more than 0xFFFFFFFE files.
// On success `totals` (may be null) receives the same sums as SegmentView::sizes.
bool write_segment(const std::filesystem::path& target, std::span<const uint64_t> pairs,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals);

}  // namespace editor::cidx
