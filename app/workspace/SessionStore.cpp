/*
 * Reads, writes and edits the stored list of open tabs: the main session, meant by an empty file
 * name, is kept in the settings, and other sessions in JSON files. Reading goes from raw bytes
 * through a version-checked object to a StoredSession. Rewriting a session file starts from the
 * object already in it, so top-level keys unknown here survive. Main-session paths are stored as
 * given, while those in a file are converted against the folder above the file's own. The merge
 * and split functions only rearrange tabs between owners and touch no storage.
 */
#include "app/workspace/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>

#include "app/workspace/ProjectPaths.h"
#include "app/workspace/RecoveryId.h"
#include "app/workspace/SmallFileReader.h"

namespace qel_app {

namespace {

const QString kTabsKey = QStringLiteral("session/tabs");
const QString kVersion = QStringLiteral("version");
const QString kTabs = QStringLiteral("tabs");
const QString kActiveIndex = QStringLiteral("activeIndex");
const QString kActiveRoot = QStringLiteral("activeRoot");
const QString kPath = QStringLiteral("path");
const QString kEncoding = QStringLiteral("encoding");
const QString kResolved = QStringLiteral("resolved");
const QString kRecovery = QStringLiteral("recovery");
const QString kTitle = QStringLiteral("title");

// For "/p/.qel/s.json" the inner call gives "/p/.qel" and the outer one "/p", the base for
// relative paths.
QDir home_of(const QString& session_file) {
    return QDir(QFileInfo(QFileInfo(session_file).absolutePath()).absolutePath());
}

int integer_or(const QJsonValue& v, int fallback) {
    if (!v.isDouble()) return fallback;
    const double d = v.toDouble();
    const int i = v.toInt(fallback);
    // A fraction gives the fallback: for 2.5 toInt already returns the fallback, which does not
    // equal 2.5.
    return static_cast<double>(i) == d ? i : fallback;
}

// The main session reads a version that is not a whole number as 0 and accepts it; a file may
// leave the version out but must not hold one of another type. The string "2" thus passes in the
// main session and is refused in a file.
bool version_accepted(const QJsonObject& object, bool main) {
    if (main) return integer_or(object.value(kVersion), 0) <= 1;
    if (!object.contains(kVersion)) return true;
    const QJsonValue v = object.value(kVersion);
    return v.isDouble() && v.toDouble() <= 1;
}

}  // namespace

QByteArray read_session_bytes(const QString& session_file) {
    if (session_file.isEmpty()) return QSettings().value(kTabsKey).toString().toUtf8();
    const SmallFile file = read_small_file(session_file);
    // Other outcomes give empty bytes, which read_session_object reports through ok.
    if (file.outcome != SmallFile::Outcome::Ok) return {};
    QByteArray bytes = file.bytes;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return bytes;
}

QJsonObject read_session_object(const QString& session_file, bool& ok) {
    // An empty object is also valid content, so callers must tell success by ok and not by the
    // returned object.
    ok = false;
    const QByteArray bytes = read_session_bytes(session_file);
    if (bytes.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject object = doc.object();
    if (!version_accepted(object, session_file.isEmpty())) return {};
    ok = true;
    return object;
}

StoredSession read_session(const QString& session_file) {
    StoredSession session;
    bool ok = false;
    const QJsonObject object = read_session_object(session_file, ok);
    if (!ok) return session;
    const bool main = session_file.isEmpty();
    const QJsonArray tabs = object.value(kTabs).toArray();
    const int active = integer_or(object.value(kActiveIndex), -1);
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const QJsonObject element = tabs.at(i).toObject();
        const QString path = element.value(kPath).toString();
        QString recovery = element.value(kRecovery).toString();
        // Cleared before the next test, so a tab without a path is kept only if its id is valid.
        if (!is_recovery_id(recovery)) recovery.clear();
        if (path.isEmpty() && recovery.isEmpty()) continue;
        // The stored index counts skipped elements too, so it is translated: with index 2 stored
        // and element 0 skipped, the active tab becomes 1. If the active element itself is
        // skipped, activeIndex keeps its default.
        if (i == active) session.activeIndex = static_cast<int>(session.tabs.size());
        SessionTab tab;
        tab.path = path.isEmpty() ? QString() : session_absolute_path(session_file, path);
        tab.encoding = element.value(kEncoding).toString();
        tab.resolved = !main && element.value(kResolved).toBool(false);
        tab.recovery = recovery;
        tab.title = element.value(kTitle).toString();
        session.tabs.append(tab);
    }
    if (!main) {
        const QString root = object.value(kActiveRoot).toString();
        if (!root.isEmpty()) session.activeRoot = session_absolute_path(session_file, root);
    }
    return session;
}

bool write_session(const QString& session_file, const StoredSession& session) {
    const bool main = session_file.isEmpty();
    QJsonArray tabs;
    for (const SessionTab& tab : session.tabs) {
        QJsonObject element{{kPath, session_relative_path(session_file, tab.path)}};
        if (!tab.encoding.isEmpty()) element.insert(kEncoding, tab.encoding);
        if (tab.resolved && !main) element.insert(kResolved, true);
        if (!tab.recovery.isEmpty()) element.insert(kRecovery, tab.recovery);
        if (!tab.title.isEmpty()) element.insert(kTitle, tab.title);
        tabs.append(element);
    }
    bool ok = false;
    // If the file cannot be read as a session, the object starts empty and ok is not looked at.
    QJsonObject object = main ? QJsonObject() : read_session_object(session_file, ok);
    object.insert(kVersion, 1);
    object.insert(kTabs, tabs);
    object.insert(kActiveIndex, session.activeIndex);
    if (!main) {
        const QString root = session_relative_path(session_file, session.activeRoot);
        // The object may still carry the root of an earlier write, so an empty root has to be
        // removed and not just left out.
        if (root.isEmpty())
            object.remove(kActiveRoot);
        else
            object.insert(kActiveRoot, root);
    }
    return store_session_object(session_file, object);
}

bool store_session_object(const QString& session_file, const QJsonObject& object) {
    if (session_file.isEmpty()) {
        QSettings settings;
        settings.setValue(kTabsKey,
                          QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        settings.sync();
        return settings.status() == QSettings::NoError;
    }
    ensure_project_gitignore(QFileInfo(session_file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves the previous session as it was.
    QSaveFile file(session_file);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// False means either that nothing changed or that the write failed. The cache takes the session
// only after a successful write, so a failed one is tried again on the next call.
bool save_session_if_changed(SessionCache& cache, const QString& session_file,
                             const StoredSession& session) {
    const auto it = cache.constFind(session_file);
    if (it != cache.constEnd() && *it == session) return false;
    if (!write_session(session_file, session)) return false;
    cache.insert(session_file, session);
    return true;
}

void clear_session(const QString& session_file) {
    if (session_file.isEmpty()) {
        QSettings().remove(kTabsKey);
        return;
    }
    QFile::remove(session_file);
}

bool drop_session_paths(const QString& session_file, const QStringList& paths) {
    if (paths.isEmpty()) return false;
    bool ok = false;
    QJsonObject object = read_session_object(session_file, ok);
    // A session that cannot be read is left as it is.
    if (!ok) return false;
    const bool main = session_file.isEmpty();
    // For a session file both sides are compared as cleaned absolute paths; in the main session
    // the stored text itself has to match.
    QStringList keys;
    if (!main)
        for (const QString& p : paths) keys.append(QDir::cleanPath(p));
    const QJsonArray tabs = object.value(kTabs).toArray();
    const int active = integer_or(object.value(kActiveIndex), -1);
    int new_active = -1;
    bool dropped = false;
    QJsonArray kept;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        // Taken before the tab is tested, so when the active tab is dropped the index falls on the
        // one after it: dropping active B from A, B, C gives 1, which is now C.
        if (i == active) new_active = static_cast<int>(kept.size());
        const QString path = tabs.at(i).toObject().value(kPath).toString();
        const bool named =
            !path.isEmpty() &&
            (main ? paths.contains(path)
                  : keys.contains(QDir::cleanPath(session_absolute_path(session_file, path))));
        if (named) {
            dropped = true;
            continue;
        }
        // The element is copied as stored, so fields unknown here are kept.
        kept.append(tabs.at(i));
    }
    if (!dropped) return false;
    // When the active tab was dropped and no kept tab follows, the index is one past the end and
    // steps back: dropping active C from A, B, C turns 2 into 1. With no tab left, 0 becomes -1.
    if (new_active >= kept.size()) new_active = static_cast<int>(kept.size()) - 1;
    object.insert(kTabs, kept);
    object.insert(kActiveIndex, new_active);
    return store_session_object(session_file, object);
}

bool drop_quarantined_from_session(const QStringList& paths) {
    return drop_session_paths(QString(), paths);
}

// A path takes precedence over a recovery id. A tab with neither has an empty key, which
// split_window_sessions never takes as active.
QString session_tab_key(const SessionTab& tab) {
    if (!tab.path.isEmpty() || tab.recovery.isEmpty()) return tab.path;
    return QStringLiteral("recovery:") + tab.recovery;
}

MergedSession merge_window_sessions(const QList<OwnerSession>& owners,
                                    const QString& active_owner) {
    const auto valid = [](const OwnerSession& o) {
        return o.session.activeIndex >= 0 && o.session.activeIndex < o.session.tabs.size();
    };
    // The active owner is chosen if its active index is valid, else the first owner with a valid
    // one. If there is none, chosen stays -1 and no tab is moved to the front.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < owners.size() && chosen < 0; ++i)
        if (owners.at(i).owner == active_owner && valid(owners.at(i))) chosen = i;
    for (qsizetype i = 0; i < owners.size() && chosen < 0; ++i)
        if (valid(owners.at(i))) chosen = i;

    MergedSession merged;
    if (chosen >= 0) {
        const OwnerSession& o = owners.at(chosen);
        const SessionTab& tab = o.session.tabs.at(o.session.activeIndex);
        merged.active_key = session_tab_key(tab);
        merged.tabs.append({tab, o.owner});
    }
    for (qsizetype i = 0; i < owners.size(); ++i) {
        const OwnerSession& o = owners.at(i);
        // The chosen tab already stands first and is skipped by position, not by key, so other
        // tabs with the same key are kept. With owners A holding a, b and B holding the chosen c,
        // the result is c, a, b.
        for (qsizetype t = 0; t < o.session.tabs.size(); ++t)
            if (i != chosen || t != o.session.activeIndex)
                merged.tabs.append({o.session.tabs.at(t), o.owner});
    }
    return merged;
}

QList<OwnerSession> split_window_sessions(const QList<OwnerTab>& tabs,
                                          const QList<OwnerActiveTab>& owners) {
    QList<OwnerSession> out;
    // The result follows the order of owners: one without tabs still gets an empty session, and
    // tabs of an owner not named here are left out.
    for (const OwnerActiveTab& owner : owners) {
        OwnerSession session;
        session.owner = owner.owner;
        for (const OwnerTab& tab : tabs) {
            if (tab.owner != owner.owner) continue;
            // The size is read before the append, so it is the index this tab is about to get. If
            // several tabs of the owner share the key, the last one becomes active.
            if (!owner.active_key.isEmpty() && owner.active_key == session_tab_key(tab.tab))
                session.session.activeIndex = static_cast<int>(session.session.tabs.size());
            session.session.tabs.append(tab.tab);
        }
        out.append(session);
    }
    return out;
}

QString session_absolute_path(const QString& session_file, const QString& stored) {
    if (session_file.isEmpty()) return stored;
    // A stored path that is already absolute ignores the home folder. With home "/p", "src/a.txt"
    // becomes "/p/src/a.txt" and "../x/a.txt" becomes "/x/a.txt".
    return QDir::cleanPath(home_of(session_file).absoluteFilePath(stored));
}

QString session_relative_path(const QString& session_file, const QString& path) {
    if (session_file.isEmpty()) return path;
    // The empty path of a tab without a file stays empty here, and write_session stores it that
    // way.
    if (!path.startsWith(QLatin1Char('/'))) return {};
    return path_relative_to(home_of(session_file), path);
}

}  // namespace qel_app
