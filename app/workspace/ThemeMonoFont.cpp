/*
 * Turns the theme's comma-separated family list into a font of a given pixel size.
 */
#include "app/workspace/ThemeMonoFont.h"

#include <QStringList>

namespace qel_app {

QFont theme_mono_font(int pixel_size, const UiTheme& theme) {
    QFont font;
    QStringList families;
    for (const QString& part : theme.mono.split(',')) {
        QString family = part.trimmed();
        family.remove('"');
        if (!family.isEmpty()) families.append(family);
    }
    // With no usable name left, the default font's family stays.
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPixelSize(pixel_size);
    return font;
}

}  // namespace qel_app
