/*
 * Fills rows greedily with grapheme clusters and cuts a full row after its last break opportunity,
 * or before the cluster that did not fit when the row has none. One template serves both layout
 * and counting: its callback either builds a row with its stops or does nothing, so both follow
 * the same breaking rules. Long lines are taken in byte windows, and each window begins a row of
 * its own. The continuation indent depends on the line's leading blanks, so functions that receive
 * a single window's bytes take the indent from the caller.
 */
#include "editor/layout/RowBreaking.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/layout/DisplayColumns.h"
#include "editor/layout/SegmentFeed.h"

namespace editor::layout {
namespace {

std::uint64_t next_window_end(std::string_view line, std::uint64_t start, std::uint64_t window_bytes) {
    const std::uint64_t size = line.size();
    // A step of at least 1 keeps the walk from window to window moving even when window_bytes is
    // 0.
    const std::uint64_t step = std::max<std::uint64_t>(window_bytes, 1);
    if (size - start <= step) return size;
    return code_point_boundary(line, start + step);
}

// Measures the first `count` clusters again from x 0. Clusters carried over to a new row cannot
// keep their old advances, because a tab's width depends on where it stands.
float segments_width(std::string_view line, SegmentFeed& feed, std::size_t count, const BreakMetrics& m) {
    float x = 0;
    for (std::size_t i = 0; i < count; ++i) x += cluster_width(line, feed[i], x, m);
    return x;
}

// The greedy breaking of one window; `emit(row_start, feed, clusters, indent)` receives each row.
// Only the row that starts the line (`line_start`) goes unindented.
template <class Emit>
std::uint64_t break_window(std::string_view line, LineWindow win, bool line_start, float wrap_width,
                           float indent, const BreakMetrics& m, Emit&& emit) {
    SegmentFeed feed(line, win.start, win.end, m.segmenter);
    if (!feed.available(0)) {
        emit(win.start, feed, std::size_t{0}, line_start ? 0.0f : indent);
        return 1;
    }
    std::uint64_t rows = 0;
    std::uint64_t row_start = win.start;
    float x = 0;
    std::size_t j = 0;
    std::ptrdiff_t last_break = -1;
    auto first_row = [&] { return rows == 0 && line_start; };
    while (feed.available(j)) {
        const GraphemeCluster& c = feed[j];
        const float w = cluster_width(line, c, x, m);
        const float next = x + w;
        // x counts from the start of the row's text, without the indent, so the indent is taken
        // off the limit instead.
        const float limit = first_row() ? wrap_width : wrap_width - indent;
        // With x at 0 a cluster is accepted however wide it is, otherwise a cluster wider than the
        // limit would produce empty rows forever.
        if (x > 0 && next > limit) {
            // With unit widths, a limit of 6 and a break after cluster 4, cluster 6 does not fit:
            // g is 5, clusters 0 to 4 form the row, and cluster 5 moves down, leaving j = 1 and x
            // = 1.
            const std::size_t g = last_break < 0 ? j : static_cast<std::size_t>(last_break) + 1;
            emit(row_start, feed, g, first_row() ? 0.0f : indent);
            // Read before drop_front, which renumbers the clusters so that the old index g becomes
            // 0.
            row_start = feed[g].offset;
            feed.drop_front(g);
            j -= g;
            x = segments_width(line, feed, j, m);
            last_break = -1;
            ++rows;
            // Cluster j has not been placed yet; the next pass tests it again against the new
            // row's x and limit.
            continue;
        }
        if (c.break_after) last_break = static_cast<std::ptrdiff_t>(j);
        ++j;
        x = next;
    }
    emit(row_start, feed, j, first_row() ? 0.0f : indent);
    return rows + 1;
}

struct NoEmit {
    void operator()(std::uint64_t, SegmentFeed&, std::size_t, float) const {}
};

}  // namespace

// Each window's end depends on where the previous cut fell, so the windows are walked from the
// line's start rather than computed by division.
LineWindow window_at(std::string_view line, std::uint64_t at, std::uint64_t window_bytes) {
    LineWindow win{0, next_window_end(line, 0, window_bytes)};
    while (win.end < line.size() && at >= win.end) win = {win.end, next_window_end(line, win.end, window_bytes)};
    return win;
}

float cluster_width(std::string_view line, const GraphemeCluster& cluster, float x, const BreakMetrics& m) {
    const float space = m.measurer.space_advance();
    if (cluster.length == 1 && line[cluster.offset] == '\t') {
        const float stop = static_cast<float>(m.tab_width) * space;
        if (!(stop > 0)) return space;
        // Advances to the next multiple of the stop: with a stop of 4, x = 5 gives 3, and x = 4
        // gives a full 4.
        return std::floor(x / stop) * stop + stop - x;
    }
    if (m.cell_grid) return static_cast<float>(cluster_columns(line.substr(cluster.offset, cluster.length))) * space;
    return m.measurer.measure(line.substr(cluster.offset, cluster.length));
}

// A tab moves the lead to the next stop, so with a space of 1 and a stop of 4, two spaces and a
// tab give 4, not 6. Deeper adds one more stop before the clamp.
float continuation_indent(std::string_view line, float wrap_width, const BreakMetrics& m) {
    if (m.indent_mode == WrapIndent::None) return 0;
    const float space = m.measurer.space_advance();
    const float stop = static_cast<float>(m.tab_width) * space;
    const float half = wrap_width * 0.5f;
    const float extra = m.indent_mode == WrapIndent::Deeper ? stop : 0.0f;
    float lead = 0;
    for (char ch : line) {
        if (ch == ' ') {
            lead += space;
        } else if (ch == '\t') {
            lead = stop > 0 ? std::floor(lead / stop) * stop + stop : lead + space;
        } else {
            break;
        }
        // Past half the width the clamp decides; a line of spaces is not scanned whole.
        if (extra >= 0 && space >= 0 && lead >= half) break;
    }
    // The upper bound is raised to 0 for a negative wrap width, since std::clamp needs its bounds
    // in order.
    return std::clamp(lead + extra, 0.0f, std::max(half, 0.0f));
}

LineLayout break_rows_at(std::string_view line, std::uint64_t at, float wrap_width, const BreakMetrics& m) {
    const LineWindow win = window_at(line, at, m.window_bytes);
    // The indent is taken from the whole line, not from the window, so rows of later windows line
    // up with those of the first.
    return break_window_rows(line.substr(win.start, win.end - win.start), win.start,
                             continuation_indent(line, wrap_width, m), wrap_width, m);
}

LineLayout break_window_rows(std::string_view text, std::uint64_t base, float indent,
                             float wrap_width, const BreakMetrics& m) {
    LineLayout layout;
    layout.metrics_key = m.measurer.metrics_key();
    layout.width = wrap_width;
    layout.indent = indent;
    layout.window_start = base;
    layout.window_end = base + text.size();
    // Breaking works on offsets within `text`, and the callback adds `base` to turn them into line
    // offsets. A base of 0 marks the window that starts the line, whose first row gets no indent.
    break_window(
        text, LineWindow{0, text.size()}, base == 0, wrap_width, indent, m,
        [&](std::uint64_t row_start, SegmentFeed& feed, std::size_t count, float row_indent) {
            LayoutRow row;
            row.start = base + row_start;
            row.end = row.start;
            row.indent = row_indent;
            // A row of n clusters has n + 1 stops, the first at x 0; the indent is kept apart in
            // row.indent and is not part of them.
            row.x_stops.reserve(count + 1);
            row.offset_stops.reserve(count + 1);
            row.x_stops.push_back(0);
            row.offset_stops.push_back(row.start);
            // Summed in double: past 2^21 px a float sum rounds every advance to
            // a quarter pixel the same way and drifts; each stop is rounded once.
            double sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                sum += cluster_width(text, feed[i], static_cast<float>(sum), m);
                row.end = base + feed[i].offset + feed[i].length;
                row.x_stops.push_back(static_cast<float>(sum));
                row.offset_stops.push_back(row.end);
            }
            row.width = static_cast<float>(sum);
            // Overwritten by each row, so it ends as the unrounded width of the last one.
            layout.end_x = sum;
            layout.rows.push_back(std::move(row));
        });
    return layout;
}

std::uint64_t count_window_rows(std::string_view text, std::uint64_t base, float indent,
                                float wrap_width, const BreakMetrics& m) {
    return break_window(text, LineWindow{0, text.size()}, base == 0, wrap_width, indent, m,
                        NoEmit{});
}

double window_width(std::string_view text, const BreakMetrics& m) {
    SegmentFeed feed(text, 0, text.size(), m.segmenter);
    double sum = 0;
    while (feed.available(0)) {
        sum += cluster_width(text, feed[0], static_cast<float>(sum), m);
        // Dropping each cluster once it is added keeps the next one at index 0, so the loop needs
        // no index.
        feed.drop_front(1);
    }
    return sum;
}

LineLayout break_rows(std::string_view line, float wrap_width, const IWidthMeasurer& measurer,
                      const IGraphemeSegmenter& segmenter, std::int32_t tab_width, WrapIndent indent_mode,
                      bool cell_grid) {
    return break_rows_at(line, 0, wrap_width, BreakMetrics{measurer, segmenter, tab_width, indent_mode, cell_grid});
}

std::uint64_t count_rows(std::string_view line, float wrap_width, const BreakMetrics& m) {
    const LineWindow last =
        window_at(line, std::numeric_limits<std::uint64_t>::max(), m.window_bytes);
    // An offset at the maximum makes the walk stop at the last window without counting it, so that
    // window's rows are added separately.
    return rows_before_window(line, std::numeric_limits<std::uint64_t>::max(), wrap_width, m) +
           break_window(line, last, last.start == 0, wrap_width,
                        continuation_indent(line, wrap_width, m), m, NoEmit{});
}

std::uint32_t count_rows(std::string_view line, float wrap_width, const IWidthMeasurer& measurer,
                         const IGraphemeSegmenter& segmenter, std::int32_t tab_width, WrapIndent indent_mode,
                         bool cell_grid) {
    const std::uint64_t rows =
        count_rows(line, wrap_width, BreakMetrics{measurer, segmenter, tab_width, indent_mode, cell_grid});
    // Clamped before the cast, which would otherwise wrap a huge count to a small one.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, 0xFFFFFFFFu));
}

std::uint64_t rows_before_window(std::string_view line, std::uint64_t at, float wrap_width, const BreakMetrics& m) {
    const float indent = continuation_indent(line, wrap_width, m);
    std::uint64_t rows = 0;
    LineWindow win{0, next_window_end(line, 0, m.window_bytes)};
    // With 10-byte windows over 25 ASCII bytes, at = 20 counts the windows 0 to 10 and 10 to 20,
    // while at = 19 counts just the first.
    while (win.end < line.size() && at >= win.end) {
        rows += break_window(line, win, win.start == 0, wrap_width, indent, m, NoEmit{});
        win = {win.end, next_window_end(line, win.end, m.window_bytes)};
    }
    return rows;
}

}  // namespace editor::layout
