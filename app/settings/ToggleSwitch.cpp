/*
 * Paints a checkable button from cached pixmaps. Each paint event builds a key from the state, the
 * colours, the size and the pixel ratio, looks it up in a cache shared by the switches, and draws
 * the pill only when the key is new. The base class keeps the checked state, which the painting
 * just reads.
 */
#include "app/settings/ToggleSwitch.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <unordered_map>

#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr int kWidth = 34;
constexpr int kHeight = 18;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Fixed, so a stretching layout never moves the knob away from the ends.
    setFixedSize(kWidth, kHeight);
    // A new theme alters nothing in the button itself, so the repaint has to be asked for.
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { update(); });
}

QSize ToggleSwitch::sizeHint() const {
    return {kWidth, kHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const bool on = isChecked();
    const qreal ratio = devicePixelRatioF();
    // A panel shows dozens of switches in two looks: each look is drawn once per theme.
    struct Look {
        // The key must hold everything paint_switch draws from; a colour left out would keep
        // showing the old picture after a theme change.
        bool on;
        QRgb track, ring, knob;
        QSize size;
        // Stored in hundredths, so 1.25 becomes 125 and compares and hashes exactly.
        int ratio;
        bool operator==(const Look&) const = default;
    };
    struct LookHash {
        size_t operator()(const Look& l) const {
            return qHashMulti(0, l.on, l.track, l.ring, l.knob, l.size.width(), l.size.height(),
                              l.ratio);
        }
    };
    static std::unordered_map<Look, QPixmap, LookHash> drawn;
    const Look look{on,
                    (on ? theme.accent : theme.elevated).rgba(),
                    theme.border.rgba(),
                    (on ? theme.accentText : theme.text).rgba(),
                    size(),
                    qRound(ratio * 100)};
    auto found = drawn.find(look);
    if (found == drawn.end()) {
        // Bounds the cache. Clearing invalidates iterators, which is harmless here because found
        // is set again by the insertion below.
        if (drawn.size() >= 32) drawn.clear();
        QPixmap pixmap(size() * ratio);
        // With the ratio set, paint_switch can work in logical pixels: at ratio 2 a 34 by 18
        // switch fills 68 by 36.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        paint_switch(pixmap, on, theme);
        found = drawn.emplace(look, pixmap).first;
    }
    QPainter(this).drawPixmap(0, 0, found->second);
}

void ToggleSwitch::paint_switch(QPaintDevice& device, bool on, const UiTheme& theme) const {
    const qreal w = width();
    const qreal h = height();
    const qreal radius = h * 0.5;
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme.accent : theme.elevated);
    painter.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
    if (!on) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.border, 1));
        painter.drawRoundedRect(QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

    const qreal knob = h - 4;
    // A height of 18 gives a knob of 14, placed at x = 2 when off and at 34 - 2 - 14 = 18 when on.
    const qreal x = on ? w - 2 - knob : 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? theme.accentText : theme.text);
    painter.drawEllipse(QRectF(x, 2, knob, knob));
}

}  // namespace qel_app
