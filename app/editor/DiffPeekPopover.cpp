/*
 * Paints one changed block as a small popup: a header row with the base label and buttons, the
 * removed lines, then the added ones up to max_lines_, a count of those left out, and a footer
 * unless kind is 1. set_hunk stores the block and derives the row heights that sizeHint, the
 * button rectangles and painting share, so it belongs before sizing and showing. Painting and
 * mouse handling use the same rectangles and the same flags. A press on a button ends in a signal
 * or a dismissal, never in a change to the block.
 */
#include "app/editor/DiffPeekPopover.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/frame/ThemeManager.h"

namespace qel_app {

DiffPeekPopover::DiffPeekPopover(QWidget* parent)
    : OutsideClosePopup(parent, Qt::Tool | Qt::FramelessWindowHint) {
    // A peek shown on hover closes with the hover; only a pinned one watches the program.
    set_watch_on_show(false);
    setObjectName(QStringLiteral("diffPeekPopover"));
    // A hover peek must not take the keyboard from the editor; activate() takes it explicitly for
    // a pinned one.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

DiffPeekPopover::~DiffPeekPopover() = default;

void DiffPeekPopover::set_hunk(const DiffPeek& peek) {
    peek_ = peek;
    setToolTip(peek_.can_stage ? tr("Stage hunk") : tr("Save the file to stage this hunk"));
    // Row heights are taken from the font as it is now: a 14 pixel font gives 18 pixel rows and a
    // 26 pixel header. They stay until the next call.
    const QFontMetrics metrics(font());
    line_height_ = metrics.height() + 4;
    header_height_ = metrics.height() + 12;
    updateGeometry();
    update();
}

void DiffPeekPopover::activate() {
    if (peek_.pinned) {
        raise();
        activateWindow();
        setFocus(Qt::PopupFocusReason);
    }
    // Called for both kinds, so a popup reused for a hover peek after a pinned one passes false.
    watch_outside(peek_.pinned);
}

QSize DiffPeekPopover::sizeHint() const {
    const int n = int(peek_.removed_lines.size() + peek_.added_lines.size());
    // With 15 lines, 18 pixel rows, a 30 pixel header and kind 1 this gives 30 + 18 * 12 + 16 =
    // 262, and the row for the 3 lines left out makes it 280. The extra rows must match what
    // paintEvent draws, or the last one is cut off.
    int height = header_height_ + line_height_ * std::min(n, max_lines_) + 16;
    if (peek_.kind != 1) height += line_height_;
    if (n > max_lines_) height += line_height_;
    return {popup_width_, height};
}

QRect DiffPeekPopover::revert_rect() const {
    const int y0 = (header_height_ - 20) / 2;
    // Pinned at width 414 the button spans 304 to 382, where close_rect begins. Unpinned there is
    // no close mark, so it moves 22 pixels right.
    return {width() - 110 + (peek_.pinned ? 0 : 22), y0, 78, 20};
}

QRect DiffPeekPopover::stage_rect() const {
    // Placed from the Revert rectangle even when Revert is not drawn, so the button keeps its
    // place.
    const QRect revert = revert_rect();
    // 64 pixels, wider to the left where the font or a translation needs room for the label.
    const int label = QFontMetrics(font()).horizontalAdvance(tr("Stage"));
    // The plus sign takes 18 pixels and the right padding 6: a label of 50 gives 74, one of 40 or
    // less keeps 64.
    const int width = std::max(64, 18 + label + 6);
    return {revert.x() - 6 - width, revert.y(), width, 20};
}

QRect DiffPeekPopover::close_rect() const { return {width() - 32, (header_height_ - 20) / 2, 22, 20}; }

void DiffPeekPopover::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const int w = width();

    const qreal pen_width = peek_.pinned ? 1.5 : 1.0;
    // Inset by half the pen so that the whole stroke lies inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(pen_width / 2, pen_width / 2, -pen_width / 2, -pen_width / 2);
    painter.setPen(QPen(peek_.pinned ? theme.accent : theme.borderStrong, pen_width));
    painter.setBrush(theme.overlay);
    painter.drawRoundedRect(frame, 6, 6);

    painter.setPen(theme.textDim);
    painter.drawText(QRect(10, 0, 200, header_height_), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("HEAD \u00B7 %1").arg(peek_.base_label));

    const QRect stage = stage_rect();
    const QColor stage_outline = peek_.can_stage ? theme.border : theme.textFaint;
    painter.setPen(QPen(stage_outline, 1));
    // The overlay brush is still set from the frame and would fill both button outlines.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(stage).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const qreal cy = QRectF(stage).center().y();
    const qreal x = stage.x();
    painter.setPen(QPen(peek_.can_stage ? theme.add : theme.textFaint, 1.7, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x + 5, cy + 1), QPointF(x + 13, cy + 1));
    painter.drawLine(QPointF(x + 9, cy - 3), QPointF(x + 9, cy + 5));
    painter.setPen(peek_.can_stage ? theme.text : theme.textFaint);
    painter.drawText(QRect(stage.x() + 18, stage.y(), stage.width() - 18, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Stage"));

    if (peek_.can_revert) {
        const QRect revert = revert_rect();
        painter.setPen(QPen(theme.border, 1));
        painter.drawRoundedRect(QRectF(revert).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(theme.text);
        painter.drawText(revert, Qt::AlignCenter, tr("Revert"));
    }
    if (peek_.pinned) {
        painter.setPen(theme.textDim);
        painter.drawText(close_rect(), Qt::AlignCenter, QStringLiteral("\u00D7"));
    }

    int y = header_height_ + 4;
    // Counted across both calls below, so removed lines use up the room first: 10 removed and 5
    // added lines show as 10 and 2, then "+3 more".
    int shown = 0;
    const auto draw_lines = [&](const QStringList& lines, bool removed) {
        for (const QString& line : lines) {
            if (shown >= max_lines_) return;
            // One pixel is left free on each side so the row colour does not cover the frame.
            painter.fillRect(QRect(1, y, w - 2, line_height_), removed ? theme.delBg : theme.addBg);
            painter.setPen(removed ? theme.del : theme.add);
            painter.drawText(QRect(0, y, 20, line_height_), Qt::AlignCenter,
                             removed ? QStringLiteral("\u2212") : QStringLiteral("+"));
            painter.setPen(theme.text);
            painter.drawText(QRect(20, y, w - 30, line_height_), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += line_height_;
            ++shown;
        }
    };
    draw_lines(peek_.removed_lines, true);
    draw_lines(peek_.added_lines, false);
    const int total = int(peek_.removed_lines.size() + peek_.added_lines.size());
    if (total > max_lines_) {
        painter.setPen(theme.textFaint);
        painter.drawText(QRect(20, y, w - 30, line_height_), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("+%n more line(s)", nullptr, total - max_lines_));
        y += line_height_;
    }
    if (peek_.kind != 1) {
        painter.setPen(theme.textFaint);
        // Kind 0 counts the added lines; what else reaches this point is worded as a removal.
        const QString footer = peek_.kind == 0
                                   ? tr("added %n line(s) \u00B7 Revert removes them", nullptr,
                                        int(peek_.added_lines.size()))
                                   : tr("removed %n line(s) \u00B7 Revert restores them", nullptr,
                                        int(peek_.removed_lines.size()));
        painter.drawText(QRect(10, y, w - 20, line_height_), Qt::AlignLeft | Qt::AlignVCenter, footer);
    }
}

void DiffPeekPopover::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const bool hand = (peek_.can_revert && revert_rect().contains(p)) ||
                      (peek_.can_stage && stage_rect().contains(p)) || (peek_.pinned && close_rect().contains(p));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    OutsideClosePopup::mouseMoveEvent(event);
}

void DiffPeekPopover::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The conditions match those for the hand cursor, so a dimmed Stage button does nothing of its
    // own and its press goes on to the base class. The popup stays open after a signal; hiding it
    // is left to the receiver.
    if (peek_.can_stage && stage_rect().contains(p)) {
        emit stageRequested();
        return;
    }
    if (peek_.can_revert && revert_rect().contains(p)) {
        emit revertRequested();
        return;
    }
    if (peek_.pinned && close_rect().contains(p)) {
        dismiss();
        return;
    }
    OutsideClosePopup::mousePressEvent(event);
}

}  // namespace qel_app
