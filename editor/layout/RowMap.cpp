/*
 * Maps between document lines, the rows they take on screen, byte offsets and x positions, and
 * keeps the row counts current as text, folds and settings change. `rows_` holds an exact count
 * for a line that has been laid out and an estimate for the rest. Layouts are made on demand:
 * whole for ordinary lines, window by window from the start for lines longer than `window_bytes_`.
 * Settings drop what they made stale before recounting, because a recount reuses what is still
 * cached. Edits go through on_change, which patches only the touched lines where it can, and
 * batches measured elsewhere are matched against generations and keys first.
 */
#include "editor/layout/RowMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowBreaking.h"

namespace editor::layout {
namespace {

// Saturates instead of truncating: 2^32 + 5 becomes 4294967295, where a plain cast would give 5
// and turn a huge count into a tiny one.
std::uint32_t clamp_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// Takes one column per byte and rounds up: 200 bytes in 80 columns give (200 + 79) / 80 = 3. An
// empty line gives 79 / 80 = 0 and is raised to 1, since it still takes a row. `columns` must not
// be 0; columns_per_row keeps to that.
std::uint32_t estimate(std::uint64_t length, std::uint64_t columns) {
    return std::max<std::uint32_t>(1, clamp_u32((length + columns - 1) / columns));
}

// x of an offset on a row: the stop at or after it, the row's end past it.
double stop_x(const LayoutRow& r, std::uint64_t offset) {
    if (r.x_stops.empty()) return 0;
    // An offset inside a cluster takes the cluster's far edge: with stops at 0, 3 and 6, offset 4
    // gets the x of offset 6.
    const auto it = std::lower_bound(r.offset_stops.begin(), r.offset_stops.end(), offset);
    if (it == r.offset_stops.end()) return r.x_stops.back();
    const auto i = static_cast<std::size_t>(it - r.offset_stops.begin());
    // The two stop lists may differ in length, so an index past the x stops falls back to the last
    // x.
    return i < r.x_stops.size() ? r.x_stops[i] : r.x_stops.back();
}

// The offset whose stop is nearest to x, the first of equal ones.
std::uint64_t nearest_offset(const LayoutRow& r, double x) {
    if (r.x_stops.size() < 2) return r.start;
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    const std::size_t n = std::min(r.x_stops.size(), r.offset_stops.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double distance = std::fabs(r.x_stops[i] - x);
        // Strictly less, so a tie keeps the earlier stop; a NaN x compares false each time and
        // leaves stop 0.
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return r.offset_stops[best];
}

// The index of the stop nearest to x, the first of equal ones; x stops only grow along a row, so
// a binary search keeps long rows cheap.
std::size_t stop_near_x(const LayoutRow& row, double x) {
    // The shorter list sets the limit, so the index returned is valid in both lists unless one of
    // them is empty.
    const std::size_t n = std::min(row.x_stops.size(), row.offset_stops.size());
    if (n == 0) return 0;
    const auto begin = row.x_stops.begin();
    const auto it = std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(n), x,
                                     [](float stop, double v) { return stop < v; });
    std::size_t i = static_cast<std::size_t>(it - begin);
    if (i == n) return n - 1;
    // `i` is the first stop at or past x, and the one before it wins when it is at least as near.
    // With stops 0, 10, 20 and x = 15, `i` starts at 2, and 15 - 10 <= 20 - 15 steps it back to 1.
    if (i > 0 && x - row.x_stops[i - 1] <= row.x_stops[i] - x) --i;
    return i;
}

// The first column that can show from x on, one cluster before it.
std::uint64_t column_from_x(const LayoutRow& row, double x) {
    const std::size_t n = std::min(row.x_stops.size(), row.offset_stops.size());
    if (n < 2) return row.start;
    // The nearest stop can lie to the right of x: with stops 0, 10, 20 and x = 6 it is 10, while
    // the cluster covering x starts at 0. Stepping back one stop keeps that cluster in.
    const std::size_t i = stop_near_x(row, x);
    return row.offset_stops[i > 0 ? i - 1 : 0];
}

// The column after the last that can show up to x, one cluster after it.
std::uint64_t column_to_x(const LayoutRow& row, double x) {
    const std::size_t n = std::min(row.x_stops.size(), row.offset_stops.size());
    if (n < 2) return row.end;
    // The mirror case: for x = 14 the nearest stop is 10, but the cluster covering x ends at 20,
    // so the next stop is taken if there is one.
    const std::size_t i = stop_near_x(row, x);
    return row.offset_stops[i + 1 < n ? i + 1 : i];
}

}  // namespace

RowMap::RowMap(const Document* document, const IWidthMeasurer* measurer,
               const IGraphemeSegmenter* segmenter, std::int32_t tab_width)
    : document_(document),
      measurer_(measurer),
      segmenter_(segmenter),
      tab_width_(tab_width < 1 ? 4u : static_cast<std::uint32_t>(tab_width)) {
    // Reads through `document` at once, so the document has to be usable when the map is
    // constructed.
    recount();
}

void RowMap::set_tab_width(std::int32_t tab_width) {
    // Normalised before the comparison, so 0 and 4 are the same setting and switching between them
    // costs nothing.
    const std::uint32_t value = tab_width <= 0 ? 4u : static_cast<std::uint32_t>(tab_width);
    if (value == tab_width_) return;
    tab_width_ = value;
    // Words are measured with the tab width. They must go before the recount, which would
    // otherwise count rows from records made with the old width.
    reset_words();
    drop_layouts();
    recount();
}

// Wrap decides whether a visible line is one row or many, and whether the marks of long lines hold
// widths or row counts, so nothing laid out or marked in one mode carries over to the other.
void RowMap::set_wrap(bool wrap) {
    if (wrap == wrap_) return;
    wrap_ = wrap;
    reset_words();
    drop_layouts();
    recount();
}

void RowMap::set_wrap_width(float width) {
    // A NaN on either side never compares equal, so it counts as a change.
    if (width == wrap_width_setting_) return;
    wrap_width_setting_ = width;
    // The word records stay: they are turned into rows with the column count passed in at that
    // moment, so the recount can use them at the new width without measuring text again.
    drop_layouts();
    recount();
}

void RowMap::set_wrap_indent(std::int32_t mode) {
    if (mode == wrap_indent_) return;
    // The generation is part of the layout keys and of the batch keys, so results made with the
    // old mode stop matching even if they arrive later.
    ++indent_generation_;
    wrap_indent_ = mode;
    drop_layouts();
    recount();
}

void RowMap::set_window_bytes(std::uint64_t bytes) {
    // Clamped before the comparison, so 3 and 16 are the same setting. A new size can move a line
    // between the whole-line cache and the window cache, hence both are emptied below.
    bytes = std::max<std::uint64_t>(bytes, 16);
    if (bytes == window_bytes_) return;
    window_bytes_ = bytes;
    drop_layouts();
    recount();
}

void RowMap::set_row_counter(RowCounterFn counter) {
    if (counter == row_counter_) return;
    row_counter_ = counter;
    // Only the records go; the row counts stay as they are until a recount, an edit or a batch
    // replaces them.
    reset_words();
}

bool RowMap::set_folds(std::optional<FoldSet> folds) {
    FoldSet next = folds ? std::move(*folds) : FoldSet();
    // The first call counts as a change even when its set is empty, because `folds_set_` is still
    // false. Later an equal set is taken over without a recount, and the result is false.
    if (folds_set_ && next.equals(folds_)) {
        folds_ = std::move(next);
        return false;
    }
    folds_ = std::move(next);
    folds_set_ = true;
    // Layouts are kept, as folding changes no line's text or width; a line that is unfolded again
    // gets its exact count back from its cached layout.
    recount();
    return true;
}

// Unlike reset, this keeps the word records and the edit log, so batches that are under way can
// still be taken afterwards.
void RowMap::invalidate_layout() {
    drop_layouts();
    recount();
}

void RowMap::reset() {
    // Raised before forget_edits, which copies the new value into `edit_base_`; every batch begun
    // earlier then lies below the base and is refused.
    ++text_generation_;
    forget_edits();
    reset_words();
    drop_layouts();
    recount();
}

void RowMap::adopt_word_cache(DocWordCache cache) {
    // Records are found by line number, so a cache with another number of lines would put them on
    // the wrong lines; it is ignored.
    if (!words_active() || cache.line_count() != line_count()) return;
    words_ = std::move(cache);
    recount();
}

void RowMap::on_change(const Document::Change& change) {
    // These two kinds return before the generation is raised, so batches under way stay valid.
    if (change.kind == Document::Change::Reindexed ||
        change.kind == Document::Change::EncodingChanged)
        return;
    // The log keeps `edit_base_` + `edits_.size()` equal to `text_generation_`: each insertion or
    // erasure raises the generation by one and appends one entry, and the other kinds that get
    // here empty the log and move the base up.
    ++text_generation_;
    if (change.kind != Document::Change::Inserted && change.kind != Document::Change::Erased)
        forget_edits();
    if (change.kind == Document::Change::Replaced || change.kind == Document::Change::EolChanged) {
        reset_words();
        drop_layouts();
        recount();
        return;
    }
    if (change.kind != Document::Change::Inserted && change.kind != Document::Change::Erased)
        return;
    const std::uint32_t d = change.first_line;
    const std::uint64_t e64 = change.kind == Document::Change::Erased ? change.newlines_removed
                                                                      : change.newlines_inserted;
    {
        const std::uint32_t lines = clamp_u32(e64 + 1);
        const bool erase = change.kind == Document::Change::Erased;
        edits_.push_back(LineEdit{d, erase ? lines : 1u, erase ? 1u : lines});
        // The log is bounded. Dropping the oldest entry raises the base with it, so a batch that
        // would need that entry is refused rather than mapped wrongly.
        if (edits_.size() > kEditLog) {
            edits_.pop_front();
            ++edit_base_;
        }
    }
    if (e64 == 0) {
        layouts_.erase(d);
        // The second argument is the edit's column in its line; the min makes it 0 instead of an
        // unsigned underflow should the offset lie before the line's start.
        forget_windows(d,
                       change.offset - std::min(change.offset, document_->table().line_start(d)));
        measure_words(d);
        // The line keeps 1 when rows follow lines. When wrapped, an ordinary visible line is laid
        // out at once, so the line being typed in has an exact count and not an estimate.
        std::uint32_t count = 1;
        if (folds_.is_hidden(d)) {
            count = 0;
        } else if (!rows_follow_lines()) {
            // A line of many windows keeps its count until its rows are counted again, or
            // until its last window is laid out.
            count = spans_windows(d) ? std::max<std::uint32_t>(1, rows_.rows_of_line(d))
                                     : clamp_u32(line_layout(d).rows.size());
        }
        rows_.set(d, count);
        return;
    }
    const std::uint32_t e = clamp_u32(e64);
    const bool erased = change.kind == Document::Change::Erased;
    // Windows and long lines are stored under line numbers, and every line after `d` has just got
    // another number, so all are dropped instead of renumbered.
    forget_all_windows();
    if (erased) {
        layouts_.shift(d, e, 0);
    } else {
        layouts_.shift(d, 0, e);
    }
    if (words_active()) {
        if (erased) {
            words_.splice_lines(d, std::int64_t{e} + 1, 1);
        } else {
            // Only the first and last of the new lines are measured here, so a large paste costs
            // two measurements; the lines between them are not measured.
            words_.splice_lines(d, 1, std::int64_t{e} + 1);
            measure_words(d + e);
        }
        measure_words(d);
    }
    // Only the lines the edit made are counted again; every other line keeps its count, so an
    // Enter never recounts the whole document.
    const std::uint32_t made = erased ? 1 : e + 1;
    const std::uint32_t gone = erased ? e + 1 : 1;
    // Checks that the splice would leave as many counts as the document has lines: 10 counts with
    // 3 gone and 1 made must meet 8 lines. If not, the counts were out of step before the edit and
    // all are made again. The min keeps the subtraction from going below 0.
    if (std::uint64_t{rows_.line_count()} - std::min<std::uint64_t>(gone, rows_.line_count()) +
            made !=
        line_count()) {
        recount();
        return;
    }
    const std::uint64_t average =
        document_->table().size() / std::max<std::uint32_t>(1, line_count());
    std::vector<std::uint32_t> counts(made);
    for (std::uint32_t i = 0; i < made; ++i)
        counts[i] = estimated_rows(d + i, line_length(d + i), average);
    rows_.splice(d, gone, counts);
}

float RowMap::wrap_width() const {
    if (!wrap_) return kNoWrapWidth;
    // At least one space wide, so a row has room for a column. The argument order matters:
    // std::max returns its first argument when the comparison fails, so a NaN setting gives the
    // space advance.
    return std::max(measurer_->space_advance(), wrap_width_setting_);
}

std::uint64_t RowMap::columns_per_row() const {
    const float s = measurer_->space_advance();
    // Written as a negated comparison so that NaN is caught together with zero and negative
    // advances; the same form below catches a NaN quotient.
    if (!(s > 0)) return 1;
    const double n = static_cast<double>(wrap_width()) / static_cast<double>(s);
    if (!(n >= 1)) return 1;
    // Casting a double of 2^64 or more to a 64-bit integer is undefined, so very wide rows are cut
    // off just below that. Ordinary widths round down: 803 over an advance of 8 is 100.375, giving
    // 100 columns.
    if (n >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(n);
}

// Never lays anything out: -1 means that no valid layout is cached, while 0 means a hidden line.
// Callers test for a negative result before they use an estimate.
std::int32_t RowMap::cached_rows(std::uint32_t line) const {
    if (folds_.is_hidden(line)) return 0;
    if (rows_follow_lines()) return 1;
    const LineLayout* layout = layouts_.find(line, current_keys());
    if (layout == nullptr) return -1;
    return static_cast<std::int32_t>(std::min<std::size_t>(layout->rows.size(), 0x7FFFFFFF));
}

const LineLayout& RowMap::line_layout(std::uint32_t line) {
    if (spans_windows(line)) {
        const LayoutKeys keys = current_keys();
        // For a long line any window that is still valid will do, not necessarily the first one.
        // Callers that need a certain place in the line use layout_at or row_window instead.
        for (const auto& [l, layout] : windows_)
            if (l == line && LineLayoutCache::keys_match(layout, keys)) return layout;
        return layout_at(line, 0);
    }
    const LayoutKeys keys = current_keys();
    if (layouts_.find(line, keys) != nullptr) {
        layouts_.touch(line);
        return *layouts_.lookup(line);
    }
    const std::string text = layout_text(line);
    LineLayout layout =
        break_rows(text, keys.width, *measurer_, *segmenter_, static_cast<std::int32_t>(tab_width_),
                   static_cast<WrapIndent>(wrap_indent_), cell_grid);
    // Stamped with the keys it was made under, so that a later lookup can tell a stale layout from
    // a valid one.
    layout.layout_generation = keys.layout_generation;
    layout.metrics_key = keys.metrics_key;
    layout.indent_generation = keys.indent_generation;
    layout.width = keys.width;
    return layouts_.put(line, std::move(layout));
}

std::int64_t RowMap::first_row_of_line(std::uint32_t line) const {
    // A hidden line has no row of its own, so it is given the row of its fold's first line.
    if (folds_.is_hidden(line)) {
        if (const auto fold = folds_.fold_start_of(line)) line = fold->first;
    }
    return rows_.rows_before(line);
}

std::int64_t RowMap::row_of(std::uint32_t line, std::uint64_t offset) {
    if (folds_.is_hidden(line)) return first_row_of_line(line);
    const bool windows = spans_windows(line);
    // The line is a single row here, so its place is known without laying out a window.
    if (windows && rows_follow_lines()) return rows_.rows_before(line);
    const LineLayout& layout = windows ? layout_at(line, offset) : line_layout(line);
    // Laid out first: the last window's layout gives the line its exact count.
    const std::int64_t base = rows_.rows_before(line) + static_cast<std::int64_t>(layout.row_base);
    // The first row holding the offset wins, so an offset shared by two rows belongs to the upper
    // one. With rows 0 to 40 and 40 to 75, offset 40 gives row 0. An offset that no row holds,
    // such as 80, gives the last row ending before it, row 1.
    std::int64_t before = 0;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const LayoutRow& r = layout.rows[i];
        if (r.start <= offset && offset <= r.end) return base + static_cast<std::int64_t>(i);
        if (r.end < offset) before = static_cast<std::int64_t>(i);
    }
    return base + before;
}

RowPosition RowMap::row_position(std::int64_t row) {
    RowPosition pos;
    if (rows_.total == 0) {
        pos.first_row = true;
        return pos;
    }
    const std::uint32_t line = rows_.line_of_row(row);
    // Laying out a window below may correct this line's own count, but the base sums only the
    // lines before it and stays right.
    const std::int64_t base = rows_.rows_before(line);
    pos.line = line;
    if (spans_windows(line) && rows_follow_lines()) {
        pos.key = {line, 0};
        pos.first_row = true;
        pos.end = line_length(line);
        return pos;
    }
    const LineLayout& layout =
        spans_windows(line)
            ? row_window(line, static_cast<std::uint64_t>(std::max<std::int64_t>(0, row - base)))
            : line_layout(line);
    const std::int64_t last = static_cast<std::int64_t>(layout.rows.size()) - 1;
    // The count that led to this line may be an estimate. If it said 5 rows and the layout has 3,
    // row 4 of the line is clamped to row 2.
    const std::int64_t r =
        std::clamp<std::int64_t>(row - base - static_cast<std::int64_t>(layout.row_base), 0,
                                 std::max<std::int64_t>(0, last));
    // The row is counted from the line's start, not the window's, so only the first window can
    // give a first row.
    pos.key = {line, clamp_u32(layout.row_base + static_cast<std::uint64_t>(r))};
    pos.first_row = pos.key.row == 0;
    if (!layout.rows.empty()) {
        const LayoutRow& lr = layout.rows[static_cast<std::size_t>(r)];
        pos.start = lr.start;
        pos.end = lr.end;
        pos.indent = lr.indent;
    }
    return pos;
}

RowTarget RowMap::row_span(std::uint32_t line, std::uint32_t row, bool at_end) {
    RowTarget t;
    t.line = line;
    if (spans_windows(line) && rows_follow_lines()) {
        t.offset = at_end ? line_length(line) : 0;
        return t;
    }
    const LineLayout& layout = spans_windows(line) ? row_window(line, row) : line_layout(line);
    if (layout.rows.empty()) return t;
    // Clamps the row into this window without underflow. With a row base of 10 and 4 rows, row 12
    // gives 2, row 20 gives 3 and row 7 gives 0. The target reports the row actually used, which
    // may differ from the one asked for.
    const std::uint64_t local = std::min<std::uint64_t>(
        row - std::min<std::uint64_t>(row, layout.row_base), layout.rows.size() - 1);
    t.row = clamp_u32(layout.row_base + local);
    const LayoutRow& r = layout.rows[local];
    t.offset = at_end ? r.end : r.start;
    return t;
}

double RowMap::x_of(std::uint32_t line, std::uint32_t row, std::uint64_t offset) {
    if (spans_windows(line)) {
        if (rows_follow_lines()) {
            const LineLayout& layout = layout_at(line, offset);
            // The base is the width of all windows before this one, so x runs on along the line
            // across window ends.
            return layout.x_base + stop_x(layout.rows.front(), offset);
        }
        const LineLayout& layout = row_window(line, row);
        // A row outside the layout gives 0 and is not clamped as in row_span. The first test also
        // keeps the subtraction from underflowing.
        if (row < layout.row_base || row - layout.row_base >= layout.rows.size()) return 0;
        return stop_x(layout.rows[row - layout.row_base], offset);
    }
    const LineLayout& layout = line_layout(line);
    if (row >= layout.rows.size()) return 0;
    return stop_x(layout.rows[row], offset);
}

std::uint64_t RowMap::offset_at_x(std::uint32_t line, std::uint32_t row, double x) {
    if (spans_windows(line)) {
        if (rows_follow_lines()) {
            LongLine& ll = long_line(line);
            // The window is chosen by the x in the line and then searched with the x inside it: if
            // the first window is 800 wide, x = 1000 is looked up at 200 in the second.
            const LineLayout& layout = window_layout(ll, window_of_x(ll, x));
            return nearest_offset(layout.rows.front(), x - layout.x_base);
        }
        const LineLayout& layout = row_window(line, row);
        if (row < layout.row_base || row - layout.row_base >= layout.rows.size()) return 0;
        return nearest_offset(layout.rows[row - layout.row_base], x);
    }
    const LineLayout& layout = line_layout(line);
    if (row >= layout.rows.size()) return 0;
    return nearest_offset(layout.rows[row], x);
}

std::pair<std::uint64_t, std::uint64_t> RowMap::columns_between(std::uint32_t line,
                                                                std::uint32_t row, double x0,
                                                                double x1) {
    if (spans_windows(line) && rows_follow_lines()) {
        LongLine& ll = long_line(line);
        const LineLayout& left = window_layout(ll, window_of_x(ll, x0));
        // Taken before the right window is asked for, since making that window may push the left
        // one out of the bounded cache and leave its reference dangling.
        const std::uint64_t a = column_from_x(left.rows.front(), x0 - left.x_base);
        const LineLayout& right = window_layout(ll, window_of_x(ll, x1));
        const std::uint64_t b = column_to_x(right.rows.front(), x1 - right.x_base);
        // Keeps the pair ordered and inside the line even when x1 is left of x0; the range is then
        // empty or small, but never reversed.
        return {std::min(a, ll.length), std::clamp(b, std::min(a, ll.length), ll.length)};
    }
    const LineLayout& layout = spans_windows(line) ? row_window(line, row) : line_layout(line);
    if (row < layout.row_base || row - layout.row_base >= layout.rows.size()) return {0, 0};
    const LayoutRow& r = layout.rows[row - layout.row_base];
    const std::uint64_t a = std::clamp(column_from_x(r, x0), r.start, r.end);
    return {a, std::clamp(column_to_x(r, x1), a, r.end)};
}

double RowMap::row_right(const RowPosition& position) {
    const std::uint32_t line = position.line;
    if (!(spans_windows(line) && rows_follow_lines()))
        return x_of(line, position.key.row, position.end) + position.indent;
    LongLine& ll = long_line(line);
    // At least one window must be measured before the last mark can be read.
    if (ll.marks.empty()) extend_marks(ll);
    const WindowMark& last = ll.marks.back();
    const double measured = last.x_before + last.width;
    if (last.end >= ll.length) return measured;
    // The windows not yet measured are assumed to go on at the average width per byte, and at no
    // less than a space. If 4096 bytes measured 32768 wide, 10000 bytes still to come add 80000 at
    // 8 each. The result turns exact once the last window is measured.
    const double average = last.end > 0 ? measured / static_cast<double>(last.end) : 0;
    const double advance = std::max<double>(average, measurer_->space_advance());
    return measured + static_cast<double>(ll.length - last.end) * advance;
}

RowTarget RowMap::move_rows(std::uint32_t line, std::uint32_t row, std::int64_t delta, float x) {
    // With nothing visible there is no row to move to, and the clamp below would have an upper
    // bound of -1.
    if (rows_.total == 0) return RowTarget{0, 0, offset_at_x(0, 0, x)};
    std::int64_t target = rows_.rows_before(line) + std::int64_t{row} + delta;
    target = std::clamp<std::int64_t>(target, 0, rows_.total - 1);
    const std::uint32_t h = rows_.line_of_row(target);
    // An ordinary line is laid out for its true number of rows, which may be lower than the
    // estimate that led here; a long line is not laid out to its end for this, so its stored count
    // is used.
    const std::int64_t rows = spans_windows(h)
                                  ? std::int64_t{rows_.rows_of_line(h)}
                                  : static_cast<std::int64_t>(line_layout(h).rows.size());
    const std::int64_t r = std::clamp<std::int64_t>(target - rows_.rows_before(h), 0,
                                                    std::max<std::int64_t>(0, rows - 1));
    const auto r32 = static_cast<std::uint32_t>(r);
    return RowTarget{h, r32, offset_at_x(h, r32, x)};
}

void RowMap::forget_edits() {
    edits_.clear();
    // With the log empty and the base at the current generation, only batches of exactly this text
    // are accepted.
    edit_base_ = text_generation_;
}

std::optional<std::vector<BatchPiece>> RowMap::batch_pieces(std::uint32_t first_line,
                                                            std::uint32_t count,
                                                            std::uint64_t text_generation) const {
    // An older generation needs edits that are no longer logged, and a newer one does not belong
    // to this text.
    if (text_generation < edit_base_ || text_generation > text_generation_) return std::nullopt;
    std::vector<BatchPiece> pieces;
    if (count > 0) pieces.push_back(BatchPiece{first_line, 0, count});
    std::vector<BatchPiece> next;
    // Entry i turned generation `edit_base_` + i into the next one, so the edits made since the
    // batch start at the difference.
    for (std::size_t i = static_cast<std::size_t>(text_generation - edit_base_); i < edits_.size();
         ++i) {
        const LineEdit& e = edits_[i];
        const std::uint64_t cut = std::uint64_t{e.at} + e.gone;  // first line after the edited ones
        next.clear();
        for (const BatchPiece& p : pieces) {
            const std::uint64_t end = std::uint64_t{p.line} + p.count;
            if (p.line < e.at) {
                const auto before =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(end, e.at) - p.line);
                next.push_back(BatchPiece{p.line, p.index, before});
            }
            if (end > cut) {
                const std::uint64_t from = std::max<std::uint64_t>(p.line, cut);
                next.push_back(BatchPiece{static_cast<std::uint32_t>(from - e.gone + e.made),
                                          static_cast<std::uint32_t>(p.index + (from - p.line)),
                                          static_cast<std::uint32_t>(end - from)});
            }
        }
        pieces.swap(next);
    }
    // Inside the document.
    const std::uint32_t n = line_count();
    // Pieces are trimmed to the document, so callers can use their line numbers without another
    // check.
    next.clear();
    for (const BatchPiece& p : pieces) {
        if (p.line >= n) continue;
        next.push_back(BatchPiece{p.line, p.index, std::min(p.count, n - p.line)});
    }
    return next;
}

// Without active words there is no record to consult, and the line comes back as given, cut to the
// line count.
std::uint32_t RowMap::first_unmeasured_line(std::uint32_t line) const {
    const std::uint32_t n = line_count();
    if (words_active()) {
        if (line < n) line = words_.first_unknown(line, clamp_u32(columns_per_row()));
    }
    return std::min(line, n);
}

bool RowMap::apply_layout(std::uint32_t line, LineLayout layout, std::uint64_t text_generation,
                          float width, std::uint64_t metrics_key, std::uint64_t indent_generation) {
    // A line of many windows is laid out here, the window a query needs.
    if (!batch_keys_match(text_generation, width, metrics_key, indent_generation) ||
        line >= line_count() || spans_windows(line)) {
        return false;
    }
    // The caller's keys have just been found equal to the current ones, so the layout is stamped
    // as if it had been made here. Its text generation must match exactly: a single layout is not
    // carried across edits as batches are.
    layout.layout_generation = layout_generation_;
    layout.metrics_key = metrics_key;
    layout.indent_generation = indent_generation;
    layout.width = width;
    layouts_.put(line, std::move(layout));
    // Read back through cached_rows, so a hidden line still gets 0 and a line gets 1 when rows
    // follow lines.
    rows_.set(line, static_cast<std::uint32_t>(std::max(0, cached_rows(line))));
    return true;
}

std::uint32_t RowMap::apply_row_counts(std::uint32_t first_line,
                                       std::span<const std::uint32_t> counts,
                                       std::uint64_t text_generation, float width,
                                       std::uint64_t metrics_key, std::uint64_t indent_generation) {
    // Passes the current generation for the text, so only width, metrics and indent are compared
    // here; batch_pieces deals with the age of the text.
    if (!batch_keys_match(text_generation_, width, metrics_key, indent_generation)) return 0;
    const auto pieces = batch_pieces(first_line, clamp_u32(counts.size()), text_generation);
    if (!pieces) return 0;
    std::uint32_t taken = 0;
    for (const BatchPiece& p : *pieces) {
        for (std::uint32_t i = 0; i < p.count; ++i) {
            const std::uint32_t line = p.line + i;
            // Folded lines stay at 0 whatever was measured, or they would take up rows again.
            rows_.set(line, folds_.is_hidden(line) ? 0 : counts[p.index + i]);
        }
        taken += p.count;
    }
    return taken;
}

std::uint32_t RowMap::apply_word_batch(std::uint32_t first_line, std::vector<LineWords> words,
                                       std::uint64_t text_generation, std::int32_t tab_width) {
    const std::vector<LineWords> batch = std::move(words);  // consumed whether taken or not
    return apply_word_batch(first_line, std::span<const LineWords>(batch), text_generation,
                            tab_width);
}

std::uint32_t RowMap::apply_word_batch(std::uint32_t first_line, std::span<const LineWords> batch,
                                       std::uint64_t text_generation, std::int32_t tab_width,
                                       bool estimate_rows) {
    // Words do not depend on the wrap width, so of the layout settings only the tab width must
    // match. The negative test comes before the cast, which would turn -1 into a large number.
    if (!words_active() || tab_width < 0 || static_cast<std::uint32_t>(tab_width) != tab_width_ ||
        document_->table().huge_mode()) {
        return 0;
    }
    const auto pieces = batch_pieces(first_line, clamp_u32(batch.size()), text_generation);
    if (!pieces) return 0;
    const std::uint32_t n = line_count();
    if (words_.line_count() != n) reset_words();
    const std::uint32_t columns = clamp_u32(columns_per_row());
    std::uint32_t taken = 0;
    for (const BatchPiece& p : *pieces) {
        for (std::uint32_t k = 0; k < p.count; ++k) {
            const std::uint32_t line = p.line + k;
            const LineWords& words = batch[p.index + k];
            words_.set_line(line, words);
            // Only a line without a known count takes the one from its words; an exact count from
            // a layout, or the 0 of a hidden line, is not overwritten.
            if (estimate_rows && cached_rows(line) < 0) {
                if (const auto rows =
                        rows_from_words(words, columns, static_cast<WrapIndent>(wrap_indent_),
                                        static_cast<std::int32_t>(tab_width_))) {
                    rows_.set(line, *rows);
                }
            }
        }
        taken += p.count;
        if (words_.measured_lines() >= p.line) {
            std::uint32_t i = std::max(words_.measured_lines(), p.line + p.count);
            while (i < n && words_.has_entry(i)) ++i;
            words_.set_measured_lines(i);
        }
    }
    return taken;
}

std::string RowMap::line_text(std::uint32_t line) const {
    const PieceTable& table = document_->table();
    const std::uint64_t start = table.line_start(line);
    const std::uint64_t end = line + 1 < line_count() ? table.line_start(line + 1) : table.size();
    std::string text = table.text(start, end > start ? end - start : 0);
    // The line feed goes first, so that of "\r\n" both are removed. line_length takes off the same
    // bytes, and the two must agree, as offsets from one are used on text from the other.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

LayoutKeys RowMap::current_keys() const {
    return LayoutKeys{layout_generation_, wrap_width(), measurer_->metrics_key(),
                      indent_generation_};
}

bool RowMap::batch_keys_match(std::uint64_t text_generation, float width, std::uint64_t metrics_key,
                              std::uint64_t indent_generation) const {
    // The width is compared with the clamped wrap_width(), not the raw setting, so a batch has to
    // be made with the value that wrap_width() returned.
    return text_generation == text_generation_ && width == wrap_width() &&
           metrics_key == measurer_->metrics_key() && indent_generation == indent_generation_;
}

// Huge mode overrides wrapping: each visible line is then one row even with wrap on.
bool RowMap::rows_follow_lines() const {
    return !wrap_ || document_->table().huge_mode();
}

// Wider than rows_follow_lines: a mapped table still wraps, but its estimates come from the
// average line length, so counting does not read through the file.
bool RowMap::reads_no_text() const {
    const PieceTable& table = document_->table();
    return !wrap_ || table.huge_mode() || table.mapped();
}

void RowMap::drop_layouts() {
    layouts_.clear();
    forget_all_windows();
    ++layout_generation_;
}

// ---- Lines longer than one window

bool RowMap::spans_windows(std::uint32_t line) const {
    // The bounds test comes first because line_length needs a valid line. A line of exactly
    // `window_bytes_` still counts as ordinary.
    return line < line_count() && line_length(line) > window_bytes_;
}

BreakMetrics RowMap::metrics() const {
    return BreakMetrics{*measurer_,
                        *segmenter_,
                        static_cast<std::int32_t>(tab_width_),
                        static_cast<WrapIndent>(wrap_indent_),
                        cell_grid,
                        window_bytes_};
}

// `from` counts from the line's start, and the count is not cut at the line's end, so callers
// bound it by the line's length.
std::string RowMap::line_bytes(std::uint32_t line, std::uint64_t from, std::uint64_t count) const {
    return document_->table().text(document_->table().line_start(line) + from, count);
}

RowMap::LongLine& RowMap::long_line(std::uint32_t line) {
    const std::uint64_t length = line_length(line);
    for (auto it = long_lines_.begin(); it != long_lines_.end(); ++it) {
        if (it->line != line) continue;
        // The marks describe a text of another length and cannot be trusted to fit, so measuring
        // starts again.
        if (it->length != length) {
            it->length = length;
            it->marks.clear();
        }
        // Moves the entry to the front, keeping the rest in order, so the one dropped when the
        // list is full is the least recently used. The next call may reorder or shift the vector,
        // so a returned reference must not be used after it.
        std::rotate(long_lines_.begin(), it, it + 1);
        return long_lines_.front();
    }
    LongLine ll;
    ll.line = line;
    ll.length = length;
    // The indent comes from the leading blanks; past half a row's width the clamp decides.
    ll.indent = continuation_indent(line_bytes(line, 0, std::min<std::uint64_t>(length, 0x10000)),
                                    wrap_width(), metrics());
    long_lines_.insert(long_lines_.begin(), std::move(ll));
    if (long_lines_.size() > kLongLines) long_lines_.pop_back();
    return long_lines_.front();
}

// Returns an offset in the line. Up to 64 bytes past the nominal end are read, so that window_at
// can see where the code point there ends; near the line's end the read is shorter.
std::uint64_t RowMap::window_end_from(const LongLine& ll, std::uint64_t start) const {
    if (start >= ll.length) return ll.length;
    // A window ends at a code point: past its nominal end, continuation bytes only.
    const std::string text =
        line_bytes(ll.line, start, std::min<std::uint64_t>(ll.length - start, window_bytes_ + 64));
    return start + window_at(text, 0, window_bytes_).end;
}

bool RowMap::extend_marks(LongLine& ll) {
    WindowMark mark;
    if (!ll.marks.empty()) {
        const WindowMark& last = ll.marks.back();
        if (last.end >= ll.length) return false;
        // Each mark starts where the last one ended and carries running sums. After a mark with 20
        // rows before it and 7 of its own, the next has 27 before it.
        mark.start = last.end;
        mark.rows_before = last.rows_before + last.rows;
        mark.x_before = last.x_before + last.width;
    }
    mark.end = window_end_from(ll, mark.start);
    const std::string text = line_bytes(ll.line, mark.start, mark.end - mark.start);
    // Only the measure this mode searches by is taken: widths when the line is one row, row counts
    // when it wraps.
    if (rows_follow_lines()) {
        mark.rows = 1;
        mark.width = window_width(text, metrics());
    } else {
        mark.rows = count_window_rows(text, mark.start, ll.indent, wrap_width(), metrics());
    }
    ll.marks.push_back(mark);
    note_marks_end(ll);
    return true;
}

void RowMap::note_marks_end(const LongLine& ll) {
    // With the last window measured the line's rows are known.
    if (ll.marks.empty() || ll.marks.back().end < ll.length || rows_follow_lines() ||
        folds_.is_hidden(ll.line))
        return;
    // Rows before the last window plus its own are the whole line: 27 and 7 make 34, which
    // replaces the estimate.
    const WindowMark& last = ll.marks.back();
    rows_.set(ll.line, clamp_u32(last.rows_before + last.rows));
}

// May return `marks.size()`, one past the measured windows. window_layout accepts that index and
// adds the mark from the layout it makes anyway. A column past the end gives the last window.
std::size_t RowMap::window_of_offset(LongLine& ll, std::uint64_t column) {
    for (std::size_t j = 0;; ++j) {
        if (j == ll.marks.size()) {
            // The next window, when it holds the column, is laid out without measuring it twice.
            const std::uint64_t start = j == 0 ? 0 : ll.marks.back().end;
            const std::uint64_t end = window_end_from(ll, start);
            if (j > 0 && start >= ll.length) return j - 1;
            if (column < end || end >= ll.length) return j;
            if (!extend_marks(ll)) return ll.marks.size() - 1;
        }
        const WindowMark& m = ll.marks[j];
        if (column < m.end || m.end >= ll.length) return j;
    }
}

// How many rows a window has is unknown until it is measured, so marks are added before they are
// tested, and the index returned always has a mark. A row past the end gives the last window.
std::size_t RowMap::window_of_row(LongLine& ll, std::uint64_t row) {
    for (std::size_t j = 0;; ++j) {
        if (j == ll.marks.size() && !extend_marks(ll)) return ll.marks.size() - 1;
        const WindowMark& m = ll.marks[j];
        if (row < m.rows_before + m.rows || m.end >= ll.length) return j;
    }
}

std::size_t RowMap::window_of_x(LongLine& ll, double x) {
    for (std::size_t j = 0;; ++j) {
        if (j == ll.marks.size() && !extend_marks(ll)) return ll.marks.size() - 1;
        const WindowMark& m = ll.marks[j];
        // A negative x falls into the first window, and an x past the line's end into the last.
        if (x < m.x_before + m.width || m.end >= ll.length) return j;
    }
}

// `j` may be at most `marks.size()`, since the window's start is read from the mark before it.
// Most recently used windows stand first.
const LineLayout& RowMap::window_layout(LongLine& ll, std::size_t j) {
    const std::uint64_t start = j == 0 ? 0 : ll.marks[j - 1].end;
    const LayoutKeys keys = current_keys();
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->first != ll.line || it->second.window_start != start ||
            !LineLayoutCache::keys_match(it->second, keys))
            continue;
        if (it != windows_.begin()) {
            // Moved out before the erase, which would destroy the layout along with its entry.
            auto entry = std::move(*it);
            windows_.erase(it);
            windows_.push_front(std::move(entry));
        }
        return windows_.front().second;
    }
    const bool measured = j < ll.marks.size();
    const std::uint64_t end = measured ? ll.marks[j].end : window_end_from(ll, start);
    const std::string text = line_bytes(ll.line, start, end - start);
    LineLayout layout = break_window_rows(text, start, ll.indent, keys.width, metrics());
    layout.layout_generation = keys.layout_generation;
    layout.metrics_key = keys.metrics_key;
    layout.indent_generation = keys.indent_generation;
    if (!measured) {
        WindowMark mark;
        mark.start = start;
        mark.end = end;
        if (j > 0) {
            const WindowMark& before = ll.marks[j - 1];
            mark.rows_before = before.rows_before + before.rows;
            mark.x_before = before.x_before + before.width;
        }
        // Rows and width come from the layout itself, so the window is not measured a second time.
        // They must equal what extend_marks would have found, as later marks add up on them.
        mark.rows = rows_follow_lines() ? 1 : layout.rows.size();
        mark.width = rows_follow_lines() ? layout.end_x : 0;
        ll.marks.push_back(mark);
        note_marks_end(ll);
    }
    // Fetched after the push_back above, which may have moved the marks in memory.
    const WindowMark& mark = ll.marks[j];
    if (!rows_follow_lines()) layout.row_base = mark.rows_before;
    layout.x_base = rows_follow_lines() ? mark.x_before : 0;
    windows_.emplace_front(ll.line, std::move(layout));
    // The cache is small, so a later call can drop this entry; take what is needed from the
    // returned reference before asking for another window.
    if (windows_.size() > kWindowLayouts) windows_.pop_back();
    return windows_.front().second;
}

const LineLayout& RowMap::layout_at(std::uint32_t line, std::uint64_t column) {
    if (!spans_windows(line)) return line_layout(line);
    LongLine& ll = long_line(line);
    return window_layout(ll, window_of_offset(ll, column));
}

// Has no fallback for ordinary lines as layout_at has, so callers check spans_windows first.
const LineLayout& RowMap::row_window(std::uint32_t line, std::uint64_t row) {
    LongLine& ll = long_line(line);
    return window_layout(ll, window_of_row(ll, row));
}

void RowMap::forget_windows(std::uint32_t line, std::uint64_t column) {
    // All of the line's layouts go, while its marks are kept up to the edit. With marks ending at
    // 100, 200 and 300 and an edit at column 200, the last two are popped: a window that ends
    // right at the edit may end elsewhere once the text there changes.
    std::erase_if(windows_, [line](const auto& entry) { return entry.first == line; });
    for (LongLine& ll : long_lines_) {
        if (ll.line != line) continue;
        // A window whose bytes end before the edit keeps its place and measure.
        while (!ll.marks.empty() && ll.marks.back().end >= column) ll.marks.pop_back();
        // Set here so that long_line finds the length unchanged and does not clear the marks just
        // kept.
        ll.length = line_length(line);
        // With no mark left nothing relies on the old indent, so it can be measured again from the
        // new text.
        if (ll.marks.empty()) {
            ll.indent = continuation_indent(
                line_bytes(line, 0, std::min<std::uint64_t>(ll.length, 0x10000)), wrap_width(),
                metrics());
        }
    }
}

void RowMap::forget_all_windows() {
    windows_.clear();
    long_lines_.clear();
}

// Nothing is returned without a counter or a record, and rows_from_words may decline as well; the
// caller then falls back to an estimate.
std::optional<std::uint32_t> RowMap::rows_from_cached_words(std::uint32_t line) const {
    if (row_counter_ == nullptr) return std::nullopt;
    const auto entry = words_.entry(line);
    if (!entry) return std::nullopt;
    return rows_from_words(*entry, clamp_u32(columns_per_row()),
                           static_cast<WrapIndent>(wrap_indent_),
                           static_cast<std::int32_t>(tab_width_));
}

std::uint32_t RowMap::estimated_rows(std::uint32_t line, std::uint64_t length,
                                     std::uint64_t average) const {
    // From the surest source to the roughest: a cached layout or fold, then measured words, then
    // the byte length. `length` is ignored when no text is to be read, and the average stands in
    // for it.
    const std::int32_t cached = cached_rows(line);
    if (cached >= 0) return static_cast<std::uint32_t>(cached);
    if (const auto rows = rows_from_cached_words(line)) return *rows;
    return estimate(reads_no_text() ? average : length, columns_per_row());
}

void RowMap::recount() {
    // Starts every long line from an estimate again, which is why the marks are applied after it.
    // This matters when layouts were kept, as after a change of folds.
    count_lines();
    // A line of many windows measured to its end keeps its exact count.
    for (const LongLine& ll : long_lines_)
        if (ll.line < line_count()) note_marks_end(ll);
}

void RowMap::count_lines() {
    const std::uint32_t n = line_count();
    if (rows_follow_lines()) {
        // Rows are the visible lines: no count per line, whatever the file's size.
        rows_.assign_uniform(n, folds_.hidden());
        return;
    }
    const PieceTable& table = document_->table();
    const std::uint64_t average = table.size() / std::max<std::uint32_t>(1, n);
    if (reads_no_text()) {
        // Every line has the same estimate but the measured, laid-out and hidden ones, in
        // rising precedence as in estimated_rows; no count per line is made for the rest.
        rows_.assign_fill(n, estimate(average, columns_per_row()));
        // Each step below overwrites the one before, so the order decides: words over the
        // estimate, layouts over words, and folds over both, or a hidden line with a cached layout
        // would show up again.
        if (row_counter_ != nullptr && words_.storage()) {
            words_.storage()->for_each_present([&](std::uint32_t line) {
                if (line >= n) return;
                if (const auto rows = rows_from_cached_words(line)) rows_.set(line, *rows);
            });
        }
        const LayoutKeys keys = current_keys();
        layouts_.for_each([&](std::uint32_t line, const LineLayout& layout) {
            if (line < n && LineLayoutCache::keys_match(layout, keys))
                rows_.set(line, clamp_u32(std::min<std::size_t>(layout.rows.size(), 0x7FFFFFFF)));
        });
        for (const auto& run : folds_.hidden())
            for (std::uint64_t line = run.first; line <= run.second && line < n; ++line)
                rows_.set(static_cast<std::uint32_t>(line), 0);
        return;
    }
    std::vector<std::uint32_t> counts(n, 1);
    std::uint32_t line = 0;
    std::uint64_t length = 0;
    // Both this and `length` live outside the callback because a line may span chunks. For "ab\r"
    // followed by "\ncd" the first chunk leaves length 3 and a carriage return noted; the second
    // starts with the line feed, adds nothing, and the line counts as 3 - 1 = 2 bytes.
    bool cr = false;  // the line's last byte so far is a "\r"
    table.for_each_chunk(table.root(), 0, table.size(), [&](std::string_view chunk) {
        std::size_t pos = 0;
        while (pos < chunk.size()) {
            const std::size_t nl = chunk.find('\n', pos);
            const std::size_t stop = nl == std::string_view::npos ? chunk.size() : nl;
            if (stop > pos) {
                length += stop - pos;
                cr = chunk[stop - 1] == '\r';
            }
            if (nl == std::string_view::npos) break;
            if (line < n) counts[line] = estimated_rows(line, length - (cr ? 1 : 0), average);
            ++line;
            length = 0;
            cr = false;
            pos = nl + 1;
        }
        return true;
    });
    // The last line has no line feed to trigger its count inside the loop, so it is counted after
    // the walk.
    if (line < n) counts[line] = estimated_rows(line, length - (cr ? 1 : 0), average);
    rows_.assign(std::move(counts));
}

void RowMap::reset_words() {
    // Replaced by an empty cache first, so that inactive words hold no records; it gets its lines
    // only when words are in use.
    words_ = DocWordCache();
    if (words_active()) words_.reset(line_count());
}

void RowMap::measure_words(std::uint32_t line) {
    // Also keeps the counter from being called while words are inactive.
    if (!words_active() || line >= line_count()) return;
    words_.set_line(
        line, row_counter_(layout_text(line), *segmenter_, static_cast<std::int32_t>(tab_width_)));
}

std::uint64_t RowMap::line_length(std::uint32_t line) const {
    const PieceTable& table = document_->table();
    const std::uint64_t start = table.line_start(line);
    const std::uint64_t end = line + 1 < line_count() ? table.line_start(line + 1) : table.size();
    if (end <= start) return 0;
    std::uint64_t length = end - start;
    // The last line ends at the document's end without a line feed. For "ab\r\n" before another
    // line, 4 bytes become 3 here and 2 after the carriage return is taken off.
    if (line + 1 < line_count()) --length;  // its "\n"
    if (length > 0 && table.at(start + length - 1) == '\r') --length;
    return length;
}

// The bytes words are measured from: of a line longer than a layout window, its first window and
// one byte, so it is never copied whole on the GUI thread; a prefix longer than a window is what
// word measuring refuses, so its record stays unusable.
std::string RowMap::layout_text(std::uint32_t line) const {
    const PieceTable& table = document_->table();
    const std::uint64_t length = line_length(line);
    // Compared with the fixed `kLineWindowBytes`, not with `window_bytes_`, which set_window_bytes
    // can change.
    if (length <= kLineWindowBytes) return line_text(line);
    const std::uint64_t start = table.line_start(line);
    // The 4 extra bytes are room for the longest UTF-8 code point, so the window can end on a
    // whole one and a byte can still follow it.
    std::string text = table.text(start, std::min<std::uint64_t>(length, kLineWindowBytes + 4));
    const LineWindow first = window_at(text, 0, kLineWindowBytes);
    // One byte past the first window keeps the text longer than a window.
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(first.end + 1, text.size())));
    return text;
}

std::uint32_t RowMap::line_count() const {
    return document_->table().line_count();
}

}  // namespace editor::layout
