#include "app/settings/ToggleSwitch.h"

#include <QPainter>
#include <QPen>

#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr int kWidth = 34;
constexpr int kHeight = 18;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Fixed, so a stretching layout never moves the knob away from the ends.
    setFixedSize(kWidth, kHeight);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { update(); });
}

QSize ToggleSwitch::sizeHint() const {
    return {kWidth, kHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const bool on = isChecked();
    const qreal w = width();
    const qreal h = height();
    const qreal radius = h * 0.5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme.accent : theme.elevated);
    painter.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    if (!on) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.border, 1));
        painter.drawRoundedRect(QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

    const qreal knob = h - 4;
    const qreal x = on ? w - 2 - knob : 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme.accentText : theme.text);
    painter.drawEllipse(QRectF(x, 2, knob, knob));
}

}  // namespace qel_app
