#pragma once

#include <QWidget>

namespace qel_app {

// A popup that while shown watches the whole program: a press outside it or Escape anywhere calls
// dismiss(), which closes it and says so with dismissed(). The press still reaches what it landed
// on; Escape goes no further.
class OutsideClosePopup : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    ~OutsideClosePopup() override;

    bool filter_installed() const { return filter_installed_; }

  signals:
    void dismissed();

  protected:
    void dismiss();
    // Off: the popup watches only while watch_outside(true) says so.
    void set_watch_on_show(bool on) { watch_on_show_ = on; }
    void watch_outside(bool on);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool filter_installed_ = false;
    bool watch_on_show_ = true;
};

}  // namespace qel_app
