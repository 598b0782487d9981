/*
 * Builds and parses the association files purely as text, so callers do the reading and writing.
 * Writers escape their values with escape_string_value() and list_value(). Readers share one path:
 * lines_of() cuts the bytes into lines with offsets, find_entry() locates a key inside a group,
 * and split_list() undoes the escaping. The offsets let mimeapps_without_default() replace a
 * single line and copy the rest byte for byte.
 */
#include "app/settings/associations/XdgAssociationFiles.h"

#include <QList>

namespace qel_app {

namespace {

// Escapes of the desktop entry's string values: a backslash, line breaks and tabs.
QString escape_string_value(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

// Every item ends with ";", the last included: "md" and "txt" give "md;txt;". An empty list gives
// an empty string.
QString list_value(const QStringList& items) {
    QString out;
    for (const QString& item : items) {
        QString escaped = escape_string_value(item);
        // Must follow the general escaping, which would otherwise double the backslash added here.
        // An item "a;b" becomes "a\;b".
        escaped.replace(u';', QStringLiteral("\\;"));
        out += escaped + u';';
    }
    return out;
}

// One line of a key file: its bytes without the line end, and where it lies in the text.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;   // the end of the line's own bytes
    qsizetype next = 0;  // the start of the next line
    QByteArray bytes;
};

// For "ab\r\ncd" the lines are start 0, end 2, next 4 and start 4, end 6, next 6. A last line
// without a line end has next equal to end, and empty text gives no lines.
QList<Line> lines_of(const QByteArray& text) {
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype nl = text.indexOf('\n', pos);
        const qsizetype next = nl < 0 ? text.size() : nl + 1;
        qsizetype end = nl < 0 ? text.size() : nl;
        // The "\r" counts as part of the line end; the test against pos keeps an empty line from
        // reaching back into the previous one.
        if (end > pos && text[end - 1] == '\r') --end;
        lines.append({pos, end, next, text.mid(pos, end - pos)});
        pos = next;
    }
    return lines;
}

// Gives the name between the brackets, or nothing for a line that is not a group header.
std::optional<QByteArray> group_of(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.startsWith('[') && t.endsWith(']')) return t.mid(1, t.size() - 2);
    return std::nullopt;
}

// The key and value of an entry line; nothing for comments, blanks and groups.
std::optional<std::pair<QByteArray, QByteArray>> entry_of(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith('#') || t.startsWith('[')) return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    // Rejects lines without "=" and lines with an empty key. Only the first "=" separates, so a
    // value may contain more of them.
    if (eq <= 0) return std::nullopt;
    return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

// A list value split on unescaped ";", the empty tail dropped.
QStringList split_list(const QByteArray& value) {
    QStringList items;
    QString item;
    const QString v = QString::fromUtf8(value);
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash takes the next character with it, so "a\;b;c;" splits into "a;b" and "c". A
        // lone backslash at the very end has nothing to escape and is kept as text.
        if (v[i] == u'\\' && i + 1 < v.size()) {
            const QChar n = v[++i];
            item += n == u's'   ? QChar(u' ')
                    : n == u'n' ? QChar(u'\n')
                    : n == u't' ? QChar(u'\t')
                    : n == u'r' ? QChar(u'\r')
                                : n;
        } else if (v[i] == u';') {
            // Empty items are dropped anywhere in the list, not just at its end.
            if (!item.isEmpty()) items.append(item);
            item.clear();
        } else {
            item += v[i];
        }
    }
    if (!item.isEmpty()) items.append(item);
    return items;
}

// The first value of `key` in `group`, with its line.
std::optional<Line> find_entry(const QList<Line>& lines, const QByteArray& group,
                               const QByteArray& key, QByteArray* value) {
    bool in_group = false;
    for (const Line& line : lines) {
        if (const auto g = group_of(line.bytes)) {
            // Recomputed at every header, so entries of a group that appears twice are found in
            // both places, and lines before the first header never match.
            in_group = *g == group;
            continue;
        }
        if (!in_group) continue;
        if (const auto e = entry_of(line.bytes); e && e->first == key) {
            // The value is still escaped here, and stays untouched when no entry is found. A null
            // pointer is accepted.
            if (value) *value = e->second;
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace

// The two layers of escaping multiply: "$" in a path ends up as "\\$" in the file, and one
// backslash ends up as four.
QString desktop_exec_argument(const QString& program) {
    // Inside a quoted argument `"`, "`", "$" and "\" take a backslash; "%" is doubled as field
    // codes are; then the string value's own escapes apply on top.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        // Without the doubling, "%F" inside a path would be read as a field code.
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escape_string_value(quoted);
}

QByteArray desktop_entry_text(const DesktopEntryFields& fields) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Qel\n");
    text += QStringLiteral("Comment=%1\n").arg(escape_string_value(fields.comment));
    // "%F" stands outside the quoted program, so it remains a field code that the desktop replaces
    // with the chosen files.
    text += QStringLiteral("Exec=%1 %F\n").arg(desktop_exec_argument(fields.program));
    text += QStringLiteral("Icon=%1\n").arg(escape_string_value(fields.icon));
    text += QStringLiteral(
        "Terminal=false\n"
        "Categories=Utility;TextEditor;\n");
    // The key is left out when no extension has a MIME type, while X-Qel-Extensions below is
    // written regardless and still records what was registered.
    if (!fields.mime_types.isEmpty())
        text += QStringLiteral("MimeType=%1\n").arg(list_value(fields.mime_types));
    text += QStringLiteral("X-Qel-Extensions=%1\n").arg(list_value(fields.extensions));
    return text.toUtf8();
}

// A missing group or key gives the same empty list as an empty value.
QStringList desktop_entry_extensions(const QByteArray& text) {
    QByteArray value;
    if (!find_entry(lines_of(text), "Desktop Entry", "X-Qel-Extensions", &value)) return {};
    return split_list(value);
}

// The type here must stay equal to kProjectMimeType, because the literal does not use the
// constant.
QByteArray project_mime_package_text() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-qel-project\">\n"
        "    <comment>Qel project</comment>\n"
        "    <sub-class-of type=\"application/json\"/>\n"
        "    <glob pattern=\"*.qelproject\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

// Several entries come back joined by ";" without a final one: "a.desktop;b.desktop;" gives
// "a.desktop;b.desktop". A key with an empty value counts as no default.
std::optional<QString> mimeapps_default(const QByteArray& text, const QString& mime_type) {
    QByteArray value;
    if (!find_entry(lines_of(text), "Default Applications", mime_type.toUtf8(), &value))
        return std::nullopt;
    const QStringList entries = split_list(value);
    if (entries.isEmpty()) return std::nullopt;
    return entries.join(u';');
}

// Dropping "a.desktop" from "type=a.desktop;b.desktop;" leaves "type=b.desktop;". Only the first
// matching line is changed.
QByteArray mimeapps_without_default(const QByteArray& text, const QString& mime_type,
                                    const QString& entry) {
    QByteArray value;
    const QList<Line> lines = lines_of(text);
    const auto line = find_entry(lines, "Default Applications", mime_type.toUtf8(), &value);
    if (!line) return text;
    QStringList entries = split_list(value);
    if (!entries.contains(entry)) return text;
    entries.removeAll(entry);
    QByteArray out = text.left(line->start);
    if (!entries.isEmpty())
        out += mime_type.toUtf8() + '=' + list_value(entries).toUtf8() +
               text.mid(line->end, line->next - line->end);
    out += text.mid(line->next);
    return out;
}

QStringList mimeinfo_cache_entries(const QByteArray& text, const QString& mime_type) {
    QByteArray value;
    if (!find_entry(lines_of(text), "MIME Cache", mime_type.toUtf8(), &value)) return {};
    return split_list(value);
}

// Type and glob must match exactly; weight and flags are ignored. Lines with fewer than three
// parts are skipped.
bool mime_globs_list(const QByteArray& globs2, const QString& mime_type, const QString& glob) {
    // Lines are "weight:type:glob[:flags]".
    for (const Line& line : lines_of(globs2)) {
        const QList<QByteArray> parts = line.bytes.split(':');
        if (parts.size() >= 3 && parts[1] == mime_type.toUtf8() && parts[2] == glob.toUtf8())
            return true;
    }
    return false;
}

}  // namespace qel_app
