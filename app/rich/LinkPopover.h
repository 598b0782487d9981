#pragma once

// The small panel the rich tab shows under a link: the editable address and three commands. It
// changes nothing itself; it reports the choice and closes. Escape anywhere and a press outside
// close it too; every close it makes is announced by dismissed(), after the choice's signal.

#include <QRect>
#include <QString>
#include <QWidget>

#include "app/frame/OutsideClosePopup.h"

class QAction;
class QLineEdit;

namespace qel_app {

class LinkPopover : public OutsideClosePopup {
    Q_OBJECT

  public:
    static constexpr int kWidth = 264;
    static constexpr int kHeight = 143;

    explicit LinkPopover(QWidget* parent);
    ~LinkPopover() override;

    void set_url(const QString& url);

    QLineEdit* edit() const { return edit_; }
    int hover_row() const { return hover_row_; }
    // 0 "Open in browser", 1 "Copy address", 2 "Break link".
    static QRect row_rect(int row);

  signals:
    void urlEntered(const QString& href);
    void openRequested(const QString& href);
    void copyRequested(const QString& href);
    void breakRequested();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void restyle();
    QString href() const;

    QLineEdit* edit_ = nullptr;
    QAction* link_action_ = nullptr;
    int hover_row_ = -1;
};

}  // namespace qel_app
