/*
 * Draws stroked icons: path data is wrapped in a complete SVG document, rendered into a
 * transparent pixmap and returned as a QIcon. bar_icon() takes its path from a fixed table and
 * uses the same renderer. Colour and scale are baked into the pixels, so a change of either needs
 * a new icon.
 */
#include "app/frame/Icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>

namespace qel_app {

namespace {

// The position in the table is the public icon index, so reordering entries changes what callers
// get.
constexpr std::array<const char*, kBarIconCount> kBarIcons = {
    "<path d='M12 19V5 M6 11l6-6 6 6'/>",
    "<path d='M12 5v14 M6 13l6 6 6-6'/>",
    "<path d='M6 6l12 12 M18 6L6 18'/>",
    "<path d='M6 9l6 6 6-6'/>",
    "<path d='M4 7h12a3.5 3.5 0 0 1 0 7h-5 M13 11l-2 3 2 3 M4 17h4'/>",
    "<rect x='3.5' y='3.5' width='17' height='17' rx='1.5' stroke-width='1.4' "
    "stroke-dasharray='3 2.2'/>",
    "<rect x='3.5' y='6.5' width='17' height='11' rx='1.5'/>",
    "<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/>",
    "<rect x='5' y='11' width='14' height='9' rx='2'/><path d='M8 11V8a4 4 0 0 1 8 0v3'/>",
    "<path d='M12 5v14 M5 12h14'/>",
    "<circle cx='12' cy='12' r='9'/><path d='M12 7v5l3 2'/>",
    "<path d='M7 4l5 5 5-5 M7 20l5-5 5 5'/>",
    "<path d='M7 9l5-5 5 5 M7 15l5 5 5-5'/>",
    "<rect x='3.5' y='4.5' width='17' height='15' rx='1.5'/><path d='M3.5 12h17 M7 15.5h7'/>",
};

}  // namespace

// Icons are drawn at least at double resolution so they stay crisp when the screen scales.
qreal icon_scale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    return std::max<qreal>(ratio, 2.0);
}

QIcon make_svg_icon(const QString& path_data, const QColor& color, int size) {
    // All three texts go in with one arg() call, so a percent sign in the path data is not taken
    // for a placeholder.
    const QString svg =
        QStringLiteral(
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
            "stroke='%1' stroke-opacity='%2' stroke-width='1.6' stroke-linecap='round' "
            "stroke-linejoin='round'>%3</svg>")
            .arg(color.name(QColor::HexRgb), QString::number(color.alphaF(), 'f', 3), path_data);
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) return {};

    const qreal scale = icon_scale();
    // Size 16 at ratio 1 gets scale 2 and 32 pixels; at ratio 3 it gets 48.
    const int pixels = static_cast<int>(std::lround(size * scale));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    // From here the painter works in logical units, so the drawing is measured by size and not by
    // pixels.
    pixmap.setDevicePixelRatio(scale);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a unit stays free on each side: size 16 draws from 0.5 to 15.5.
        renderer.render(&painter, QRectF(0.5, 0.5, size - 1, size - 1));
    }
    return QIcon(pixmap);
}

QString bar_icon_path(int index) {
    if (index < 0 || index >= kBarIconCount) return {};
    return QString::fromLatin1(kBarIcons[static_cast<size_t>(index)]);
}

QIcon bar_icon(int index, const QColor& color, int size) {
    // An index out of range gives an empty path, which is still valid SVG, so the icon is
    // transparent and not null.
    return make_svg_icon(bar_icon_path(index), color, size);
}

QString css_rgba(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace qel_app
