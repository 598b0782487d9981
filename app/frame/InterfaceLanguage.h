#pragma once

#include <QString>

namespace qel_app {

// Interface languages by index: 0 English (also any unknown value), 1 Russian, 2 Spanish.

// The language chosen in "settings/appearance/language": exactly "ru" or "es", else English.
int ui_language_setting();

// Installs the translations of a language from the compiled-in ":/i18n" folder. A language whose
// program translation is missing leaves the interface English and returns false.
bool install_translators(int index);
// The same from another folder holding "qel_<code>.qm" and "qtbase_<code>.qm".
bool install_translators_from(int index, const QString& folder);
void remove_translators();

// The language installed at start; unchanged for the rest of the run.
int current_ui_language();

}  // namespace qel_app
