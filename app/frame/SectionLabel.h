#pragma once

#include <QString>

class QLabel;

namespace qel_app {

// A new caption label in upper case, in the current theme's dim text colour; the caller adds it
// to a layout and owns it.
QLabel* section_label(const QString& caption);

}  // namespace qel_app
