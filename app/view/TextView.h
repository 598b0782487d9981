#pragma once

// The editing surface of a text tab: a scroll area whose viewport shows the gutter and the rows
// of one document. Lines map to rows through the view's row map; counting wrapped rows, laying
// lines out and indexing a huge file's newlines run as background jobs of the tab's scheduler,
// and scroll anchors keep the user's place while their results change the rows.
//
// The view composes its parts, each with its own state: the shaped-line cache and the row
// renderer paint, the input takes keys, mouse and input method, navigation, folds and
// decorations keep what their commands and setters change, and the row-count sweep, the
// viewport's jobs and the line-index follower run the background work. The view itself keeps
// the document binding, the metrics, the selections and the scroll position they all share.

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
#include "app/view/LineIndexFollower.h"
#include "app/view/LineIndexWorker.h"
#include "app/view/LineSpan.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtWidthMeasurer.h"
#include "app/view/RowCountSweep.h"
#include "app/view/RowCountWorker.h"
#include "app/view/ShapedLineCache.h"
#include "app/view/TextRowRenderer.h"
#include "app/view/ViewDecorations.h"
#include "app/view/ViewFolds.h"
#include "app/view/ViewInput.h"
#include "app/view/ViewNavigation.h"
#include "app/view/ViewTypes.h"
#include "app/view/ViewportJobs.h"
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

class TextView : public QAbstractScrollArea {
    Q_OBJECT
    friend struct TextViewPaintProbe;
    friend class TextRowRenderer;
    friend class RowCountSweep;
    friend class ViewInput;
    friend class ViewNavigation;
    friend class ViewportJobs;
    friend class LineIndexFollower;
    friend class ViewFolds;
    friend class ViewDecorations;

  public:
    using FoldLines = ViewFolds::FoldLines;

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
    // The view refreshes once per edit, when its controller says `edited`.
    void set_controller(EditController* controller);
    void setDocument(editor::Document* document);
    editor::Document* document() const { return document_; }

    void set_word_wrap(bool on);
    void set_tab_width(std::int32_t width);
    void set_wrap_indent(std::int32_t mode);
    void set_syntax_spans(std::vector<SyntaxSpan> spans) {
        decorations_.set_syntax_spans(std::move(spans));
    }
    void set_fold_ranges(std::vector<FoldLines> ranges, std::uint64_t change_count_at_request) {
        folds_.set_fold_ranges(std::move(ranges), change_count_at_request);
    }
    void clear_fold_ranges() { folds_.clear_fold_ranges(); }
    void set_search_matches(std::vector<TextRange> matches, std::optional<std::size_t> current) {
        decorations_.set_search_matches(std::move(matches), current);
    }
    void set_diff_hunks(std::vector<DiffHunk> hunks) {
        decorations_.set_diff_hunks(std::move(hunks));
    }
    void set_breakpoints(std::vector<std::uint32_t> lines) {
        decorations_.set_breakpoints(std::move(lines));
    }
    void set_diagnostics(std::vector<EditorDiagnostic> diagnostics) {
        decorations_.set_diagnostics(std::move(diagnostics));
    }
    void set_occurrence_highlights(std::vector<TextRange> ranges) {
        decorations_.set_occurrence_highlights(std::move(ranges));
    }
    void set_marked_line(std::int32_t line) { decorations_.set_marked_line(line); }
    void set_theme_match_colors(bool on) { decorations_.set_theme_match_colors(on); }
    void set_font_override(QFont font);
    void adopt_word_cache(std::shared_ptr<editor::layout::DocWordCache> cache);

    void toggle_fold() { folds_.toggle_fold(); }
    void toggle_fold_at(std::uint32_t line, bool keep_scroll) {
        folds_.toggle_fold_at(line, keep_scroll);
    }
    bool folding_enabled() const { return folds_.folding_enabled(); }
    void restart_line_index_at(std::uint64_t offset) { index_.restart_at(offset); }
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
    const std::vector<FoldLines>& collapsed_folds() const { return folds_.collapsed(); }
    const std::vector<TextRange>& search_matches() const { return decorations_.search_matches(); }
    const std::vector<DiffHunk>& diff_hunks() const { return decorations_.diff_hunks(); }
    std::optional<std::size_t> current_match() const { return decorations_.current_match(); }
    bool sweep_running() const { return sweep_.running(); }
    std::uint32_t sweep_line() const { return sweep_.line(); }
    std::uint64_t sweep_generation() const { return sweep_.generation(); }
    // Lines of arrived sweep results still waiting to be applied.
    std::uint64_t waiting_sweep_lines() const { return sweep_.waiting_lines(); }
    bool follow_end() const { return follow_end_; }
    std::optional<std::uint32_t> pending_top() const { return pending_top_; }
    bool has_cached_layout(std::uint32_t line) const { return layout_cache_.count(line) != 0; }
    std::size_t cached_layout_count() const { return layout_cache_.size(); }
    std::uint64_t highlight_generation() const { return layout_cache_.highlight_generation(); }
    // The view's jobs, for watching their results.
    RowCountWorker& row_count_worker() { return sweep_.worker(); }
    LayoutWorker& layout_worker() { return jobs_.worker(); }
    LineIndexWorker& line_index_worker() { return index_.worker(); }
    int wrap_width() const;
    int text_area_width() const;
    std::uint64_t offset_at(QPoint point);
    QRect row_rect(std::uint32_t line) const;
    // The key the queue gets on a tick, for a task of the given kind and anchor line.
    PriorityKey tick_priority(std::uint8_t kind, std::int64_t anchor) const {
        return jobs_.tick_priority(kind, anchor);
    }

    // Input: the whole word containing an offset.
    std::optional<TextRange> word_range_at(std::uint64_t offset) {
        return input_.word_range_at(offset);
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    SurroundingText surrounding_text() const { return input_.surrounding_text(); }
    const QString& preedit() const { return input_.preedit(); }
    std::int32_t preedit_cursor() const { return input_.preedit_cursor(); }
    const std::vector<PreeditMark>& preedit_marks() const { return input_.preedit_marks(); }
    std::int32_t hovered_diff_line() const { return hovered_diff_line_; }
    std::int32_t click_count() const { return input_.click_count(); }
    bool dragging() const { return input_.dragging(); }

    // Navigation commands.
    void expand_selection() { nav_.expand_selection(); }
    bool step_selection(int levels) { return nav_.step_selection(levels); }
    void apply_selection_chains(std::uint64_t serial, std::vector<std::vector<TextRange>> chains,
                                std::vector<std::uint64_t> points) {
        nav_.apply_selection_chains(serial, std::move(chains), std::move(points));
    }
    void select_line() { nav_.select_line(); }
    void toggle_bookmark() { nav_.toggle_bookmark(); }
    void goto_bookmark(int direction) { nav_.goto_bookmark(direction); }
    void collect_bracket_exclusions() { nav_.collect_bracket_exclusions(); }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bracket_pair() const {
        return nav_.bracket_pair();
    }
    void goto_matching_bracket() { nav_.goto_matching_bracket(); }
    void go_to_line() { nav_.go_to_line(); }
    using LineAsker = ViewNavigation::LineAsker;
    void set_line_asker(LineAsker asker) { nav_.set_line_asker(std::move(asker)); }
    const std::vector<std::uint32_t>& bookmarks() const { return nav_.bookmarks(); }
    const std::vector<ChainCacheEntry>& chain_cache() const { return nav_.chain_cache(); }
    std::uint64_t chain_request_serial() const { return nav_.chain_request_serial(); }
    std::int32_t pending_expand_steps() const { return nav_.pending_expand_steps(); }
    const std::vector<editor::ExcludedSpan>& bracket_exclusions() const {
        return nav_.bracket_exclusions();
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
    void report_first_paint();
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
    // The parts' slots under the names the view's tests and logs know them by.
    void on_rowcount_ready(const qel_app::RowCountWorker::Result& result) {
        sweep_.on_ready(result);
    }
    void apply_sweep_slices() { sweep_.apply_slices(); }
    void on_index_block(qel_app::LineIndexWorker::Result result) {
        index_.on_index_block(std::move(result));
    }
    void on_layout_ready(const qel_app::LayoutWorker::Result& result) {
        jobs_.on_layout_ready(result);
    }
    void on_viewport_tick() { jobs_.on_tick(); }

  private:
    void on_document_changed(const editor::Document::Change& change);
    void on_settings_changed();
    void apply_font();
    void refresh(bool ensure_visible_caret);
    void update_gutter_width();
    bool refresh_gutter();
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
    // Whether any of the lines [first, end) is drawn at the current scroll position.
    // Rows the viewport shows, a partly shown last one and one more included; line_height_ > 0.
    std::int64_t rows_in_viewport() const;
    bool lines_on_screen(std::uint32_t first, std::uint32_t end) const;
    // Digits the gutter gives line numbers: at least three. Needs a document.
    int line_number_digits() const;
    void check_follow_end();
    int x_of_offset(std::uint64_t offset);
    std::optional<std::pair<std::int64_t, int>> caret_position(const SelectionRange& range);

    // Document binding
    editor::Document* document_ = nullptr;
    editor::Document::Subscription change_subscription_;
    std::uint64_t change_count_ = 0;

    // The preferences a frame reads, kept from their last change: a read of the settings store
    // opens the settings file's object each time, dozens of allocations a frame.
    struct PaintSettings {
        bool line_numbers = true;
        bool current_line = true;
        bool eol_markers = false;
        bool fold_markers = true;
        std::int32_t whitespace = 0;  // 0 none, 1 selection, 2 all
        std::int32_t caret_width = 1;
    };
    void read_paint_settings();
    PaintSettings paint_settings_;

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

    // Layout services
    std::unique_ptr<QtWidthMeasurer> measurer_;
    QtGraphemeSegmenter segmenter_;
    std::unique_ptr<editor::layout::RowMap> row_map_;
    ShapedLineCache layout_cache_;

    // Selections
    SelectionSet selections_;
    EditController* controller_ = nullptr;
    QMetaObject::Connection controller_edited_;

    // Decorations
    ViewDecorations decorations_{*this};
    std::int32_t hovered_diff_line_ = -1;

    TextRowRenderer renderer_{*this};

    // Folding
    ViewFolds folds_{*this};

    // Caret blink
    QTimer* blink_timer_ = nullptr;
    bool caret_visible_ = true;

    // Background work
    ViewportJobs jobs_{*this};
    LineIndexFollower index_{*this};
    RowCountSweep sweep_{*this};
    BackgroundScheduler* scheduler_ = nullptr;
    bool follow_end_ = false;
    bool scroll_suppressed_ = false;
    std::optional<std::uint32_t> pending_top_;
    std::int32_t pending_rows_above_ = 0;

    ViewInput input_{*this};

    ViewNavigation nav_{*this};
};

}  // namespace qel_app
