/*
 * Fills a banner's style sheet template with the theme colours as they are at the call.
 */
#include "app/editor/BannerStyle.h"

#include <QColor>

#include "app/frame/ThemeManager.h"

namespace qel_app {

QString banner_style_sheet(const QString& style_template) {
    const ThemeManager& theme = ThemeManager::instance();
    QColor wash = theme.warn;
    wash.setAlphaF(0.13);
    // The wash is written as #AARRGGBB, since the #RRGGBB form would lose its alpha.
    return style_template.arg(wash.name(QColor::HexArgb), theme.border.name(QColor::HexRgb),
                              theme.text.name(QColor::HexRgb), theme.elevated.name(QColor::HexRgb),
                              theme.panel.name(QColor::HexRgb), theme.accent.name(QColor::HexRgb));
}

}  // namespace qel_app
