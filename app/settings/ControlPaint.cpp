/*
 * Small helpers for hand-painted controls: heights and radii read the theme at each call, so new
 * values are picked up after a theme change without being pushed to the controls.
 */
#include "app/settings/ControlPaint.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

QFont control_font(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

int control_text_width(const QString& text, int pixel_size) {
    return QFontMetrics(control_font(pixel_size)).horizontalAdvance(text);
}

int control_height(int height) {
    return ThemeManager::instance().base_graphite ? height - 2 : height;
}

// With a theme radius of 6, less 2 gives 4; with a radius of 1 it would be -1 and becomes 0.
int control_radius(int less) {
    return std::max(ThemeManager::instance().radius - less, 0);
}

void paint_control_glyph(QPainter& painter, const QString& path_data, const QColor& color, int size,
                         const QRect& box) {
    const QIcon icon = make_svg_icon(path_data, color, size);
    if (icon.isNull()) return;
    // Half the spare space goes on each side: a glyph of 14 in a box 20 wide starts 3 pixels in.
    const QRect square(box.x() + (box.width() - size) / 2, box.y() + (box.height() - size) / 2,
                       size, size);
    icon.paint(&painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

void set_up_control(QWidget* control) {
    control->setFocusPolicy(Qt::NoFocus);
    control->setCursor(Qt::PointingHandCursor);
    // The control is the connection's context, so the link ends with it; qOverload picks the
    // update() without arguments.
    QObject::connect(&ThemeManager::instance(), &ThemeManager::themeChanged, control,
                     qOverload<>(&QWidget::update));
}

void clip_to_outline(QPainter& painter, const QSize& size, int radius) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    painter.setClipPath(clip);
}

}  // namespace qel_app
