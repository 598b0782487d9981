#pragma once

// The texts of the files the associations write and read back: the desktop entry, the MIME
// package, the user's mimeapps.list and the desktop database's mimeinfo.cache. No file access.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel_app {

// One Exec argument: the program path in double quotes, with the characters the desktop entry
// reserves escaped, so that a path with spaces, quotes, "$", "%" or backslashes stays one word.
QString desktop_exec_argument(const QString& program);

struct DesktopEntryFields {
    QString program;  // the executable's path
    QString icon;     // icon name
    QString comment;  // one line
    QStringList mime_types;
    QStringList extensions;
};
QByteArray desktop_entry_text(const DesktopEntryFields& fields);
// The extensions an entry lists in X-Qel-Extensions, in its order.
QStringList desktop_entry_extensions(const QByteArray& text);

// The shared-mime-info package that defines the project type.
QByteArray project_mime_package_text();

// The value of `mime_type` under [Default Applications], nothing when none is named.
std::optional<QString> mimeapps_default(const QByteArray& text, const QString& mime_type);
// The text with `entry` dropped from the default of `mime_type` (the line goes when it named
// only that entry); every other byte stays. Equal to `text` when the default does not name it.
QByteArray mimeapps_without_default(const QByteArray& text, const QString& mime_type,
                                    const QString& entry);
// The desktop entries mimeinfo.cache lists for a type.
QStringList mimeinfo_cache_entries(const QByteArray& text, const QString& mime_type);
// Whether a globs2 file of the MIME database gives `mime_type` the glob.
bool mime_globs_list(const QByteArray& globs2, const QString& mime_type, const QString& glob);

}  // namespace qel_app
