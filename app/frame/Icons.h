#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace qel_app {

inline constexpr int kBarIconCount = 14;

// A round-stroked icon from SVG path data on a 24 by 24 grid, rendered at the primary screen's
// pixel ratio but at least 2; a null icon when the SVG does not load.
QIcon make_svg_icon(const QString& path_data, const QColor& color, int size);
// The pixel ratio those icons are rendered at.
qreal icon_scale();

// The fourteen find-bar and find-in-files icons; any other index gives no strokes.
QString bar_icon_path(int index);
QIcon bar_icon(int index, const QColor& color, int size);

// "rgba(r,g,b,a)" with the alpha as a fraction with three digits, for style sheets.
QString css_rgba(const QColor& color);

}  // namespace qel_app
