#pragma once

// The scrolling rows of a diff tab: the old side left, the new side right, a header above each
// hunk with its stage, unstage and discard buttons. Rows are laid out once per model; painting and
// hit-testing look up only the rows in the visible band.

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "app/viewers/DiffModel.h"

class QMenu;
class QPainter;

namespace qel_app {

struct UiTheme;

// Hunk operations of buttons, menu entries and requests.
enum DiffHunkOp { kStageHunk = 0, kUnstageHunk = 1, kDiscardHunk = 2 };

// The concatenated "<path d='…'/>" elements, in the order given.
QString svg_path_elements(const QStringList& paths);

enum class DiffIcon { Stage, Unstage, Discard, Branch, History, Warning };
QString diff_icon_path(DiffIcon icon);
// Kept per icon, colour, size and screen scale: rows repaint their buttons often.
QIcon diff_icon(DiffIcon icon, const QColor& color, int size);
QFont pixel_font(int px);

// The fixed-pitch font of the diff rows, at max(11, whole part of the theme's font size).
QFont diff_font(const UiTheme& theme);

enum class DiffButtonState { Normal, Hovered, Disabled };
// A 28 by 22 button of the diff tab; danger buttons hover in the removal colours.
void paint_diff_button(QPainter* painter, const QRect& rect, DiffIcon icon, DiffButtonState state,
                       bool danger, const UiTheme& theme);

struct DiffRow {
    int kind = 0;   // 1 hunk header, 0 line
    int index = 0;  // hunk index for a header, line index for a line
};

struct HunkButton {
    QRect rect;
    int op = 0;
    int hunk = 0;
};

class DiffBody : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kHeaderHeight = 27;

    DiffBody(QWidget* parent, const DiffModel* model);

    std::function<void(int op, int hunk)> on_hunk_action;
    bool source_dirty = false;
    QString hint;

    void set_model(const DiffModel* model) { model_ = model; }
    void rebuild_rows();
    void update_scrollbars();

    // A hunk header's title and context.
    static std::pair<QString, QString> hunk_header_text(const QString& header);

    const QList<DiffRow>& rows() const { return rows_; }
    const QList<int>& line_hunks() const { return line_hunks_; }
    const QList<HunkButton>& hunk_buttons() const { return hunk_buttons_; }
    int hovered_hunk() const { return hovered_hunk_; }
    int hovered_op() const { return hovered_op_; }
    // The row under a viewport point, or -1.
    int row_at(int y) const;
    // Top of a row in content coordinates.
    int row_top(int row) const { return row_tops_[size_t(row)]; }
    // The menu for a viewport point, or null where none opens; the caller owns it.
    QMenu* context_menu_at(const QPoint& pos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    int hunk_of_line(const DiffLine& line) const;
    void paint_empty_state(QPainter& painter);
    void paint_header(QPainter& painter, int y, int width, int hunk);
    void paint_half(QPainter& painter, const DiffLine& line, bool old_side, int x0, int x1, int y, int h);

    const DiffModel* model_ = nullptr;
    QList<DiffRow> rows_;
    QList<int> line_hunks_;
    QList<HunkButton> hunk_buttons_;
    int hovered_hunk_ = -1;
    int hovered_op_ = -1;
    // Row tops in content coordinates, one more than the rows: the last is the total height.
    std::vector<int> row_tops_{0};
    // Hunks in order and disjoint on both sides: a line's hunk by binary search.
    bool hunks_ordered_ = false;
};

}  // namespace qel_app
