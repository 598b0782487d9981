#pragma once

// Path rules of open projects: canonical forms, network folders, and the remainder of a path
// below a folder. All may be called from any thread.

#include <QString>

namespace qel_app {

enum class NetworkPathKind : int32_t {
    Local = 0,
    RootedWithoutDrive = 1,  // has no form here; kept so stored values keep their meaning
    OtherHost = 2,
};

// Symbolic links resolved as far as the path exists and beyond (a dangling link is followed to
// its target), the rest normalised by text; the lexical form when resolving fails (a link loop).
// Empty for an empty path.
QString canonical_path(const QString& path);

// OtherHost for a folder on a network mount other than the one that holds the project file:
// such a folder keeps its written form and owns no paths. A mount whose kind is unknown is local.
NetworkPathKind network_path_kind(const QString& reference, const QString& path);
// There are no UNC paths here: always empty.
QString unc_host(const QString& path);

// The path's remainder below the folder: "" (not null) for the folder itself, null when the path
// is not below it. Compared as cleaned paths, exactly.
QString relative_path_under(const QString& folder, const QString& path);
// The same by an exact prefix of the strings as given.
QString relative_path_under_exact(const QString& path, const QString& folder);
QString join_path(const QString& base, const QString& relative);

// QDir::cleanPath without building a new string for a path that is already clean.
QString path_key(const QString& path);
// No "//", "." or ".." name and no trailing '/' at or after `from` (a false answer may be wrong
// the safe way: the path is then cleaned).
bool is_clean_from(const QString& path, qsizetype from);

}  // namespace qel_app
