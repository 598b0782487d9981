/*
 * Keeps line wrapping and row counting close to what the view shows. Each tick stores the visible
 * lines in tick_, ranks the queued tasks by it, asks for layouts around the viewport and, after a
 * scroll, for lines further on in the same direction. Finished layouts come back through
 * on_layout_ready, which hands them to the row map and holds the scroll position while row counts
 * change.
 */
#include "app/view/ViewportJobs.h"

#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/view/TextView.h"

namespace qel_app {

namespace {

constexpr std::int32_t kMaxDistance = std::numeric_limits<std::int32_t>::max();

// Priority keys take 32-bit distances, so a negative value becomes 0 and one beyond the maximum is
// held there instead of wrapping round.
std::int32_t clamp_distance(std::int64_t d) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(d, 0), kMaxDistance));
}

}  // namespace

ViewportJobs::ViewportJobs(TextView& view) : view_(view) {
    connect(&layout_worker_, &LayoutWorker::ready, this, &ViewportJobs::on_layout_ready);
}

void ViewportJobs::forget_viewport() {
    last_first_line_ = 0;
    last_visible_count_ = 0;
    last_line_count_ = 0;
}

// Stops before the line that would take the copied total past kRequestCopyBytes, so the result can
// cover fewer lines than asked. Line ends are cut: "ab\r\n" spans 4 bytes, loses the "\n" and then
// the "\r", and leaves "ab".
ViewportJobs::RequestLines ViewportJobs::collect_lines(std::uint32_t first,
                                                       std::uint32_t end) const {
    RequestLines out;
    const editor::PieceTable& table = view_.document_->table();
    const std::uint32_t n = table.line_count();
    std::uint64_t copied = 0;
    // Each line's end is the next one's start: one line-start lookup a line.
    std::uint64_t start = first < n ? table.line_start(first) : 0;
    for (std::uint32_t line = first; line < end && line < n; ++line) {
        const std::uint64_t stop = line + 1 < n ? table.line_start(line + 1) : table.size();
        std::uint64_t length = stop > start ? stop - start : 0;
        if (length > 0 && line + 1 < n) --length;  // its "\n"
        if (length > TextView::kRequestCopyBytes) {
            if (table.at(start + length - 1) == '\r') --length;
            // A line too long to copy is described by its byte range, and an empty string takes
            // its slot, because on_layout_ready finds a layout's line by adding its index to
            // first_line.
            out.long_lines.push_back(
                LineSpan{static_cast<std::uint32_t>(out.lines.size()), start, length});
            out.lines.emplace_back();
            start = stop;
            continue;
        }
        if (copied + length > TextView::kRequestCopyBytes && !out.lines.empty()) break;
        std::string text = table.text(start, length);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        copied += text.size();
        out.lines.push_back(std::move(text));
        start = stop;
    }
    return out;
}

void ViewportJobs::request_layout(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                                  std::uint32_t anchor) {
    if (!view_.word_wrap_ || view_.row_map_ == nullptr || view_.document_ == nullptr ||
        view_.measurer_ == nullptr || first >= end)
        return;
    LayoutWorker::Request request;
    // The generations, metrics key and wrap width come back with the result and go to
    // apply_layout, so the row map can compare them with its state by then.
    request.generation = view_.row_map_->text_generation();
    request.metrics_key = view_.measurer_->metrics_key();
    request.wrap_width = view_.row_map_->wrap_width();
    request.font = view_.view_font();
    request.tab_width = view_.tab_width_;
    request.ligatures = view_.ligatures_;
    request.cell_grid = view_.cell_grid_;
    request.wrap_indent = view_.row_map_->wrap_indent();
    request.wrap_indent_key = view_.row_map_->indent_generation();
    request.first_line = first;
    request.key = PriorityKey{priority, 0, 0};
    request.anchor = anchor;
    RequestLines lines = collect_lines(first, end);
    request.lines = std::move(lines.lines);
    request.long_lines = std::move(lines.long_lines);
    // Only long lines still need the document's text later, so only they bring the table and a
    // snapshot of it.
    if (!request.long_lines.empty()) {
        request.table = &view_.document_->table();
        request.snapshot = view_.document_->table().snapshot();
    }
    layout_worker_.enqueue(std::move(request));
}

void ViewportJobs::request_viewport_layouts() {
    if (!view_.word_wrap_ || view_.row_map_ == nullptr || view_.document_ == nullptr ||
        view_.line_height_ <= 0)
        return;
    const std::int64_t t = view_.row_map_->rows().total;
    if (t < 1) return;
    const std::int64_t v = view_.verticalScrollBar()->value();
    const std::int64_t last = std::min<std::int64_t>(t, view_.rows_in_viewport() + v);
    if (v >= last) return;
    const auto& rows = view_.row_map_->rows();
    const std::int64_t l0 = rows.line_of_row(std::clamp<std::int64_t>(v, 0, t - 1));
    const std::int64_t l1 = rows.line_of_row(std::clamp<std::int64_t>(last - 1, 0, t - 1));
    const std::int64_t m = std::max(1, 2 * (view_.viewport()->height() / view_.line_height_));
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{view_.line_count()} - 1);
    const auto first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(l0 - m, 0, top));
    const auto end = static_cast<std::uint32_t>(std::clamp<std::int64_t>(l1 + m, 0, top) + 1);
    request_layout(first, end, 0, static_cast<std::uint32_t>(l0));
}

void ViewportJobs::on_layout_ready(const LayoutWorker::Result& delivered) {
    auto& result = const_cast<LayoutWorker::Result&>(delivered);
    if (view_.row_map_ == nullptr || view_.measurer_ == nullptr ||
        !(result.space_advance == view_.measurer_->space_advance()))
        return;
    // Taken before any layout is applied, since changed row counts above the viewport would shift
    // the text on screen; put back only if the row map accepted something.
    const ScrollAnchor anchor = view_.capture_scroll_anchor();
    bool any = false;
    for (std::size_t i = 0; i < result.layouts.size(); ++i) {
        any |= view_.row_map_->apply_layout(
            result.first_line + static_cast<std::uint32_t>(i), std::move(result.layouts[i]),
            result.generation, result.wrap_width, result.metrics_key, result.wrap_indent_key);
    }
    if (any) {
        view_.restore_scroll_anchor(anchor);
        view_.viewport()->update();
    }
}

PriorityKey ViewportJobs::priority_for_row(std::int64_t r) const {
    const std::int64_t a = tick_.first;
    const std::int64_t last = tick_.visible < 1 ? a : a + tick_.visible - 1;
    std::int64_t distance = 0;
    if (r < a) {
        distance = a - r;
    } else if (r > last) {
        distance = r - last;
    }
    const std::int32_t priority = distance == 0                      ? 0
                                  : distance <= TextView::kNearLines ? 1000
                                                                     : 3000;
    return PriorityKey{priority, clamp_distance(distance), 0};
}

PriorityKey ViewportJobs::tick_priority(std::uint8_t kind, std::int64_t anchor) const {
    const std::int64_t r = std::max<std::int64_t>(anchor, 0);
    if (kind == RowCountWorker::kKind) {
        // While the view waits for a line the sweep has not reached, or follows the end, counting
        // jobs are ranked by distance from that line instead of the viewport: focus 5000 and
        // anchor 4900 give priority 1000, distance 100.
        if (tick_.waiting) {
            return PriorityKey{1000, clamp_distance(std::llabs(std::int64_t{tick_.focus_line} - r)),
                               0};
        }
        return priority_for_row(r);
    }
    if (kind == LayoutWorker::kKind) return priority_for_row(r);
    return PriorityKey{};
}

void ViewportJobs::on_tick() {
    if (view_.document_ == nullptr) return;
    const std::uint32_t a = view_.first_visible_line();
    const std::int32_t b = view_.visible_line_count();
    const std::uint32_t c = view_.line_count();
    if (view_.scheduler_ != nullptr) {
        // Filled before reprioritize, since tick_priority reads it for each counting and layout
        // task; other tasks keep their key.
        tick_.first = a;
        tick_.visible = b;
        tick_.lines = c;
        tick_.waiting = view_.follow_end_ || (view_.pending_top_ && view_.counts_rows() &&
                                              *view_.pending_top_ >= view_.sweep_.line());
        tick_.focus_line = view_.follow_end_ ? (c > 0 ? c - 1 : 0) : view_.pending_top_.value_or(0);
        view_.scheduler_->reprioritize([this](const BackgroundScheduler::TaskSpec& task) {
            if (task.kind != RowCountWorker::kKind && task.kind != LayoutWorker::kKind)
                return task.key;
            return tick_priority(task.kind, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                task.anchor, std::uint64_t{kMaxDistance})));
        });
    }
    request_viewport_layouts();
    if (view_.sweep_.take_restart()) {
        view_.sweep_.start(true);
    } else if (view_.counts_rows() && view_.sweep_.line() < c && a >= view_.sweep_.line()) {
        // The sweep has not got past the first visible line, so the rows around the viewport are
        // requested now rather than when it arrives there.
        const std::int64_t from =
            std::max<std::int64_t>(0, std::int64_t{a} - TextView::kViewportMargin);
        const std::int64_t to =
            std::min<std::int64_t>(std::int64_t{c} - 1,
                                   std::int64_t{a} + std::max(b, 0) + TextView::kViewportMargin) +
            1;
        view_.sweep_.request(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to), 0,
                             true, a);
    }
    const std::int64_t prev_first = last_first_line_;
    last_first_line_ = a;
    last_visible_count_ = b;
    last_line_count_ = c;
    if (b > 0 && c > 0 && std::int64_t{a} != prev_first) {
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (std::int64_t{a} > prev_first) {
            from = std::int64_t{a} + b + TextView::kNearLines;
            to = std::int64_t{a} + 3 * std::int64_t{b} + TextView::kNearLines;
        } else {
            from = std::int64_t{a} - 2 * std::int64_t{b} - TextView::kNearLines;
            to = std::int64_t{a} - TextView::kNearLines;
        }
        from = std::clamp<std::int64_t>(from, 0, c);
        to = std::clamp<std::int64_t>(to, 0, c);
        if (from < to && view_.counts_rows()) {
            const auto f = static_cast<std::uint32_t>(from);
            const auto e = static_cast<std::uint32_t>(to);
            view_.sweep_.request(f, e, BackgroundScheduler::kBackgroundPriority, true, f);
            request_layout(f, e, BackgroundScheduler::kBackgroundPriority, f);
        }
    }
}

}  // namespace qel_app
