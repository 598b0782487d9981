#include "app/settings/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace qel_app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_text_(text) {
    // Names and descriptions come from plug-ins: never read as rich text.
    setTextFormat(Qt::PlainText);
    elide();
}

QSize ElidedLabel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    hint.setWidth(QFontMetrics(font()).horizontalAdvance(full_text_) + 2);
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(0);
    return hint;
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

// A style sheet sets the font when the label is first polished, often without a resize.
void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide() {
    const QString shown = QFontMetrics(font()).elidedText(full_text_, Qt::ElideRight, width());
    // Only a different text: every setText asks the layout again.
    if (shown != text()) setText(shown);
}

}  // namespace qel_app
