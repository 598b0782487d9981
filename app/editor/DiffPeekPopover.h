#pragma once

// The small frameless window the text tab shows over its gutter for one changed block: the lines
// the block removed and added relative to HEAD, with Stage, Revert and (when pinned) close. It
// only shows what it is given and emits signals; the tab does the work and hides it.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/frame/OutsideClosePopup.h"

namespace qel_app {

struct DiffPeek {
    QString base_label;
    int kind = 1;  // 0 lines added, 1 lines changed, 2 lines removed
    QStringList removed_lines;
    QStringList added_lines;
    bool pinned = false;      // opened by a click
    bool can_revert = true;   // the editor is not read-only
    bool can_stage = false;   // the document has no unsaved changes
};

class DiffPeekPopover : public OutsideClosePopup {
    Q_OBJECT

  public:
    explicit DiffPeekPopover(QWidget* parent);
    ~DiffPeekPopover() override;

    void set_hunk(const DiffPeek& peek);
    void activate();
    QSize sizeHint() const override;

    const DiffPeek& peek() const { return peek_; }
    bool pinned() const { return peek_.pinned; }
    int line_height() const { return line_height_; }
    int header_height() const { return header_height_; }
    int max_lines() const { return max_lines_; }
    QRect revert_rect() const;
    QRect stage_rect() const;
    QRect close_rect() const;

  signals:
    void stageRequested();
    void revertRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    DiffPeek peek_;
    int popup_width_ = 414;
    int header_height_ = 30;
    int line_height_ = 18;
    int max_lines_ = 12;
};

}  // namespace qel_app
