/*
 * Turns paths into comparable forms and tells where one lies relative to another. There are two
 * levels: canonical_path asks the file system and follows links through resolve, while path_key
 * works on the text alone. Two names of one folder that differ by a link can therefore have equal
 * canonical forms but different keys. network_path_kind compares the devices that hold two paths
 * instead of their names. Nothing is kept between calls, and failures come back as fallback
 * values.
 */
#include "app/workspace/WorkspacePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "app/workspace/ProjectPaths.h"
#include "editor/platform/RemoteVolume.h"

namespace qel_app {

namespace {

namespace fs = std::filesystem;

// The kernel's limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

fs::path to_fs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString from_fs(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Pushed in reverse so that takeLast yields them in path order: "a/b" is stored as b, a. A link
// target pushed later is thus walked before the components still waiting.
void push_components(const QString& path, QStringList& pending) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.append(*it);
}

// The root is its own parent, so surplus ".." steps stay at "/"; "/a" also gives "/".
QString parent_of(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Resolves component by component; a component that does not exist is taken as a plain name, so
// later ".." steps may lead back into the existing tree.
bool resolve(const QString& absolute, QString& out) {
    QStringList pending;  // reversed: the next component is last
    push_components(absolute, pending);
    QString result = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeLast();
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            result = parent_of(result);
            continue;
        }
        const QString candidate = result == QLatin1String("/") ? QLatin1Char('/') + part
                                                               : result + QLatin1Char('/') + part;
        std::error_code ec;
        const fs::path native = to_fs(candidate);
        // A failed status query does not count as a link, so the component is kept as a plain
        // name.
        if (fs::is_symlink(fs::symlink_status(native, ec))) {
            if (++links > kMaxLinks) return false;
            const QString target = from_fs(fs::read_symlink(native, ec));
            if (ec) return false;
            // A relative target continues from the link's folder, since result does not yet hold
            // the link: /a/l pointing to ../b leads to /b.
            if (target.startsWith(QLatin1Char('/'))) result = QStringLiteral("/");
            push_components(target, pending);
            continue;
        }
        result = candidate;
    }
    out = result;
    return true;
}

}  // namespace

bool is_clean_from(const QString& path, qsizetype from) {
    const qsizetype n = path.size();
    if (n == 0 || (n > 1 && path.endsWith(QLatin1Char('/')))) return false;
    const QChar* s = path.constData();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < n; ++i) {
        if (s[i] == QLatin1Char('/')) {
            if (i + 1 < n && s[i + 1] == QLatin1Char('/')) return false;
            continue;
        }
        // A dot matters only at the start of a name; "/a/..b" and "/a/..." pass, "/a/.." does not.
        if (s[i] != QLatin1Char('.') || (i > 0 && s[i - 1] != QLatin1Char('/'))) continue;
        // A name of one or two dots.
        qsizetype j = i + 1;
        if (j < n && s[j] == QLatin1Char('.')) ++j;
        if (j == n || s[j] == QLatin1Char('/')) return false;
    }
    return true;
}

QString path_key(const QString& path) {
    return is_clean_from(path, 0) ? path : QDir::cleanPath(path);
}

QString canonical_path(const QString& path) {
    if (path.isEmpty()) return {};
    // Not cleaned first: ".." after a link steps out of the link's target, not out of the link.
    const QString absolute =
        path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QString out;
    if (resolve(absolute, out)) return out;
    return QDir::cleanPath(absolute);
}

NetworkPathKind network_path_kind(const QString& reference, const QString& path) {
    namespace platform = editor::platform;
    const fs::path folder = to_fs(path);
    if (platform::is_remote_volume(folder) != platform::VolumeKind::Remote)
        return NetworkPathKind::Local;
    const auto folder_device = platform::volume_device(folder);
    // The project file may not exist yet: its folder's device is the one that will hold it.
    auto reference_device = platform::volume_device(to_fs(reference));
    if (!reference_device)
        reference_device = platform::volume_device(to_fs(QFileInfo(reference).absolutePath()));
    // An unknown device on either side never matches, so a remote folder then counts as OtherHost.
    if (folder_device && reference_device && *folder_device == *reference_device)
        return NetworkPathKind::Local;
    return NetworkPathKind::OtherHost;
}

QString unc_host(const QString&) {
    return {};
}

QString relative_path_under(const QString& folder, const QString& path) {
    if (folder.isEmpty()) return {};
    const QString folder_key = path_key(folder);
    const qsizetype n = path.size();
    // Tries the prefixes at each slash and at the end, shortest first, and cuts the original text
    // after the match: for folder /a/b and path /a//b/c, the prefix /a//b cleans to the folder and
    // c remains. The remainder itself is not cleaned.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && path.at(i) != QLatin1Char('/')) continue;
        const QString prefix = path.left(i);
        // The empty prefix before a leading slash can match only through the second test, where it
        // becomes "/".
        const bool names = (!prefix.isEmpty() && path_key(prefix) == folder_key) ||
                           (i < n && same_path(prefix + QLatin1Char('/'), folder));
        if (!names) continue;
        if (i >= n) return QStringLiteral("");
        return path.mid(i + 1);
    }
    return {};
}

QString relative_path_under_exact(const QString& path, const QString& folder) {
    if (!path.startsWith(folder)) return {};
    if (path.size() == folder.size()) return QStringLiteral("");
    if (folder.endsWith(QLatin1Char('/'))) return path.mid(folder.size());
    // A slash must follow the prefix, so /a/bc is not below /a/b.
    if (path.at(folder.size()) == QLatin1Char('/')) return path.mid(folder.size() + 1);
    return {};
}

QString join_path(const QString& base, const QString& relative) {
    if (relative.isEmpty()) return base;
    if (base.endsWith(QLatin1Char('/'))) return base + relative;
    return base + QLatin1Char('/') + relative;
}

}  // namespace qel_app
