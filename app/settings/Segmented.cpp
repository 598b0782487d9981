/*
 * Paints a row of text segments with one selected and lets a mouse press choose another. Painting,
 * the size hint and hit testing all take their widths from the same function, so a press lands on
 * the segment drawn there. Only a press that changes the selection emits `changed`; setting it
 * from code is silent.
 */
#include "app/settings/Segmented.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/frame/ThemeManager.h"
#include "app/settings/ControlPaint.h"

namespace qel_app {

namespace {

constexpr int kTextPx = 12;
constexpr int kTextPadding = 22;
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

Segmented::Segmented(QWidget* parent) : QWidget(parent) {
    set_up_control(this);
}

void Segmented::set_items(const QStringList& items) {
    items_ = items;
    // The index is kept while it still fits: 3 falls back to 0 when only two items are given.
    if (current_ >= items_.size()) current_ = 0;
    updateGeometry();
    update();
}

void Segmented::set_current(int index) {
    if (index < 0 || index >= items_.size() || index == current_) return;
    current_ = index;
    update();
}

void Segmented::set_disabled(bool disabled) {
    if (disabled == disabled_) return;
    disabled_ = disabled;
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

int Segmented::segment_width(int index) const {
    return control_text_width(items_[index], kTextPx) + kTextPadding;
}

QSize Segmented::sizeHint() const {
    // Two pixels for the outline and one per boundary: widths 40, 50 and 60 give 2 + 2 + 150 =
    // 154.
    int width = 2 + std::max<int>(items_.size() - 1, 0);
    for (int i = 0; i < items_.size(); ++i) width += segment_width(i);
    return {width, control_height(26)};
}

void Segmented::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const int w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (disabled_) p.setOpacity(kDisabledOpacity);

    const int r = control_radius(1);
    p.save();
    // The clip keeps the selected fill inside the rounded corners; it is lifted before the outline
    // is drawn.
    clip_to_outline(p, size(), r);
    int x = 1;
    for (int i = 0; i < items_.size(); ++i) {
        const int sw = segment_width(i);
        const QRect segment(x, 0, sw, h);
        const bool selected = i == current_;
        if (selected) p.fillRect(segment, theme.accentDim);
        if (i > 0) {
            p.setPen(QPen(theme.border, 1));
            p.drawLine(x, 0, x, h);
        }
        p.setFont(control_font(kTextPx, selected ? QFont::DemiBold : QFont::Normal));
        p.setPen(selected ? theme.accent : theme.textDim);
        p.drawText(segment, Qt::AlignCenter, items_[i]);
        x += sw;
    }
    p.restore();

    p.setPen(QPen(theme.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), r, r);
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    // Accepted even when disabled, so the press doesn't pass to the parent.
    event->accept();
    if (disabled_) return;
    const qreal x = event->position().x();
    // Starts at 1 as painting does: widths 40 and 50 give edges 41 and 91, so x = 41 picks the
    // second segment and x = 91 none.
    int edge = 1;
    for (int i = 0; i < items_.size(); ++i) {
        edge += segment_width(i);
        if (x < edge) {
            if (i != current_) {
                current_ = i;
                update();
                emit changed(i);
            }
            return;
        }
    }
}

}  // namespace qel_app
