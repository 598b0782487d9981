/*
 * Drives the newline indexing of a huge document and holds the view in place while line numbers
 * shift. start() and the restart methods give the worker the table's bytes, and scanned blocks
 * return through the event loop to on_index_block(). There the top positions become byte offsets
 * before a block is added and line numbers again afterwards. The block that completes the index
 * also stops the background jobs before the mapping is adopted.
 */
#include "app/view/LineIndexFollower.h"

#include <algorithm>

#include "app/view/TextView.h"

namespace qel_app {

namespace {

// A scanned block is linked in where it lies; a list made by hand goes in as offsets.
bool add_block(editor::Document& document, LineIndexWorker::Result& result) {
    if (result.newlines.scanned())
        return document.add_line_block(result.newlines.scanned(), result.stamp);
    return document.add_line_block(result.block, result.newlines.take_list(), result.stamp);
}

}  // namespace

void LineIndexFollower::start() {
    if (view_.document_ == nullptr || !view_.document_->table().huge_mode()) return;
    // Blocks are emitted on pool threads, so the connection is queued to this object's thread.
    // Connecting again on a second start() would deliver each block twice.
    if (!connected_) {
        connect(&line_index_worker_, &LineIndexWorker::block_ready, this,
                &LineIndexFollower::on_index_block, Qt::QueuedConnection);
        connected_ = true;
    }
    restart(0);
}

void LineIndexFollower::forget_offsets() {
    anchor_offset_cache_.valid = false;
    pending_offset_cache_.valid = false;
}

void LineIndexFollower::restart(std::uint64_t block) {
    if (view_.document_ == nullptr || !view_.document_->table().huge_mode()) return;
    const editor::PieceTable& table = view_.document_->table();
    LineIndexWorker::Job job;
    job.stamp = table.version();
    job.data = table.data();
    job.size = table.base_size();
    job.block_size = table.line_block_size();
    job.anchor_block = block;
    job.mapped = table.mapped();
    job.file = table.mapped_file();
    line_index_worker_.start(job);
}

void LineIndexFollower::restart_at(std::uint64_t offset) {
    if (view_.document_ == nullptr) return;
    const std::uint64_t size = view_.document_->table().line_block_size();
    // A block size of 0 falls back to the first block instead of dividing by zero; with 1000-byte
    // blocks, offset 2500 gives block 2.
    restart(size == 0 ? 0 : offset / size);
}

std::uint32_t LineIndexFollower::line_at_offset(std::uint64_t p) const {
    const editor::PieceTable& table = view_.document_->table();
    std::uint32_t l = table.line_of(p);
    if (l + 1 < table.line_count() && table.line_start(l + 1) <= p) ++l;
    return l;
}

void LineIndexFollower::on_index_block(LineIndexWorker::Result result) {
    if (view_.document_ == nullptr) return;
    editor::PieceTable const& table = view_.document_->table();
    if (!table.huge_mode()) {
        anchor_offset_cache_.valid = false;
        pending_offset_cache_.valid = false;
        add_block(*view_.document_, result);
        return;
    }
    ScrollAnchor anchor = view_.capture_scroll_anchor();
    // Read before add_block() renumbers the lines. The kept offset is preferred while the top line
    // is unchanged, since p may lie inside its line and rounding down to the line's start at every
    // block would move the view upwards.
    const std::uint64_t p = anchor_offset_cache_.valid && anchor_offset_cache_.line == anchor.line
                                ? anchor_offset_cache_.offset
                                : table.line_start(anchor.line);
    const std::uint32_t pending_line = view_.pending_top_.value_or(0);
    const std::uint64_t q =
        pending_offset_cache_.valid && pending_offset_cache_.line == pending_line
            ? pending_offset_cache_.offset
            : table.line_start(pending_line);
    const bool first_was_anchor = anchor.first_visible_line == anchor.line;
    const bool complete = add_block(*view_.document_, result);
    std::uint32_t l = line_at_offset(p);
    anchor_offset_cache_ = OffsetCache{l, p, true};
    if (view_.pending_top_) {
        const std::uint32_t pl = line_at_offset(q);
        view_.pending_top_ = pl;
        pending_offset_cache_ = OffsetCache{pl, q, true};
    }
    if (complete) {
        anchor_offset_cache_.valid = false;
        pending_offset_cache_.valid = false;
        line_index_worker_.cancel();
        // Row jobs read long lines from snapshots of the mapped text: none may run while it goes.
        if (view_.scheduler_ != nullptr) {
            view_.scheduler_->cancel_kind(RowCountWorker::kKind);
            view_.scheduler_->cancel_kind(LayoutWorker::kKind);
        }
        view_.document_->adopt_mapping(TextView::kAdoptMappingBytes);
    }
    if (view_.row_map_ != nullptr) {
        if (complete) {
            view_.row_map_->reset();
            view_.refresh_gutter();
            view_.sweep_.start(true);
        }
        const std::int64_t t = view_.row_map_->rows().total;
        // Line l may lie past the rows counted so far, so it is held to the last row's line; with
        // no rows, row 0 is asked for.
        l = std::min(l, view_.row_map_->rows().line_of_row(std::max<std::int64_t>(t - 1, 0)));
        if (first_was_anchor) anchor.first_visible_line = l;
        anchor.line = l;
        view_.restore_scroll_anchor(anchor);
        view_.viewport()->update();
    }
    if (complete) emit view_.index_finalized();
}

}  // namespace qel_app
