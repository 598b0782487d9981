#pragma once

#include <QString>

namespace qel_app {

// Fills a button banner's style sheet template from the current theme: %1 the warning wash,
// %2 border, %3 text, %4 elevated, %5 panel, %6 accent.
QString banner_style_sheet(const QString& style_template);

}  // namespace qel_app
