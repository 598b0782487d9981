/*
 * Draws progress as a bar or a sliding segment, where any negative fraction means indeterminate.
 * The active switch and the show and hide events decide again whether the sweep timer runs.
 */
#include "app/search/SearchStrip.h"

#include <QPainter>
#include <algorithm>

namespace qel_app {

SearchStrip::SearchStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchStrip"));
    setFixedHeight(2);
    setProperty("fraction", -1.0);
    sweep_timer_.setInterval(30);
    connect(&sweep_timer_, &QTimer::timeout, this, &SearchStrip::tick);
}

SearchStrip::~SearchStrip() = default;

void SearchStrip::set_active(bool active) {
    active_ = active;
    setVisible(active);
    // Must follow setVisible, since the rule asks isVisible(). Under a hidden parent that is still
    // false, and showEvent applies the rule later.
    apply_timer_rule();
}

void SearchStrip::set_strip_fraction(double fraction) {
    fraction_ = fraction;
    setProperty("fraction", fraction);
    update();
}

void SearchStrip::set_color(const QColor& color) {
    color_ = color;
    update();
}

void SearchStrip::tick() {
    // About 1.5 s from the left edge to the right one.
    sweep_ += 0.02;
    if (sweep_ > 1.0) sweep_ = 0.0;
    update();
}

void SearchStrip::apply_timer_rule() {
    if (active_ && fraction_ < 0 && isVisible()) {
        if (!sweep_timer_.isActive()) sweep_timer_.start();
    } else {
        sweep_timer_.stop();
    }
}

void SearchStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height();
    if (fraction_ >= 0) {
        const int bar = int(w * std::min(fraction_, 1.0));
        if (bar > 0) painter.fillRect(0, 0, bar, h, color_);
        return;
    }
    const int segment = int(w * 0.25);
    if (segment <= 0) return;
    // The segment enters from beyond the left edge and leaves past the right one. At width 400 it
    // is 100 wide, and x runs from -100 through 150 at half way to 400.
    const int x = int((w + segment) * sweep_) - segment;
    painter.fillRect(x, 0, segment, h, color_);
}

void SearchStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    apply_timer_rule();
}

void SearchStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    apply_timer_rule();
}

}  // namespace qel_app
