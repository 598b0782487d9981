#pragma once

// Maps the lines of one document to the visual rows of one view: a row count per line in
// RowCounts, recently laid-out lines in an LRU cache, and measured words per line. Counts start
// as estimates and are refined by the view's background batches, each stamped with the
// generations and keys it was made for and dropped when they no longer match. GUI thread only.
//
// A line longer than one layout window is laid out a window at a time, the window a query needs
// (the one holding a caret's offset, a row or an x): the windows before it are measured once,
// each for its rows (wrapped) or its width (unwrapped), so its rows are numbered and its x placed
// as in the whole line, and those measures stay valid until an edit reaches them.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/Document.h"
#include "editor/layout/DocWordCache.h"
#include "editor/layout/FoldSet.h"
#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/IWidthMeasurer.h"
#include "editor/layout/LineLayout.h"
#include "editor/layout/LineLayoutCache.h"
#include "editor/layout/LineWords.h"
#include "editor/layout/RowBreaking.h"
#include "editor/layout/RowCounts.h"

namespace editor::layout {

// Measures one line's words for the word cache (the view's function; null when unset).
using RowCounterFn = LineWords (*)(std::string_view line, const IGraphemeSegmenter& segmenter,
                                   std::int32_t tab_width);

struct RowPosition {
    struct Key {
        std::uint32_t line = 0;
        std::uint32_t row = 0;  // within the line
    };
    std::uint32_t line = 0;
    std::uint64_t start = 0;  // line offset of the row's first byte
    std::uint64_t end = 0;    // line offset just after the row
    bool first_row = false;
    Key key;
    float indent = 0;
};

struct RowTarget {
    std::uint32_t line = 0;
    std::uint32_t row = 0;     // within the line
    std::uint64_t offset = 0;  // within the line
};

// A run of a batch's lines that is still valid: `count` lines from `index` in the batch, now at
// `line`.
struct BatchPiece {
    std::uint32_t line = 0;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    bool operator==(const BatchPiece&) const = default;
};

class RowMap {
  public:
    static constexpr float kNoWrapWidth = 1e9f;
    // Line edits remembered for batches made before them.
    static constexpr std::size_t kEditLog = 512;

    RowMap(const Document* document, const IWidthMeasurer* measurer,
           const IGraphemeSegmenter* segmenter, std::int32_t tab_width);

    void set_tab_width(std::int32_t tab_width);
    void set_wrap(bool wrap);
    void set_wrap_width(float width);
    void set_wrap_indent(std::int32_t mode);
    void set_row_counter(RowCounterFn counter);
    // Bytes of one layout window (kLineWindowBytes unless a test makes it small).
    void set_window_bytes(std::uint64_t bytes);
    std::uint64_t window_bytes() const { return window_bytes_; }
    // True when the folds changed and the counts were redone.
    bool set_folds(std::optional<FoldSet> folds);
    void invalidate_layout();
    void reset();
    void adopt_word_cache(DocWordCache cache);
    void on_change(const Document::Change& change);

    float wrap_width() const;
    std::uint64_t columns_per_row() const;
    std::int32_t cached_rows(std::uint32_t line) const;
    // The line's layout; of a line longer than a window, the window last used (the first one
    // before any).
    const LineLayout& line_layout(std::uint32_t line);
    // The layout of the window holding byte `column` of the line.
    const LineLayout& layout_at(std::uint32_t line, std::uint64_t column);
    // Whether the line is longer than one window.
    bool spans_windows(std::uint32_t line) const;
    std::int64_t first_row_of_line(std::uint32_t line) const;
    std::int64_t row_of(std::uint32_t line, std::uint64_t offset);
    RowPosition row_position(std::int64_t row);
    RowTarget row_span(std::uint32_t line, std::uint32_t row, bool at_end);
    // x of an offset on a row of the line (`row` within the line), from the text's start without
    // the row's indent; in double, as an unwrapped line of many windows reaches past 2^24 px.
    double x_of(std::uint32_t line, std::uint32_t row, std::uint64_t offset);
    std::uint64_t offset_at_x(std::uint32_t line, std::uint32_t row, double x);
    // The byte columns of a row whose clusters can show between x0 and x1 (as x_of counts),
    // widened by one cluster on each side.
    std::pair<std::uint64_t, std::uint64_t> columns_between(std::uint32_t line, std::uint32_t row,
                                                            double x0, double x1);
    // x right of a row's last cluster, with the row's indent. For an unwrapped line of many
    // windows, until its last window is measured, the part not measured counts the average
    // advance of the measured one (at least a space's) per byte.
    double row_right(const RowPosition& position);
    RowTarget move_rows(std::uint32_t line, std::uint32_t row, std::int64_t delta, float x);
    std::uint32_t first_unmeasured_line(std::uint32_t line) const;
    // Where the lines [first_line, first_line + count) of a batch made at `text_generation` are
    // now: the runs no edit since touched, moved as the edits moved them, inside the document.
    // Nothing when the edits since are not all known (an older batch, or a reset between).
    std::optional<std::vector<BatchPiece>> batch_pieces(std::uint32_t first_line,
                                                        std::uint32_t count,
                                                        std::uint64_t text_generation) const;

    bool apply_layout(std::uint32_t line, LineLayout layout, std::uint64_t text_generation,
                      float width, std::uint64_t metrics_key, std::uint64_t indent_generation);
    std::uint32_t apply_row_counts(std::uint32_t first_line, std::span<const std::uint32_t> counts,
                                   std::uint64_t text_generation, float width,
                                   std::uint64_t metrics_key, std::uint64_t indent_generation);
    std::uint32_t apply_word_batch(std::uint32_t first_line, std::vector<LineWords> words,
                                   std::uint64_t text_generation, std::int32_t tab_width);
    // The same for a part of a batch, which the caller keeps. Without `estimate_rows` the
    // words give no line its rows: the caller has just counted them.
    std::uint32_t apply_word_batch(std::uint32_t first_line, std::span<const LineWords> words,
                                   std::uint64_t text_generation, std::int32_t tab_width,
                                   bool estimate_rows = true);

    // The line's bytes without its "\n" and one "\r" before it.
    std::string line_text(std::uint32_t line) const;

    std::uint64_t text_generation() const { return text_generation_; }
    std::uint64_t layout_generation() const { return layout_generation_; }
    std::uint64_t indent_generation() const { return indent_generation_; }
    const RowCounts& rows() const { return rows_; }
    const FoldSet& folds() const { return folds_; }
    const DocWordCache& words() const { return words_; }
    const LineLayoutCache& layouts() const { return layouts_; }
    std::uint32_t tab_width() const { return tab_width_; }
    bool wrap() const { return wrap_; }
    std::int32_t wrap_indent() const { return wrap_indent_; }

    // Lay clusters out on a grid of space-advance columns; the view writes it from its setting.
    bool cell_grid = false;

  private:
    LayoutKeys current_keys() const;
    bool batch_keys_match(std::uint64_t text_generation, float width, std::uint64_t metrics_key,
                          std::uint64_t indent_generation) const;
    bool words_active() const { return row_counter_ != nullptr && wrap_; }
    // Nothing wraps (wrap off, or a huge file whose lines are still being found): a row per
    // visible line, kept without a count per line.
    bool rows_follow_lines() const;
    bool reads_no_text() const;
    void drop_layouts();
    void recount();
    void count_lines();
    void reset_words();
    void measure_words(std::uint32_t line);
    // Forgets the edit log: batches of older generations no longer map.
    void forget_edits();
    // Rows of one line without laying it out: layout, then words, then an estimate.
    std::uint32_t estimated_rows(std::uint32_t line, std::uint64_t length,
                                 std::uint64_t average) const;
    std::optional<std::uint32_t> rows_from_cached_words(std::uint32_t line) const;
    std::uint64_t line_length(std::uint32_t line) const;
    std::string layout_text(std::uint32_t line) const;
    std::uint32_t line_count() const;

    // The measured windows of a line longer than one window, from its start.
    struct WindowMark {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t rows_before = 0;  // rows of the windows before (wrapped)
        double x_before = 0;            // width of the windows before (unwrapped)
        std::uint64_t rows = 0;
        double width = 0;
    };
    struct LongLine {
        std::uint32_t line = 0;
        std::uint64_t length = 0;
        float indent = 0;
        std::vector<WindowMark> marks;
    };
    static constexpr std::size_t kLongLines = 4;
    // Window layouts kept: the caret's, and two beside each other where a view shows both.
    static constexpr std::size_t kWindowLayouts = 3;
    BreakMetrics metrics() const;
    std::string line_bytes(std::uint32_t line, std::uint64_t from, std::uint64_t count) const;
    LongLine& long_line(std::uint32_t line);
    // End of the window that starts at `start` (a copy of the window and a little after it).
    std::uint64_t window_end_from(const LongLine& ll, std::uint64_t start) const;
    // Measures the next window; false when the marks reach the line's end.
    bool extend_marks(LongLine& ll);
    void note_marks_end(const LongLine& ll);
    std::size_t window_of_offset(LongLine& ll, std::uint64_t column);
    std::size_t window_of_row(LongLine& ll, std::uint64_t row);
    std::size_t window_of_x(LongLine& ll, double x);
    // The layout of window j; the marks hold j, or end just before it.
    const LineLayout& window_layout(LongLine& ll, std::size_t j);
    const LineLayout& row_window(std::uint32_t line, std::uint64_t row);
    // Forgets a line's window layouts and the marks an edit at `column` reaches.
    void forget_windows(std::uint32_t line, std::uint64_t column);
    void forget_all_windows();

    const Document* document_;
    const IWidthMeasurer* measurer_;
    const IGraphemeSegmenter* segmenter_;
    FoldSet folds_;
    bool folds_set_ = false;
    std::uint32_t tab_width_ = 4;
    bool wrap_ = false;
    float wrap_width_setting_ = kNoWrapWidth;
    std::uint64_t text_generation_ = 1;
    // The line edits that made generations edit_base_ + 1 ... text_generation_, oldest first.
    struct LineEdit {
        std::uint32_t at = 0;
        std::uint32_t gone = 0;
        std::uint32_t made = 0;
    };
    std::deque<LineEdit> edits_;
    std::uint64_t edit_base_ = 1;
    std::uint64_t layout_generation_ = 1;
    std::int32_t wrap_indent_ = 0;
    std::uint64_t indent_generation_ = 1;
    LineLayoutCache layouts_;
    RowCounts rows_;
    RowCounterFn row_counter_ = nullptr;
    DocWordCache words_;
    std::uint64_t window_bytes_ = kLineWindowBytes;
    std::vector<LongLine> long_lines_;                          // most recent first
    std::deque<std::pair<std::uint32_t, LineLayout>> windows_;  // most recent first
};

}  // namespace editor::layout
