#pragma once

// The rich editor's thin line glyphs as SVG path data on the 24 by 24 grid of make_svg_icon, and
// its two small font builders. A kind outside a set gives empty path data: an icon of no strokes.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace qel_app {

// Zoom control and menu: 0 minus, 1 plus, 2 chevron down, 3 check, 4 magnifier, 5 fit width,
// 6 whole page.
QString zoom_glyph(int kind);
QIcon zoom_icon(int kind, const QColor& color, int size);

// Toolbar: 0 bold … 9 justify, 10 link, 11 image, 12 chevron down.
QString rich_glyph(int kind);
QIcon rich_icon(int kind, const QColor& color, int size);

// Link popover: 0 link, 1 open externally, 2 copy, 3 break link.
QString link_glyph(int kind);
QIcon link_icon(int kind, const QColor& color, int size);

inline constexpr int kZoomGlyphCount = 7;
inline constexpr int kRichGlyphCount = 13;
inline constexpr int kLinkGlyphCount = 4;

QFont monospace_font(int pixel_size);
QFont sized_font(int pixel_size, int weight);

}  // namespace qel_app
