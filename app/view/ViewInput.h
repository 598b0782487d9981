#pragma once

// The text view's input: keys, the mouse, drops and the input method. Movements run on the
// view's selection set; every edit goes to the tab's edit controller, which is the only thing
// input changes text through. It owns the state of the gesture in progress (a drag, the clicks
// counted towards a double or triple click) and the input method's preedit.

#include <QPoint>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/view/ViewTypes.h"
#include "editor/layout/RowMap.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;

namespace qel_app {

class TextView;

class ViewInput {
  public:
    explicit ViewInput(TextView& view) : view_(view) {}

    void key_press(QKeyEvent* event);
    // The mouse handlers return false where the scroll area's own handler should run.
    bool mouse_press(QMouseEvent* event);
    bool mouse_double_click(QMouseEvent* event);
    bool mouse_move(QMouseEvent* event);
    void mouse_release(QMouseEvent* event);
    void leave();
    void drag_enter(QDragEnterEvent* event);
    void drag_move(QDragMoveEvent* event);
    void drop(QDropEvent* event);
    void input_method(QInputMethodEvent* event);
    // Nothing for a query the scroll area answers.
    std::optional<QVariant> input_method_query(Qt::InputMethodQuery query) const;

    // The whole word containing an offset.
    std::optional<TextRange> word_range_at(std::uint64_t offset);
    SurroundingText surrounding_text() const;
    const QString& preedit() const { return preedit_; }
    std::int32_t preedit_cursor() const { return preedit_cursor_; }
    const std::vector<PreeditMark>& preedit_marks() const { return preedit_marks_; }
    std::int32_t click_count() const { return click_count_; }
    bool dragging() const { return dragging_; }
    void clear_preedit();

  private:
    bool run_movement(QKeyEvent* event);
    void move_rows(int n, bool extend);
    void move_to_row_edge(bool end, bool extend);
    struct CaretRow {
        std::uint32_t line = 0;
        std::uint64_t column = 0;
        editor::layout::RowPosition position;
    };
    // The primary caret's line, column and row; none without a document or a row map.
    std::optional<CaretRow> primary_caret_row() const;
    bool diff_hunk_at(QPoint position);
    std::int32_t diff_line_at(QPoint position);
    void update_cursor_shape(QPoint position);

    TextView& view_;
    QString preedit_;
    std::int32_t preedit_cursor_ = -1;
    std::vector<PreeditMark> preedit_marks_;
    bool dragging_ = false;
    std::int32_t click_count_ = 0;
    QPoint last_click_pos_;
    std::int64_t last_click_ms_ = 0;
    bool arrow_cursor_ = false;
};

}  // namespace qel_app
