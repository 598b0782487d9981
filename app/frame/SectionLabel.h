#pragma once

#include <QString>

class QLabel;

namespace qel_app {

// A new caption label in upper case, in the current theme's dim text colour; the caller adds it
// to a layout and owns it.
QLabel* section_label(const QString& caption);
// The caption's style sheet in the current theme, for a label that restyles on a theme change.
QString section_label_style();

}  // namespace qel_app
