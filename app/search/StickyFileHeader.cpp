/*
 * Draws the pinned row by handing the held index to the given delegate, so it looks like the row
 * it stands for, then fills the height left below with a shadow. Without a valid index or a
 * delegate it paints nothing and the row height is 0.
 */
#include "app/search/StickyFileHeader.h"

#include <QAbstractItemDelegate>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "app/frame/ThemeManager.h"

namespace qel_app {

StickyFileHeader::StickyFileHeader(QWidget* viewport, QAbstractItemDelegate* delegate)
    : QWidget(viewport), delegate_(delegate) {
    setObjectName(QStringLiteral("stickyHeader"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

StickyFileHeader::~StickyFileHeader() = default;

int StickyFileHeader::row_height() const {
    if (!delegate_ || !index_.isValid()) return 0;
    return delegate_->sizeHint(QStyleOptionViewItem(), index_).height();
}

void StickyFileHeader::paintEvent(QPaintEvent*) {
    if (!index_.isValid() || !delegate_) return;
    const ThemeManager& theme = ThemeManager::instance();
    const int h = row_height();
    QPainter painter(this);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width(), h);
    painter.fillRect(option.rect, theme.panel);
    delegate_->paint(&painter, option, index_);
    painter.setPen(theme.border);
    painter.drawLine(0, h - 1, width(), h - 1);
    // The fade starts at the row's lower edge: a 20-pixel row in a 24-pixel widget gets it on y 20
    // to 23.
    QLinearGradient shadow(0, h, 0, height());
    shadow.setColorAt(0, QColor(0, 0, 0, 60));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(0, h, width(), height() - h), shadow);
}

}  // namespace qel_app
