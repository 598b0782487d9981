/*
 * Turns keyboard, mouse, drop and input method events into selection changes on the view or edits
 * through its controller. Movements and clicks write the view's selections directly, then refresh
 * it; typing, deleting and dropped text go to the controller, whose own signal refreshes the view
 * when it can edit. In wrapped text, vertical and line-edge movements go by the row map's rows,
 * otherwise by the table's lines. The preedit text of a composition is held here, outside the
 * document, until it is committed.
 */
#include "app/view/ViewInput.h"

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
#include <unordered_map>

#include "app/editing/EditController.h"
#include "app/editing/WordColumns.h"
#include "app/frame/EditorSettings.h"
#include "app/view/CaretRow.h"
#include "app/view/TextView.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::PieceTable;

// Must equal the constant of the same name in ViewFolds.cpp: the gutter click tests for a fold
// start with this one, and toggle_fold_at() then looks the region up with the other.
constexpr std::int32_t kFoldTabWidth = 4;
// Bytes of the caret's line the input method sees on each side of the caret.
constexpr std::uint64_t kSurroundingBytes = 1024;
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

// With extend set, the anchor stays and just the caret moves, so the selection grows or shrinks;
// without it both end up at the new place.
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

// The last line has no successor, so its end is the document's size. Selecting from a line's start
// to here therefore takes the line break along, where there is one.
std::uint64_t next_line_start(const PieceTable& t, std::uint32_t line) {
    return line + 1 < t.line_count() ? t.line_start(line + 1) : t.size();
}

std::uint64_t line_text_end(const PieceTable& t, std::uint32_t line) {
    const std::uint64_t start = t.line_start(line);
    return line + 1 < t.line_count() ? std::max(start, t.line_start(line + 1) - 1) : t.size();
}

// Zero stands for an absent column, which mouse_press() tests before it hits one. This and the
// fold column's width add up to where the columns further right begin.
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

// QKeyEvent::matches, with each standard key's bindings asked of the platform once: asking
// makes a fresh list every time, and every typed key is tried against all the movements.
bool matches_key(const QKeyEvent* event, QKeySequence::StandardKey standard) {
    static std::unordered_map<int, QList<QKeySequence>> bindings;
    auto it = bindings.find(standard);
    if (it == bindings.end())
        it = bindings.emplace(standard, QKeySequence::keyBindings(standard)).first;
    // The keypad and group-switch flags say where a key sits or which layout group is active, not
    // what was held for a shortcut. Left in, they would stop the keypad's arrows from matching.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const int pressed = mods.toInt() | event->key();
    return std::any_of(it->second.begin(), it->second.end(), [&](const QKeySequence& binding) {
        // A binding of several chords cannot be decided from one key event, so it does not match
        // here.
        return binding.count() == 1 && binding[0].toCombined() == pressed;
    });
}

// UTF-16 units of UTF-8 bytes, as QString decodes them.
std::int32_t utf16_length(const std::string& bytes) {
    return static_cast<std::int32_t>(
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size());
}

// Windows layouts report AltGr as Control and Alt, with the character the layout gives. A
// plain ASCII letter or digit with both held is a shortcut's key, not AltGr text.
bool altgr_text(Qt::KeyboardModifiers mods, const QString& text) {
    if ((mods & (Qt::ControlModifier | Qt::AltModifier)) != (Qt::ControlModifier | Qt::AltModifier))
        return false;
    // The text must not be empty; key_press() checks that before calling. An "@" or "é" with both
    // keys held passes as text, a "q" does not.
    const QChar c = text.at(0);
    return !(c.unicode() < 0x80 && c.isLetterOrNumber());
}

}  // namespace

// ---- Keys

bool ViewInput::run_movement(QKeyEvent* event) {
    // Needs a document, which key_press() has checked, but no controller, so the caret can move in
    // a view that has none. Returns false with nothing changed when no movement matches, leaving
    // the event to the caller.
    const KeyMove* found = nullptr;
    for (const KeyMove& k : kKeyMoves) {
        if (matches_key(event, k.key)) {
            found = &k;
            break;
        }
    }
    if (found == nullptr) return false;
    // Any movement stops following the end of the document. This has to come before the switch,
    // because the move to the document's end turns following on again.
    view_.follow_end_ = false;
    const PieceTable& t = view_.document_->table();
    const bool extend = found->extend;
    const int page = view_.visible_line_count();
    switch (found->move) {
        case Move::Left:
            view_.selections_.move_left(t, extend);
            break;
        case Move::Right:
            view_.selections_.move_right(t, extend);
            break;
        case Move::Up:
            // Without wrapping, a row is a line and every range moves through the selections. With
            // wrapping, move_rows() works on the primary range alone.
            if (view_.word_wrap_)
                move_rows(-1, extend);
            else
                view_.selections_.move_lines(t, -1, extend);
            break;
        case Move::Down:
            if (view_.word_wrap_)
                move_rows(+1, extend);
            else
                view_.selections_.move_lines(t, +1, extend);
            break;
        case Move::WordLeft:
            view_.selections_.move_word_left(t, extend);
            break;
        case Move::WordRight:
            view_.selections_.move_word_right(t, extend);
            break;
        case Move::LineStart:
            if (view_.word_wrap_)
                move_to_row_edge(false, extend);
            else
                view_.selections_.move_line_start(t, extend);
            break;
        case Move::LineEnd:
            if (view_.word_wrap_)
                move_to_row_edge(true, extend);
            else
                view_.selections_.move_line_end(t, extend);
            break;
        case Move::DocStart:
            view_.selections_.move_doc_start(extend);
            break;
        case Move::DocEnd:
            view_.selections_.move_doc_end(t, extend);
            view_.begin_follow_end();
            break;
        // Paging has no wrapped version: the distance is the number of visible lines in both
        // modes.
        case Move::PageUp:
            view_.selections_.page_up(t, page, extend);
            break;
        case Move::PageDown:
            view_.selections_.page_down(t, page, extend);
            break;
    }
    // Text typed after a movement must not join the undo step of the text typed before it.
    if (view_.controller_ != nullptr) view_.controller_->close_undo_group();
    view_.refresh(true);
    event->accept();
    return true;
}

// Tries the event in stages: movement, cancel, bookmarks, editing keys, printable text. The first
// stage that handles it accepts it, and an event no stage wants is ignored so that Qt offers it to
// the parent widget. The stages up to the bookmarks work without a controller.
void ViewInput::key_press(QKeyEvent* event) {
    if (view_.document_ == nullptr) {
        event->ignore();
        return;
    }
    if (run_movement(event)) return;
    // The platform's cancel binding need not be Escape, so Escape is tested as well.
    if (matches_key(event, QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        view_.selections_.collapse_to_primary();
        view_.refresh(true);
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Control is tested before Shift, so Ctrl+Shift+F2 toggles the bookmark. With Alt or Meta
    // alone the key falls through to the stages below.
    if (event->key() == Qt::Key_F2) {
        if (mods & Qt::ControlModifier) {
            view_.toggle_bookmark();
            event->accept();
            return;
        }
        if (mods & Qt::ShiftModifier) {
            view_.goto_bookmark(-1);
            event->accept();
            return;
        }
        if (!(mods & (Qt::AltModifier | Qt::MetaModifier))) {
            view_.goto_bookmark(+1);
            event->accept();
            return;
        }
    }
    if (view_.controller_ == nullptr) {
        event->ignore();
        return;
    }
    const bool control = (mods & Qt::ControlModifier) != 0;
    const bool alt = (mods & Qt::AltModifier) != 0;
    // Tab and Return with Control or Alt are not typing (Ctrl+Tab belongs to the tab widget
    // above); only Backspace and Delete have a Control binding of their own.
    bool edited = !alt;
    // After the switch, edited tells whether the key was handled. Ctrl+Tab sets it back to false,
    // and its tab character is not printable, so the event ends up ignored and can travel on.
    if (edited) {
        switch (event->key()) {
            case Qt::Key_Tab:
                edited = !control;
                if (edited) view_.controller_->insert_tab();
                break;
            case Qt::Key_Backspace:
                if (control)
                    view_.controller_->delete_word_left();
                else
                    view_.controller_->backspace();
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                edited = !control;
                if (edited) view_.controller_->insert_newline();
                break;
            case Qt::Key_Delete:
                if (control)
                    view_.controller_->delete_word_right();
                else
                    view_.controller_->delete_forward();
                break;
            default:
                edited = false;
        }
    }
    // An edit refreshes the view through the controller's `edited`; a controller that cannot
    // edit emits nothing, and the caret still comes into view.
    if (edited) {
        if (!view_.controller_->can_edit()) view_.refresh(true);
        event->accept();
        return;
    }
    const QString text = event->text();
    // Shortcuts such as Ctrl+S must not be typed: with Control or Alt held, text counts only if
    // altgr_text() recognises it. isPrint() keeps out control characters such as the one Escape
    // delivers.
    if (!text.isEmpty() && text.at(0).isPrint() && (!(control || alt) || altgr_text(mods, text))) {
        view_.controller_->type_text(text);
        if (!view_.controller_->can_edit()) view_.refresh(true);
        event->accept();
        return;
    }
    event->ignore();
}

// ---- Row movements in wrapped text (the primary range only)

std::optional<ViewInput::CaretRow> ViewInput::primary_caret_row() const {
    if (view_.document_ == nullptr || view_.row_map_ == nullptr || view_.selections_.ranges.empty())
        return std::nullopt;
    const PieceTable& t = view_.document_->table();
    const SelectionRange& r = view_.selections_.ranges[0];
    // The caret is cut to the document's size before it is looked up, so that a caret beyond the
    // end gives the last line.
    const std::uint64_t c = std::min(r.caret, t.size());
    CaretRow at;
    at.line = t.line_of(c);
    at.column = c - t.line_start(at.line);
    // Where a line wraps, one offset is both the end of a row and the start of the next. The
    // range's at_row_end flag picks the row the caret is shown on, so movements start from the row
    // the user sees.
    at.position = view_.row_map_->row_position(
        caret_row(*view_.row_map_, at.line, at.column, r.at_row_end == 1));
    return at;
}

void ViewInput::move_rows(int n, bool extend) {
    const std::optional<CaretRow> at = primary_caret_row();
    if (!at) return;
    const PieceTable& t = view_.document_->table();
    SelectionRange& r = view_.selections_.ranges[0];
    const std::uint32_t line = at->line;
    const std::uint64_t column = at->column;
    const editor::layout::RowPosition& rp = at->position;
    // A stored x from an earlier vertical move is used again; a negative one means there is none,
    // and the caret's present x is taken. Starting at x 300 and passing a row only 50 wide, the
    // caret returns to 300 on the next long row.
    const float x =
        r.preferred_x >= 0 ? r.preferred_x : view_.row_map_->x_of(line, rp.key.row, column);
    const editor::layout::RowTarget target = view_.row_map_->move_rows(line, rp.key.row, n, x);
    const std::uint64_t caret = t.line_start(target.line) + target.offset;
    r.caret = caret;
    if (!extend) r.anchor = caret;
    // The column kept for line-wise movement is dropped, since x now holds the wanted position.
    // The row-end flag belonged to the old row and would misplace the caret on the new one.
    r.preferred_column = -1;
    r.at_row_end = 0;
    r.preferred_x = x;
    // Only the primary range moved, so it may now coincide with another one.
    view_.selections_.drop_primary_duplicates();
}

void ViewInput::move_to_row_edge(bool end, bool extend) {
    const std::optional<CaretRow> at = primary_caret_row();
    if (!at) return;
    const PieceTable& t = view_.document_->table();
    SelectionRange& r = view_.selections_.ranges[0];
    const editor::layout::RowTarget target =
        view_.row_map_->row_span(at->line, at->position.key.row, end);
    const std::uint64_t caret = t.line_start(target.line) + target.offset;
    r.caret = caret;
    if (!extend) r.anchor = caret;
    // A horizontal jump ends a run of vertical moves, so both remembered positions go. The next
    // vertical move starts from the new place.
    r.preferred_column = -1;
    r.preferred_x = -1.0f;
    // If row 0 holds columns 0 to 80 and row 1 starts at 80, the end of row 0 is offset 80.
    // Without the flag the caret would be drawn at the start of row 1.
    r.at_row_end = end ? 1 : 0;
    view_.selections_.drop_primary_duplicates();
}

// ---- Words

std::optional<TextRange> ViewInput::word_range_at(std::uint64_t offset) {
    // Gives nothing for an offset past the document, at or after the end of the line's text, or on
    // a byte that is not part of a word. The caller then has to choose its own range; a double
    // click sets a plain caret.
    if (view_.document_ == nullptr) return std::nullopt;
    const PieceTable& t = view_.document_->table();
    if (offset > t.size()) return std::nullopt;
    const std::uint32_t line = t.line_of(offset);
    const std::uint64_t start = t.line_start(line);
    const std::uint64_t end = line_text_end(t, line);
    if (offset >= end) return std::nullopt;
    // A bounded window around the offset: a word longer than it is cut at its edges.
    const std::uint64_t from =
        std::max(start, offset > kCaretWindowBytes ? offset - kCaretWindowBytes : 0);
    // The window's start is compared before it is subtracted, because an unsigned offset smaller
    // than the window would wrap around. Both ends also stay within the line, so a word cannot run
    // over a line break.
    const std::uint64_t to = std::min(end, offset + kCaretWindowBytes);
    const std::string text = t.text(from, to - from);
    const std::uint64_t i = offset - from;
    if (i >= text.size() || !is_word_byte(static_cast<unsigned char>(text[i]))) return std::nullopt;
    // The searches start one byte past and one byte before the offset, so that the byte itself
    // falls within both. For "ab cd" and offset 3 they get 4 and 2; at index 0 there is no byte
    // before, and 0 is used. The results count from the window and need its start added.
    return TextRange{from + prev_word_start(text, i + 1),
                     from + next_word_end(text, i == 0 ? 0 : i - 1)};
}

// ---- Mouse

bool ViewInput::diff_hunk_at(QPoint position) {
    // Returns true when it has emitted the click signal, so that mouse_press() stops there.
    if (view_.row_map_ == nullptr || view_.document_ == nullptr) return false;
    const std::int32_t b = breakpoint_column_width(*view_.document_, view_.space_advance_);
    const std::int32_t f = fold_column_width(*view_.document_, view_.space_advance_);
    // The diff area begins after an 8 pixel margin and the two columns. With both columns 7 wide
    // it runs from x = 22 to the gutter's edge.
    if (position.x() < b + f + 8 || position.x() >= view_.gutter_width_) return false;
    // The scroll bar counts rows, not pixels: its value is the top visible row, to which the rows
    // above the pointer are added.
    const std::int64_t row = std::int64_t{view_.verticalScrollBar()->value()} +
                             (view_.line_height_ < 1 ? 0 : position.y() / view_.line_height_);
    if (row < 0 || row >= view_.row_map_->rows().total) return false;
    const std::uint32_t l = view_.row_map_->row_position(row).line;
    for (const DiffHunk& h : view_.decorations_.diff_hunks()) {
        if (hunk_covers(h, l)) {
            emit view_.gutterDiffClicked(static_cast<int>(l), view_.row_rect(l));
            return true;
        }
    }
    return false;
}

// Unlike diff_hunk_at(), this takes the whole gutter width, so hovering over the breakpoint or
// fold column finds the hunk too. Lines without a hunk give -1, which mouse_move() treats as no
// hover.
std::int32_t ViewInput::diff_line_at(QPoint position) {
    if (view_.document_ == nullptr || view_.row_map_ == nullptr || view_.line_height_ < 1)
        return -1;
    if (position.x() < 0 || position.x() >= view_.gutter_width_) return -1;
    const std::int64_t row =
        std::int64_t{view_.verticalScrollBar()->value()} + position.y() / view_.line_height_;
    // A negative y needs its own test because integer division rounds towards zero: -5 / 20 is 0
    // and would hit the top row.
    if (position.y() < 0 || row >= view_.row_map_->rows().total) return -1;
    const std::uint32_t l = view_.row_map_->row_position(row).line;
    for (const DiffHunk& h : view_.decorations_.diff_hunks())
        if (hunk_covers(h, l)) return static_cast<std::int32_t>(l);
    return -1;
}

void ViewInput::update_cursor_shape(QPoint position) {
    // A selection dragged over the gutter keeps the text cursor. The last shape is remembered so
    // that setCursor() runs only on a change, not on each mouse move.
    const bool arrow = position.x() < view_.gutter_width_ && !dragging_;
    if (arrow == arrow_cursor_) return;
    arrow_cursor_ = arrow;
    view_.viewport()->setCursor(arrow ? Qt::ArrowCursor : Qt::IBeamCursor);
}

bool ViewInput::mouse_press(QMouseEvent* event) {
    // Runs for every button, and before the caret moves, so that the composed text is committed
    // where it was being typed.
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();
    if (event->button() != Qt::LeftButton || view_.document_ == nullptr) {
        return false;
    }
    const PieceTable& t = view_.document_->table();
    const QPoint p = event->position().toPoint();
    if (p.x() < view_.gutter_width_ && view_.line_height_ > 0 && view_.row_map_ != nullptr) {
        const std::int64_t row =
            std::int64_t{view_.verticalScrollBar()->value()} + p.y() / view_.line_height_;
        // Accepted before the row is checked: a click in the gutter below the last row is used up
        // without effect.
        event->accept();
        if (p.y() < 0 || row < 0 || row >= view_.row_map_->rows().total) return true;
        const std::uint32_t l = view_.row_map_->row_position(row).line;
        const std::int32_t b = breakpoint_column_width(*view_.document_, view_.space_advance_);
        const std::int32_t f = fold_column_width(*view_.document_, view_.space_advance_);
        // With both columns 7 wide, x 8 to 14 is the breakpoint column, 15 to 21 the fold column,
        // and the diff area starts at 22. A click that none of them takes selects the line.
        if (b > 0 && p.x() >= 8 && p.x() < b + 8) {
            emit view_.breakpointToggleRequested(l);
            return true;
        }
        if (diff_hunk_at(p)) return true;
        // Only a line on which a region starts reacts here. The fold toggles with the scroll
        // position kept, so the marker stays under the pointer.
        if (f > 0 && p.x() >= b + 8 && p.x() < b + f + 8 &&
            view_.folds_.ranges().is_fold_start(editor::layout::PieceTableLineSource(t), l,
                                                kFoldTabWidth)) {
            view_.toggle_fold_at(l, true);
            return true;
        }
        // Takes the line with its line break. No drag starts from the gutter, and the zeroed count
        // makes the next click in the text a single one.
        view_.selections_.set_primary(t.line_start(l), next_line_start(t, l));
        dragging_ = false;
        click_count_ = 0;
    } else {
        const std::uint64_t o = view_.offset_at(p);
        // The event's own time, so that a slow machine does not turn clicks into single ones.
        const auto now = static_cast<std::int64_t>(event->timestamp());
        // A click adds to the count when it lies within 4 pixels of the last, across and down
        // added together, and within the double-click interval. A shift of 3 and 2 gives 5 and
        // starts again at one. So does a click after a triple, or a timestamp that runs backwards.
        const QPoint d = p - last_click_pos_;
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
        // The second click normally arrives at mouse_double_click(), which sets the count to 2, so
        // the press after it makes 3. Dragging is off, so that a small move of the mouse does not
        // spoil the selected line.
        if (click_count_ == 3) {
            const std::uint32_t l = t.line_of(o);
            view_.selections_.set_primary(t.line_start(l), next_line_start(t, l));
            dragging_ = false;
            view_.refresh(true);
            event->accept();
            return true;
        }
        if (mods & Qt::AltModifier) {
            view_.selections_.add(SelectionRange{o, o});
            view_.selections_.normalize();
        } else if (mods & Qt::ShiftModifier) {
            // The anchor stays where it was, so the selection reaches from there to the click. The
            // remembered positions belong to the old caret and are cleared.
            SelectionRange& r = view_.selections_.ranges[0];
            r.caret = o;
            r.preferred_column = -1;
            r.preferred_x = -1.0f;
            r.at_row_end = 0;
            view_.selections_.drop_primary_duplicates();
        } else {
            // A plain click leaves exactly one range, dropping additional carets.
            view_.selections_.ranges.assign(1, SelectionRange{o, o});
        }
        dragging_ = true;
    }
    if (view_.controller_ != nullptr) view_.controller_->close_undo_group();
    view_.refresh(true);
    event->accept();
    return true;
}

bool ViewInput::mouse_double_click(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || view_.document_ == nullptr) {
        return false;
    }
    event->accept();
    const QPoint p = event->position().toPoint();
    if (p.x() < view_.gutter_width_) return true;
    const std::uint64_t o = view_.offset_at(p);
    // The caret goes to the word's end and the anchor to its start; off a word, both go to the
    // clicked offset.
    if (const auto word = word_range_at(o))
        view_.selections_.set_primary(word->start, word->end);
    else
        view_.selections_.set_primary(o, o);
    // Counts for the press that Qt delivered as a double click, so that a third click nearby
    // selects the line.
    click_count_ = 2;
    last_click_pos_ = p;
    last_click_ms_ = static_cast<std::int64_t>(event->timestamp());
    view_.refresh(true);
    return true;
}

bool ViewInput::mouse_move(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    update_cursor_shape(p);
    if (!dragging_) {
        const std::int32_t line = diff_line_at(p);
        // The signals and the repaint happen only when the hovered line changes, not for each move
        // within one line.
        if (line != view_.hovered_diff_line_) {
            view_.hovered_diff_line_ = line;
            view_.viewport()->update();
            if (line == -1)
                emit view_.gutterDiffHoverLeft();
            else
                emit view_.gutterDiffHovered(line,
                                             view_.row_rect(static_cast<std::uint32_t>(line)));
        }
        return false;
    }
    if (view_.document_ == nullptr) return true;
    SelectionRange& r = view_.selections_.ranges[0];
    // The anchor set by the press stays and the caret follows the pointer.
    r.caret = view_.offset_at(p);
    r.preferred_column = -1;
    r.preferred_x = -1.0f;
    r.at_row_end = 0;
    view_.selections_.drop_primary_duplicates();
    // The caret is shown at once instead of waiting for its next blink. Only a repaint is asked
    // for here, where a press does a full refresh.
    view_.caret_visible_ = true;
    view_.viewport()->update();
    event->accept();
    return true;
}

void ViewInput::mouse_release(QMouseEvent* event) {
    // Must be cleared before the cursor update, which keeps the text cursor while dragging: a
    // button released over the gutter then gets the arrow.
    dragging_ = false;
    update_cursor_shape(event->position().toPoint());
}

void ViewInput::leave() {
    // No mouse move arrives once the pointer is outside, so the hover has to be ended here. The
    // signal is sent only if a line was hovered.
    if (view_.hovered_diff_line_ != -1) {
        view_.hovered_diff_line_ = -1;
        view_.viewport()->update();
        emit view_.gutterDiffHoverLeft();
    }
}

// ---- Drag and drop

void ViewInput::drag_enter(QDragEnterEvent* event) {
    drag_move(event);
}

void ViewInput::drag_move(QDragMoveEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data != nullptr && (data->hasUrls() || data->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ViewInput::drop(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (view_.document_ == nullptr || view_.controller_ == nullptr || data == nullptr) {
        event->ignore();
        return;
    }
    // Files come before text because a drag of files often carries their names as text too. A URL
    // that is not a local file gives an empty path and is skipped.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            const QString path = url.toLocalFile();
            if (!path.isEmpty()) emit view_.fileDropped(path);
        }
        event->acceptProposedAction();
        return;
    }
    if (data->hasText()) {
        // The text goes in at the pointer, not at the caret. A controller that cannot edit sends
        // no signal, so the view is refreshed here.
        view_.controller_->drop_text(view_.offset_at(event->position().toPoint()), data->text());
        event->acceptProposedAction();
        if (!view_.controller_->can_edit()) view_.refresh(true);
        return;
    }
    event->ignore();
}

// ---- Input method

SurroundingText ViewInput::surrounding_text() const {
    SurroundingText st;
    if (view_.document_ == nullptr || view_.selections_.ranges.empty()) return st;
    const PieceTable& t = view_.document_->table();
    const SelectionRange& r = view_.selections_.ranges[0];
    const std::uint64_t size = t.size();
    const std::uint64_t c = std::min(r.caret, size);
    const std::uint32_t line = t.line_of(c);
    const std::uint64_t ls = t.line_start(line);
    const std::uint64_t next = next_line_start(t, line);
    // The window reaches up to 1024 bytes back but not past the line's start. UTF-8 continuation
    // bytes have the form 10xxxxxx; the start moves forward over them, so that a character cut by
    // the edge is left out whole.
    std::uint64_t start = std::max(ls, c > kSurroundingBytes ? c - kSurroundingBytes : 0);
    while (start < c && (t.at(start) & 0xC0) == 0x80) ++start;
    // The end moves back for the same reason, but not before the caret.
    std::uint64_t end = std::min(c + kSurroundingBytes, next);
    while (end < size && end > c && (t.at(end) & 0xC0) == 0x80) --end;
    std::string bytes = t.text(start, end - start);
    // Qt counts in UTF-16 units, the document in bytes: "é" is two bytes but one unit, and an
    // emoji four bytes but two units.
    const std::int32_t cursor = utf16_length(bytes.substr(0, c - start));
    // An anchor outside the window is reported at its nearer edge, so a long selection looks
    // shorter to the input method.
    const std::uint64_t a = std::min(r.anchor, end);
    const std::int32_t anchor = a > start ? utf16_length(bytes.substr(0, a - start)) : 0;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    st.text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    st.start = start;
    // The line break was removed after the positions were counted, so they are cut to the
    // remaining text; an anchor on the next line's start would otherwise point past it.
    const auto length = static_cast<std::int32_t>(st.text.size());
    st.cursor = std::min(cursor, length);
    st.anchor = std::min(anchor, length);
    return st;
}

void ViewInput::input_method(QInputMethodEvent* event) {
    if (view_.document_ == nullptr || view_.controller_ == nullptr ||
        view_.controller_->read_only()) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const bool replaces = event->replacementLength() > 0;
    // The preedit first, so that the refresh after an edit already shows it.
    preedit_ = event->preeditString();
    // The cursor stands at the end of the preedit unless an attribute places it. An attribute of
    // length 0 hides it, which is stored as -1.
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
            // Formats with neither an underline nor a background leave no mark.
            if (underlined || background)
                preedit_marks_.push_back(PreeditMark{a.start, a.length, background});
        }
    }
    // An edit refreshes the view once, through the controller's `edited`.
    const bool edits = (replaces || !commit.isEmpty()) && view_.controller_->can_edit();
    if (replaces) {
        // Taken before the selection changes, since the replacement's start counts from the cursor
        // the input method knows.
        const SurroundingText st = surrounding_text();
        const auto length = static_cast<std::int64_t>(st.text.size());
        const std::int64_t e = std::clamp<std::int64_t>(
            std::int64_t{st.cursor} + event->replacementStart(), 0, length);
        const std::int64_t f = std::min(e + event->replacementLength(), length);
        // Converts units of the surrounding text back to document bytes. For "héllo" with the
        // cursor at 5, start -4 and length 1 give units 1 to 2, which are bytes 1 to 3: the "é".
        const auto bytes_of = [&](std::int64_t units) {
            return static_cast<std::uint64_t>(st.text.left(units).toUtf8().size());
        };
        view_.selections_.collapse_to_primary();
        // The replaced text is selected first, so that typing the commit string overwrites it.
        // With no commit string, backspace() removes the selection. The undo group is closed in
        // between, which keeps the replacement apart from earlier typing.
        view_.selections_.set_primary(st.start + bytes_of(e), st.start + bytes_of(f));
        view_.controller_->close_undo_group();
        if (commit.isEmpty()) view_.controller_->backspace();
    }
    if (!commit.isEmpty()) view_.controller_->type_text(commit);
    if (!edits) {
        // A change of the preedit alone touches neither text nor caret, so a repaint is enough.
        if (commit.isEmpty() && !replaces)
            view_.viewport()->update();
        else
            view_.refresh(true);
    }
    event->accept();
}

std::optional<QVariant> ViewInput::input_method_query(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return view_.document_ != nullptr && view_.controller_ != nullptr &&
                   !view_.controller_->read_only();
        case Qt::ImCursorRectangle: {
            if (view_.document_ == nullptr || view_.row_map_ == nullptr ||
                view_.selections_.ranges.empty())
                return QRect();
            TextView* self = &view_;
            const auto pos = self->caret_position(view_.selections_.ranges[0]);
            if (!pos) return QRect();
            const QFontMetricsF metrics(view_.font());
            // The caret's own position lies before the preedit, so the width of the preedit up to
            // its cursor is added. A hidden cursor, -1, counts as 0.
            const int shift = static_cast<int>(std::lround(
                metrics.horizontalAdvance(preedit_.left(std::max(0, preedit_cursor_)))));
            const int y = static_cast<int>((pos->first - view_.verticalScrollBar()->value()) *
                                           view_.line_height_);
            // The position was worked out in the viewport and is mapped to the widget, in whose
            // coordinates Qt expects the answer.
            return QRect(view_.viewport()->mapTo(self, QPoint(pos->second + shift, y)),
                         QSize(1, view_.line_height_));
        }
        case Qt::ImFont:
            return QVariant::fromValue(view_.font());
        case Qt::ImCursorPosition:
            return surrounding_text().cursor;
        case Qt::ImSurroundingText:
            return surrounding_text().text;
        case Qt::ImAnchorPosition:
            return surrounding_text().anchor;
        case Qt::ImAbsolutePosition: {
            const SurroundingText st = surrounding_text();
            // From the limit on, positions are counted from the surrounding text's start instead
            // of the document's. Below it, the sum stays under 2^31, as the cursor is at most 1024
            // units into that text.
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
            // An empty result means the query is not answered here, which differs from an answer
            // that holds an empty value.
            return std::nullopt;
    }
}

// Resets the state without repainting or telling the input method.
void ViewInput::clear_preedit() {
    preedit_.clear();
    preedit_marks_.clear();
    preedit_cursor_ = -1;
}

}  // namespace qel_app
