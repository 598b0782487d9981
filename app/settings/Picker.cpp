/*
 * Paints a field from value_ and lets a mouse press replace that value through a menu. The setters
 * store state and ask for a repaint; the press handler builds a menu from the same state, waits
 * for it to close, and stores the choice before it emits the signal.
 */
#include "app/settings/Picker.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

#include "app/frame/ThemeManager.h"
#include "app/settings/ControlPaint.h"

namespace qel_app {

namespace {

// Long lists (encodings, themes) would otherwise be cut off at the screen's edge.
class ScrollableMenuStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

const QString kChevron = QStringLiteral("<path d='M6 9l6 6 6-6'/>");

}  // namespace

Picker::Picker(QWidget* parent) : QWidget(parent) {
    set_up_control(this);
}

void Picker::set_items(const QStringList& items) {
    items_ = items;
    if (!items_.isEmpty() && !items_.contains(value_)) value_ = items_.first();
    update();
}

void Picker::set_value(const QString& value) {
    if (value == value_) return;
    value_ = value;
    update();
}

QSize Picker::sizeHint() const {
    return {188, control_height(28)};
}

void Picker::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const int w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const int r = control_radius(2);
    p.setPen(QPen(theme.borderStrong, 1));
    p.setBrush(theme.bg);
    // The half-pixel inset centres the 1-pixel pen on whole pixels, so the frame's straight edges
    // stay sharp and inside the widget.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), r, r);

    paint_control_glyph(p, kChevron, theme.textDim, 14, QRect(w - 21, (h - 14) / 2, 14, 14));

    const QFont font = control_font(13);
    // At a width of 188 the chevron's box starts at 167 and the text runs from 11 to 159, which
    // leaves 8 pixels between them.
    const QRect text_box(11, 0, (w - 21) - 19, h);
    p.setFont(font);
    p.setPen(theme.text);
    p.drawText(text_box, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(value_, Qt::ElideRight, text_box.width()));
}

void Picker::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (items_.isEmpty()) return;

    // The menu runs its own event loop, in which anything (this picker too) may be destroyed.
    ScrollableMenuStyle style;
    QPointer<Picker> self(this);
    QPointer<QMenu> menu = new QMenu(this);
    menu->setStyle(&style);
    for (const QString& item : std::as_const(items_)) {
        QAction* action = menu->addAction(item);
        action->setCheckable(true);
        action->setChecked(item == value_);
    }
    QAction* chosen = menu->exec(mapToGlobal(QPoint(0, height())));
    // The action belongs to the menu, so it may be read only while the menu lives; its text is
    // copied before the menu is deleted.
    const bool picked = chosen != nullptr && menu;
    const QString text = picked ? chosen->text() : QString();
    delete menu.data();  // before the style it uses
    // self is tested first, since value_ belongs to the picker. Picking the value already shown
    // changes nothing.
    if (!self || !picked || text == value_) return;
    value_ = text;
    update();
    // Comes last, as a connected slot may destroy the picker.
    emit changed(value_);
}

}  // namespace qel_app
