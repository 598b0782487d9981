#include "app/view/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMetaType>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLine>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "app/editing/EditController.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FontManager.h"
#include "app/frame/ThemeManager.h"
#include "app/view/WordMeasure.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::Document;
using editor::layout::FoldRanges;
using editor::layout::FoldSet;
using editor::layout::RowMap;

// Fold regions are found with indentation in steps of four, whatever the view's tab width.
constexpr std::int32_t kFoldTabWidth = 4;
constexpr std::int32_t kMaxDistance = std::numeric_limits<std::int32_t>::max();

std::int32_t clamp_distance(std::int64_t d) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(d, 0), kMaxDistance));
}

std::uint64_t newlines_in(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

int digits_of(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    selections_.ranges.assign(1, SelectionRange{});
    selections_.tab_width = tab_width_;
    ligatures_ = EditorSettings::instance().ligatures();
    cell_grid_ = EditorSettings::instance().cell_grid();
    apply_font();

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_MouseTracking);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    const int flash = QApplication::cursorFlashTime();
    if (flash > 0) {
        blink_timer_ = new QTimer(this);
        blink_timer_->setInterval(flash / 2);
        connect(blink_timer_, &QTimer::timeout, this, &TextView::on_blink_tick);
    }

    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        layout_cache_.clear();
        viewport()->update();
    });
    connect(&FontManager::instance(), &FontManager::fontsChanged, this, &TextView::apply_font);
    connect(&EditorSettings::instance(), &EditorSettings::changed, this,
            &TextView::on_settings_changed);
    connect(&layout_worker_, &LayoutWorker::ready, this, &TextView::on_layout_ready);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (scheduler_ != nullptr) scheduler_->request_tick();
    });
    const auto user_scrolled = [this] {
        pending_top_.reset();
        pending_offset_cache_.valid = false;
        follow_end_ = false;
    };
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, user_scrolled);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, user_scrolled);

    qRegisterMetaType<LayoutWorker::Result>();
    qRegisterMetaType<LineIndexWorker::Result>();
    qRegisterMetaType<RowCountWorker::Result>();
}

TextView::~TextView() {
    change_subscription_.reset();
    row_map_.reset();
    measurer_.reset();
}

void TextView::set_scheduler(BackgroundScheduler* scheduler) {
    scheduler_ = scheduler;
    layout_worker_.set_scheduler(scheduler);
    line_index_worker_.set_scheduler(scheduler);
    sweep_.worker().set_scheduler(scheduler);
    if (scheduler != nullptr) {
        connect(scheduler, &BackgroundScheduler::tick, this, &TextView::on_viewport_tick,
                Qt::UniqueConnection);
    }
}

void TextView::setDocument(editor::Document* document) {
    line_index_worker_.cancel();
    if (scheduler_ != nullptr && document_ != nullptr) {
        // Row-count and layout jobs read the old document's snapshot until they return.
        scheduler_->cancel_kind(RowCountWorker::kKind);
        scheduler_->cancel_kind(LayoutWorker::kKind);
    }
    sweep_.drop_waiting();
    change_subscription_.reset();
    document_ = document;
    widest_row_ = 0;

    selections_.ranges.assign(1, SelectionRange{});
    reset_input_state();

    collapsed_folds_.clear();
    folds_dirty_ = true;
    fold_ranges_ = FoldRanges();
    explicit_folds_stale_ = false;

    caret_visible_ = true;
    row_map_.reset();
    sweep_.set_not_running();
    layout_cache_.set_document(document);

    if (document_ != nullptr) {
        if (measurer_ == nullptr) {
            measurer_ = std::make_unique<QtWidthMeasurer>(view_font());
        } else {
            measurer_->set_font(view_font());
        }
        refresh_gutter();
        row_map_ = std::make_unique<RowMap>(document_, measurer_.get(), &segmenter_, tab_width_);
        row_map_->set_wrap(word_wrap_);
        row_map_->set_wrap_indent(wrap_indent_);
        row_map_->cell_grid = cell_grid_;
        row_map_->set_row_counter(word_function());
        apply_folds();
        row_map_->set_wrap_width(static_cast<float>(wrap_width()));
        change_subscription_ =
            document_->add_listener([this](const Document::Change& c) { on_document_changed(c); });
    } else {
        refresh_gutter();
    }

    update_scroll_ranges();
    if (blink_timer_ != nullptr && hasFocus()) blink_timer_->start();
    viewport()->update();
    if (scheduler_ != nullptr) scheduler_->request_tick();

    if (document_ != nullptr && document_->table().huge_mode()) {
        if (!index_connected_) {
            connect(&line_index_worker_, &LineIndexWorker::block_ready, this,
                    &TextView::on_index_block, Qt::QueuedConnection);
            index_connected_ = true;
        }
        restart_line_index(0);
    }

    pending_top_.reset();
    anchor_offset_cache_.valid = false;
    pending_offset_cache_.valid = false;
    follow_end_ = false;
    last_first_line_ = 0;
    last_visible_count_ = 0;
    last_line_count_ = 0;
    sweep_.start(true);
}

void TextView::shift_folds(const Document::Change& change) {
    if (change.kind == Document::Change::Replaced) {
        collapsed_folds_.clear();
        return;
    }
    if (change.kind != Document::Change::Inserted && change.kind != Document::Change::Erased)
        return;
    const std::uint64_t n = newlines_in(change.text);
    if (n == 0 || collapsed_folds_.empty()) return;
    const editor::PieceTable& table = document_->table();
    const std::uint64_t at = std::min<std::uint64_t>(change.offset, table.size());
    const std::uint64_t l = table.line_of(at);
    const std::uint64_t big = std::numeric_limits<std::uint32_t>::max();
    for (FoldLines& fold : collapsed_folds_) {
        if (change.kind == Document::Change::Inserted) {
            if (fold.first > l)
                fold.first = static_cast<std::uint32_t>(std::min(big, fold.first + n));
            if (fold.second >= l)
                fold.second = static_cast<std::uint32_t>(std::min(big, fold.second + n));
        } else {
            // Lines inside the erased text land on the line the erase began in.
            const auto map = [&](std::uint64_t x) -> std::uint32_t {
                if (x <= l) return static_cast<std::uint32_t>(x);
                if (x <= l + n) return static_cast<std::uint32_t>(l);
                return static_cast<std::uint32_t>(x - n);
            };
            fold.first = map(fold.first);
            fold.second = map(fold.second);
        }
        fold.second = std::max(fold.second, fold.first);
    }
}

void TextView::on_document_changed(const Document::Change& change) {
    if (change.kind == Document::Change::EncodingChanged) return;
    if (change.kind == Document::Change::Reindexed) {
        refresh_gutter();
        update_scroll_ranges();
        viewport()->update();
        return;
    }
    drop_chains();
    shift_folds(change);
    folds_dirty_ = true;
    explicit_folds_stale_ = true;
    ++change_count_;
    if (row_map_ != nullptr) {
        row_map_->on_change(change);
        apply_folds();
    }
    // An edit moves the gutter only through the digits of the line count; reading the gutter
    // settings on every change is a settings-store read per caret of a multi-caret edit.
    if (number_digits_ == 0 || line_number_digits() != number_digits_) refresh_gutter();
    update_scroll_ranges();
    viewport()->update();
    if (scheduler_ != nullptr) scheduler_->request_tick();
    const bool line_edit =
        change.kind == Document::Change::Inserted || change.kind == Document::Change::Erased;
    const std::uint64_t breaks = line_edit ? newlines_in(change.text) : 0;
    const editor::PieceTable& table = document_->table();
    const std::uint32_t at =
        line_edit ? table.line_of(std::min<std::uint64_t>(change.offset, table.size())) : 0;
    // The shaped-line cache drops the lines the change touches itself.
    if (line_edit && breaks == 0) {
        sweep_.restart_after_edit(at, 1, 1, false);
    } else {
        pending_top_.reset();
        pending_offset_cache_.valid = false;
        follow_end_ = false;
        if (line_edit) {
            const auto lines =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(breaks + 1, 0xFFFFFFFFu));
            const bool erased = change.kind == Document::Change::Erased;
            sweep_.restart_after_edit(at, erased ? lines : 1, erased ? 1 : lines, true);
        } else {
            sweep_.start(true);
        }
    }
}

void TextView::on_settings_changed() {
    const ScrollAnchor anchor = capture_scroll_anchor();
    EditorSettings& settings = EditorSettings::instance();
    bool folds_emptied = false;
    if (!settings.fold_markers() && !collapsed_folds_.empty()) {
        collapsed_folds_.clear();
        folds_emptied = true;
    }
    const std::int32_t old_width = gutter_width_;
    update_gutter_width();
    if (gutter_width_ != old_width) {
        sweep_.want_restart();
        if (scheduler_ != nullptr) scheduler_->request_tick();
    }
    if (folds_emptied && row_map_ != nullptr) apply_folds();
    if (row_map_ != nullptr) row_map_->set_wrap_width(static_cast<float>(wrap_width()));
    restore_scroll_anchor(anchor);
    viewport()->update();
    const bool ligatures = settings.ligatures();
    const bool cell_grid = settings.cell_grid();
    if (ligatures != ligatures_ || cell_grid != cell_grid_) {
        ligatures_ = ligatures;
        cell_grid_ = cell_grid;
        apply_font();
    }
}

QFont TextView::view_font() const {
    return font_override_ ? *font_override_ : FontManager::instance().editor_font();
}

editor::layout::RowCounterFn TextView::word_function() const {
    return cell_grid_ && is_monospace(view_font()) ? &measure_words : nullptr;
}

void TextView::apply_font() {
    const ScrollAnchor anchor = capture_scroll_anchor();
    const QFont font = view_font();
    setFont(font);
    viewport()->setFont(font);
    layout_cache_.clear();
    const QFontMetrics metrics(font);
    line_height_ = static_cast<std::int32_t>(
        std::lround(metrics.lineSpacing() * FontManager::instance().editor_line_height()));
    if (line_height_ <= 0) line_height_ = 1;
    space_advance_ = metrics.horizontalAdvance(QLatin1Char(' '));
    ascent_ = metrics.ascent();
    update_gutter_width();
    if (measurer_ != nullptr) measurer_->set_font(font);
    if (row_map_ != nullptr) {
        row_map_->cell_grid = cell_grid_;
        row_map_->set_row_counter(word_function());
        row_map_->invalidate_layout();
        row_map_->set_wrap_width(static_cast<float>(wrap_width()));
    }
    restore_scroll_anchor(anchor);
    viewport()->update();
    sweep_.want_restart();
    if (scheduler_ != nullptr) scheduler_->request_tick();
}

void TextView::set_word_wrap(bool on) {
    if (on == word_wrap_) return;
    const ScrollAnchor anchor = capture_scroll_anchor();
    word_wrap_ = on;
    horizontalScrollBar()->setValue(0);
    if (row_map_ != nullptr) {
        row_map_->set_wrap(on);
        // The two modes' widths differ by the scroll-bar extent.
        row_map_->set_wrap_width(static_cast<float>(wrap_width()));
    }
    update_scroll_ranges();
    restore_scroll_anchor(anchor);
    sweep_.start(true);
    if (scheduler_ != nullptr) scheduler_->request_tick();
    viewport()->update();
}

void TextView::set_tab_width(std::int32_t width) {
    if (width <= 0) width = 4;
    if (width == tab_width_) return;
    const ScrollAnchor anchor = capture_scroll_anchor();
    tab_width_ = width;
    selections_.tab_width = width;
    if (row_map_ != nullptr) row_map_->set_tab_width(width);
    layout_cache_.clear();
    widest_row_ = 0;
    restore_scroll_anchor(anchor);
    viewport()->update();
    sweep_.start(true);
}

void TextView::set_wrap_indent(std::int32_t mode) {
    const ScrollAnchor anchor = capture_scroll_anchor();
    wrap_indent_ = mode;
    if (row_map_ != nullptr) row_map_->set_wrap_indent(mode);
    restore_scroll_anchor(anchor);
    sweep_.start(true);
    if (scheduler_ != nullptr) scheduler_->request_tick();
    viewport()->update();
}

void TextView::set_syntax_spans(std::vector<SyntaxSpan> spans) {
    line_spans_.clear();
    layout_cache_.new_highlight();
    if (!spans.empty() && document_ != nullptr) {
        const editor::PieceTable& table = document_->table();
        std::sort(spans.begin(), spans.end(),
                  [](const SyntaxSpan& a, const SyntaxSpan& b) { return a.start < b.start; });
        std::uint64_t e = 0;
        for (const SyntaxSpan& s : spans) e = std::max(e, s.start + s.length);
        const std::uint64_t limit = std::min(e, table.size());
        const std::uint32_t a = table.line_of(spans.front().start);
        const std::uint32_t b = limit == 0 ? 0 : table.line_of(limit - 1);
        if (b >= a) {
            line_spans_.resize(std::size_t{b} - a + 1);
            for (const SyntaxSpan& s : spans) {
                std::uint64_t start = std::min(s.start, table.size());
                const std::uint64_t end = std::min(s.start + s.length, limit);
                std::uint32_t line = table.line_of(start);
                while (start < end && line <= b) {
                    const std::uint64_t line_begin = table.line_start(line);
                    const std::uint64_t next =
                        line + 1 <= b ? table.line_start(line + 1) : table.size();
                    const std::uint64_t piece_end = std::min(end, next);
                    if (piece_end > start && line >= a) {
                        line_spans_[line - a].push_back(
                            SyntaxSpan{start - line_begin, piece_end - start, s.syntax_class});
                    }
                    start = piece_end;
                    ++line;
                }
            }
            line_spans_first_ = a;
        }
    }
    collect_bracket_exclusions();
    viewport()->update();
}

void TextView::set_search_matches(std::vector<TextRange> matches,
                                  std::optional<std::size_t> current) {
    search_matches_ = std::move(matches);
    current_match_ = current && *current < search_matches_.size() ? current : std::nullopt;
    viewport()->update();
}

void TextView::set_diff_hunks(std::vector<DiffHunk> hunks) {
    diff_hunks_ = std::move(hunks);
    viewport()->update();
}

void TextView::set_breakpoints(std::vector<std::uint32_t> lines) {
    breakpoints_ = std::move(lines);
    viewport()->update();
}

void TextView::set_diagnostics(std::vector<EditorDiagnostic> diagnostics) {
    diagnostics_ = std::move(diagnostics);
    viewport()->update();
}

void TextView::set_occurrence_highlights(std::vector<TextRange> ranges) {
    occurrences_ = std::move(ranges);
    viewport()->update();
}

void TextView::set_marked_line(std::int32_t line) {
    if (line == marked_line_) return;
    marked_line_ = line;
    viewport()->update();
}

void TextView::set_theme_match_colors(bool on) {
    if (on == theme_match_colors_) return;
    theme_match_colors_ = on;
    viewport()->update();
}

void TextView::set_font_override(QFont font) {
    if (font_override_ && *font_override_ == font) return;
    font_override_ = std::move(font);
    apply_font();
}

void TextView::refresh(bool ensure_visible_caret) {
    if (!chain_stepping_) drop_chains();
    pending_top_.reset();
    pending_offset_cache_.valid = false;
    caret_visible_ = true;
    if (blink_timer_ != nullptr && blink_timer_->isActive()) blink_timer_->start();
    if (folding_enabled() && !collapsed_folds_.empty()) {
        const std::uint32_t l = primary_line();
        const auto before = collapsed_folds_.size();
        std::erase_if(collapsed_folds_,
                      [l](const FoldLines& f) { return f.first < l && l <= f.second; });
        if (collapsed_folds_.size() != before) {
            apply_folds();
            update_scroll_ranges();
        }
    }
    if (ensure_visible_caret && !selections_.ranges.empty()) ensure_visible(selections_.ranges[0]);
    if (hasFocus()) {
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition |
                                               Qt::ImSurroundingText | Qt::ImCurrentSelection |
                                               Qt::ImAnchorPosition | Qt::ImAnchorRectangle);
    }
    emit caretMoved();
    viewport()->update();
}

void TextView::after_edit_refresh() {
    refresh(true);
}

void TextView::update_gutter_width() {
    if (document_ == nullptr || line_height_ <= 0 || space_advance_ <= 0) {
        gutter_width_ = 0;
        number_digits_ = 0;
        return;
    }
    EditorSettings& settings = EditorSettings::instance();
    number_digits_ = line_number_digits();
    const std::int32_t numbers = settings.line_numbers() ? number_digits_ * space_advance_ : 0;
    const std::int32_t fold_column =
        document_->features().folding && settings.fold_markers() ? space_advance_ : 0;
    const std::int32_t breakpoint_column =
        document_->features().breakpoint_column ? space_advance_ : 0;
    gutter_width_ = fold_column + numbers + breakpoint_column + 22;
}

int TextView::line_number_digits() const {
    return std::max(3, digits_of(std::max<std::uint32_t>(1, document_->table().line_count())));
}

bool TextView::refresh_gutter() {
    const std::int32_t old = gutter_width_;
    update_gutter_width();
    if (gutter_width_ == old) return false;
    if (row_map_ != nullptr) {
        const ScrollAnchor anchor = capture_scroll_anchor();
        row_map_->set_wrap_width(static_cast<float>(wrap_width()));
        restore_scroll_anchor(anchor);
        sweep_.want_restart();
        if (scheduler_ != nullptr) scheduler_->request_tick();
    }
    return true;
}

int TextView::wrap_width() const {
    int width = 0;
    if (word_wrap_) {
        const int extent =
            style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        width = maximumViewportSize().width() - extent - gutter_width_;
    } else {
        width = viewport()->width() - gutter_width_;
    }
    return std::max(0, width);
}

int TextView::text_area_width() const {
    return std::max(0, viewport()->width() - gutter_width_);
}

std::uint32_t TextView::line_count() const {
    return document_ != nullptr ? document_->table().line_count() : 0;
}

std::uint32_t TextView::primary_line() const {
    if (document_ == nullptr || selections_.ranges.empty()) return 0;
    return document_->table().line_of(selections_.ranges[0].caret);
}

// ---- Folding

bool TextView::folding_enabled() const {
    return document_ != nullptr && document_->features().folding;
}

FoldSet TextView::build_fold_set() {
    if (document_ == nullptr) return FoldSet();
    const editor::layout::PieceTableLineSource source(document_->table());
    if (folding_enabled() && folds_dirty_) {
        const bool keep_unmatched = fold_ranges_.explicit_ranges() && explicit_folds_stale_;
        std::vector<FoldLines> kept;
        for (const FoldLines& fold : collapsed_folds_) {
            if (const auto region = fold_ranges_.end_of(source, fold.first, kFoldTabWidth)) {
                kept.emplace_back(fold.first, region->second);
            } else if (keep_unmatched) {
                kept.push_back(fold);
            }
        }
        collapsed_folds_ = std::move(kept);
        folds_dirty_ = false;
    }
    return FoldSet(folding_enabled() ? collapsed_folds_ : std::vector<FoldLines>{},
                   document_->table().line_count());
}

void TextView::apply_folds() {
    if (row_map_ == nullptr) return;
    if (row_map_->set_folds(build_fold_set()) && scheduler_ != nullptr) scheduler_->request_tick();
}

void TextView::set_fold_ranges(std::vector<FoldLines> ranges,
                               std::uint64_t change_count_at_request) {
    const bool had = fold_ranges_.explicit_ranges();
    fold_ranges_ = FoldRanges(std::move(ranges));
    if (!had) collapsed_folds_.clear();
    explicit_folds_stale_ = change_count_at_request != change_count_;
    folds_dirty_ = true;
    apply_folds();
    update_scroll_ranges();
    viewport()->update();
}

void TextView::clear_fold_ranges() {
    if (!fold_ranges_.explicit_ranges()) return;
    fold_ranges_ = FoldRanges();
    collapsed_folds_.clear();
    folds_dirty_ = true;
    apply_folds();
    update_scroll_ranges();
    viewport()->update();
}

void TextView::toggle_fold() {
    if (!folding_enabled()) return;
    const FoldSet set = build_fold_set();
    const editor::layout::PieceTableLineSource source(document_->table());
    const std::uint32_t l = primary_line();
    if (fold_ranges_.is_fold_start(source, l, kFoldTabWidth)) {
        toggle_fold_at(l, false);
        return;
    }
    std::optional<std::uint32_t> start;
    if (const auto fold = set.fold_start_of(l)) {
        start = fold->first;
    } else if (const auto region = fold_ranges_.region_at(source, l, kFoldTabWidth)) {
        start = region->first;
    }
    if (start) toggle_fold_at(*start, false);
}

void TextView::toggle_fold_at(std::uint32_t line, bool keep_scroll) {
    if (!folding_enabled()) return;
    build_fold_set();
    const auto it = std::find_if(collapsed_folds_.begin(), collapsed_folds_.end(),
                                 [line](const FoldLines& f) { return f.first == line; });
    if (it != collapsed_folds_.end()) {
        collapsed_folds_.erase(it);
    } else {
        const editor::layout::PieceTableLineSource source(document_->table());
        if (const auto region = fold_ranges_.end_of(source, line, kFoldTabWidth)) {
            const std::uint32_t end = region->second;
            collapsed_folds_.emplace_back(line, end);
            const editor::PieceTable& table = document_->table();
            std::sort(
                selections_.ranges.begin(), selections_.ranges.end(),
                [](const SelectionRange& a, const SelectionRange& b) { return a.caret < b.caret; });
            const std::uint64_t folded_start = table.line_start(line);
            for (SelectionRange& r : selections_.ranges) {
                const std::uint32_t c = table.line_of(r.caret);
                if (line < c && c <= end) {
                    r.anchor = folded_start;
                    r.caret = folded_start;
                    r.preferred_column = -1;
                }
            }
            selections_.normalize();
            if (controller_ != nullptr) controller_->close_undo_group();
        }
    }
    apply_folds();
    update_scroll_ranges();
    refresh(!keep_scroll);
}

// ---- Scrolling

void TextView::update_scroll_ranges() {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (document_ == nullptr || line_height_ <= 0) {
        v->setRange(0, 0);
        h->setRange(0, 0);
        return;
    }
    const std::int64_t rows = row_map_ != nullptr ? row_map_->rows().total : 1;
    const int visible = viewport()->height() / line_height_;
    const std::int64_t top = std::max<std::int64_t>(0, rows - visible);
    v->setRange(0, static_cast<int>(std::min<std::int64_t>(top, std::numeric_limits<int>::max())));
    v->setPageStep(std::max(visible - 1, 1));
    v->setSingleStep(1);
    if (word_wrap_) {
        h->setRange(0, 0);
    } else {
        const int tw = text_area_width();
        h->setRange(0, std::max(0, widest_row_ - tw));
        h->setPageStep(tw);
        h->setSingleStep(space_advance_ > 0 ? space_advance_ : 1);
    }
}

void TextView::scrollContentsBy(int dx, int dy) {
    if (scroll_suppressed_) {
        viewport()->update();
    } else if (dx != 0) {
        // The gutter stays put: a sideways scroll repaints.
        viewport()->update();
    } else {
        viewport()->scroll(0, dy * std::max(1, line_height_));
    }
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    if (!scroll_suppressed_) emit viewportScrolled();
}

void TextView::resizeEvent(QResizeEvent* event) {
    const ScrollAnchor anchor = capture_scroll_anchor();
    QAbstractScrollArea::resizeEvent(event);
    if (row_map_ != nullptr) row_map_->set_wrap_width(static_cast<float>(wrap_width()));
    restore_scroll_anchor(anchor);
    viewport()->update();
    emit viewportScrolled();
    sweep_.want_restart();
    if (scheduler_ != nullptr) scheduler_->request_tick();
}

std::optional<std::pair<std::int64_t, int>> TextView::caret_position(const SelectionRange& range) {
    if (document_ == nullptr || row_map_ == nullptr) return std::nullopt;
    const editor::PieceTable& table = document_->table();
    const auto pos = table.position_of(std::min(range.caret, table.size()));
    if (row_map_->folds().is_hidden(pos.line)) return std::nullopt;
    std::int64_t row = row_map_->row_of(pos.line, pos.column);
    editor::layout::RowPosition rp = row_map_->row_position(row);
    if (range.at_row_end == 1 && row > 0 && rp.start == pos.column && !rp.first_row) {
        --row;
        rp = row_map_->row_position(row);
    }
    const int x = gutter_width_ +
                  static_cast<int>(row_map_->x_of(pos.line, rp.key.row, pos.column) + rp.indent) -
                  horizontalScrollBar()->value();
    return std::make_pair(row, x);
}

int TextView::x_of_offset(std::uint64_t offset) {
    if (row_map_ == nullptr || document_ == nullptr) return 0;
    const editor::PieceTable& table = document_->table();
    const auto pos = table.position_of(std::min(offset, table.size()));
    const std::int64_t row = row_map_->row_of(pos.line, pos.column);
    const editor::layout::RowPosition rp = row_map_->row_position(row);
    return static_cast<int>(row_map_->x_of(pos.line, rp.key.row, pos.column));
}

void TextView::ensure_visible(const SelectionRange& range) {
    if (document_ == nullptr || line_height_ <= 0) return;
    QScrollBar* v = verticalScrollBar();
    std::int64_t r = 0;
    if (row_map_ != nullptr) {
        const editor::PieceTable& table = document_->table();
        const auto pos = table.position_of(std::min(range.caret, table.size()));
        r = row_map_->row_of(pos.line, pos.column);
        if (range.at_row_end == 1 && r > 0 && !row_map_->folds().is_hidden(pos.line)) {
            const editor::layout::RowPosition rp = row_map_->row_position(r);
            if (rp.start == pos.column && !rp.first_row) --r;
        }
    }
    const int n = viewport()->height() / line_height_;
    if (n <= 0) return;
    const std::int64_t value = v->value();
    if (r < value) {
        v->setValue(static_cast<int>(r));
    } else if (r >= value + n - 1 && n > 1) {
        v->setValue(static_cast<int>(std::max<std::int64_t>(0, r - n + 2)));
    }
    // Horizontally.
    QScrollBar* h = horizontalScrollBar();
    const int hv = h->value();
    const int tw = text_area_width();
    const int sp = space_advance_;
    if (range.empty()) {
        const int x = x_of_offset(range.caret);
        if (x > tw + hv - sp) {
            h->setValue(std::max(0, x - tw + 2 * sp));
        } else if (x < hv) {
            h->setValue(std::max(0, x - sp));
        }
    } else {
        const int lo = x_of_offset(range.start());
        const int hi = x_of_offset(range.end());
        const int a = std::min(lo, hi);
        const int b = std::max(lo, hi);
        if (tw >= 2 * sp + (b - a) && a >= hv) {
            if (tw + hv - sp < b) h->setValue(std::max(0, b + 2 * sp - tw));
        } else {
            h->setValue(std::max(0, a - sp));
        }
    }
}

void TextView::scroll_to_primary() {
    if (document_ == nullptr || line_height_ <= 0) return;
    ensure_visible(selections_.ranges[0]);
    const std::int64_t first =
        row_map_ != nullptr ? row_map_->first_row_of_line(primary_line()) : primary_line();
    set_pending_top(static_cast<int>(first - verticalScrollBar()->value()));
    emit caretMoved();
    viewport()->update();
}

void TextView::set_pending_top(int rows_above) {
    pending_top_ = primary_line();
    pending_rows_above_ = rows_above;
    pending_offset_cache_.valid = false;
}

void TextView::scroll_line_to_top_offset(editor::LineNumber line, int rows_above) {
    if (document_ == nullptr) return;
    update_scroll_ranges();
    if (rows_above < 0) rows_above = 0;
    const std::int64_t first =
        row_map_ != nullptr ? row_map_->first_row_of_line(line) : std::int64_t{line};
    verticalScrollBar()->setValue(static_cast<int>(std::max<std::int64_t>(0, first - rows_above)));
    pending_top_ = line;
    pending_rows_above_ = rows_above;
    pending_offset_cache_.valid = false;
}

editor::LineNumber TextView::first_visible_line() const {
    if (row_map_ == nullptr) return 0;
    const std::int64_t total = row_map_->rows().total;
    const std::int64_t v = std::clamp<std::int64_t>(verticalScrollBar()->value(), 0,
                                                    std::max<std::int64_t>(total - 1, 0));
    return row_map_->rows().line_of_row(v);
}

int TextView::visible_line_count() const {
    return line_height_ > 0 ? viewport()->height() / line_height_ : 0;
}

VisibleRun TextView::visible_anchor() const {
    if (row_map_ == nullptr) return {};
    const editor::layout::RowCounts& rows = row_map_->rows();
    const std::int64_t t = rows.total;
    if (t <= 0) return {};
    const std::int64_t v = std::clamp<std::int64_t>(verticalScrollBar()->value(), 0, t - 1);
    const std::int64_t n = std::min<std::int64_t>(t - v, visible_line_count());
    if (n <= 0) return VisibleRun{rows.line_of_row(v), 0};
    VisibleRun best;
    VisibleRun run{rows.line_of_row(v), 1};
    std::uint32_t previous = run.line;
    for (std::int64_t r = v + 1; r < v + n; ++r) {
        const std::uint32_t line = rows.line_of_row(r);
        if (line == previous || line == previous + 1) {
            ++run.rows;
        } else {
            if (run.rows >= best.rows) best = run;
            run = VisibleRun{line, 1};
        }
        previous = line;
    }
    if (run.rows >= best.rows) best = run;
    return best;
}

ScrollAnchor TextView::capture_scroll_anchor() const {
    if (row_map_ == nullptr) return {};
    ScrollAnchor anchor;
    anchor.first_visible_line = first_visible_line();
    if (pending_top_ && *pending_top_ < line_count()) {
        anchor.line = *pending_top_;
        anchor.offset = pending_rows_above_;
        return anchor;
    }
    const std::int64_t t = row_map_->rows().total;
    const std::int64_t v =
        std::clamp<std::int64_t>(verticalScrollBar()->value(), 0, std::max<std::int64_t>(t - 1, 0));
    anchor.line = row_map_->rows().line_of_row(v);
    anchor.offset = static_cast<std::int32_t>(
        std::max<std::int64_t>(row_map_->first_row_of_line(anchor.line) - v, -kMaxDistance));
    return anchor;
}

void TextView::restore_scroll_anchor(const ScrollAnchor& anchor) {
    const bool was_suppressed = scroll_suppressed_;
    scroll_suppressed_ = true;
    update_scroll_ranges();
    QScrollBar* v = verticalScrollBar();
    // Also without wrapping: folds and a huge file's moving line numbers move the top line.
    if (row_map_ != nullptr && !v->isSliderDown()) {
        const std::int64_t k = row_map_->rows().rows_of_line(anchor.line);
        const std::int64_t into =
            std::min<std::int64_t>(std::max<std::int64_t>(k - 1, 0), -std::int64_t{anchor.offset});
        const std::int64_t target = std::clamp<std::int64_t>(
            row_map_->first_row_of_line(anchor.line) + into, v->minimum(), v->maximum());
        v->setValue(static_cast<int>(target));
    }
    scroll_suppressed_ = was_suppressed;
    if (!was_suppressed && first_visible_line() != anchor.first_visible_line)
        emit viewportScrolled();
}

// ---- Row-count sweep

bool TextView::counts_rows() const {
    // A huge file's line numbers move with every index block: its rows follow lines until then.
    return word_wrap_ && row_map_ != nullptr && document_ != nullptr &&
           document_->mode() != editor::DocumentMode::HugeSlice && !document_->table().huge_mode();
}

TextView::RequestLines TextView::collect_lines(std::uint32_t first, std::uint32_t end) const {
    RequestLines out;
    const editor::PieceTable& table = document_->table();
    const std::uint32_t n = table.line_count();
    std::uint64_t copied = 0;
    // Each line's end is the next one's start: one line-start lookup a line.
    std::uint64_t start = first < n ? table.line_start(first) : 0;
    for (std::uint32_t line = first; line < end && line < n; ++line) {
        const std::uint64_t stop = line + 1 < n ? table.line_start(line + 1) : table.size();
        std::uint64_t length = stop > start ? stop - start : 0;
        if (length > 0 && line + 1 < n) --length;  // its "\n"
        if (length > kRequestCopyBytes) {
            if (table.at(start + length - 1) == '\r') --length;
            out.long_lines.push_back(
                LineSpan{static_cast<std::uint32_t>(out.lines.size()), start, length});
            out.lines.emplace_back();
            start = stop;
            continue;
        }
        if (copied + length > kRequestCopyBytes && !out.lines.empty()) break;
        std::string text = table.text(start, length);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        copied += text.size();
        out.lines.push_back(std::move(text));
        start = stop;
    }
    return out;
}

std::int64_t TextView::rows_in_viewport() const {
    return (viewport()->height() + line_height_ - 1) / line_height_ + 1;
}

bool TextView::lines_on_screen(std::uint32_t first, std::uint32_t end) const {
    if (row_map_ == nullptr || first >= end || line_height_ <= 0) return false;
    const editor::layout::RowCounts& rows = row_map_->rows();
    if (rows.total <= 0) return true;
    const std::int64_t top =
        std::clamp<std::int64_t>(verticalScrollBar()->value(), 0, rows.total - 1);
    const std::int64_t visible = rows_in_viewport();
    const std::uint32_t low = rows.line_of_row(top);
    const std::uint32_t high = rows.line_of_row(std::min(rows.total - 1, top + visible));
    return first <= high && end > low;
}

void TextView::begin_follow_end() {
    follow_end_ = counts_rows() && sweep_.line() < line_count();
}

void TextView::check_follow_end() {
    if (follow_end_ && document_ != nullptr &&
        selections_.ranges[0].caret == document_->table().size()) {
        ensure_visible(selections_.ranges[0]);
        if (sweep_.line() < line_count()) return;
    }
    follow_end_ = false;
}

// ---- Layouts

void TextView::request_layout(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                              std::uint32_t anchor) {
    if (!word_wrap_ || row_map_ == nullptr || document_ == nullptr || measurer_ == nullptr ||
        first >= end)
        return;
    LayoutWorker::Request request;
    request.generation = row_map_->text_generation();
    request.metrics_key = measurer_->metrics_key();
    request.wrap_width = row_map_->wrap_width();
    request.font = view_font();
    request.tab_width = tab_width_;
    request.ligatures = ligatures_;
    request.cell_grid = cell_grid_;
    request.wrap_indent = row_map_->wrap_indent();
    request.wrap_indent_key = row_map_->indent_generation();
    request.first_line = first;
    request.key = PriorityKey{priority, 0, 0};
    request.anchor = anchor;
    RequestLines lines = collect_lines(first, end);
    request.lines = std::move(lines.lines);
    request.long_lines = std::move(lines.long_lines);
    if (!request.long_lines.empty()) {
        request.table = &document_->table();
        request.snapshot = document_->table().snapshot();
    }
    layout_worker_.enqueue(std::move(request));
}

void TextView::request_viewport_layouts() {
    if (!word_wrap_ || row_map_ == nullptr || document_ == nullptr || line_height_ <= 0) return;
    const std::int64_t t = row_map_->rows().total;
    if (t < 1) return;
    const std::int64_t v = verticalScrollBar()->value();
    const std::int64_t last = std::min<std::int64_t>(t, rows_in_viewport() + v);
    if (v >= last) return;
    const auto& rows = row_map_->rows();
    const std::int64_t l0 = rows.line_of_row(std::clamp<std::int64_t>(v, 0, t - 1));
    const std::int64_t l1 = rows.line_of_row(std::clamp<std::int64_t>(last - 1, 0, t - 1));
    const std::int64_t m = std::max(1, 2 * (viewport()->height() / line_height_));
    const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{line_count()} - 1);
    const auto first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(l0 - m, 0, top));
    const auto end = static_cast<std::uint32_t>(std::clamp<std::int64_t>(l1 + m, 0, top) + 1);
    request_layout(first, end, 0, static_cast<std::uint32_t>(l0));
}

void TextView::on_layout_ready(const LayoutWorker::Result& delivered) {
    auto& result = const_cast<LayoutWorker::Result&>(delivered);
    if (row_map_ == nullptr || measurer_ == nullptr ||
        !(result.space_advance == measurer_->space_advance()))
        return;
    const ScrollAnchor anchor = capture_scroll_anchor();
    bool any = false;
    for (std::size_t i = 0; i < result.layouts.size(); ++i) {
        any |= row_map_->apply_layout(
            result.first_line + static_cast<std::uint32_t>(i), std::move(result.layouts[i]),
            result.generation, result.wrap_width, result.metrics_key, result.wrap_indent_key);
    }
    if (any) {
        restore_scroll_anchor(anchor);
        viewport()->update();
    }
}

// ---- Tick

PriorityKey TextView::priority_for_row(std::int64_t r) const {
    const std::int64_t a = tick_.first;
    const std::int64_t last = tick_.visible < 1 ? a : a + tick_.visible - 1;
    std::int64_t distance = 0;
    if (r < a) {
        distance = a - r;
    } else if (r > last) {
        distance = r - last;
    }
    const std::int32_t priority = distance == 0 ? 0 : distance <= kNearLines ? 1000 : 3000;
    return PriorityKey{priority, clamp_distance(distance), 0};
}

PriorityKey TextView::tick_priority(std::uint8_t kind, std::int64_t anchor) const {
    const std::int64_t r = std::max<std::int64_t>(anchor, 0);
    if (kind == RowCountWorker::kKind) {
        if (tick_.waiting) {
            return PriorityKey{1000, clamp_distance(std::llabs(std::int64_t{tick_.focus_line} - r)),
                               0};
        }
        return priority_for_row(r);
    }
    if (kind == LayoutWorker::kKind) return priority_for_row(r);
    return PriorityKey{};
}

void TextView::on_viewport_tick() {
    if (document_ == nullptr) return;
    const std::uint32_t a = first_visible_line();
    const std::int32_t b = visible_line_count();
    const std::uint32_t c = line_count();
    if (scheduler_ != nullptr) {
        tick_.first = a;
        tick_.visible = b;
        tick_.lines = c;
        tick_.waiting =
            follow_end_ || (pending_top_ && counts_rows() && *pending_top_ >= sweep_.line());
        tick_.focus_line = follow_end_ ? (c > 0 ? c - 1 : 0) : pending_top_.value_or(0);
        scheduler_->reprioritize([this](const BackgroundScheduler::TaskSpec& task) {
            if (task.kind != RowCountWorker::kKind && task.kind != LayoutWorker::kKind)
                return task.key;
            return tick_priority(task.kind, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                task.anchor, std::uint64_t{kMaxDistance})));
        });
    }
    request_viewport_layouts();
    if (sweep_.take_restart()) {
        sweep_.start(true);
    } else if (counts_rows() && sweep_.line() < c && a >= sweep_.line()) {
        const std::int64_t from = std::max<std::int64_t>(0, std::int64_t{a} - kViewportMargin);
        const std::int64_t to =
            std::min<std::int64_t>(std::int64_t{c} - 1,
                                   std::int64_t{a} + std::max(b, 0) + kViewportMargin) +
            1;
        sweep_.request(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to), 0, true,
                       a);
    }
    const std::int64_t prev_first = last_first_line_;
    last_first_line_ = a;
    last_visible_count_ = b;
    last_line_count_ = c;
    if (b > 0 && c > 0 && std::int64_t{a} != prev_first) {
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (std::int64_t{a} > prev_first) {
            from = std::int64_t{a} + b + kNearLines;
            to = std::int64_t{a} + 3 * std::int64_t{b} + kNearLines;
        } else {
            from = std::int64_t{a} - 2 * std::int64_t{b} - kNearLines;
            to = std::int64_t{a} - kNearLines;
        }
        from = std::clamp<std::int64_t>(from, 0, c);
        to = std::clamp<std::int64_t>(to, 0, c);
        if (from < to && counts_rows()) {
            const auto f = static_cast<std::uint32_t>(from);
            const auto e = static_cast<std::uint32_t>(to);
            sweep_.request(f, e, BackgroundScheduler::kBackgroundPriority, true, f);
            request_layout(f, e, BackgroundScheduler::kBackgroundPriority, f);
        }
    }
}

// ---- Huge files

void TextView::restart_line_index(std::uint64_t block) {
    if (document_ == nullptr || !document_->table().huge_mode()) return;
    const editor::PieceTable& table = document_->table();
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

void TextView::restart_line_index_at(std::uint64_t offset) {
    if (document_ == nullptr) return;
    const std::uint64_t size = document_->table().line_block_size();
    restart_line_index(size == 0 ? 0 : offset / size);
}

std::uint32_t TextView::line_at_offset(std::uint64_t p) const {
    const editor::PieceTable& table = document_->table();
    std::uint32_t l = table.line_of(p);
    if (l + 1 < table.line_count() && table.line_start(l + 1) <= p) ++l;
    return l;
}

void TextView::on_index_block(LineIndexWorker::Result result) {
    if (document_ == nullptr) return;
    editor::PieceTable const& table = document_->table();
    if (!table.huge_mode()) {
        anchor_offset_cache_.valid = false;
        pending_offset_cache_.valid = false;
        document_->add_line_block(result.block, std::move(result.newlines), result.stamp);
        return;
    }
    ScrollAnchor anchor = capture_scroll_anchor();
    const std::uint64_t p = anchor_offset_cache_.valid && anchor_offset_cache_.line == anchor.line
                                ? anchor_offset_cache_.offset
                                : table.line_start(anchor.line);
    const std::uint32_t pending_line = pending_top_.value_or(0);
    const std::uint64_t q =
        pending_offset_cache_.valid && pending_offset_cache_.line == pending_line
            ? pending_offset_cache_.offset
            : table.line_start(pending_line);
    const bool first_was_anchor = anchor.first_visible_line == anchor.line;
    const bool complete =
        document_->add_line_block(result.block, std::move(result.newlines), result.stamp);
    std::uint32_t l = line_at_offset(p);
    anchor_offset_cache_ = OffsetCache{l, p, true};
    if (pending_top_) {
        const std::uint32_t pl = line_at_offset(q);
        pending_top_ = pl;
        pending_offset_cache_ = OffsetCache{pl, q, true};
    }
    if (complete) {
        anchor_offset_cache_.valid = false;
        pending_offset_cache_.valid = false;
        line_index_worker_.cancel();
        // Row jobs read long lines from snapshots of the mapped text: none may run while it goes.
        if (scheduler_ != nullptr) {
            scheduler_->cancel_kind(RowCountWorker::kKind);
            scheduler_->cancel_kind(LayoutWorker::kKind);
        }
        document_->adopt_mapping(kAdoptMappingBytes);
    }
    if (row_map_ != nullptr) {
        if (complete) {
            row_map_->reset();
            refresh_gutter();
            sweep_.start(true);
        }
        const std::int64_t t = row_map_->rows().total;
        l = std::min(l, row_map_->rows().line_of_row(std::max<std::int64_t>(t - 1, 0)));
        if (first_was_anchor) anchor.first_visible_line = l;
        anchor.line = l;
        restore_scroll_anchor(anchor);
        viewport()->update();
    }
    if (complete) emit index_finalized();
}

void TextView::adopt_word_cache(std::shared_ptr<editor::layout::DocWordCache> cache) {
    if (row_map_ != nullptr && document_ != nullptr && !document_->table().huge_mode() && cache) {
        const ScrollAnchor anchor = capture_scroll_anchor();
        row_map_->adopt_word_cache(*cache);
        restore_scroll_anchor(anchor);
        viewport()->update();
        sweep_.start(true);
    }
    cache.reset();
}

// ---- Painting

const std::vector<SyntaxSpan>* TextView::spans_of_line(std::uint32_t line) const {
    if (line < line_spans_first_) return nullptr;
    const std::size_t i = line - line_spans_first_;
    return i < line_spans_.size() ? &line_spans_[i] : nullptr;
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (document_ == nullptr || row_map_ == nullptr || line_height_ <= 0) return;
    TextRowRenderer::Frame frame = renderer_.begin_frame(painter, event->rect());
    painter.save();
    painter.setClipRect(QRect(gutter_width_, 0, frame.text_width, frame.vh));
    painter.setPen(palette().color(QPalette::Text));
    renderer_.paint_line_bands(frame);
    for (const auto& [row, position] : frame.rows) renderer_.paint_row(frame, row, position);
    if (!frame.rows.empty())
        layout_cache_.keep_near(frame.rows.front().second.line, frame.rows.back().second.line);
    if (caret_visible_) renderer_.paint_carets(frame);
    renderer_.paint_diagnostics(frame);
    renderer_.paint_fold_marks(frame);
    painter.restore();
    if (gutter_width_ > 0) renderer_.paint_gutter(frame);
    if (widest_row_ > frame.widest_before && !word_wrap_)
        horizontalScrollBar()->setRange(0, std::max(0, widest_row_ - frame.text_width));
}

// ---- Input

void TextView::keyPressEvent(QKeyEvent* event) {
    input_.key_press(event);
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (!input_.mouse_press(event)) QAbstractScrollArea::mousePressEvent(event);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!input_.mouse_double_click(event)) QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!input_.mouse_move(event)) QAbstractScrollArea::mouseMoveEvent(event);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    input_.mouse_release(event);
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TextView::leaveEvent(QEvent* event) {
    input_.leave();
    QAbstractScrollArea::leaveEvent(event);
}

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    input_.drag_enter(event);
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    input_.drag_move(event);
}

void TextView::dropEvent(QDropEvent* event) {
    input_.drop(event);
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    input_.input_method(event);
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (auto answer = input_.input_method_query(query)) return *answer;
    return QAbstractScrollArea::inputMethodQuery(query);
}

// ---- Focus and blink

void TextView::on_blink_tick() {
    caret_visible_ = !caret_visible_;
    viewport()->update();
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    caret_visible_ = true;
    if (blink_timer_ != nullptr) blink_timer_->start();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (blink_timer_ != nullptr) blink_timer_->stop();
    caret_visible_ = false;
    viewport()->update();
}

bool TextView::focusNextPrevChild(bool) {
    return false;
}

// ---- Geometry

std::uint64_t TextView::offset_at(QPoint p) {
    if (document_ == nullptr || row_map_ == nullptr || line_height_ <= 0) return 0;
    const std::int64_t row =
        std::int64_t{verticalScrollBar()->value()} + (p.y() >= 0 ? p.y() / line_height_ : -1);
    if (row < 0) return 0;
    if (row >= row_map_->rows().total) return document_->table().size();
    const editor::layout::RowPosition rp = row_map_->row_position(row);
    const float x =
        std::max(0.0f, static_cast<float>(p.x() + horizontalScrollBar()->value() - gutter_width_) -
                           rp.indent);
    return document_->table().line_start(rp.line) + row_map_->offset_at_x(rp.line, rp.key.row, x);
}

QRect TextView::row_rect(std::uint32_t line) const {
    const std::int64_t first = row_map_ != nullptr ? row_map_->first_row_of_line(line) : line;
    const std::int64_t y = (first - verticalScrollBar()->value()) * line_height_;
    return QRect(0, static_cast<int>(std::clamp<std::int64_t>(y, -(1 << 30), 1 << 30)),
                 viewport()->width(), line_height_);
}

}  // namespace qel_app
