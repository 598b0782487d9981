#pragma once

#include <QFont>

#include "app/frame/ThemeManager.h"

namespace qel_app {

// The theme's monospace font at a pixel size: the "mono" families, trimmed and unquoted.
QFont theme_mono_font(int pixel_size, const UiTheme& theme = ThemeManager::instance());

}  // namespace qel_app
