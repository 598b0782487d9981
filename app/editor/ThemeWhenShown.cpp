/*
 * Runs the callback at once on a theme change if the target is visible; otherwise pending_ carries
 * the change over to the event filter, which runs it at the next Show.
 */
#include "app/editor/ThemeWhenShown.h"

#include <QEvent>
#include <QWidget>

#include "app/frame/ThemeManager.h"

namespace qel_app {

ThemeWhenShown::ThemeWhenShown(QWidget* target, std::function<void()> restyle)
    : QObject(target), target_(target), restyle_(std::move(restyle)) {
    target_->installEventFilter(this);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &ThemeWhenShown::on_theme_changed);
}

ThemeWhenShown::~ThemeWhenShown() = default;

void ThemeWhenShown::on_theme_changed() {
    if (target_->isVisible()) {
        pending_ = false;
        if (restyle_) restyle_();
    } else {
        pending_ = true;
    }
}

bool ThemeWhenShown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_ && event->type() == QEvent::Show && pending_) {
        // Cleared before the callback, so a restyle that sets it again is kept for the next Show.
        pending_ = false;
        if (restyle_) restyle_();
    }
    return false;
}

}  // namespace qel_app
