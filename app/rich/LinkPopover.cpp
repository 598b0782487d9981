/*
 * A small window for an existing link: an address field on top and three painted rows below it.
 * The rows are not widgets; row_rect() is the one source of their geometry, shared by painting,
 * hovering and clicking, so the three agree. The popover changes no link itself: it emits a signal
 * with the current address, or none for breaking the link, and then dismisses itself.
 */
#include "app/rich/LinkPopover.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

namespace {

constexpr int kRowHeight = 27;
constexpr int kGlyphSize = 14;
// Lies in the gap between the second row, which ends at 70 + 27 = 97, and the third, which starts
// at 108.
constexpr int kSeparatorY = 102;

// Glyph numbers are not row numbers: row 0 uses kOpen, which is 1, since kLink belongs to the
// address field.
enum LinkGlyph { kLink = 0, kOpen = 1, kCopy = 2, kBreak = 3 };

}  // namespace

LinkPopover::LinkPopover(QWidget* parent)
    : OutsideClosePopup(parent, Qt::Tool | Qt::FramelessWindowHint) {
    // Shown activated, unlike the zoom menu: it takes typing.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held, and rows would not light up
    // on hover.
    setAttribute(Qt::WA_MouseTracking);
    setFixedSize(kWidth, kHeight);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("linkPopoverAddress"));
    edit_->setGeometry(10, 8, 244, 28);
    edit_->setFont(monospace_font(11));
    edit_->setClearButtonEnabled(false);
    // Added without an icon; restyle() fills it in, so the action must exist before the first
    // restyle() call.
    link_action_ = edit_->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        emit urlEntered(href());
        dismiss();
    });

    restyle();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &LinkPopover::restyle);
}

LinkPopover::~LinkPopover() = default;

void LinkPopover::set_url(const QString& url) {
    edit_->setText(url);
}

QString LinkPopover::href() const {
    return edit_->text().trimmed();
}

// Rows 0 and 1 touch, as 43 + 27 = 70; row 2 stands apart below the separator. The index is
// clamped, so 5 gives the rectangle of row 2 and -1 that of row 0.
QRect LinkPopover::row_rect(int row) {
    static constexpr int tops[] = {43, 70, 108};
    return QRect(0, tops[qBound(0, row, 2)], kWidth, kRowHeight);
}

// The style sheet and the icon hold fixed colours, so both are rebuilt on a theme change. The
// painted rows read the theme when drawn and need only the update().
void LinkPopover::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    edit_->setStyleSheet(QStringLiteral("QLineEdit { border:1px solid %1; border-radius:%2px; "
                                        "background:%3; color:%4; padding:2px 6px; }")
                             .arg(theme.accent.name(), QString::number(theme.radius - 1),
                                  css_rgba(theme.accentDim), theme.text.name()));
    link_action_->setIcon(link_icon(kLink, theme.accent, kGlyphSize));
    update();
}

void LinkPopover::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(theme.panel);
    // The half pixel inset puts the 1 pixel border on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius,
                            theme.radius);
    painter.setBrush(Qt::NoBrush);

    const struct {
        int glyph;
        QString label;
        QString keys;
        QColor glyph_color, label_color;
    } rows[] = {
        {kOpen, tr("Open in browser"), QString(), theme.textDim, theme.text},
        {kCopy, tr("Copy address"), QString(), theme.textDim, theme.text},
        {kBreak, tr("Break link"), QStringLiteral("Ctrl ⇧ K"), theme.danger, theme.danger},
    };
    for (int i = 0; i < 3; ++i) {
        const QRect row = row_rect(i);
        const int x = row.x(), y = row.y(), h = row.height();
        if (hover_row_ == i) painter.fillRect(row, theme.hover);
        // The glyph is centred in the row: (27 - 14) / 2 gives 6 pixels above it.
        link_icon(rows[i].glyph, rows[i].glyph_color, kGlyphSize)
            .paint(&painter, QRect(x + 13, y + (h - kGlyphSize) / 2, kGlyphSize, kGlyphSize));
        // Set again for each row, because drawing the key hint switches the painter to the
        // monospace font.
        painter.setFont(font());
        painter.setPen(rows[i].label_color);
        // The text starts at 36, past the glyph that ends at 13 + 14 = 27, and the width less 48
        // leaves 12 pixels free on the right.
        painter.drawText(QRect(x + 36, y, row.width() - x - 48, h),
                         Qt::AlignLeft | Qt::AlignVCenter, rows[i].label);
        if (!rows[i].keys.isEmpty()) {
            painter.setFont(monospace_font(10));
            painter.setPen(theme.textFaint);
            painter.drawText(QRect(x, y, row.width() - 12, h), Qt::AlignRight | Qt::AlignVCenter,
                             rows[i].keys);
        }
    }
    // On the pixel row, not across two half-covered ones.
    painter.setPen(QPen(theme.border, 1));
    painter.drawLine(QPointF(1, kSeparatorY + 0.5), QPointF(kWidth - 1, kSeparatorY + 0.5));
}

void LinkPopover::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int was = hover_row_;
    // Cleared first, so a position over the field, the separator or a gap leaves no row lit.
    hover_row_ = -1;
    for (int i = 0; i < 3; ++i)
        if (row_rect(i).contains(pos)) hover_row_ = i;
    setCursor(hover_row_ >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the row changes, not on each mouse move.
    if (was != hover_row_) update();
    QWidget::mouseMoveEvent(event);
}

void LinkPopover::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Acts on the press of any button. The address is read from the field at that moment, so edits
    // not confirmed with Enter are included. A press outside the rows goes to the base class and
    // leaves the popover open here.
    for (int i = 0; i < 3; ++i) {
        if (!row_rect(i).contains(pos)) continue;
        if (i == 0) emit openRequested(href());
        if (i == 1) emit copyRequested(href());
        if (i == 2) emit breakRequested();
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LinkPopover::showEvent(QShowEvent* event) {
    // The popover can be hidden with a row still lit, so the highlight is reset before it appears
    // again.
    hover_row_ = -1;
    OutsideClosePopup::showEvent(event);
    raise();
    // The window must be active for the field to receive typing, so this goes with the focus
    // change below.
    activateWindow();
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

}  // namespace qel_app
