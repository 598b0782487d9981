/*
 * Ties a document to a scrollable widget that shows it as rows: the row map turns lines into rows,
 * the scroll bars count those rows, and the renderer paints the exposed ones. Resizes, font
 * changes and wrap switches capture the top line as a ScrollAnchor first, change the row map, then
 * restore the anchor so the text stays where the reader had it. The gutter width has to be settled
 * before the wrap width, which subtracts it. Caret and selection state lives in selections_, whose
 * first range is the primary one, and input events are handed to input_.
 */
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

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "app/editing/EditController.h"
#include "app/frame/DecimalDigits.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FontManager.h"
#include "app/frame/ThemeManager.h"
#include "app/view/CaretRow.h"
#include "app/view/WordMeasure.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::Document;
using editor::layout::RowMap;

// Bounds the distance stored in a scroll anchor, so that narrowing the 64-bit row difference to 32
// bits cannot overflow.
constexpr std::int32_t kMaxDistance = std::numeric_limits<std::int32_t>::max();

}  // namespace

// No row map or measurer exists yet, so this apply_font sets the font and its metrics and skips
// the layout steps; setDocument builds the rest.
TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // One empty range stands even without a document: scroll_to_primary and check_follow_end read
    // ranges[0] without testing for an empty list.
    selections_.ranges.assign(1, SelectionRange{});
    selections_.tab_width = tab_width_;
    ligatures_ = EditorSettings::instance().ligatures();
    cell_grid_ = EditorSettings::instance().cell_grid();
    read_paint_settings();
    apply_font();

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_MouseTracking);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // The flash time covers one full on-and-off cycle, so the timer toggles at half of it: 1000 ms
    // gives a tick every 500 ms. Zero or less means no blinking; the timer then stays null, which
    // is why its users test the pointer.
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
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (scheduler_ != nullptr) scheduler_->request_tick();
    });
    // A scroll made by the user cancels a remembered top line and the following of the document's
    // end; otherwise the next restored anchor would pull the view back.
    const auto user_scrolled = [this] {
        pending_top_.reset();
        index_.forget_pending();
        follow_end_ = false;
    };
    // These two signals come from user actions, not from setValue, so the view's own scrolling
    // keeps pending_top_. The valueChanged connection above sees both kinds.
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, user_scrolled);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, user_scrolled);

    // Registered so that queued signal connections can carry the workers' results.
    qRegisterMetaType<LayoutWorker::Result>();
    qRegisterMetaType<LineIndexWorker::Result>();
    qRegisterMetaType<RowCountWorker::Result>();
}

// The subscription goes first, so no change can arrive while the view is being taken down. The row
// map holds a raw pointer to the measurer and therefore has to go before it.
TextView::~TextView() {
    change_subscription_.reset();
    row_map_.reset();
    measurer_.reset();
}

void TextView::set_scheduler(BackgroundScheduler* scheduler) {
    scheduler_ = scheduler;
    jobs_.worker().set_scheduler(scheduler);
    index_.worker().set_scheduler(scheduler);
    sweep_.worker().set_scheduler(scheduler);
    if (scheduler != nullptr) {
        // The unique connection keeps a second call with the same scheduler from running on_tick
        // twice per tick.
        connect(scheduler, &BackgroundScheduler::tick, &jobs_, &ViewportJobs::on_tick,
                Qt::UniqueConnection);
    }
}

// Replaces everything derived from the old document, in order: background work and the change
// subscription stop first, then the selection, folds and row map are reset, then the new row map
// is built and subscribed. A null document leaves the view empty, with no row map.
void TextView::setDocument(editor::Document* document) {
    index_.worker().cancel();
    if (scheduler_ != nullptr && document_ != nullptr) {
        // Row-count and layout jobs read the old document's snapshot until they return.
        scheduler_->cancel_kind(RowCountWorker::kKind);
        scheduler_->cancel_kind(LayoutWorker::kKind);
    }
    sweep_.drop_waiting();
    change_subscription_.reset();
    document_ = document;
    // The widest row belongs to the old document; painted rows and ensure_visible grow it again
    // from zero.
    widest_row_ = 0;

    selections_.ranges.assign(1, SelectionRange{});
    input_.clear_preedit();
    nav_.reset();

    folds_.reset();

    caret_visible_ = true;
    row_map_.reset();
    sweep_.set_not_running();
    layout_cache_.set_document(document);

    if (document_ != nullptr) {
        if (measurer_ == nullptr) {
            measurer_ = std::make_unique<QtWidthMeasurer>(view_font());
        } else {
            // The measurer outlives a change of document, so its font is set again here rather
            // than the object rebuilt.
            measurer_->set_font(view_font());
        }
        // Runs while row_map_ is still null, so it settles the gutter width without touching any
        // layout. The wrap width set further down subtracts that width.
        refresh_gutter();
        row_map_ = std::make_unique<RowMap>(document_, measurer_.get(), &segmenter_, tab_width_);
        row_map_->set_wrap(word_wrap_);
        row_map_->set_wrap_indent(wrap_indent_);
        row_map_->cell_grid = cell_grid_;
        row_map_->set_row_counter(word_function());
        folds_.apply();
        row_map_->set_wrap_width(static_cast<float>(wrap_width()));
        // Subscribing comes after the row map is complete, so the first change reported finds a
        // map that matches the document.
        change_subscription_ =
            document_->add_listener([this](const Document::Change& c) { on_document_changed(c); });
    } else {
        refresh_gutter();
    }

    update_scroll_ranges();
    if (blink_timer_ != nullptr && hasFocus()) blink_timer_->start();
    viewport()->update();
    if (scheduler_ != nullptr) scheduler_->request_tick();

    index_.start();

    pending_top_.reset();
    index_.forget_offsets();
    follow_end_ = false;
    jobs_.forget_viewport();
    sweep_.start(true);
}

// An encoding change leaves the text and rows alone. A reindex refreshes the gutter and scroll
// ranges and stops there. Other changes also go through the folds and the row map, and decide how
// much of the row-count sweep is repeated.
void TextView::on_document_changed(const Document::Change& change) {
    if (change.kind == Document::Change::EncodingChanged) return;
    if (change.kind == Document::Change::Reindexed) {
        refresh_gutter();
        update_scroll_ranges();
        viewport()->update();
        return;
    }
    nav_.drop_chains();
    // The folds take the change first, then the row map does, and only then are the folds applied
    // again, so that both describe the document after the edit.
    folds_.on_change(change);
    ++change_count_;
    if (row_map_ != nullptr) {
        row_map_->on_change(change);
        folds_.apply();
    }
    // An edit moves the gutter only through the digits of the line count; reading the gutter
    // settings on every change is a settings-store read per caret of a multi-caret edit.
    if (number_digits_ == 0 || line_number_digits() != number_digits_) refresh_gutter();
    update_scroll_ranges();
    viewport()->update();
    if (scheduler_ != nullptr) scheduler_->request_tick();
    const bool line_edit =
        change.kind == Document::Change::Inserted || change.kind == Document::Change::Erased;
    // Counts the line breaks an insertion or erasure added or removed; other kinds of change leave
    // it at zero and take the full restart below.
    const std::uint64_t breaks =
        line_edit ? change.newlines_inserted + change.newlines_removed : 0;
    const std::uint32_t at = line_edit ? change.first_line : 0;
    // The shaped-line cache drops the lines the change touches itself.
    if (line_edit && breaks == 0) {
        // An edit inside one line replaces one line by one line, so line numbers stay valid and
        // the pending top and end-following survive it.
        sweep_.restart_after_edit(at, 1, 1, false);
    } else {
        pending_top_.reset();
        index_.forget_pending();
        follow_end_ = false;
        if (line_edit) {
            // An edit with n breaks spans n + 1 lines; the cap keeps the count within 32 bits.
            const auto lines =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(breaks + 1, 0xFFFFFFFFu));
            const bool erased = change.kind == Document::Change::Erased;
            sweep_.restart_after_edit(at, erased ? lines : 1, erased ? 1 : lines, true);
        } else {
            sweep_.start(true);
        }
    }
}

// Has to run before update_gutter_width when the settings change, since that method takes the
// line-number switch from this copy.
void TextView::read_paint_settings() {
    const EditorSettings& settings = EditorSettings::instance();
    paint_settings_.line_numbers = settings.line_numbers();
    paint_settings_.current_line = settings.current_line();
    paint_settings_.eol_markers = settings.eol_markers();
    paint_settings_.fold_markers = settings.fold_markers();
    paint_settings_.whitespace = settings.whitespace();
    paint_settings_.caret_width = settings.caret_width();
}

// The anchor is taken before folds open or the gutter changes width, because both can move the top
// line to another row. It is restored once the row map has the new wrap width.
void TextView::on_settings_changed() {
    read_paint_settings();
    const ScrollAnchor anchor = capture_scroll_anchor();
    EditorSettings& settings = EditorSettings::instance();
    // The test order matters: collapsed folds are cleared only when the markers are off, since
    // there would be no mark left to open them with.
    const bool folds_emptied = !settings.fold_markers() && folds_.clear_collapsed();
    const std::int32_t old_width = gutter_width_;
    update_gutter_width();
    if (gutter_width_ != old_width) {
        sweep_.want_restart();
        if (scheduler_ != nullptr) scheduler_->request_tick();
    }
    if (folds_emptied && row_map_ != nullptr) folds_.apply();
    if (row_map_ != nullptr) row_map_->set_wrap_width(static_cast<float>(wrap_width()));
    restore_scroll_anchor(anchor);
    viewport()->update();
    const bool ligatures = settings.ligatures();
    const bool cell_grid = settings.cell_grid();
    // Both settings affect how text is shaped or measured, so apply_font drops the shaped lines
    // and the layout. It captures an anchor of its own.
    if (ligatures != ligatures_ || cell_grid != cell_grid_) {
        ligatures_ = ligatures;
        cell_grid_ = cell_grid;
        apply_font();
    }
}

QFont TextView::view_font() const {
    return font_override_ ? *font_override_ : FontManager::instance().editor_font();
}

// Word measuring is offered only when the cell grid is on and the font is monospace; otherwise
// null is passed. The answer depends on both, so setDocument and apply_font ask for it again.
editor::layout::RowCounterFn TextView::word_function() const {
    return cell_grid_ && is_monospace(view_font()) ? &measure_words : nullptr;
}

// Recomputes everything that hangs on the font, from the metrics up: line height and space
// advance, then the gutter, then the measurer, then the row map's wrap width. Changing that order
// would wrap rows with the old gutter or the old character widths.
void TextView::apply_font() {
    const ScrollAnchor anchor = capture_scroll_anchor();
    const QFont font = view_font();
    setFont(font);
    viewport()->setFont(font);
    layout_cache_.clear();
    const QFontMetrics metrics(font);
    // The font's line spacing times the user's factor, rounded: 17 at 1.2 is 20.4, so 20 pixels.
    // The floor of 1 below matters because row positions are found by dividing by this value.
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
        // The wrap width may come out the same in the new font, so the old rows are dropped
        // explicitly instead of relying on the width to change.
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
    // With wrapping on the horizontal range shrinks to zero, and with it off the view starts again
    // at the left edge.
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

// Zero or a negative width falls back to 4. The selections keep a copy of the width, so both are
// set together.
void TextView::set_tab_width(std::int32_t width) {
    if (width <= 0) width = 4;
    if (width == tab_width_) return;
    const ScrollAnchor anchor = capture_scroll_anchor();
    tab_width_ = width;
    selections_.tab_width = width;
    if (row_map_ != nullptr) row_map_->set_tab_width(width);
    layout_cache_.clear();
    // Rows holding tabs change width, so the widest row is found afresh; keeping the old value
    // could leave the horizontal range too long.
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

void TextView::set_font_override(QFont font) {
    if (font_override_ && *font_override_ == font) return;
    font_override_ = std::move(font);
    apply_font();
}

// Brings the view in line with a moved caret or an edit: opens folds over the caret, scrolls to it
// if asked, and tells the input method and listeners.
void TextView::refresh(bool ensure_visible_caret) {
    // Chains survive while nav_ itself is stepping; a refresh from elsewhere drops them.
    if (!nav_.stepping()) nav_.drop_chains();
    pending_top_.reset();
    index_.forget_pending();
    caret_visible_ = true;
    // Restarting a running timer gives the caret a full visible phase after each move. An inactive
    // timer is left alone, so an unfocused view does not begin to blink.
    if (blink_timer_ != nullptr && blink_timer_->isActive()) blink_timer_->start();
    // The fold has to open before ensure_visible below, which needs the caret's line to have a row
    // and the scroll range to reach it.
    if (folds_.open_around(primary_line())) {
        folds_.apply();
        update_scroll_ranges();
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

void TextView::set_controller(EditController* controller) {
    if (controller == controller_) return;
    // The stored handle cuts just the connection made here and leaves the controller's other
    // connections in place.
    disconnect(controller_edited_);
    controller_ = controller;
    if (controller_ != nullptr)
        controller_edited_ =
            connect(controller_, &EditController::edited, this, &TextView::after_edit_refresh);
}

// Adds up the columns in pixels. With 1200 lines, a space advance of 8 and all columns shown, it
// is 8 for folds, 4 * 8 for numbers, 8 for breakpoints and 22 more: 70. Without a document or
// metrics the width and digit count are zero, and a zero digit count makes the next edit refresh
// the gutter.
void TextView::update_gutter_width() {
    if (document_ == nullptr || line_height_ <= 0 || space_advance_ <= 0) {
        gutter_width_ = 0;
        number_digits_ = 0;
        return;
    }
    EditorSettings& settings = EditorSettings::instance();
    number_digits_ = line_number_digits();
    const std::int32_t numbers = paint_settings_.line_numbers ? number_digits_ * space_advance_ : 0;
    const std::int32_t fold_column =
        document_->features().folding && settings.fold_markers() ? space_advance_ : 0;
    const std::int32_t breakpoint_column =
        document_->features().breakpoint_column ? space_advance_ : 0;
    gutter_width_ = fold_column + numbers + breakpoint_column + 22;
}

// At least three digits are reserved, so the gutter keeps its width up to 999 lines and widens at
// 1000. Needs a document.
int TextView::line_number_digits() const {
    return std::max(3,
                    decimal_digits(std::max<std::uint32_t>(1, document_->table().line_count())));
}

// Returns whether the width changed. If it did, the text area did too, so the rows are wrapped
// again around a held top line and the sweep is asked to restart.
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

// When wrapping, the width is taken from the largest possible viewport less a scroll bar, whether
// or not the bar shows. Using the current viewport would let a bar that appears change the
// wrapping, and so the row count that made it appear. A maximum of 800, a bar of 16 and a gutter
// of 60 give 724.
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

// ---- Scrolling

void TextView::update_scroll_ranges() {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (document_ == nullptr || line_height_ <= 0) {
        v->setRange(0, 0);
        h->setRange(0, 0);
        return;
    }
    // Without a row map the document counts as a single row, which leaves nothing to scroll.
    const std::int64_t rows = row_map_ != nullptr ? row_map_->rows().total : 1;
    const int visible = viewport()->height() / line_height_;
    const std::int64_t top = std::max<std::int64_t>(0, rows - visible);
    // The bar's value is a row number, not pixels: 100 rows with 30 fitting give a range of 0 to
    // 70. The total is 64-bit, so it is capped to what the bar can hold.
    v->setRange(0, static_cast<int>(std::min<std::int64_t>(top, std::numeric_limits<int>::max())));
    // A page moves one row less than fits, so one row of the previous page stays in view.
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

// While restore_scroll_anchor suppresses scrolling, this repaints in full and emits nothing; that
// method sends one signal at the end if the top line changed.
void TextView::scrollContentsBy(int dx, int dy) {
    if (scroll_suppressed_) {
        viewport()->update();
    } else if (dx != 0) {
        // The gutter stays put: a sideways scroll repaints.
        viewport()->update();
    } else {
        // dy counts rows, like the bar, so it is turned into pixels: moving down 3 rows of 20
        // pixels shifts the content by -60. Shifting repaints only the strip that comes into view.
        viewport()->scroll(0, dy * std::max(1, line_height_));
    }
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    if (!scroll_suppressed_) emit viewportScrolled();
}

// The anchor is taken at the old size, before the base class handles the resize and the new width
// wraps the rows differently.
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

// Gives the caret's row and its x in the viewport, with gutter, row indent and sideways scroll
// included. Nothing is returned when a fold hides the caret's line. The offset is clamped to the
// document, so a caret left past the end still resolves.
std::optional<std::pair<std::int64_t, int>> TextView::caret_position(const SelectionRange& range) {
    if (document_ == nullptr || row_map_ == nullptr) return std::nullopt;
    const editor::PieceTable& table = document_->table();
    const auto pos = table.position_of(std::min(range.caret, table.size()));
    if (row_map_->folds().is_hidden(pos.line)) return std::nullopt;
    const std::int64_t row = caret_row(*row_map_, pos.line, pos.column, range.at_row_end == 1);
    const editor::layout::RowPosition rp = row_map_->row_position(row);
    const int x = gutter_width_ +
                  static_cast<int>(row_map_->x_of(pos.line, rp.key.row, pos.column) + rp.indent) -
                  horizontalScrollBar()->value();
    return std::make_pair(row, x);
}

// Measures within the row alone, leaving out gutter, indent and scrolling, unlike caret_position.
// It returns 0 without a document or row map.
int TextView::x_of_offset(std::uint64_t offset) {
    if (row_map_ == nullptr || document_ == nullptr) return 0;
    const editor::PieceTable& table = document_->table();
    const auto pos = table.position_of(std::min(offset, table.size()));
    const std::int64_t row = row_map_->row_of(pos.line, pos.column);
    const editor::layout::RowPosition rp = row_map_->row_position(row);
    return static_cast<int>(row_map_->x_of(pos.line, rp.key.row, pos.column));
}

// Scrolls as little as needed to show the range's caret, first by rows, then sideways by pixels.
// It needs a positive line height and does nothing without a document.
void TextView::ensure_visible(const SelectionRange& range) {
    if (document_ == nullptr || line_height_ <= 0) return;
    QScrollBar* v = verticalScrollBar();
    std::int64_t r = 0;
    const std::int64_t total = row_map_ != nullptr ? row_map_->rows().total : 0;
    if (row_map_ != nullptr) {
        const editor::PieceTable& table = document_->table();
        const auto pos = table.position_of(std::min(range.caret, table.size()));
        r = caret_row(*row_map_, pos.line, pos.column, range.at_row_end == 1);
        // Laying out a long line's last window gives the line its exact rows.
        if (row_map_->rows().total != total) update_scroll_ranges();
    }
    const int n = viewport()->height() / line_height_;
    if (n <= 0) return;
    const std::int64_t value = v->value();
    // A row above the view becomes the top row. A row at or past the last whole one is placed
    // second from the bottom: with top 0 and 30 rows fitting, row 29 sets the top to 1.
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
    // Painted rows widen the range; the caret's row may not have been painted yet, so the range
    // takes in the caret and the margin kept right of it.
    if (!word_wrap_) {
        const int right = std::max(x_of_offset(range.caret), x_of_offset(range.anchor));
        if (right + 2 * sp > widest_row_) {
            widest_row_ = right + 2 * sp;
            h->setRange(0, std::max(0, widest_row_ - tw));
        }
    }
    // A lone caret keeps two space widths free on its right. With 500 pixels of text, spaces of 8
    // and x at 600, the bar goes to 116 and the caret shows at 484.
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
        // The range's end may lie on another row and further left than its start, so the two x
        // values are put in order first.
        const int a = std::min(lo, hi);
        const int b = std::max(lo, hi);
        // If the whole stretch fits with its margins and does not begin left of the view, it
        // scrolls just enough to show the right end. From 100 to 550 in 500 pixels, the bar moves
        // to 66 and both ends show. Otherwise the left end wins.
        if (tw >= 2 * sp + (b - a) && a >= hv) {
            if (tw + hv - sp < b) h->setValue(std::max(0, b + 2 * sp - tw));
        } else {
            h->setValue(std::max(0, a - sp));
        }
    }
}

// After scrolling, records how many rows the primary line sits below the top, so later anchors
// hold it there while row counts above it change.
void TextView::scroll_to_primary() {
    if (document_ == nullptr || line_height_ <= 0) return;
    ensure_visible(selections_.ranges[0]);
    const std::int64_t first =
        row_map_ != nullptr ? row_map_->first_row_of_line(primary_line()) : primary_line();
    set_pending_top(static_cast<int>(first - verticalScrollBar()->value()));
    emit caretMoved();
    viewport()->update();
}

// The offset may be negative when the line's first row is above the view. An index position still
// waiting is dropped, so that it cannot compete with this one.
void TextView::set_pending_top(int rows_above) {
    pending_top_ = primary_line();
    pending_rows_above_ = rows_above;
    index_.forget_pending();
}

// Puts the line's first row rows_above rows below the top: row 100 with 5 above scrolls to 95. The
// ranges are updated first because the bar clamps its value to them.
void TextView::scroll_line_to_top_offset(editor::LineNumber line, int rows_above) {
    if (document_ == nullptr) return;
    update_scroll_ranges();
    if (rows_above < 0) rows_above = 0;
    const std::int64_t first =
        row_map_ != nullptr ? row_map_->first_row_of_line(line) : std::int64_t{line};
    verticalScrollBar()->setValue(static_cast<int>(std::max<std::int64_t>(0, first - rows_above)));
    pending_top_ = line;
    pending_rows_above_ = rows_above;
    index_.forget_pending();
}

editor::LineNumber TextView::first_visible_line() const {
    if (row_map_ == nullptr) return 0;
    const std::int64_t total = row_map_->rows().total;
    // The bar may briefly hold a value past the rows, for instance just after rows were removed,
    // so it is clamped; with no rows it becomes 0.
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

// A pending top line, if it still exists, takes precedence over what is on screen. Otherwise the
// anchor is the top line with a zero or negative offset: a line starting at row 20 with the view
// at row 22 gives -2.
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
    // The former flag is put back at the end, so a restore nested in another leaves the outer one
    // suppressed.
    const bool was_suppressed = scroll_suppressed_;
    scroll_suppressed_ = true;
    update_scroll_ranges();
    QScrollBar* v = verticalScrollBar();
    // Also without wrapping: folds and a huge file's moving line numbers move the top line.
    if (row_map_ != nullptr && !v->isSliderDown()) {
        const std::int64_t k = row_map_->rows().rows_of_line(anchor.line);
        // A negative offset means rows into the line, limited to the rows it now has: -2 on a line
        // that shrank to two rows becomes 1. A positive offset, from a pending top, comes out
        // negative here and leaves that many rows above the line.
        const std::int64_t into =
            std::min<std::int64_t>(std::max<std::int64_t>(k - 1, 0), -std::int64_t{anchor.offset});
        const std::int64_t target = std::clamp<std::int64_t>(
            row_map_->first_row_of_line(anchor.line) + into, v->minimum(), v->maximum());
        v->setValue(static_cast<int>(target));
    }
    scroll_suppressed_ = was_suppressed;
    // One signal stands for the whole restore, and it is sent only when a different line is on top
    // than when the anchor was captured.
    if (!was_suppressed && first_visible_line() != anchor.first_visible_line)
        emit viewportScrolled();
}

// ---- Row-count sweep

bool TextView::counts_rows() const {
    // A huge file's line numbers move with every index block: its rows follow lines until then.
    return word_wrap_ && row_map_ != nullptr && document_ != nullptr &&
           document_->mode() != editor::DocumentMode::HugeSlice && !document_->table().huge_mode();
}

// Rounds up for a partly shown row and adds one more: 610 pixels of 20-pixel rows give 31 + 1.
// Needs a positive line height.
std::int64_t TextView::rows_in_viewport() const {
    return (viewport()->height() + line_height_ - 1) / line_height_ + 1;
}

// Takes a half-open span of lines, end excluded. A map with no rows yet answers true, so that a
// caller treats the lines as shown.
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

// Following makes sense only while the sweep still has lines to count, since later counts can push
// the document's end out of view.
void TextView::begin_follow_end() {
    follow_end_ = counts_rows() && sweep_.line() < line_count();
}

// Scrolls again to the caret while it stays at the document's end. Following stops once the caret
// has left the end or the sweep has reached the last line.
void TextView::check_follow_end() {
    if (follow_end_ && document_ != nullptr &&
        selections_.ranges[0].caret == document_->table().size()) {
        ensure_visible(selections_.ranges[0]);
        if (sweep_.line() < line_count()) return;
    }
    follow_end_ = false;
}

// Takes up measured words only outside huge mode. They can alter row counts, so the top line is
// held and the sweep starts again.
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

// With QEL_REPORT_FIRST_PAINT set, the first frame that paints rows of a document says so on
// standard error with the monotonic clock, so that start-up can be timed to it from outside.
void TextView::report_first_paint() {
    // Both flags are shared by all views, so the report appears at most once per process and the
    // environment is read once.
    static const bool wanted = qEnvironmentVariableIsSet("QEL_REPORT_FIRST_PAINT");
    static bool reported = false;
    if (!wanted || reported) return;
    reported = true;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The time is printed as a single count of nanoseconds: 12 seconds and 5 nanoseconds read
    // 12000000005.
    std::fprintf(stderr, "[DEBUG][view] TextView::first_paint %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stderr);
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (document_ == nullptr || row_map_ == nullptr || line_height_ <= 0) return;
    // Laying out rows while painting can correct their count, so the total is kept here and
    // compared at the end.
    const std::int64_t total = row_map_->rows().total;
    TextRowRenderer::Frame& frame = renderer_.begin_frame(painter, event->rect());
    painter.save();
    // The clip keeps sideways-scrolled text out of the gutter; the restore below lifts it before
    // the gutter is painted.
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
    if (!frame.rows.empty()) report_first_paint();
    // The ranges are adjusted after the painting, since it can both change the row count and find
    // a wider row. The full update covers the width as well, so the second branch is for a wider
    // row alone.
    if (row_map_->rows().total != total) {
        update_scroll_ranges();
    } else if (widest_row_ > frame.widest_before && !word_wrap_) {
        horizontalScrollBar()->setRange(0, std::max(0, widest_row_ - frame.text_width));
    }
}

// ---- Input

void TextView::keyPressEvent(QKeyEvent* event) {
    input_.key_press(event);
}

void TextView::mousePressEvent(QMouseEvent* event) {
    // The base class gets the event only when input_ reports that it did not handle it; double
    // clicks and moves work the same way, while a release goes to both.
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
    // An empty answer means input_ does not know the query, and the base class then replies.
    if (auto answer = input_.input_method_query(query)) return *answer;
    return QAbstractScrollArea::inputMethodQuery(query);
}

// ---- Focus and blink

void TextView::on_blink_tick() {
    caret_visible_ = !caret_visible_;
    viewport()->update();
}

// Starts with the caret shown and a fresh interval, so it is visible at once rather than halfway
// through a blink.
void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    caret_visible_ = true;
    if (blink_timer_ != nullptr) blink_timer_->start();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The timer stops before the caret is hidden, so no later tick can show it again in an
    // unfocused view.
    if (blink_timer_ != nullptr) blink_timer_->stop();
    caret_visible_ = false;
    viewport()->update();
}

// Refusing to move the focus lets Tab and Shift+Tab arrive as ordinary key presses.
bool TextView::focusNextPrevChild(bool) {
    return false;
}

// ---- Geometry

std::uint64_t TextView::offset_at(QPoint p) {
    if (document_ == nullptr || row_map_ == nullptr || line_height_ <= 0) return 0;
    // A point above the viewport means the row before the top one. Division alone would not do, as
    // -5 / 20 truncates to 0 and would name the top row.
    const std::int64_t row =
        std::int64_t{verticalScrollBar()->value()} + (p.y() >= 0 ? p.y() / line_height_ : -1);
    // Points above the first row give the document's start and points below the last row give its
    // end, so a drag outside the text still yields a valid offset.
    if (row < 0) return 0;
    if (row >= row_map_->rows().total) return document_->table().size();
    const editor::layout::RowPosition rp = row_map_->row_position(row);
    // Undoes the shifts that caret_position adds; a point in the gutter or the row's indent counts
    // as x 0, the row's beginning.
    const double x = std::max(0.0, static_cast<double>(p.x()) + horizontalScrollBar()->value() -
                                       gutter_width_ - rp.indent);
    return document_->table().line_start(rp.line) + row_map_->offset_at_x(rp.line, rp.key.row, x);
}

// Covers the line's first row across the whole viewport, gutter included, even when the line wraps
// onto more rows.
QRect TextView::row_rect(std::uint32_t line) const {
    const std::int64_t first = row_map_ != nullptr ? row_map_->first_row_of_line(line) : line;
    const std::int64_t y = (first - verticalScrollBar()->value()) * line_height_;
    // The distance is worked out in 64 bits and clamped, so a line far from the view gives a
    // rectangle far off screen instead of an overflowed one.
    return QRect(0, static_cast<int>(std::clamp<std::int64_t>(y, -(1 << 30), 1 << 30)),
                 viewport()->width(), line_height_);
}

}  // namespace qel_app
