#pragma once

// The core's markup escaper for the Qt plug-ins' UTF-16 text: the same references, appended to a
// QString or, converted on the way, to UTF-8 bytes.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>

#include "editor/MarkupEscape.h"

namespace qel_app {

inline std::u16string_view utf16_view(QStringView text) {
    return {text.utf16(), size_t(text.size())};
}

// Appends `text` to `out` escaped; `quotes` as for editor::escape_markup.
inline void append_markup_escaped(QString& out, QStringView text, unsigned quotes) {
    editor::escape_markup(
        utf16_view(text), quotes,
        [&](const char16_t* p, size_t n) { out.append(QStringView(p, qsizetype(n))); },
        [&](const char* entity) { out += QLatin1String(entity); });
}

inline QString markup_escaped(QStringView text, unsigned quotes) {
    QString out;
    out.reserve(text.size());
    append_markup_escaped(out, text, quotes);
    return out;
}

}  // namespace qel_app
