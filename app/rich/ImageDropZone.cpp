/*
 * Draws a striped, dashed box with an icon and two lines of text, and calls on_browse on a mouse
 * press. The labels take their colours in restyle(), while paintEvent() reads the theme afresh
 * each time. Drops are not handled here.
 */
#include "app/rich/ImageDropZone.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/frame/ThemeManager.h"
#include "app/rich/RichGlyphs.h"

namespace qel_app {

namespace {

constexpr int kImageGlyph = 11;

}  // namespace

ImageDropZone::ImageDropZone(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    icon_label_ = new QLabel(this);
    text_label_ = new QLabel(this);
    formats_label_ = new QLabel(this);
    // Rich text, because restyle() gives the two halves of the line different colours through
    // spans.
    text_label_->setTextFormat(Qt::RichText);
    QFont text_font;
    text_font.setPixelSize(12);
    text_label_->setFont(text_font);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    formats_label_->setFont(mono);
    // The list runs wider than the zone in most monospace faces; wrapped, it is never cut off.
    formats_label_->setWordWrap(true);
    // Equal stretches above and below keep the labels centred vertically.
    column->addStretch(1);
    for (QLabel* label : {icon_label_, text_label_, formats_label_}) {
        label->setAlignment(Qt::AlignCenter);
        // Every click lands on the zone.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(label);
    }
    column->addStretch(1);
    restyle();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, &ImageDropZone::restyle);
}

ImageDropZone::~ImageDropZone() = default;

// Runs once from the constructor and again on each theme change. Colours are baked into the
// pixmap, the markup and the style sheet, so all three are rebuilt; update() then repaints the
// stripes and outline.
void ImageDropZone::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    icon_label_->setPixmap(rich_icon(kImageGlyph, theme.textFaint, 20).pixmap(20, 20));
    text_label_->setText(
        QStringLiteral("<span style='color:%1'>%2 </span><span style='color:%3'>%4</span>")
            .arg(theme.textDim.name(), tr("Drag a file here or"), theme.accent.name(),
                 tr("browse for one")));
    formats_label_->setStyleSheet(QStringLiteral("color:%1;").arg(theme.textFaint.name()));
    formats_label_->setText(
        tr("png · jpeg · webp · svg — embedded in the file (fb2 base64 / epub resource)"));
    update();
}

void ImageDropZone::mousePressEvent(QMouseEvent*) {
    if (on_browse) on_browse();
}

void ImageDropZone::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 1.5 pixel pen, so the outline is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const qreal rr = theme.radius - 1;

    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(r, rr, rr);
    painter.setClipPath(clip);
    painter.translate(r.center());
    painter.rotate(45);
    painter.setPen(Qt::NoPen);
    // Height plus width exceeds the half diagonal, so the rotated stripes reach the corners. For a
    // zone 400 wide and 108 high, s is 398.5 + 106.5 = 505, and d runs from -505 to 495 in steps
    // of 10.
    const qreal s = r.height() + r.width();
    bool first = true;
    for (qreal d = -s; d < s; d += kStripe) {
        painter.fillRect(QRectF(d, -s, kStripe, 2 * s),
                         first ? theme.placeholderStripe : theme.placeholderStripeAlt);
        first = !first;
    }
    // Ends the clip and the rotation, so the outline is drawn upright and at full width.
    painter.restore();

    QPen outline(theme.border, 1.5);
    // Dash lengths count in pen widths: 4 × 1.5 is a 6 pixel dash, 3 × 1.5 a 4.5 pixel gap.
    outline.setDashPattern({4, 3});
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r, rr, rr);
}

}  // namespace qel_app
