/*
 * Paints a tab bar by hand and does its own hit testing for the close cross. The close zone, the
 * size hint and the painting share one set of pixel offsets, so a change to one must be carried
 * into the others. Press and move record whether the left button has dragged, and release reads
 * and clears that record to tell a close from a move. Moves also keep the hover flag that the
 * painting reads.
 */
#include "app/editor/EditorTabBar.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/editor/PlainToolTip.h"
#include "app/frame/FileBadge.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

EditorTabBar::EditorTabBar(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    setDrawBase(false);
    setMovable(true);
    // Without tracking, Qt sends moves only while a button is down, and the hover over the cross
    // would go unnoticed.
    setAttribute(Qt::WA_MouseTracking);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            qOverload<>(&QWidget::update));
}

EditorTabBar::~EditorTabBar() = default;

// Drops one trailing asterisk, so "notes.txt*" is measured and drawn as "notes.txt"; the unsaved
// state is painted as a dot instead.
QString EditorTabBar::label(int index) const {
    QString text = tabText(index);
    if (text.endsWith(QLatin1Char('*'))) text.chop(1);
    return text;
}

// Prefers the tool tip and falls back to the tab text. With "/src/v1.2/Makefile*" the asterisk
// goes first, then all up to the last slash, leaving "Makefile". Without a slash the whole name is
// used.
QString EditorTabBar::badge_extension(int index) const {
    QString name = tabToolTip(index);
    if (name.isEmpty()) name = tabText(index);
    while (name.endsWith(QLatin1Char('*'))) name.chop(1);
    // A dot in a folder name is no extension of the file.
    return badge_extension_of(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
}

// For a tab 157 pixels wide at x 0, right() is 156, so the square covers x 130 to 143.
QRect EditorTabBar::close_zone(int index) const {
    const QRect r = tabRect(index);
    return {r.right() - 26, r.center().y() - 7, 14, 14};
}

QSize EditorTabBar::tabSizeHint(int index) const {
    // Rounded up, so that a label that fits is never elided.
    const int w = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(label(index)))) + 57;
    // A label of 100 pixels gives a tab of 157. One of 200 would need 257 and is held to 200,
    // which leaves 143 for the text, so it is elided when painted.
    return {std::clamp(w, 60, 200), ThemeManager::instance().tabH};
}

QSize EditorTabBar::sizeHint() const {
    QSize hint = QTabBar::sizeHint();
    // An empty bar has no tab to take its height from, so the theme's is set.
    if (count() == 0) hint.setHeight(ThemeManager::instance().tabH);
    return hint;
}

bool EditorTabBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = tabAt(help->pos());
        const QString tip = index >= 0 ? tabToolTip(index) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Paths come from outside and must never render as markup.
            QToolTip::showText(help->globalPos(), plain_tool_tip(tip), this, tabRect(index));
        }
        // Handled in both cases, so QTabBar does not show its own tip for the same event.
        return true;
    }
    return QTabBar::event(event);
}

void EditorTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        press_pos_ = event->position().toPoint();
        dragged_ = false;
    }
    QTabBar::mousePressEvent(event);
}

void EditorTabBar::mouseMoveEvent(QMouseEvent* event) {
    // Once set, the flag stays set even if the pointer returns to where it was pressed; the next
    // left press or any release clears it.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance())
        dragged_ = true;
    const int current = currentIndex();
    const bool hovered = current >= 0 && close_zone(current).contains(event->position().toPoint());
    // Repaints only when the flag flips, not on each mouse move.
    if (hovered != close_hovered_) {
        close_hovered_ = hovered;
        update();
    }
    QTabBar::mouseMoveEvent(event);
}

void EditorTabBar::leaveEvent(QEvent* event) {
    if (close_hovered_) {
        close_hovered_ = false;
        update();
    }
    QTabBar::leaveEvent(event);
}

void EditorTabBar::mouseReleaseEvent(QMouseEvent* event) {
    const int current = currentIndex();
    // A tab dragged by the mouse and let go over its own cross is being moved, not closed.
    const bool dragged = std::exchange(dragged_, false);
    if (event->button() == Qt::LeftButton && current >= 0 && !dragged &&
        close_zone(current).contains(event->position().toPoint())) {
        emit tabCloseRequested(current);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

void EditorTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // tabAt gives -1 outside the tabs, so only the free part of the bar asks for a new document.
    if (event->button() == Qt::LeftButton && tabAt(event->position().toPoint()) == -1) {
        emit newTabRequested();
        return;
    }
    QTabBar::mouseDoubleClickEvent(event);
}

void EditorTabBar::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.chrome);
    const QFontMetricsF fm(font());
    const bool mac = theme.chromeKind == QLatin1String("mac");
    for (int i = 0; i < count(); ++i) {
        p.save();
        const QRect r = tabRect(i);
        const bool current = i == currentIndex();
        if (current) p.fillRect(r, theme.bg);
        p.setPen(QPen(theme.border, 1));
        p.drawLine(QPoint(r.right(), r.top()), QPoint(r.right(), r.bottom()));
        if (current) {
            // The accent is two pixels high. bottom() is the last row inside the tab, so bottom()
            // - 1 covers the last two rows.
            p.fillRect(QRect(r.left(), mac ? r.top() : r.bottom() - 1, r.width(), 2), theme.accent);
        }
        paint_file_badge(&p, r.left() + 12, r.center().y(), badge_extension(i), theme.is_light,
                         theme);

        const QColor label_color = current ? theme.text : theme.textDim;
        // The full width less the 57 pixels that the size hint adds, so a label that set the
        // width fits it exactly.
        const QRect label_rect(r.left() + 31, r.top(), r.width() - 57, r.height());
        p.setFont(font());
        p.setPen(label_color);
        p.drawText(label_rect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(label(i), Qt::ElideRight, label_rect.width()));

        const QRectF zone(close_zone(i));
        // The tab's data holds the unsaved flag. A current tab with unsaved changes shows the dot
        // until the pointer is over its close zone, then the cross; other tabs show a dot or
        // nothing.
        const bool dirty = tabData(i).toBool();
        if (current && (!dirty || close_hovered_)) {
            QColor cross = theme.textDim;
            cross.setAlphaF(0.6);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(cross, 1.4));
            const QRectF c = zone.adjusted(3, 3, -3, -3);
            p.drawLine(c.topLeft(), c.bottomRight());
            p.drawLine(c.topRight(), c.bottomLeft());
        } else if (dirty) {
            p.setPen(Qt::NoPen);
            p.setBrush(label_color);
            p.drawEllipse(zone.center(), 3, 3);
        }
        p.restore();
    }
}

}  // namespace qel_app
