#include "editor/layout/RowMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowBreaking.h"

namespace editor::layout {
namespace {

std::uint32_t clamp_u32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

std::uint32_t estimate(std::uint64_t length, std::uint64_t columns) {
    return std::max<std::uint32_t>(1, clamp_u32((length + columns - 1) / columns));
}

}  // namespace

RowMap::RowMap(const Document* document, const IWidthMeasurer* measurer,
               const IGraphemeSegmenter* segmenter, std::int32_t tab_width)
    : document_(document),
      measurer_(measurer),
      segmenter_(segmenter),
      tab_width_(tab_width < 1 ? 4u : static_cast<std::uint32_t>(tab_width)) {
    recount();
}

void RowMap::set_tab_width(std::int32_t tab_width) {
    const std::uint32_t value = tab_width <= 0 ? 4u : static_cast<std::uint32_t>(tab_width);
    if (value == tab_width_) return;
    tab_width_ = value;
    reset_words();
    drop_layouts();
    recount();
}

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
    drop_layouts();
    recount();
}

void RowMap::set_wrap_indent(std::int32_t mode) {
    if (mode == wrap_indent_) return;
    ++indent_generation_;
    wrap_indent_ = mode;
    drop_layouts();
    recount();
}

void RowMap::set_row_counter(RowCounterFn counter) {
    if (counter == row_counter_) return;
    row_counter_ = counter;
    reset_words();
}

bool RowMap::set_folds(std::optional<FoldSet> folds) {
    FoldSet next = folds ? std::move(*folds) : FoldSet();
    if (folds_set_ && next.equals(folds_)) {
        folds_ = std::move(next);
        return false;
    }
    folds_ = std::move(next);
    folds_set_ = true;
    recount();
    return true;
}

void RowMap::invalidate_layout() {
    drop_layouts();
    recount();
}

void RowMap::reset() {
    ++text_generation_;
    forget_edits();
    reset_words();
    drop_layouts();
    recount();
}

void RowMap::adopt_word_cache(DocWordCache cache) {
    if (!words_active() || cache.line_count() != line_count()) return;
    words_ = std::move(cache);
    recount();
}

void RowMap::on_change(const Document::Change& change) {
    if (change.kind == Document::Change::Reindexed ||
        change.kind == Document::Change::EncodingChanged)
        return;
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
        if (edits_.size() > kEditLog) {
            edits_.pop_front();
            ++edit_base_;
        }
    }
    if (e64 == 0) {
        layouts_.erase(d);
        measure_words(d);
        std::uint32_t count = 1;
        if (folds_.is_hidden(d)) {
            count = 0;
        } else if (!rows_follow_lines()) {
            count = clamp_u32(line_layout(d).rows.size());
        }
        rows_.set(d, count);
        return;
    }
    const std::uint32_t e = clamp_u32(e64);
    const bool erased = change.kind == Document::Change::Erased;
    if (erased) {
        layouts_.shift(d, e, 0);
    } else {
        layouts_.shift(d, 0, e);
    }
    if (words_active()) {
        if (erased) {
            words_.splice_lines(d, std::int64_t{e} + 1, 1);
        } else {
            words_.splice_lines(d, 1, std::int64_t{e} + 1);
            measure_words(d + e);
        }
        measure_words(d);
    }
    // Only the lines the edit made are counted again; every other line keeps its count, so an
    // Enter never recounts the whole document.
    const std::uint32_t made = erased ? 1 : e + 1;
    const std::uint32_t gone = erased ? e + 1 : 1;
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
    return std::max(measurer_->space_advance(), wrap_width_setting_);
}

std::uint64_t RowMap::columns_per_row() const {
    const float s = measurer_->space_advance();
    if (!(s > 0)) return 1;
    const double n = static_cast<double>(wrap_width()) / static_cast<double>(s);
    if (!(n >= 1)) return 1;
    if (n >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(n);
}

std::int32_t RowMap::cached_rows(std::uint32_t line) const {
    if (folds_.is_hidden(line)) return 0;
    if (rows_follow_lines()) return 1;
    const LineLayout* layout = layouts_.find(line, current_keys());
    if (layout == nullptr) return -1;
    return static_cast<std::int32_t>(std::min<std::size_t>(layout->rows.size(), 0x7FFFFFFF));
}

const LineLayout& RowMap::line_layout(std::uint32_t line) {
    const LayoutKeys keys = current_keys();
    if (layouts_.find(line, keys) != nullptr) {
        layouts_.touch(line);
        return *layouts_.lookup(line);
    }
    const std::string text = layout_text(line);
    LineLayout layout =
        break_rows(text, keys.width, *measurer_, *segmenter_, static_cast<std::int32_t>(tab_width_),
                   static_cast<WrapIndent>(wrap_indent_), cell_grid);
    layout.layout_generation = keys.layout_generation;
    layout.metrics_key = keys.metrics_key;
    layout.indent_generation = keys.indent_generation;
    layout.width = keys.width;
    return layouts_.put(line, std::move(layout));
}

std::int64_t RowMap::first_row_of_line(std::uint32_t line) const {
    if (folds_.is_hidden(line)) {
        if (const auto fold = folds_.fold_start_of(line)) line = fold->first;
    }
    return rows_.rows_before(line);
}

std::int64_t RowMap::row_of(std::uint32_t line, std::uint64_t offset) {
    if (folds_.is_hidden(line)) return first_row_of_line(line);
    const std::int64_t base = rows_.rows_before(line);
    const LineLayout& layout = line_layout(line);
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
    const std::int64_t base = rows_.rows_before(line);
    const LineLayout& layout = line_layout(line);
    const std::int64_t last = static_cast<std::int64_t>(layout.rows.size()) - 1;
    const std::int64_t r = std::clamp<std::int64_t>(row - base, 0, std::max<std::int64_t>(0, last));
    pos.line = line;
    pos.key = {line, static_cast<std::uint32_t>(r)};
    pos.first_row = r == 0;
    if (!layout.rows.empty()) {
        const LayoutRow& lr = layout.rows[static_cast<std::size_t>(r)];
        pos.start = lr.start;
        pos.end = lr.end;
        pos.indent = lr.indent;
    }
    return pos;
}

RowTarget RowMap::row_span(std::uint32_t line, std::uint32_t row, bool at_end) {
    const LineLayout& layout = line_layout(line);
    RowTarget t;
    t.line = line;
    if (layout.rows.empty()) return t;
    t.row = std::min<std::uint32_t>(row, clamp_u32(layout.rows.size() - 1));
    const LayoutRow& r = layout.rows[t.row];
    t.offset = at_end ? r.end : r.start;
    return t;
}

float RowMap::x_of(std::uint32_t line, std::uint32_t row, std::uint64_t offset) {
    const LineLayout& layout = line_layout(line);
    if (row >= layout.rows.size()) return 0;
    const LayoutRow& r = layout.rows[row];
    if (r.x_stops.empty()) return 0;
    const auto it = std::lower_bound(r.offset_stops.begin(), r.offset_stops.end(), offset);
    if (it == r.offset_stops.end()) return r.x_stops.back();
    const auto i = static_cast<std::size_t>(it - r.offset_stops.begin());
    return i < r.x_stops.size() ? r.x_stops[i] : r.x_stops.back();
}

std::uint64_t RowMap::offset_at_x(std::uint32_t line, std::uint32_t row, float x) {
    const LineLayout& layout = line_layout(line);
    if (row >= layout.rows.size()) return 0;
    const LayoutRow& r = layout.rows[row];
    if (r.x_stops.size() < 2) return r.start;
    std::size_t best = 0;
    float best_distance = std::numeric_limits<float>::infinity();
    const std::size_t n = std::min(r.x_stops.size(), r.offset_stops.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float distance = std::fabs(r.x_stops[i] - x);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return r.offset_stops[best];
}

RowTarget RowMap::move_rows(std::uint32_t line, std::uint32_t row, std::int64_t delta, float x) {
    if (rows_.total == 0) return RowTarget{0, 0, offset_at_x(0, 0, x)};
    std::int64_t target = rows_.rows_before(line) + std::int64_t{row} + delta;
    target = std::clamp<std::int64_t>(target, 0, rows_.total - 1);
    const std::uint32_t h = rows_.line_of_row(target);
    const std::int64_t rows = static_cast<std::int64_t>(line_layout(h).rows.size());
    const std::int64_t r = std::clamp<std::int64_t>(target - rows_.rows_before(h), 0,
                                                    std::max<std::int64_t>(0, rows - 1));
    const auto r32 = static_cast<std::uint32_t>(r);
    return RowTarget{h, r32, offset_at_x(h, r32, x)};
}

void RowMap::forget_edits() {
    edits_.clear();
    edit_base_ = text_generation_;
}

std::optional<std::vector<BatchPiece>> RowMap::batch_pieces(std::uint32_t first_line,
                                                            std::uint32_t count,
                                                            std::uint64_t text_generation) const {
    if (text_generation < edit_base_ || text_generation > text_generation_) return std::nullopt;
    std::vector<BatchPiece> pieces;
    if (count > 0) pieces.push_back(BatchPiece{first_line, 0, count});
    std::vector<BatchPiece> next;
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
    next.clear();
    for (const BatchPiece& p : pieces) {
        if (p.line >= n) continue;
        next.push_back(BatchPiece{p.line, p.index, std::min(p.count, n - p.line)});
    }
    return next;
}

std::uint32_t RowMap::first_unmeasured_line(std::uint32_t line) const {
    const std::uint32_t n = line_count();
    if (words_active()) {
        if (line < n) line = words_.first_unknown(line, clamp_u32(columns_per_row()));
    }
    return std::min(line, n);
}

bool RowMap::apply_layout(std::uint32_t line, LineLayout layout, std::uint64_t text_generation,
                          float width, std::uint64_t metrics_key, std::uint64_t indent_generation) {
    if (!batch_keys_match(text_generation, width, metrics_key, indent_generation) ||
        line >= line_count()) {
        return false;
    }
    layout.layout_generation = layout_generation_;
    layout.metrics_key = metrics_key;
    layout.indent_generation = indent_generation;
    layout.width = width;
    layouts_.put(line, std::move(layout));
    rows_.set(line, static_cast<std::uint32_t>(std::max(0, cached_rows(line))));
    return true;
}

std::uint32_t RowMap::apply_row_counts(std::uint32_t first_line,
                                       std::span<const std::uint32_t> counts,
                                       std::uint64_t text_generation, float width,
                                       std::uint64_t metrics_key, std::uint64_t indent_generation) {
    if (!batch_keys_match(text_generation_, width, metrics_key, indent_generation)) return 0;
    const auto pieces = batch_pieces(first_line, clamp_u32(counts.size()), text_generation);
    if (!pieces) return 0;
    std::uint32_t taken = 0;
    for (const BatchPiece& p : *pieces) {
        for (std::uint32_t i = 0; i < p.count; ++i) {
            const std::uint32_t line = p.line + i;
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
    return text_generation == text_generation_ && width == wrap_width() &&
           metrics_key == measurer_->metrics_key() && indent_generation == indent_generation_;
}

bool RowMap::rows_follow_lines() const {
    return !wrap_ || document_->table().huge_mode();
}

bool RowMap::reads_no_text() const {
    const PieceTable& table = document_->table();
    return !wrap_ || table.huge_mode() || table.mapped();
}

void RowMap::drop_layouts() {
    layouts_.clear();
    ++layout_generation_;
}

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
    const std::int32_t cached = cached_rows(line);
    if (cached >= 0) return static_cast<std::uint32_t>(cached);
    if (const auto rows = rows_from_cached_words(line)) return *rows;
    return estimate(reads_no_text() ? average : length, columns_per_row());
}

void RowMap::recount() {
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
    if (line < n) counts[line] = estimated_rows(line, length - (cr ? 1 : 0), average);
    rows_.assign(std::move(counts));
}

void RowMap::reset_words() {
    words_ = DocWordCache();
    if (words_active()) words_.reset(line_count());
}

void RowMap::measure_words(std::uint32_t line) {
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
    if (line + 1 < line_count()) --length;  // its "\n"
    if (length > 0 && table.at(start + length - 1) == '\r') --length;
    return length;
}

// A line is laid out from at most its first layout window: a longer line is never copied whole
// on the GUI thread. Those bytes give the same rows as the whole line's first window, and a
// prefix longer than a window is what word measuring refuses, so its record stays unusable.
std::string RowMap::layout_text(std::uint32_t line) const {
    const PieceTable& table = document_->table();
    const std::uint64_t length = line_length(line);
    if (length <= kLineWindowBytes) return line_text(line);
    const std::uint64_t start = table.line_start(line);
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
