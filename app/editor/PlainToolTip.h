#pragma once

#include <QString>

namespace qel_app {

// Tool tips render text that looks like markup as rich text; names from outside (paths, file
// names) go through this so that they always show literally.
QString plain_tool_tip(const QString& text);

}  // namespace qel_app
