#include "app/frame/OutsideClosePopup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qel_app {

OutsideClosePopup::~OutsideClosePopup() {
    remove_filter();
}

void OutsideClosePopup::showEvent(QShowEvent* event) {
    if (!filter_installed_) {
        qApp->installEventFilter(this);
        filter_installed_ = true;
    }
    QWidget::showEvent(event);
}

void OutsideClosePopup::hideEvent(QHideEvent* event) {
    remove_filter();
    QWidget::hideEvent(event);
}

void OutsideClosePopup::remove_filter() {
    if (!filter_installed_) return;
    qApp->removeEventFilter(this);
    filter_installed_ = false;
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
