/*
 * Closes a popup through an application-wide event filter, installed on show unless that is
 * switched off, and removed on hide. Presses outside and Escape end in dismiss(), whose close()
 * hides the popup and so takes the filter off again.
 */
#include "app/frame/OutsideClosePopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qel_app {

OutsideClosePopup::~OutsideClosePopup() {
    // ~QWidget can no longer reach this class's hideEvent(), so a popup destroyed while shown
    // drops its filter here.
    watch_outside(false);
}

void OutsideClosePopup::showEvent(QShowEvent* event) {
    if (watch_on_show_) watch_outside(true);
    QWidget::showEvent(event);
}

void OutsideClosePopup::hideEvent(QHideEvent* event) {
    watch_outside(false);
    QWidget::hideEvent(event);
}

void OutsideClosePopup::watch_outside(bool on) {
    if (on == filter_installed_) return;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    filter_installed_ = on;
}

void OutsideClosePopup::dismiss() {
    emit dismissed();
    close();
}

void OutsideClosePopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OutsideClosePopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Global coordinates are needed, since the press may belong to any widget of the program.
        if (!frameGeometry().contains(press->globalPosition().toPoint())) dismiss();
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qel_app
