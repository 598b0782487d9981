#pragma once

// The point size the previews render the editor font at.

class QFont;
class QString;

namespace qel_app {

// Which documents have a preview, by their extension (lower case, without the dot).
bool is_markdown_extension(const QString& extension);
bool is_html_extension(const QString& extension);

// The font's point size when it has one above 0, else 11.
int preview_point_size_of(const QFont& font);
// The same for the editor font.
int preview_font_point_size();

}  // namespace qel_app
