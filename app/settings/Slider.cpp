/*
 * Holds a bounded integer and converts between it and a position along a track. Painting turns the
 * value into a fraction of the range for the fill and the knob; the mouse handlers turn x back
 * into a value through take_pointer. Both directions use the same track rectangle, so the knob
 * settles as near the pointer as whole values allow.
 */
#include "app/settings/Slider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/ThemeManager.h"
#include "app/settings/ControlPaint.h"

namespace qel_app {

namespace {

// The track starts 7 pixels in, so the knob's half fits at the minimum; the rightmost 46 pixels
// hold the read-out.
constexpr int kTrackLeft = 7;
// At the hinted width of 236 the track is 236 - 72 = 164 pixels and ends at 7 + 164 = 171; the
// read-out begins at 190, which leaves room for the knob's overhang.
constexpr int kTrackSlack = 72;
constexpr int kReadoutWidth = 46;
constexpr int kKnob = 14;

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent) {
    set_up_control(this);
}

void Slider::set_range(int min, int max, const QString& unit) {
    // min + 1 must exist, so the largest minimum is one below INT_MAX.
    min_ = std::min(min, std::numeric_limits<int>::max() - 1);
    max_ = std::max(max, min_ + 1);
    unit_ = unit;
    value_ = std::clamp(value_, min_, max_);
    update();
}

void Slider::set_value(int value) {
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    update();
}

QString Slider::readout() const {
    return QString::number(value_) + unit_;
}

QSize Slider::sizeHint() const {
    return {236, 18};
}

QRect Slider::track() const {
    return {kTrackLeft, height() / 2 - 2, width() - kTrackSlack, 4};
}

void Slider::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const int w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Subtracted in 64 bits because the span can exceed an int, as from INT_MIN to INT_MAX.
    const double f = min_ < max_ ? double(qint64(value_) - min_) / double(qint64(max_) - min_) : 0;
    QRect bar = track();
    bar.setWidth(std::max(bar.width(), 0));  // a slider too narrow for a track paints none
    const int filled = static_cast<int>(std::lround(bar.width() * f));
    p.setPen(Qt::NoPen);
    p.setBrush(theme.border);
    p.drawRoundedRect(bar, 2, 2);
    QRect fill = bar;
    fill.setWidth(filled);
    p.setBrush(theme.accent);
    p.drawRoundedRect(fill, 2, 2);

    p.setPen(QPen(theme.borderStrong, 1));
    p.setBrush(QColor(QStringLiteral("#ffffff")));
    p.drawEllipse(QRectF(bar.left() + filled - kKnob / 2, h * 0.5 - kKnob / 2, kKnob, kKnob));

    p.setFont(control_font(12));
    p.setPen(theme.text);
    p.drawText(QRect(w - kReadoutWidth, 0, kReadoutWidth, h), Qt::AlignRight | Qt::AlignVCenter,
               readout());
}

void Slider::take_pointer(qreal x) {
    const QRect bar = track();
    // A zero width would divide by zero below, and a negative one would reverse the direction.
    if (bar.width() < 1) return;
    const double f = std::clamp((x - bar.left()) / bar.width(), 0.0, 1.0);
    // With a range of 0 to 100 and a 164-pixel track, x = 89 gives (89 - 7) / 164 = 0.5, so the
    // value is 50.
    const int value = static_cast<int>(min_ + std::lround(double(qint64(max_) - min_) * f));
    if (value == value_) return;
    value_ = value;
    update();
    emit changed(value_);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    take_pointer(event->position().x());
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the held ones are tested.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    take_pointer(event->position().x());
}

}  // namespace qel_app
