#include "app/editor/BigFileBanner.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/frame/ThemeManager.h"

namespace qel_app {

BigFileBanner::BigFileBanner(QWidget* parent) : QWidget(parent) {
    hide();
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            qOverload<>(&QWidget::update));
}

BigFileBanner::~BigFileBanner() = default;

QFont BigFileBanner::banner_font() const {
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

QSize BigFileBanner::sizeHint() const {
    return {0, QFontMetrics(banner_font()).height() + 16};
}

void BigFileBanner::set_message(const QString& name, const QString& size_text, const QString& mode,
                                const QStringList& paused_features) {
    const QString features = paused_features.isEmpty() ? tr("some features")
                                                       : paused_features.join(QStringLiteral(", "));
    message_ = tr("%1 is %2 — opened in %3 mode via mmap. %4 are paused for responsiveness.")
                   .arg(name, size_text, mode, features);
    setToolTip(
        tr("Large files are memory-mapped and some expensive features are paused to keep "
           "editing responsive. They resume automatically for smaller files."));
    show();
    updateGeometry();
    update();
}

void BigFileBanner::clear() {
    message_.clear();
    hide();
}

QRect BigFileBanner::close_mark_rect() const {
    return {width() - 28, (height() - 14) / 2, 14, 14};
}

QRect BigFileBanner::link_rect() const {
    const int b = close_mark_rect().left() - 10;
    // Rounded up, so the link is never elided in a rectangle of its own width.
    const int t = int(std::ceil(QFontMetricsF(banner_font()).horizontalAdvance(tr("Learn more"))));
    const int a = std::max(40, b - t);
    if (a >= b) return {};
    return {a, 0, b - a, height()};
}

QRect BigFileBanner::message_rect() const {
    const QRect link = link_rect();
    const int r = link.isEmpty() ? close_mark_rect().left() : link.left();
    if (r - 50 <= 0) return {};
    return {40, 0, r - 50, height()};
}

void BigFileBanner::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QColor wash = theme.warn;
    wash.setAlphaF(0.1);
    p.fillRect(rect(), wash);
    p.fillRect(QRect(0, h - 1, w, 1), theme.border);

    const double mid = h / 2;
    QPainterPath triangle;
    triangle.moveTo(22, mid - 6);
    triangle.lineTo(14, mid + 6);
    triangle.lineTo(30, mid + 6);
    triangle.closeSubpath();
    p.fillPath(triangle, theme.warn);
    p.setPen(QPen(theme.bg, 1.4));
    p.drawLine(QPointF(22, mid - 2), QPointF(22, mid + 2));
    p.drawPoint(QPointF(22, mid + 4));

    const QFont f = banner_font();
    const QFontMetrics fm(f);
    p.setFont(f);
    const QRect text_rect = message_rect();
    if (!text_rect.isEmpty()) {
        p.setPen(theme.text);
        p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(message_, Qt::ElideRight, text_rect.width()));
    }
    const QRect link = link_rect();
    if (!link.isEmpty()) {
        QFont lf = f;
        lf.setUnderline(hasFocus());
        p.setFont(lf);
        p.setPen(theme.accent);
        p.drawText(link, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(lf).elidedText(tr("Learn more"), Qt::ElideRight, link.width()));
    }
    const QRectF cross = QRectF(close_mark_rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(theme.textDim, 1.4));
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.topRight(), cross.bottomLeft());
}

void BigFileBanner::mouseMoveEvent(QMouseEvent* event) {
    const QRect link = link_rect();
    setCursor(!link.isEmpty() && link.contains(event->position().toPoint()) ? Qt::PointingHandCursor
                                                                            : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void BigFileBanner::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (close_mark_rect().contains(pos)) {
            hide();
            emit dismissedByUser();
            return;
        }
        const QRect link = link_rect();
        if (!link.isEmpty() && link.contains(pos)) {
            emit learnMoreRequested();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void BigFileBanner::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            emit learnMoreRequested();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace qel_app
