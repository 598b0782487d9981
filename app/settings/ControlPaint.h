#pragma once

// What the hand-painted settings controls share: the default font at a pixel size (they ignore
// the interface font), their theme-dependent height and radius, glyphs centred in a box, and the
// set-up that makes them mouse-only and repaint on every theme change.

#include <QFont>
#include <QRect>
#include <QString>

class QColor;
class QPainter;
class QWidget;

namespace qel_app {

QFont control_font(int pixel_size, QFont::Weight weight = QFont::Normal);
int control_text_width(const QString& text, int pixel_size);
// Graphite-based themes are denser: their controls are 2 pixels lower.
int control_height(int height);
// The theme's corner radius less `less`, never below 0.
int control_radius(int less);
// A glyph from SVG path data, `size` pixels square in the middle of `box`; nothing when the icon
// does not load.
void paint_control_glyph(QPainter& painter, const QString& path_data, const QColor& color, int size,
                         const QRect& box);
// Clips `painter` to the control's rounded outline (the caller saves and restores around it).
void clip_to_outline(QPainter& painter, const QSize& size, int radius);
// No keyboard focus, the pointing-hand cursor, and a repaint on every theme change (the theme's
// restyling lays the controls out again, so their theme-dependent size hints are read anew).
void set_up_control(QWidget* control);

}  // namespace qel_app
