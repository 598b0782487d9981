// The text view's keys, mouse, drops and input method. Movements run on the view's selection
// set; editing keys go to the tab's edit controller.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/editing/EditController.h"
#include "app/editing/WordColumns.h"
#include "app/frame/EditorSettings.h"
#include "app/view/TextView.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::PieceTable;

constexpr std::int32_t kFoldTabWidth = 4;
// Bytes of the caret's line the input method sees on each side of the caret.
constexpr std::uint64_t kSurroundingBytes = 1024;
// This is 2^31 - 2048. A window start below it plus a cursor at most 1024 units into the window
// stays under 2^31, so the absolute position fits a signed 32-bit integer.
constexpr std::uint64_t kAbsolutePositionLimit = 0x7ffff800;

enum class Move {
    Left,
    Right,
    Up,
    Down,
    WordLeft,
    WordRight,
    LineStart,
    LineEnd,
    DocStart,
    DocEnd,
    PageUp,
    PageDown
};

// Ties a platform shortcut to a movement. With extend set the anchor stays where it is and only
// the caret moves; without it the selection collapses to the new caret.
struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    bool extend;
};

// Tested in this order; the first match wins.
constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToPreviousChar, Move::Left, false},
    {QKeySequence::MoveToNextChar, Move::Right, false},
    {QKeySequence::MoveToPreviousLine, Move::Up, false},
    {QKeySequence::MoveToNextLine, Move::Down, false},
    {QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
    {QKeySequence::MoveToNextWord, Move::WordRight, false},
    {QKeySequence::MoveToStartOfLine, Move::LineStart, false},
    {QKeySequence::MoveToEndOfLine, Move::LineEnd, false},
    {QKeySequence::MoveToStartOfDocument, Move::DocStart, false},
    {QKeySequence::MoveToEndOfDocument, Move::DocEnd, false},
    {QKeySequence::MoveToPreviousPage, Move::PageUp, false},
    {QKeySequence::MoveToNextPage, Move::PageDown, false},
    {QKeySequence::SelectPreviousChar, Move::Left, true},
    {QKeySequence::SelectNextChar, Move::Right, true},
    {QKeySequence::SelectPreviousLine, Move::Up, true},
    {QKeySequence::SelectNextLine, Move::Down, true},
    {QKeySequence::SelectPreviousWord, Move::WordLeft, true},
    {QKeySequence::SelectNextWord, Move::WordRight, true},
    {QKeySequence::SelectStartOfLine, Move::LineStart, true},
    {QKeySequence::SelectEndOfLine, Move::LineEnd, true},
    {QKeySequence::SelectStartOfDocument, Move::DocStart, true},
    {QKeySequence::SelectEndOfDocument, Move::DocEnd, true},
    {QKeySequence::SelectPreviousPage, Move::PageUp, true},
    {QKeySequence::SelectNextPage, Move::PageDown, true},
};

// The end of a line with its break included, so a selection from line_start to here takes in the
// whole line. The last line has no following start and ends at the document's size.
std::uint64_t next_line_start(const PieceTable& t, std::uint32_t line) {
    return line + 1 < t.line_count() ? t.line_start(line + 1) : t.size();
}

// Takes one byte off the next line's start to leave out the break: a line at 10 followed by one at
// 13 has its text end at 12. An empty line at 10 followed by 11 gives 10, its own start.
std::uint64_t line_text_end(const PieceTable& t, std::uint32_t line) {
    const std::uint64_t start = t.line_start(line);
    return line + 1 < t.line_count() ? std::max(start, t.line_start(line + 1) - 1) : t.size();
}

// Zero means the column is absent. Later columns then move left by that width, and the click test
// for this column is skipped.
std::int32_t breakpoint_column_width(const editor::Document& d, std::int32_t space) {
    return d.features().breakpoint_column ? space : 0;
}

std::int32_t fold_column_width(const editor::Document& d, std::int32_t space) {
    return d.features().folding && EditorSettings::instance().fold_markers() ? space : 0;
}

bool hunk_covers(const DiffHunk& h, std::int64_t line) {
    if (h.kind == 2) return line == h.first_line;
    return h.first_line <= line && line < std::int64_t{h.first_line} + h.line_count;
}

// UTF-16 units of UTF-8 bytes, as QString decodes them.
std::int32_t utf16_length(const std::string& bytes) {
    return static_cast<std::int32_t>(
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size());
}

}  // namespace

// ---- Keys

bool TextView::run_movement(QKeyEvent* event) {
    const KeyMove* found = nullptr;
    for (const KeyMove& k : kKeyMoves) {
        if (event->matches(k.key)) {
            found = &k;
            break;
        }
    }
    // Nothing has been changed at this point, so keyPressEvent can go on to test the key for its
    // other uses.
    if (found == nullptr) return false;
    // Cleared before the switch so that a movement ends the following of the document end, while
    // the DocEnd case can start it again afterwards.
    follow_end_ = false;
    const PieceTable& t = document_->table();
    const bool extend = found->extend;
    const int page = visible_line_count();
    switch (found->move) {
        case Move::Left:
            selections_.move_left(t, extend);
            break;
        case Move::Right:
            selections_.move_right(t, extend);
            break;
        case Move::Up:
            // In wrapped text the vertical and line-edge keys work on display rows and move the
            // primary range. Without wrapping they go to the selection set, which needs no row
            // map.
            if (word_wrap_)
                move_rows(-1, extend);
            else
                selections_.move_lines(t, -1, extend);
            break;
        case Move::Down:
            if (word_wrap_)
                move_rows(+1, extend);
            else
                selections_.move_lines(t, +1, extend);
            break;
        case Move::WordLeft:
            selections_.move_word_left(t, extend);
            break;
        case Move::WordRight:
            selections_.move_word_right(t, extend);
            break;
        case Move::LineStart:
            if (word_wrap_)
                move_to_row_edge(false, extend);
            else
                selections_.move_line_start(t, extend);
            break;
        case Move::LineEnd:
            if (word_wrap_)
                move_to_row_edge(true, extend);
            else
                selections_.move_line_end(t, extend);
            break;
        case Move::DocStart:
            selections_.move_doc_start(extend);
            break;
        case Move::DocEnd:
            selections_.move_doc_end(t, extend);
            begin_follow_end();
            break;
        case Move::PageUp:
            selections_.page_up(t, page, extend);
            break;
        case Move::PageDown:
            selections_.page_down(t, page, extend);
            break;
    }
    if (controller_ != nullptr) controller_->close_undo_group();
    refresh(true);
    event->accept();
    return true;
}

// Tries movements first, then cancel and bookmarks, which work without a controller, and lastly
// editing keys and typed text, which need one. Keys left over are ignored so that Qt can offer
// them to the parent widget. run_movement relies on the null check of the document made here.
void TextView::keyPressEvent(QKeyEvent* event) {
    if (document_ == nullptr) {
        event->ignore();
        return;
    }
    if (run_movement(event)) return;
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        selections_.collapse_to_primary();
        refresh(true);
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Control is tested before Shift, so with both held the bookmark is toggled. F2 with Alt or
    // Meta and neither of those falls through to the code below.
    if (event->key() == Qt::Key_F2) {
        if (mods & Qt::ControlModifier) {
            toggle_bookmark();
            event->accept();
            return;
        }
        if (mods & Qt::ShiftModifier) {
            goto_bookmark(-1);
            event->accept();
            return;
        }
        if (!(mods & (Qt::AltModifier | Qt::MetaModifier))) {
            goto_bookmark(+1);
            event->accept();
            return;
        }
    }
    if (controller_ == nullptr) {
        event->ignore();
        return;
    }
    const bool control = (mods & Qt::ControlModifier) != 0;
    // Starts true so that the cases need not set it; the default case alone clears it and lets the
    // key be tried as text.
    bool edited = true;
    switch (event->key()) {
        case Qt::Key_Tab:
            controller_->insert_tab();
            break;
        case Qt::Key_Backspace:
            if (control)
                controller_->delete_word_left();
            else
                controller_->backspace();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            controller_->insert_newline();
            break;
        case Qt::Key_Delete:
            if (control)
                controller_->delete_word_right();
            else
                controller_->delete_forward();
            break;
        default:
            edited = false;
    }
    if (edited) {
        refresh(true);
        event->accept();
        return;
    }
    const QString text = event->text();
    // The first character must be printable, which keeps control characters out of the document.
    // With Control or Alt held the key is left unhandled, so it stays available to shortcuts.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        controller_->type_text(text);
        refresh(true);
        event->accept();
        return;
    }
    event->ignore();
}

// ---- Row movements in wrapped text (the primary range only)

void TextView::move_rows(int n, bool extend) {
    if (document_ == nullptr || row_map_ == nullptr || selections_.ranges.empty()) return;
    const PieceTable& t = document_->table();
    SelectionRange& r = selections_.ranges[0];
    // The caret is clamped to the document's size before line_of and the row lookups use it. From
    // here on the column is a byte offset from the line's start, not a count of characters.
    const std::uint64_t c = std::min(r.caret, t.size());
    const std::uint32_t line = t.line_of(c);
    const std::uint64_t column = c - t.line_start(line);
    std::int64_t row = row_map_->row_of(line, column);
    editor::layout::RowPosition rp = row_map_->row_position(row);
    // At a soft wrap one offset is both the end of a row and the start of the next. If row_of
    // gives the row starting at column 80 and at_row_end is 1, the caret is really shown on the
    // row above, so that one is used. A line's first row is left out, since the row above it
    // belongs to another line.
    if (r.at_row_end == 1 && row > 0 && rp.start == column && !rp.first_row)
        rp = row_map_->row_position(--row);
    // A value of zero or more is the x kept from an earlier vertical move. Reusing it lets the
    // caret return to its old place after passing a short row; a negative value means none is
    // kept, and x comes from the present column.
    const float x = r.preferred_x >= 0 ? r.preferred_x : row_map_->x_of(line, rp.key.row, column);
    const editor::layout::RowTarget target = row_map_->move_rows(line, rp.key.row, n, x);
    // The target may lie in a different line from the one the move began in, so its offset is
    // added to the start of the target's own line.
    const std::uint64_t caret = t.line_start(target.line) + target.offset;
    r.caret = caret;
    if (!extend) r.anchor = caret;
    r.preferred_column = -1;
    r.at_row_end = 0;
    r.preferred_x = x;
    // The primary range may have landed on another one, so duplicates are dropped after its fields
    // are final.
    selections_.drop_primary_duplicates();
}

void TextView::move_to_row_edge(bool end, bool extend) {
    if (document_ == nullptr || row_map_ == nullptr || selections_.ranges.empty()) return;
    const PieceTable& t = document_->table();
    SelectionRange& r = selections_.ranges[0];
    const std::uint64_t c = std::min(r.caret, t.size());
    const std::uint32_t line = t.line_of(c);
    const std::uint64_t column = c - t.line_start(line);
    std::int64_t row = row_map_->row_of(line, column);
    editor::layout::RowPosition rp = row_map_->row_position(row);
    // The same choice of row as in move_rows. Without it, pressing End again at a soft wrap would
    // start from the following row and run on to that row's end.
    if (r.at_row_end == 1 && row > 0 && rp.start == column && !rp.first_row)
        rp = row_map_->row_position(--row);
    const editor::layout::RowTarget target = row_map_->row_span(line, rp.key.row, end);
    const std::uint64_t caret = t.line_start(target.line) + target.offset;
    r.caret = caret;
    if (!extend) r.anchor = caret;
    r.preferred_column = -1;
    // A move along the row gives up the kept x, so the next vertical move measures it from the new
    // caret.
    r.preferred_x = -1.0f;
    // Records which side of a soft wrap the caret is on, because the offset alone cannot tell. The
    // start of a row needs no mark: 0 leaves the row found by row_of in force.
    r.at_row_end = end ? 1 : 0;
    selections_.drop_primary_duplicates();
}

// ---- Words

std::optional<TextRange> TextView::word_range_at(std::uint64_t offset) {
    if (document_ == nullptr) return std::nullopt;
    const PieceTable& t = document_->table();
    if (offset > t.size()) return std::nullopt;
    const std::uint32_t line = t.line_of(offset);
    const std::uint64_t start = t.line_start(line);
    const std::uint64_t end = line_text_end(t, line);
    // An offset on the line break or at the end of the document has no byte of the line's text
    // under it, hence no word.
    if (offset >= end) return std::nullopt;
    // A bounded window around the offset: a word longer than it is cut at its edges.
    const std::uint64_t from =
        std::max(start, offset > kCaretWindowBytes ? offset - kCaretWindowBytes : 0);
    const std::uint64_t to = std::min(end, offset + kCaretWindowBytes);
    const std::string text = t.text(from, to - from);
    const std::uint64_t i = offset - from;
    if (i >= text.size() || !is_word_byte(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // The backward search starts one past the byte so that the byte itself counts as part of the
    // word. The forward start is held at 0 for the first byte, where an unsigned i - 1 would wrap.
    // Both results are relative to the window, so from is added back.
    return TextRange{from + prev_word_start(text, i + 1),
                     from + next_word_end(text, i == 0 ? 0 : i - 1)};
}

// ---- Mouse

bool TextView::diff_hunk_at(QPoint position) {
    if (row_map_ == nullptr || document_ == nullptr) return false;
    const std::int32_t b = breakpoint_column_width(*document_, space_advance_);
    const std::int32_t f = fold_column_width(*document_, space_advance_);
    // The eight pixels are the margin left of the columns. With a space advance of 9 and both
    // columns present, breakpoints take x 8 to 16, fold markers 17 to 25, and hunks the rest of
    // the gutter from 26.
    if (position.x() < b + f + 8 || position.x() >= gutter_width_) return false;
    // The vertical scroll bar counts rows, not pixels, so its value is added directly to the row
    // within the viewport.
    const std::int64_t row = std::int64_t{verticalScrollBar()->value()} +
                             (line_height_ < 1 ? 0 : position.y() / line_height_);
    if (row < 0 || row >= row_map_->rows().total) return false;
    const std::uint32_t l = row_map_->row_position(row).line;
    for (const DiffHunk& h : diff_hunks_) {
        if (hunk_covers(h, l)) {
            // The signal goes out from here, so a true result tells the caller that the click has
            // already been reported and must not act further.
            emit gutterDiffClicked(static_cast<int>(l), row_rect(l));
            return true;
        }
    }
    return false;
}

// Used for hovering, where the whole gutter width counts, unlike the narrower area for clicks. The
// result -1 stands for no hunk and is the same value hovered_diff_line_ holds when nothing is
// hovered.
std::int32_t TextView::diff_line_at(QPoint position) {
    if (document_ == nullptr || row_map_ == nullptr || line_height_ < 1) return -1;
    if (position.x() < 0 || position.x() >= gutter_width_) return -1;
    const std::int64_t row =
        std::int64_t{verticalScrollBar()->value()} + position.y() / line_height_;
    // A negative y needs its own test: integer division rounds toward zero, so -5 with a height of
    // 18 would otherwise count as the first visible row.
    if (position.y() < 0 || row >= row_map_->rows().total) return -1;
    const std::uint32_t l = row_map_->row_position(row).line;
    for (const DiffHunk& h : diff_hunks_)
        if (hunk_covers(h, l)) return static_cast<std::int32_t>(l);
    return -1;
}

void TextView::update_cursor_shape(QPoint position) {
    // During a drag the text cursor is kept even over the gutter, because the movement is still
    // selecting text.
    const bool arrow = position.x() < gutter_width_ && !dragging_;
    if (arrow == arrow_cursor_) return;
    arrow_cursor_ = arrow;
    viewport()->setCursor(arrow ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void TextView::mousePressEvent(QMouseEvent* event) {
    // Text being composed is committed before the click moves the caret, so it goes in where it
    // was being written.
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();
    if (event->button() != Qt::LeftButton || document_ == nullptr) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const PieceTable& t = document_->table();
    const QPoint p = event->position().toPoint();
    if (p.x() < gutter_width_ && line_height_ > 0 && row_map_ != nullptr) {
        const std::int64_t row = std::int64_t{verticalScrollBar()->value()} + p.y() / line_height_;
        // Accepted before the row is checked, so a gutter click below the last row is consumed
        // without doing anything.
        event->accept();
        if (p.y() < 0 || row < 0 || row >= row_map_->rows().total) return;
        const std::uint32_t l = row_map_->row_position(row).line;
        const std::int32_t b = breakpoint_column_width(*document_, space_advance_);
        const std::int32_t f = fold_column_width(*document_, space_advance_);
        if (b > 0 && p.x() >= 8 && p.x() < b + 8) {
            emit breakpointToggleRequested(l);
            return;
        }
        if (diff_hunk_at(p)) return;
        // Only a click on a line where a fold starts is taken here. Elsewhere in the fold column
        // the click goes on to select the line.
        if (f > 0 && p.x() >= b + 8 && p.x() < b + f + 8 &&
            fold_ranges_.is_fold_start(editor::layout::PieceTableLineSource(t), l, kFoldTabWidth)) {
            toggle_fold_at(l, true);
            return;
        }
        selections_.set_primary(t.line_start(l), next_line_start(t, l));
        // A gutter click neither starts a drag nor counts toward a double or triple click made in
        // the text afterwards.
        dragging_ = false;
        click_count_ = 0;
    } else {
        const std::uint64_t o = offset_at(p);
        // The event's own time, so that a slow machine does not turn clicks into single ones.
        const auto now = static_cast<std::int64_t>(event->timestamp());
        const QPoint d = p - last_click_pos_;
        // A click begins a new series if it is more than 4 pixels away, horizontal and vertical
        // distance added, comes too late, follows a third click, or bears an earlier time than the
        // last. Three pixels across and two down make 5 and start again at 1.
        if (std::abs(d.x()) + std::abs(d.y()) > 4 ||
            now - last_click_ms_ > QApplication::doubleClickInterval() || click_count_ > 2 ||
            now < last_click_ms_) {
            click_count_ = 1;
        } else {
            ++click_count_;
        }
        last_click_pos_ = p;
        last_click_ms_ = now;
        const Qt::KeyboardModifiers mods = event->modifiers();
        // The third click takes the line with its break. It returns before dragging_ is set, so
        // small movements of the held mouse do not alter the selection.
        if (click_count_ == 3) {
            const std::uint32_t l = t.line_of(o);
            selections_.set_primary(t.line_start(l), next_line_start(t, l));
            dragging_ = false;
            refresh(true);
            event->accept();
            return;
        }
        if (mods & Qt::AltModifier) {
            selections_.add(SelectionRange{o, o});
            selections_.normalize();
        } else if (mods & Qt::ShiftModifier) {
            SelectionRange& r = selections_.ranges[0];
            // With Shift only the caret moves and the anchor stays. The remembered column, x and
            // row side belonged to the old caret and are reset.
            r.caret = o;
            r.preferred_column = -1;
            r.preferred_x = -1.0f;
            r.at_row_end = 0;
            selections_.drop_primary_duplicates();
        } else {
            selections_.ranges.assign(1, SelectionRange{o, o});
        }
        dragging_ = true;
    }
    if (controller_ != nullptr) controller_->close_undo_group();
    refresh(true);
    event->accept();
}

// Qt sends this in place of the second press, so the click count is set to 2 here by hand. A third
// press soon after and close by then reaches 3 in mousePressEvent and selects the line.
void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || document_ == nullptr) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    const QPoint p = event->position().toPoint();
    if (p.x() < gutter_width_) return;
    const std::uint64_t o = offset_at(p);
    if (const auto word = word_range_at(o))
        selections_.set_primary(word->start, word->end);
    else
        selections_.set_primary(o, o);
    click_count_ = 2;
    last_click_pos_ = p;
    last_click_ms_ = static_cast<std::int64_t>(event->timestamp());
    refresh(true);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    update_cursor_shape(p);
    if (!dragging_) {
        const std::int32_t line = diff_line_at(p);
        // Signals and repaints happen only when the hovered line changes, not on every mouse move.
        // Moving straight from one hunk line to another sends a new hover without a leave between
        // them.
        if (line != hovered_diff_line_) {
            hovered_diff_line_ = line;
            viewport()->update();
            if (line == -1)
                emit gutterDiffHoverLeft();
            else
                emit gutterDiffHovered(line, row_rect(static_cast<std::uint32_t>(line)));
        }
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    if (document_ == nullptr) return;
    SelectionRange& r = selections_.ranges[0];
    r.caret = offset_at(p);
    r.preferred_column = -1;
    r.preferred_x = -1.0f;
    r.at_row_end = 0;
    selections_.drop_primary_duplicates();
    // The caret is shown at once so that it does not blink out while being dragged. The document
    // is unchanged, so a repaint is enough here.
    caret_visible_ = true;
    viewport()->update();
    event->accept();
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    update_cursor_shape(event->position().toPoint());
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TextView::leaveEvent(QEvent* event) {
    // Mouse moves stop once the pointer is outside, so the hover is ended here; otherwise its line
    // would stay marked.
    if (hovered_diff_line_ != -1) {
        hovered_diff_line_ = -1;
        viewport()->update();
        emit gutterDiffHoverLeft();
    }
    QAbstractScrollArea::leaveEvent(event);
}

// ---- Drag and drop

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    // Enter and move share one test, so a drag gets the same answer when it arrives and while it
    // travels.
    dragMoveEvent(event);
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data != nullptr && (data->hasUrls() || data->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (document_ == nullptr || controller_ == nullptr || data == nullptr) {
        event->ignore();
        return;
    }
    // URLs are tried before text because a file drag may carry both, and its paths should not be
    // inserted as text. URLs that are not local files give an empty path and are passed over.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) emit fileDropped(path);
        }
        event->acceptProposedAction();
        return;
    }
    if (data->hasText()) {
        controller_->drop_text(offset_at(event->position().toPoint()), data->text());
        event->acceptProposedAction();
        refresh(true);
        return;
    }
    event->ignore();
}

// ---- Input method

SurroundingText TextView::surrounding_text() const {
    SurroundingText st;
    if (document_ == nullptr || selections_.ranges.empty()) return st;
    const PieceTable& t = document_->table();
    const SelectionRange& r = selections_.ranges[0];
    const std::uint64_t size = t.size();
    const std::uint64_t c = std::min(r.caret, size);
    const std::uint32_t line = t.line_of(c);
    const std::uint64_t ls = t.line_start(line);
    const std::uint64_t next = next_line_start(t, line);
    // The window begins at most 1024 bytes before the caret and not before its line. For a caret
    // at 5000 in a line starting at 0 that is 3976. Bytes of the form 10xxxxxx continue a UTF-8
    // character, so the start moves forward past them to avoid decoding half a character.
    std::uint64_t start = std::max(ls, c > kSurroundingBytes ? c - kSurroundingBytes : 0);
    while (start < c && (t.at(start) & 0xC0) == 0x80) ++start;
    // The end is cut at the next line's start and then moves back while it would split a
    // character.
    std::uint64_t end = std::min(c + kSurroundingBytes, next);
    while (end < size && end > c && (t.at(end) & 0xC0) == 0x80) --end;
    std::string bytes = t.text(start, end - start);
    // Qt counts UTF-16 units while the document counts bytes, so the prefix is decoded to be
    // measured: a two-byte é is one unit, a four-byte emoji two.
    const std::int32_t cursor = utf16_length(bytes.substr(0, c - start));
    // An anchor outside the window is brought to its nearer edge, so a long selection is reported
    // only as far as the window reaches.
    const std::uint64_t a = std::min(r.anchor, end);
    const std::int32_t anchor = a > start ? utf16_length(bytes.substr(0, a - start)) : 0;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    st.text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    st.start = start;
    const auto length = static_cast<std::int32_t>(st.text.size());
    // Both positions were measured before the line break was stripped. For "ab" and its break with
    // the anchor at the next line, 3 is lowered to 2 to stay within the text.
    st.cursor = std::min(cursor, length);
    st.anchor = std::min(anchor, length);
    return st;
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    if (document_ == nullptr || controller_ == nullptr || controller_->read_only()) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const bool replaces = event->replacementLength() > 0;
    if (replaces) {
        // Taken before the selection changes, because the replacement is given relative to the
        // present cursor in UTF-16 units. Cursor 5 in "naïve" with start -3 and length 3 gives
        // units 2 to 5, which bytes_of turns into bytes 2 to 6 from the window's start.
        const SurroundingText st = surrounding_text();
        const auto length = static_cast<std::int64_t>(st.text.size());
        const std::int64_t e = std::clamp<std::int64_t>(
            std::int64_t{st.cursor} + event->replacementStart(), 0, length);
        const std::int64_t f = std::min(e + event->replacementLength(), length);
        const auto bytes_of = [&](std::int64_t units) {
            return static_cast<std::uint64_t>(st.text.left(units).toUtf8().size());
        };
        selections_.collapse_to_primary();
        selections_.set_primary(st.start + bytes_of(e), st.start + bytes_of(f));
        controller_->close_undo_group();
        // The replaced part is now selected. With no commit text it is deleted here; otherwise the
        // typing below takes its place.
        if (commit.isEmpty()) controller_->backspace();
    }
    if (!commit.isEmpty()) controller_->type_text(commit);
    preedit_ = event->preeditString();
    // The composition cursor stands at the end unless an attribute places it. An attribute of
    // length 0 asks for a hidden cursor, kept as -1.
    preedit_cursor_ = static_cast<std::int32_t>(preedit_.size());
    preedit_marks_.clear();
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preedit_cursor_ = a.length < 1 ? -1 : a.start;
        } else if (a.type == QInputMethodEvent::TextFormat && a.length > 0) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            const bool underlined =
                format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline;
            const bool background = format.hasProperty(QTextFormat::BackgroundBrush) &&
                                    format.background().style() != Qt::NoBrush;
            if (underlined || background)
                preedit_marks_.push_back(PreeditMark{a.start, a.length, background});
        }
    }
    // A change of the composition alone leaves the document as it was and needs just a repaint. A
    // commit or replacement has altered the text and needs the full refresh.
    if (commit.isEmpty() && !replaces)
        viewport()->update();
    else
        refresh(true);
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return document_ != nullptr && controller_ != nullptr && !controller_->read_only();
        case Qt::ImCursorRectangle: {
            if (document_ == nullptr || row_map_ == nullptr || selections_.ranges.empty())
                return QRect();
            // caret_position is not a const method, while this Qt override must be, hence the
            // cast.
            auto* self = const_cast<TextView*>(this);
            const auto pos = self->caret_position(selections_.ranges[0]);
            if (!pos) return QRect();
            const QFontMetricsF metrics(font());
            // The composed text is not in the document, so its width up to the composition cursor
            // is added to the caret's x. A hidden cursor, -1, counts as 0 and adds nothing.
            const int shift = static_cast<int>(std::lround(
                metrics.horizontalAdvance(preedit_.left(std::max(0, preedit_cursor_)))));
            const int y =
                static_cast<int>((pos->first - verticalScrollBar()->value()) * line_height_);
            // The position is relative to the viewport, a child of this widget, and is mapped to
            // the widget's own coordinates, in which Qt expects the answer.
            return QRect(viewport()->mapTo(self, QPoint(pos->second + shift, y)),
                         QSize(1, line_height_));
        }
        case Qt::ImFont:
            return QVariant::fromValue(font());
        case Qt::ImCursorPosition:
            return surrounding_text().cursor;
        case Qt::ImSurroundingText:
            return surrounding_text().text;
        case Qt::ImAnchorPosition:
            return surrounding_text().anchor;
        case Qt::ImAbsolutePosition: {
            const SurroundingText st = surrounding_text();
            // Past the limit the window's start is taken as 0, so the reported position is then
            // relative to the window instead of the document.
            const std::uint64_t start = st.start >= kAbsolutePositionLimit ? 0 : st.start;
            return static_cast<qlonglong>(start + static_cast<std::uint64_t>(st.cursor));
        }
        case Qt::ImTextBeforeCursor: {
            const SurroundingText st = surrounding_text();
            return st.text.left(st.cursor);
        }
        case Qt::ImTextAfterCursor: {
            const SurroundingText st = surrounding_text();
            return st.text.mid(st.cursor);
        }
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace qel_app
