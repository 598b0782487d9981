/*
 * Builds upper-case caption labels styled from the theme. The colour is copied into the style
 * sheet when that is built, so a theme change needs section_label_style() applied again.
 */
#include "app/frame/SectionLabel.h"

#include <QLabel>

#include "app/frame/ThemeManager.h"

namespace qel_app {

QString section_label_style() {
    return QStringLiteral("color:%1; font-size:11px; font-weight:600; letter-spacing:1px; "
                          "padding-top:18px; padding-bottom:6px;")
        .arg(ThemeManager::instance().textDim.name());
}

QLabel* section_label(const QString& caption) {
    auto* label = new QLabel(caption.toUpper());
    label->setStyleSheet(section_label_style());
    return label;
}

}  // namespace qel_app
