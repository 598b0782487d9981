/*
 * Shows a list of colours as discs in equal slots and keeps the index of the selected one.
 * Painting and hit testing both work from the index and the slot pitch, so the two have to change
 * together.
 */
#include "app/settings/SwatchRow.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/frame/ThemeManager.h"
#include "app/settings/ControlPaint.h"

namespace qel_app {

namespace {

// Each swatch owns 29 pixels: a 28-pixel hit box (the disc and its ring) and a 1-pixel gap.
constexpr int kPitch = 29;
constexpr int kHitWidth = 28;
constexpr int kDisc = 20;
const QString kCheck = QStringLiteral("<path d='M5 12.5l4.5 4.5L19 7'/>");

}  // namespace

SwatchRow::SwatchRow(QWidget* parent) : QWidget(parent) {
    set_up_control(this);
}

void SwatchRow::set_colors(const QStringList& colors) {
    colors_ = colors;
    if (current_ >= colors_.size()) current_ = 0;
    updateGeometry();
    update();
}

void SwatchRow::set_current(int index) {
    if (index < 0 || index >= colors_.size() || index == current_) return;
    current_ = index;
    update();
}

QSize SwatchRow::sizeHint() const {
    // Five colours give 29 * 5 - 1 = 144 pixels, as the last slot needs no gap.
    return {colors_.isEmpty() ? 20 : kPitch * static_cast<int>(colors_.size()) - 1, 28};
}

void SwatchRow::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int top = height() / 2 - kDisc / 2;
    for (int i = 0; i < colors_.size(); ++i) {
        const QColor color(colors_[i]);
        // The 4-pixel offset leaves room for the ring, which then fills the hit box exactly: disc
        // 1 spans 33 to 53 and its ring 29 to 57.
        const QRectF box(4 + kPitch * i, top, kDisc, kDisc);
        const bool selected = i == current_;
        if (selected) {
            // A 2-pixel ring of the swatch's colour around a 2-pixel gap of the background.
            p.setBrush(color);
            p.drawEllipse(box.adjusted(-4, -4, 4, 4));
            p.setBrush(theme.bg);
            p.drawEllipse(box.adjusted(-2, -2, 2, 2));
        }
        p.setBrush(color);
        p.drawEllipse(box);
        if (selected)
            paint_control_glyph(p, kCheck, QColor(QStringLiteral("#ffffff")), 13,
                                QRect(int(box.x()), int(box.y()), kDisc, kDisc));
    }
}

void SwatchRow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const qreal x = event->position().x();
    // Flooring a negative x would give index -1, which the bounds test below does not reject.
    if (x < 0) return;
    const int i = static_cast<int>(std::floor(x / kPitch));
    // At x = 57 the slot is 1 and its hit box ends at 29 + 28 = 57, so the press is in the gap and
    // changes nothing.
    if (i >= colors_.size() || x >= kPitch * i + kHitWidth || i == current_) return;
    current_ = i;
    update();
    emit changed(i);
}

}  // namespace qel_app
