#pragma once

#include <QColor>
#include <QString>

namespace qel_app {

// One segment of the status bar, rebuilt for every layout, paint and hit test.
struct StatusSegment {
    QString text;
    QColor color;       // text and icon
    QColor background;  // invalid: none
    QColor dot;         // invalid: none
    bool lock = false;
    QString icon;  // SVG path data; empty: none
    bool clickable = false;
};

}  // namespace qel_app
