/*
 * Decides by extension which documents have a preview and gives the font size for it. The
 * comparisons are exact, so "MD" must be lowered by the caller.
 */
#include "app/editor/EditorPreview.h"

#include <QFont>
#include <QString>

#include "app/frame/FontManager.h"

namespace qel_app {

int preview_point_size_of(const QFont& font) {
    const int size = font.pointSize();
    // Qt reports -1 for a font sized in pixels, which falls back to 11 here.
    return size > 0 ? size : 11;
}

int preview_font_point_size() {
    return preview_point_size_of(FontManager::instance().editor_font());
}

bool is_markdown_extension(const QString& extension) {
    return extension == QLatin1String("md") || extension == QLatin1String("markdown");
}

bool is_html_extension(const QString& extension) {
    return extension == QLatin1String("html") || extension == QLatin1String("htm") ||
           extension == QLatin1String("xhtml");
}

}  // namespace qel_app
