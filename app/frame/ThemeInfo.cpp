/*
 * Joins plug-in theme names and descriptions into one text, each entry starting with its own
 * separator.
 */
#include "app/frame/ThemeInfo.h"

namespace qel_app {

QString theme_list_text(const QList<ThemeInfo>& themes) {
    QString text;
    for (const ThemeInfo& t : themes) {
        if (t.builtin || t.description.isEmpty()) continue;
        // The two-argument arg() fills both places in one pass, so a "%2" inside a name stays as
        // it is.
        text += QStringLiteral(" · %1 — %2").arg(t.name, t.description);
    }
    return text;
}

}  // namespace qel_app
