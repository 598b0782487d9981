#pragma once

// The editing surface of a text tab: a scroll area whose viewport shows the gutter and the rows
// of one document. Lines map to rows through the view's row map; counting wrapped rows, laying
// lines out and indexing a huge file's newlines run as background jobs of the tab's scheduler,
// and scroll anchors keep the user's place while their results change the rows.

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTimer>
#include <QVariant>

class QPainter;

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/editing/SelectionSet.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/CellFitCache.h"
#include "app/view/LayoutWorker.h"
#include "app/view/LineIndexWorker.h"
#include "app/view/LineSpan.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtWidthMeasurer.h"
#include "app/view/RowCountWorker.h"
#include "editor/BracketMatch.h"
#include "editor/BreakpointLines.h"
#include "editor/Document.h"
#include "editor/PluginAPI.h"
#include "editor/layout/DocWordCache.h"
#include "editor/layout/FoldRanges.h"
#include "editor/layout/FoldSet.h"
#include "editor/layout/RowMap.h"

namespace qel_app {

class EditController;

struct SyntaxSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::int32_t syntax_class = 0;
};

struct DiffHunk {
    std::int32_t kind = 0;  // 0 added, 1 modified, 2 deleted
    std::int32_t first_line = 0;
    std::int32_t line_count = 0;
};

struct TextRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
};

// A stretch of the input method's preedit, in UTF-16 units of the preedit text.
struct PreeditMark {
    std::int32_t start = 0;
    std::int32_t length = 0;
    bool background = false;
};

struct VisibleRun {
    std::uint32_t line = 0;
    std::uint32_t rows = 0;
    bool operator==(const VisibleRun&) const = default;
};

// The place to keep while rows change: for a pending top line the rows above it (>= 0),
// otherwise the line's first row minus the scroll value (<= 0).
struct ScrollAnchor {
    std::uint32_t line = 0;
    std::int32_t offset = 0;
    std::uint32_t first_visible_line = 0;
};

// One selection's chain of enclosing ranges, inner to outer, and where it stands in it.
struct ChainCacheEntry {
    std::vector<TextRange> chain;
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
    std::int32_t level = -1;  // -1: the starting selection
};

struct SurroundingText {
    QString text;
    std::uint64_t start = 0;
    std::int32_t cursor = 0;
    std::int32_t anchor = 0;
};

class TextView : public QAbstractScrollArea {
    Q_OBJECT
    friend struct TextViewPaintProbe;

  public:
    using FoldLines = std::pair<std::uint32_t, std::uint32_t>;

    // Longest line text a request copies on this thread; a batch also ends at this total.
    static constexpr std::uint64_t kRequestCopyBytes = 4u << 20;
    static constexpr std::uint32_t kSweepBatchLines = 2000;
    // Lines of sweep results applied at a time, and the GUI time slices go on for in one turn.
    static constexpr std::uint32_t kSliceLines = 256;
    static constexpr std::int64_t kSliceBudgetNs = 2'000'000;
    // The scheduler's kind for freeing applied results.
    static constexpr std::uint8_t kReleaseKind = 4;
    static constexpr std::int32_t kViewportMargin = 200;
    static constexpr std::int32_t kNearLines = 400;
    static constexpr std::uint64_t kAdoptMappingBytes = 64u << 20;

    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    void set_scheduler(BackgroundScheduler* scheduler);
    void set_controller(EditController* controller) { controller_ = controller; }
    void setDocument(editor::Document* document);
    editor::Document* document() const { return document_; }

    void set_word_wrap(bool on);
    void set_tab_width(std::int32_t width);
    void set_wrap_indent(std::int32_t mode);
    void set_syntax_spans(std::vector<SyntaxSpan> spans);
    void set_fold_ranges(std::vector<FoldLines> ranges, std::uint64_t change_count_at_request);
    void clear_fold_ranges();
    void set_search_matches(std::vector<TextRange> matches, std::optional<std::size_t> current);
    void set_diff_hunks(std::vector<DiffHunk> hunks);
    void set_breakpoints(std::vector<std::uint32_t> lines);
    void set_diagnostics(std::vector<EditorDiagnostic> diagnostics);
    void set_occurrence_highlights(std::vector<TextRange> ranges);
    void set_marked_line(std::int32_t line);
    void set_theme_match_colors(bool on);
    void set_font_override(QFont font);
    void adopt_word_cache(std::shared_ptr<editor::layout::DocWordCache> cache);

    void toggle_fold();
    void toggle_fold_at(std::uint32_t line, bool keep_scroll);
    bool folding_enabled() const;
    void restart_line_index_at(std::uint64_t offset);
    // After a move to the document end by key: keep the end in view while rows are counted.
    void begin_follow_end();

    // What the editor widget and the other view parts read.
    std::uint64_t change_count() const { return change_count_; }
    SelectionSet& selections() { return selections_; }
    const SelectionSet& selections() const { return selections_; }
    editor::layout::RowMap* row_map() const { return row_map_.get(); }
    std::int32_t line_height() const { return line_height_; }
    std::int32_t space_advance() const { return space_advance_; }
    std::int32_t gutter_width() const { return gutter_width_; }
    std::int32_t number_digits() const { return number_digits_; }
    std::int32_t tab_width() const { return tab_width_; }
    bool word_wrap() const { return word_wrap_; }
    const std::vector<FoldLines>& collapsed_folds() const { return collapsed_folds_; }
    const std::vector<TextRange>& search_matches() const { return search_matches_; }
    const std::vector<DiffHunk>& diff_hunks() const { return diff_hunks_; }
    std::optional<std::size_t> current_match() const { return current_match_; }
    bool sweep_running() const { return sweep_running_; }
    std::uint32_t sweep_line() const { return sweep_line_; }
    std::uint64_t sweep_generation() const { return sweep_generation_; }
    // Lines of arrived sweep results still waiting to be applied.
    std::uint64_t waiting_sweep_lines() const;
    bool follow_end() const { return follow_end_; }
    std::optional<std::uint32_t> pending_top() const { return pending_top_; }
    bool has_cached_layout(std::uint32_t line) const { return layout_cache_.count(line) != 0; }
    std::size_t cached_layout_count() const { return layout_cache_.size(); }
    std::uint64_t highlight_generation() const { return highlight_generation_; }
    // The view's jobs, for watching their results.
    RowCountWorker& row_count_worker() { return row_count_worker_; }
    LayoutWorker& layout_worker() { return layout_worker_; }
    LineIndexWorker& line_index_worker() { return line_index_worker_; }
    int wrap_width() const;
    int text_area_width() const;
    std::uint64_t offset_at(QPoint point);
    QRect row_rect(std::uint32_t line) const;
    // The key the queue gets on a tick, for a task of the given kind and anchor line.
    PriorityKey tick_priority(std::uint8_t kind, std::int64_t anchor) const;

    // Input: the whole word containing an offset.
    std::optional<TextRange> word_range_at(std::uint64_t offset);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    SurroundingText surrounding_text() const;
    const QString& preedit() const { return preedit_; }
    std::int32_t preedit_cursor() const { return preedit_cursor_; }
    const std::vector<PreeditMark>& preedit_marks() const { return preedit_marks_; }
    std::int32_t hovered_diff_line() const { return hovered_diff_line_; }
    std::int32_t click_count() const { return click_count_; }
    bool dragging() const { return dragging_; }

    // Navigation commands.
    void expand_selection();
    bool step_selection(int levels);
    void apply_selection_chains(std::uint64_t serial, std::vector<std::vector<TextRange>> chains,
                                std::vector<std::uint64_t> points);
    void select_line();
    void toggle_bookmark();
    void goto_bookmark(int direction);
    void collect_bracket_exclusions();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bracket_pair() const;
    void goto_matching_bracket();
    void go_to_line();
    // Asks for a line (parent, title, label, value, minimum, maximum); nothing when cancelled.
    using LineAsker =
        std::function<std::optional<int>(QWidget*, const QString&, const QString&, int, int, int)>;
    void set_line_asker(LineAsker asker) { line_asker_ = std::move(asker); }
    const std::vector<std::uint32_t>& bookmarks() const { return bookmarks_; }
    const std::vector<ChainCacheEntry>& chain_cache() const { return chain_cache_; }
    std::uint64_t chain_request_serial() const { return chain_request_serial_; }
    std::int32_t pending_expand_steps() const { return pending_expand_steps_; }
    const std::vector<editor::ExcludedSpan>& bracket_exclusions() const {
        return bracket_exclusions_;
    }

  public slots:
    void after_edit_refresh();
    void scroll_to_primary();
    void scroll_line_to_top_offset(editor::LineNumber line, int rows_above);
    editor::LineNumber first_visible_line() const;
    int visible_line_count() const;
    VisibleRun visible_anchor() const;

  signals:
    void fileDropped(QString path);
    void viewportScrolled();
    void caretMoved();
    void breakpointToggleRequested(editor::LineNumber line);
    void gutterDiffHovered(int line, QRect rowRect);
    void gutterDiffHoverLeft();
    void gutterDiffClicked(int line, QRect rowRect);
    void selectionChainsRequested(std::uint64_t serial, std::vector<std::size_t> points,
                                  std::size_t max_depth);
    void index_finalized();
    void rowcount_sweep_finished();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private slots:
    void on_blink_tick();
    // By reference: each queued call holds its own copy of the result, whose layouts and words
    // move on into the caches instead of being copied once more on the GUI thread.
    void on_layout_ready(const qel_app::LayoutWorker::Result& result);
    void on_index_block(qel_app::LineIndexWorker::Result result);
    void on_rowcount_ready(const qel_app::RowCountWorker::Result& result);
    // Applies the waiting sweep results for a few milliseconds and posts itself again while
    // some wait, so that keys, paints and timers come between the slices.
    void apply_sweep_slices();

  private:
    struct LayoutCacheEntry {
        std::unique_ptr<QTextLayout> layout;
        std::uint64_t layout_generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        std::uint64_t wrap_indent_key = 0;
        std::uint64_t highlight_generation = 0;
    };
    struct OffsetCache {
        std::uint32_t line = 0;
        std::uint64_t offset = 0;
        bool valid = false;
    };
    struct TickState {
        std::uint32_t first = 0;
        std::int32_t visible = 0;
        std::uint32_t lines = 0;
        bool waiting = false;
        std::uint32_t focus_line = 0;
    };
    // Line texts of a request, copied up to kRequestCopyBytes; longer lines go by span.
    struct RequestLines {
        std::vector<std::string> lines;
        std::vector<LineSpan> long_lines;
    };

    void on_document_changed(const editor::Document::Change& change);
    void on_settings_changed();
    void apply_font();
    void refresh(bool ensure_visible_caret);
    void update_gutter_width();
    bool refresh_gutter();
    void apply_folds();
    editor::layout::FoldSet build_fold_set();
    void shift_folds(const editor::Document::Change& change);
    editor::layout::RowCounterFn word_function() const;
    QFont view_font() const;
    std::uint32_t line_count() const;
    std::uint32_t primary_line() const;

    void update_scroll_ranges();
    void ensure_visible(const SelectionRange& range);
    ScrollAnchor capture_scroll_anchor() const;
    void restore_scroll_anchor(const ScrollAnchor& anchor);
    void set_pending_top(int rows_above);
    bool counts_rows() const;
    bool sweep_applies() const;
    // Whether any of the lines [first, end) is drawn at the current scroll position.
    // Rows the viewport shows, a partly shown last one and one more included; line_height_ > 0.
    std::int64_t rows_in_viewport() const;
    bool lines_on_screen(std::uint32_t first, std::uint32_t end) const;
    // Digits the gutter gives line numbers: at least three. Needs a document.
    int line_number_digits() const;
    void start_rowcount_sweep(bool reset);
    // After an edit of lines [at, at + gone) into `made` lines: the sweep goes on (from line 0
    // with reset) and keeps its batches in flight.
    void restart_rowcount_sweep_after_edit(std::uint32_t at, std::uint32_t gone, std::uint32_t made,
                                           bool reset);
    void continue_rowcount_sweep();
    // The first line from `from` on that is neither counted, nor measured, nor in flight.
    std::uint32_t next_sweep_line(std::uint32_t from) const;
    void add_sweep_done(std::uint32_t first, std::uint32_t end);
    void check_follow_end();
    enum class SliceOutcome { applied, gone, dropped };
    // Applies lines [from, from + count) of a row-count result.
    SliceOutcome apply_row_count_slice(RowCountWorker::Result& result, std::uint32_t from,
                                       std::uint32_t count);
    // Frees a result's memory on the pool: its word vectors are many small blocks.
    void release_result(RowCountWorker::Result&& result);
    void post_sweep_slices();
    // The number of lines the request holds: [first, end) within the document.
    std::uint32_t request_row_counts(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                                     bool viewport_batch, std::uint32_t anchor);
    void request_layout(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                        std::uint32_t anchor);
    void request_viewport_layouts();
    void on_viewport_tick();
    PriorityKey priority_for_row(std::int64_t row) const;
    void restart_line_index(std::uint64_t block);
    RequestLines collect_lines(std::uint32_t first, std::uint32_t end) const;
    std::uint32_t line_at_offset(std::uint64_t offset) const;
    int x_of_offset(std::uint64_t offset);
    std::optional<std::pair<std::int64_t, int>> caret_position(const SelectionRange& range);

    // Painting
    QTextLayout* line_layout(std::uint32_t line);
    std::unique_ptr<QTextLayout> make_line_layout(const std::string& text,
                                                  const std::vector<SyntaxSpan>* spans,
                                                  float wrap_width);
    QList<QTextLayout::FormatRange> build_format_ranges(const std::vector<SyntaxSpan>& spans,
                                                        const std::string& text) const;
    void draw_row_plain(QPainter& painter, const editor::layout::RowPosition& row,
                        const std::vector<SyntaxSpan>* spans, int x_origin, int top);
    void draw_segment(QPainter& painter, const editor::layout::RowPosition& row, std::uint64_t a,
                      std::uint64_t b, std::int32_t syntax_class, int x_origin, int top);
    void draw_preedit(QPainter& painter, int x, int y);
    int preedit_x(int n) const;
    QColor match_color(bool current) const;
    QColor diff_color(std::int32_t kind) const;
    const std::vector<SyntaxSpan>* spans_of_line(std::uint32_t line) const;

    // Input and navigation helpers.
    bool run_movement(QKeyEvent* event);
    void move_rows(int n, bool extend);
    void move_to_row_edge(bool end, bool extend);
    bool diff_hunk_at(QPoint position);
    std::int32_t diff_line_at(QPoint position);
    void update_cursor_shape(QPoint position);
    bool chains_match() const;
    // The chain cache after a caret move or an edit that is not a chain step.
    void drop_chains();
    void reset_input_state();

    // Document binding
    editor::Document* document_ = nullptr;
    editor::Document::Subscription change_subscription_;
    std::uint64_t change_count_ = 0;

    // Metrics
    std::int32_t line_height_ = 1;
    std::int32_t space_advance_ = 0;
    std::int32_t ascent_ = 0;
    std::int32_t tab_width_ = 4;
    std::int32_t widest_row_ = 0;
    std::int32_t gutter_width_ = 0;
    std::int32_t number_digits_ = 0;
    bool word_wrap_ = false;
    bool ligatures_ = true;
    bool cell_grid_ = false;
    std::int32_t wrap_indent_ = 0;
    std::optional<QFont> font_override_;
    CellFitCache cell_grid_cache_;

    // Layout services
    std::unique_ptr<QtWidthMeasurer> measurer_;
    QtGraphemeSegmenter segmenter_;
    std::unique_ptr<editor::layout::RowMap> row_map_;
    std::unordered_map<std::uint32_t, LayoutCacheEntry> layout_cache_;
    std::uint64_t highlight_generation_ = 0;

    // Selections
    SelectionSet selections_;
    EditController* controller_ = nullptr;

    // Decorations
    std::vector<std::uint32_t> breakpoints_;
    std::vector<DiffHunk> diff_hunks_;
    std::int32_t hovered_diff_line_ = -1;
    std::vector<EditorDiagnostic> diagnostics_;
    std::vector<TextRange> search_matches_;
    std::optional<std::size_t> current_match_;
    std::vector<TextRange> occurrences_;
    std::int32_t marked_line_ = -1;
    bool theme_match_colors_ = false;
    std::vector<std::vector<SyntaxSpan>> line_spans_;
    std::uint32_t line_spans_first_ = 0;

    // Plain row drawing: the visible window of the row being drawn and the last class drawn.
    struct PlainRowState {
        std::uint64_t line_start = 0;
        std::uint64_t window_begin = 0;
        std::string bytes;
        std::int32_t last_class = -1;
        bool monospace = false;
    };
    PlainRowState plain_;

    // Folding
    std::vector<FoldLines> collapsed_folds_;
    bool folds_dirty_ = true;
    editor::layout::FoldRanges fold_ranges_;
    bool explicit_folds_stale_ = false;

    // Caret blink
    QTimer* blink_timer_ = nullptr;
    bool caret_visible_ = true;

    // Background work
    LayoutWorker layout_worker_;
    LineIndexWorker line_index_worker_;
    RowCountWorker row_count_worker_;
    BackgroundScheduler* scheduler_ = nullptr;
    bool index_connected_ = false;
    bool rowcount_connected_ = false;
    std::uint32_t sweep_line_ = 0;
    std::uint64_t sweep_generation_ = 0;
    bool sweep_running_ = false;
    // A sweep batch in flight: as requested (first line, text generation) and the lines it
    // covers now, moved with the edits since.
    struct SweepFlight {
        std::uint32_t first = 0;
        std::uint64_t generation = 0;
        std::uint32_t line = 0;
        std::uint32_t end = 0;
    };
    std::vector<SweepFlight> sweep_flights_;
    // Sweep results that arrived, oldest first, and how many lines of each are applied; their
    // flights stay until they are applied whole.
    struct WaitingCounts {
        RowCountWorker::Result result;
        std::uint32_t applied = 0;
    };
    std::deque<WaitingCounts> waiting_counts_;
    bool slices_posted_ = false;
    // Counted runs beyond sweep_line_, apart.
    std::map<std::uint32_t, std::uint32_t> sweep_done_;
    // Batches of sweep generations from this one on still count: an edit restarts the sweep
    // without dropping them, since the row map moves their lines with the edits.
    std::uint64_t sweep_floor_ = 0;
    bool sweep_stopped_ = false;
    bool sweep_restart_wanted_ = false;
    bool follow_end_ = false;
    bool scroll_suppressed_ = false;
    std::optional<std::uint32_t> pending_top_;
    std::int32_t pending_rows_above_ = 0;
    OffsetCache anchor_offset_cache_;
    OffsetCache pending_offset_cache_;
    std::uint32_t last_first_line_ = 0;
    std::int32_t last_visible_count_ = 0;
    std::uint32_t last_line_count_ = 0;
    TickState tick_;

    // Input
    QString preedit_;
    std::int32_t preedit_cursor_ = -1;
    std::vector<PreeditMark> preedit_marks_;
    bool dragging_ = false;
    std::int32_t click_count_ = 0;
    QPoint last_click_pos_;
    std::int64_t last_click_ms_ = 0;
    bool arrow_cursor_ = false;

    // Navigation
    std::vector<ChainCacheEntry> chain_cache_;
    std::uint64_t chain_request_serial_ = 0;
    std::uint64_t chain_applied_serial_ = 0;
    std::int32_t pending_expand_steps_ = 0;
    bool chains_stale_ = false;
    bool chain_stepping_ = false;
    std::vector<std::uint32_t> bookmarks_;
    std::vector<editor::ExcludedSpan> bracket_exclusions_;
    std::uint64_t span_range_start_ = 0;
    std::uint64_t span_range_end_ = 0;
    LineAsker line_asker_;
};

}  // namespace qel_app
