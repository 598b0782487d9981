/*
 * Shows a message strip with a link and a close mark, hidden until set_message gives it text.
 * heightForWidth wraps the message at message_width to find the height, and paintEvent wraps it
 * again at the same width, so the measured lines are the drawn ones. Painting and mouse handling
 * share the same rectangles, which are computed from the current size on each use. Clicks on the
 * link or the mark are reported through signals.
 */
#include "app/editor/BigFileBanner.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr int kPadding = 16;  // above and below the text together

// Lays the message out in lines of the given width, breaking between words and inside a word
// only when it is longer than a line (a long file name); returns the height of the lines.
qreal wrap(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // Each line is placed below the one before it, so y ends as the height of them all.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

BigFileBanner::BigFileBanner(QWidget* parent) : QWidget(parent) {
    hide();
    // The Tab key reaches the banner, while a click does not take the focus from elsewhere.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change over the link.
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
    return {0, QFontMetrics(banner_font()).height() + kPadding};
}

// Makes a layout ask heightForWidth, since a narrower banner may need more lines.
bool BigFileBanner::hasHeightForWidth() const {
    return true;
}

int BigFileBanner::heightForWidth(int width) const {
    const int one_line = sizeHint().height();
    const int text_width = message_width(width);
    // With no message or no room for it, the banner keeps the height of one line.
    if (message_.isEmpty() || text_width <= 0) return one_line;
    QTextLayout layout(message_, banner_font());
    return std::max(one_line, int(std::ceil(wrap(layout, text_width))) + kPadding);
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
    // The new message may wrap to a different number of lines, so the layout must ask for the
    // height again.
    updateGeometry();
    update();
}

// Hides without dismissedByUser, unlike a click on the close mark, which in turn leaves the
// message stored.
void BigFileBanner::clear() {
    message_.clear();
    hide();
}

QRect BigFileBanner::close_mark_rect() const {
    return {width() - 28, (height() - 14) / 2, 14, 14};
}

std::pair<int, int> BigFileBanner::link_span(int width) const {
    // The link ends 10 pixels left of the close mark, which starts 28 pixels from the right edge.
    const int b = width - 28 - 10;
    // Rounded up, so the link is never elided in a rectangle of its own width.
    const int t = int(std::ceil(QFontMetricsF(banner_font()).horizontalAdvance(tr("Learn more"))));
    // The link never starts left of 40, where the message begins. At width 400 a 60-pixel link
    // spans 302 to 362; at width 100 it is squeezed into 40 to 62 and its text is elided; at 78 or
    // less the span is empty.
    return {std::max(40, b - t), b};
}

int BigFileBanner::message_width(int width) const {
    const auto [a, b] = link_span(width);
    const int r = a < b ? a : width - 28;
    // The message starts at 40 and stops 10 pixels before the link, hence 50: a link at 302 leaves
    // 252 pixels, from 40 to 292.
    return std::max(0, r - 50);
}

QRect BigFileBanner::link_rect() const {
    const auto [a, b] = link_span(width());
    if (a >= b) return {};
    return {a, 0, b - a, height()};
}

QRect BigFileBanner::message_rect() const {
    const int w = message_width(width());
    if (w <= 0) return {};
    return {40, 0, w, height()};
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
    p.setFont(f);
    const QRect text_rect = message_rect();
    if (!text_rect.isEmpty()) {
        // Wrapped, never elided: the layout gives the banner the height of every line.
        QTextLayout layout(message_, f);
        const qreal text_height = wrap(layout, text_rect.width());
        p.setPen(theme.text);
        // Centres the lines vertically; if they are taller than the banner, they start at its top
        // and not above it.
        layout.draw(
            &p, QPointF(text_rect.left(), text_rect.top() + std::max(0.0, (h - text_height) / 2)));
    }
    const QRect link = link_rect();
    if (!link.isEmpty()) {
        QFont lf = f;
        // The underline is the sign of keyboard focus.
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
            // Hidden before the signal goes out, so receivers already find the banner gone.
            hide();
            emit dismissedByUser();
            return;
        }
        // The link rectangle spans the full height of the banner, so a click above or below the
        // words counts too.
        const QRect link = link_rect();
        if (!link.isEmpty() && link.contains(pos)) {
            emit learnMoreRequested();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

// With the focus on the banner, Enter or Space does what a click on the link does; other keys go
// to the base class.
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
