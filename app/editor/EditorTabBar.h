#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QTabBar>

namespace qel_app {

// The document tab bar: painted from the theme, with a badge, the name and a close cross or
// unsaved dot per tab, its own close zone, and a new-document request from the free part.
class EditorTabBar : public QTabBar {
    Q_OBJECT

  public:
    explicit EditorTabBar(QWidget* parent = nullptr);
    ~EditorTabBar() override;

    // The 14 by 14 square at the right end of the tab; only the current tab's reacts.
    QRect close_zone(int index) const;
    bool close_hovered() const { return close_hovered_; }
    // The extension the badge of a tab shows, from the file name of its tool tip or text.
    QString badge_extension(int index) const;

    QSize sizeHint() const override;

  signals:
    void newTabRequested();

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;

  private:
    QString label(int index) const;

    bool close_hovered_ = false;
    QPoint press_pos_;
    bool dragged_ = false;  // the left button moved past the drag distance since it was pressed
};

}  // namespace qel_app
