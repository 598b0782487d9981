/*
 * Keeps an integer between bounds and moves it by a fixed step when either end of the widget is
 * pressed. Both setters of the number and the press handler pass through one clamping method. The
 * disabled state is a flag of its own, apart from the one QWidget keeps, so the paint and press
 * handlers each test it.
 */
#include "app/settings/Stepper.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/frame/ThemeManager.h"
#include "app/settings/ControlPaint.h"

namespace qel_app {

namespace {

constexpr int kButton = 24;
constexpr int kNumberPx = 13;
constexpr int kGlyph = 14;
constexpr qreal kDisabledOpacity = 0.45;
const QString kMinus = QStringLiteral("<path d='M5 12h14'/>");
const QString kPlus = QStringLiteral("<path d='M12 5v14'/><path d='M5 12h14'/>");

}  // namespace

Stepper::Stepper(QWidget* parent) : QWidget(parent) {
    set_up_control(this);
}

// Takes 64 bits so that a press can hand over value_ plus or minus step_ without overflow near the
// ends of int.
int Stepper::clamped(qint64 value) const {
    if (max_ < value) return max_;
    if (value < min_) return min_;
    return static_cast<int>(value);
}

void Stepper::set_range(int min, int max, int step, const QString& unit) {
    min_ = min;
    max_ = max;
    step_ = std::max(step, 1);
    unit_ = unit;
    value_ = clamped(value_);
    // The hinted width depends on the maximum and the unit, so the layout has to ask again.
    updateGeometry();
    update();
}

void Stepper::set_value(int value) {
    value = clamped(value);
    if (value == value_) return;
    value_ = value;
    update();
}

void Stepper::set_disabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QSize Stepper::sizeHint() const {
    const int t = control_text_width(QString::number(max_) + unit_, kNumberPx);
    // A 20-pixel text gives max(36, 42) + 50 = 92 and a 40-pixel one 56 + 50 = 106; the 50 holds
    // both 24-pixel buttons with 2 pixels over.
    return {std::max(t + 16, 42) + 50, control_height(26)};
}

void Stepper::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const int w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (disabled_) p.setOpacity(kDisabledOpacity);

    const int r = control_radius(1);
    // Saved so that the clip ends with the background and does not cut the outline drawn last.
    p.save();
    clip_to_outline(p, size(), r);
    p.fillRect(rect(), theme.bg);
    p.restore();

    const QRect minus(0, 0, kButton, h);
    const QRect middle(kButton, 0, w - 2 * kButton, h);
    const QRect plus(w - kButton, 0, kButton, h);
    p.setPen(QPen(theme.border, 1));
    p.drawLine(kButton, 0, kButton, h);
    p.drawLine(w - kButton, 0, w - kButton, h);
    paint_control_glyph(p, kMinus, theme.textDim, kGlyph, minus);
    paint_control_glyph(p, kPlus, theme.textDim, kGlyph, plus);

    const QFont font = control_font(kNumberPx);
    const QFontMetrics metrics(font);
    const QString number = QString::number(value_);
    const int e = metrics.horizontalAdvance(number);
    // The unit's width includes the 2-pixel gap: a number 16 wide and a unit 10 wide form a block
    // of 28, which starts 14 pixels left of the centre.
    const int u = unit_.isEmpty() ? 0 : metrics.horizontalAdvance(unit_) + 2;
    const int x0 = middle.center().x() - (e + u) / 2;
    p.setFont(font);
    p.setPen(theme.text);
    p.drawText(QRect(x0, 0, e, h), Qt::AlignLeft | Qt::AlignVCenter, number);
    if (!unit_.isEmpty()) {
        p.setPen(theme.textFaint);
        p.drawText(QRect(x0 + e + 2, 0, u, h), Qt::AlignLeft | Qt::AlignVCenter, unit_);
    }

    p.setPen(QPen(theme.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), r, r);
}

void Stepper::mousePressEvent(QMouseEvent* event) {
    // Accepted before the disabled test, so a press on a faded stepper or on the number does not
    // pass to the parent.
    event->accept();
    if (disabled_) return;
    const qreal x = event->position().x();
    qint64 candidate = value_;
    if (x < kButton)
        candidate -= step_;
    else if (x >= width() - kButton)
        candidate += step_;
    else
        return;
    const int value = clamped(candidate);
    if (value == value_) return;
    value_ = value;
    update();
    emit changed(value_);
}

}  // namespace qel_app
