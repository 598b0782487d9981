#pragma once

// The point size the previews render the editor font at.

class QFont;

namespace qel_app {

// The font's point size when it has one above 0, else 11.
int preview_point_size_of(const QFont& font);
// The same for the editor font.
int preview_font_point_size();

}  // namespace qel_app
