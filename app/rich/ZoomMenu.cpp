/*
 * Paints the zoom popup by hand and turns presses into signals. The static rectangle functions are
 * the one source of geometry for painting, hovering and pressing, so a row reacts exactly where it
 * is drawn. The control supplies zoom and fit mode through set_state; the menu never changes them
 * itself, and a choice comes back as a new state from the model.
 */
#include "app/rich/ZoomMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>

#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

namespace {

constexpr int kRowHeight = 27;
constexpr int kGlyphSize = 14;

// The kinds passed to zoom_icon. Kind 2 is left out because this menu does not draw it;
// ZoomControl uses it on the percentage button.
enum ZoomGlyph { kMinus = 0, kPlus = 1, kCheck = 3, kMagnifier = 4, kFitWidth = 5, kPage = 6 };

// Centres the glyph in its box: in a 16 by 27 box the 14 pixel glyph is offset by 1 and 6.
void paint_glyph(QPainter& painter, int kind, const QColor& color, const QRect& box) {
    const QRect target(box.x() + (box.width() - kGlyphSize) / 2,
                       box.y() + (box.height() - kGlyphSize) / 2, kGlyphSize, kGlyphSize);
    zoom_icon(kind, color, kGlyphSize).paint(&painter, target);
}

}  // namespace

ZoomMenu::ZoomMenu(QWidget* parent)
    : OutsideClosePopup(parent, Qt::Tool | Qt::FramelessWindowHint) {
    // Showing the menu leaves the document's window active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Keeps the corners outside the rounded panel transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // show.
    setAttribute(Qt::WA_MouseTracking);
    setFixedSize(kWidth, kHeight);
}

ZoomMenu::~ZoomMenu() = default;

QSize ZoomMenu::sizeHint() const {
    return QSize(kWidth, kHeight);
}

void ZoomMenu::set_state(int zoom, ZoomModel::FitMode fit) {
    zoom_ = zoom;
    fit_ = fit;
    update();
}

// The strict comparison keeps the earlier, smaller preset on a tie: 175 is 25 away from both 150
// and 200 and gives 150. There is no distance limit, so 400 gives 200.
int ZoomMenu::current_preset(int zoom) {
    int best = kPresets[0];
    for (int preset : kPresets)
        if (std::abs(preset - zoom) < std::abs(best - zoom)) best = preset;
    return best;
}

// The three rows start at 5, 32 and 59 and end at 86, above the separator at 90. A new row height
// would also mean moving the fixed positions below.
QRect ZoomMenu::action_rect(int index) {
    return QRect(0, 5 + kRowHeight * index, kWidth, kRowHeight);
}

// Boxes 33 wide at a step of 36 leave gaps of 3. The sixth starts at 190 and ends at 223, inside
// the width of 238.
QRect ZoomMenu::preset_rect(int index) {
    return QRect(10 + 36 * index, 98, 33, 22);
}

QRect ZoomMenu::fit_rect(int index) {
    return QRect(0, 133 + kRowHeight * index, kWidth, kRowHeight);
}

void ZoomMenu::paint_row(QPainter& painter, const QRect& row, int glyph, const QString& label,
                         const QString& keys, bool hovered, bool marked) {
    const ThemeManager& theme = ThemeManager::instance();
    if (hovered) painter.fillRect(row, theme.hover);
    const int x = row.x(), y = row.y(), h = row.height();
    paint_glyph(painter, glyph, marked ? theme.accent : theme.textDim, QRect(x + 12, y, 16, h));
    painter.setFont(font());
    painter.setPen(marked ? theme.accent : theme.text);
    painter.drawText(QRect(x + 36, y, row.width() - x - 48, h), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
    if (marked) {
        // Measured in the widget's font, the one the label was just drawn with. The label starts
        // at 36, so adding 44 leaves 8 pixels before the check mark's box.
        const int advance = fontMetrics().horizontalAdvance(label);
        paint_glyph(painter, kCheck, theme.accent, QRect(x + advance + 44, y, 16, h));
    }
    painter.setFont(monospace_font(10));
    painter.setPen(theme.textFaint);
    painter.drawText(QRect(x, y, row.width() - 12, h), Qt::AlignRight | Qt::AlignVCenter, keys);
}

void ZoomMenu::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.panel);
    // The half pixel inset centres the one pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius,
                            theme.radius);
    painter.setBrush(Qt::NoBrush);

    const QString minus = QString(QChar(0x2212));
    // The order must match the indexes of action_rect and the signals chosen in mousePressEvent.
    const struct {
        int glyph;
        QString label, keys;
    } actions[] = {
        {kPlus, tr("Zoom in"), QStringLiteral("Ctrl +")},
        {kMinus, tr("Zoom out"), QStringLiteral("Ctrl ") + minus},
        {kMagnifier, tr("Actual size"), QStringLiteral("Ctrl 0")},
    };
    for (int i = 0; i < 3; ++i)
        paint_row(painter, action_rect(i), actions[i].glyph, actions[i].label, actions[i].keys,
                  hover_action_ == i, false);

    const auto separator = [&](int y) {
        painter.setPen(QPen(theme.border, 1));
        painter.drawLine(QPointF(1, y + 0.5), QPointF(kWidth - 1, y + 0.5));
    };
    separator(90);

    painter.setFont(monospace_font(10));
    // The nearest preset is highlighted in a fit mode too, beside the check mark on the fit row.
    const int current = current_preset(zoom_);
    for (int i = 0; i < int(kPresets.size()); ++i) {
        const QRect box = preset_rect(i);
        const bool is_current = kPresets[size_t(i)] == current;
        if (is_current || hover_preset_ == i) {
            painter.setPen(is_current ? QPen(theme.border, 1) : QPen(Qt::NoPen));
            painter.setBrush(theme.hover);
            painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter.setBrush(Qt::NoBrush);
        }
        painter.setPen(is_current || hover_preset_ == i ? theme.text : theme.textDim);
        painter.drawText(box, Qt::AlignCenter, QString::number(kPresets[size_t(i)]));
    }
    separator(128);

    paint_row(painter, fit_rect(0), kFitWidth, tr("Fit width"), QStringLiteral("Ctrl 1"),
              hover_fit_ == 0, fit_ == ZoomModel::FitMode::Width);
    paint_row(painter, fit_rect(1), kPage, tr("Whole page"), QStringLiteral("Ctrl 2"),
              hover_fit_ == 1, fit_ == ZoomModel::FitMode::Page);
    separator(191);

    const QFont mono = monospace_font(10);
    const QRect footer(12, 200, 214, 16);
    painter.setFont(mono);
    painter.setPen(theme.textFaint);
    // Elided rather than cut at the menu's edge where the monospace family runs wide.
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(mono).elidedText(tr("Ctrl + wheel — smooth zoom · 50–400%"),
                                                   Qt::ElideRight, footer.width()));
}

void ZoomMenu::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int was_action = hover_action_, was_fit = hover_fit_, was_preset = hover_preset_;
    // Hover is worked out afresh on each move. The areas do not overlap, so at most one index is
    // set, and a repaint is asked for only when an index changed.
    hover_action_ = hover_fit_ = hover_preset_ = -1;
    for (int i = 0; i < 3; ++i)
        if (action_rect(i).contains(pos)) hover_action_ = i;
    for (int i = 0; i < int(kPresets.size()); ++i)
        if (preset_rect(i).contains(pos)) hover_preset_ = i;
    for (int i = 0; i < 2; ++i)
        if (fit_rect(i).contains(pos)) hover_fit_ = i;
    const bool any = hover_action_ >= 0 || hover_fit_ >= 0 || hover_preset_ >= 0;
    setCursor(any ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (was_action != hover_action_ || was_fit != hover_fit_ || was_preset != hover_preset_)
        update();
    QWidget::mouseMoveEvent(event);
}

// Acts on the press, not the release. The signal goes out before dismiss, so directly connected
// model slots have run by the time the menu closes. A press between the areas emits nothing.
void ZoomMenu::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < 3; ++i) {
        if (!action_rect(i).contains(pos)) continue;
        if (i == 0) emit stepUp();
        if (i == 1) emit stepDown();
        if (i == 2) emit actualSize();
        dismiss();
        return;
    }
    for (int i = 0; i < int(kPresets.size()); ++i) {
        if (!preset_rect(i).contains(pos)) continue;
        emit presetChosen(kPresets[size_t(i)]);
        dismiss();
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (!fit_rect(i).contains(pos)) continue;
        emit fitChosen(i == 0 ? ZoomModel::FitMode::Width : ZoomModel::FitMode::Page);
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZoomMenu::showEvent(QShowEvent* event) {
    // The same menu object is shown again and again; without the reset, the row chosen last time
    // would still look hovered.
    hover_action_ = hover_fit_ = hover_preset_ = -1;
    OutsideClosePopup::showEvent(event);
}

}  // namespace qel_app
