#pragma once

// Per-user file associations the desktop's way: one desktop entry "brenx-qel.desktop" in the data
// home's "applications" naming the MIME types of the registered extensions (the "Open with"
// choices), and for project files our own MIME package with the default handler taken only while
// nobody else claims it. The desktop tools report success after failing, so every step is checked
// by reading back what it should have written. No other type's default is ever written.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace qel_app {

// The two roots the work happens under; the tools get them as XDG_DATA_HOME and XDG_CONFIG_HOME.
struct AssociationHomes {
    QString data_home;
    QString config_home;
};

// The current user's homes, or the ones set by `set_association_homes`.
AssociationHomes association_homes();
// Points the program's associations at other homes (tests); nothing returns to the user's own.
void set_association_homes(std::optional<AssociationHomes> homes);
// Forces the packaged answer of the registration functions (tests); nothing: the frame's own.
void set_packaged_app_for_associations(std::optional<bool> packaged);

inline constexpr char kAssociationEntryName[] = "brenx-qel.desktop";
inline constexpr char kAssociationPackageName[] = "brenx-qel.xml";
inline constexpr char kProjectMimeType[] = "application/x-qel-project";

// Trimmed, lower-cased, every leading "." removed.
QString normalize_extension(const QString& extension);
// (extension, label) in the order the dialog shows them.
QList<QPair<QString, QString>> supported_file_types();
// The MIME type an extension registers: ours for project files, otherwise the shared MIME
// database's type by extension; empty when the database knows none.
QString association_mime_type(const QString& extension);

// Whether the desktop entry lists the extension.
bool association_registered(const AssociationHomes& homes, const QString& extension);
bool association_registered(const QString& extension);

// In a packaged program they return true and touch nothing; otherwise the work below on the
// current homes. They run the desktop tools: call them off the GUI thread.
bool register_file_associations(const QStringList& extensions, QString* error);
bool unregister_file_associations(const QStringList& extensions, QString* error);

// Stages of writing, each ended by its read-back check: the desktop entry with its icon and, for
// project files, the MIME package; then the project files' default. A failed stage stops the
// work and leaves the earlier stages written. `error` receives the user text of a failure.
bool write_file_associations(const AssociationHomes& homes, const QStringList& extensions,
                             QString* error);
// Drops the extensions from the entry (the last one deletes entry and icon); for project files
// our default, when it is ours, and the package.
bool remove_file_associations(const AssociationHomes& homes, const QStringList& extensions,
                              QString* error);

}  // namespace qel_app
