#pragma once

// Stored tab sessions: the main session in the settings ("session/tabs") and one per project in
// ".qel/.qelsession". A session file path is the handle of a session; empty means the main one.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace qel_app {

struct SessionTab {
    QString path;  // empty for an untitled tab
    QString encoding;
    bool resolved = false;  // project sessions: path was moved to the project's written form
    QString recovery;
    QString title;

    bool operator==(const SessionTab&) const = default;
};

struct StoredSession {
    QList<SessionTab> tabs;
    int activeIndex = -1;
    QString activeRoot;  // project sessions only

    bool operator==(const StoredSession&) const = default;
};

struct OwnerSession {
    QString owner;  // project file, empty for the main session
    StoredSession session;
};

struct OwnerTab {
    SessionTab tab;
    QString owner;
};

struct OwnerActiveTab {
    QString owner;
    QString active_key;
};

struct MergedSession {
    QList<OwnerTab> tabs;
    QString active_key;
};

// The session last written or read per session file (the empty key is the main session).
using SessionCache = QHash<QString, StoredSession>;

StoredSession read_session(const QString& session_file);
QJsonObject read_session_object(const QString& session_file, bool& ok);
QByteArray read_session_bytes(const QString& session_file);
// True when the session is stored: committed (file) or synced without error (settings).
bool write_session(const QString& session_file, const StoredSession& session);
bool store_session_object(const QString& session_file, const QJsonObject& object);
// Writes only when the session differs from the cached one; the cache follows only a write that
// succeeded, so a failed one is tried again next time. True when written.
bool save_session_if_changed(SessionCache& cache, const QString& session_file,
                             const StoredSession& session);
void clear_session(const QString& session_file);
bool drop_session_paths(const QString& session_file, const QStringList& paths);
bool drop_quarantined_from_session(const QStringList& paths);

// The path, or "recovery:" and the id for an untitled tab.
QString session_tab_key(const SessionTab& tab);
MergedSession merge_window_sessions(const QList<OwnerSession>& owners, const QString& active_owner);
QList<OwnerSession> split_window_sessions(const QList<OwnerTab>& tabs,
                                          const QList<OwnerActiveTab>& owners);

QString session_absolute_path(const QString& session_file, const QString& stored);
QString session_relative_path(const QString& session_file, const QString& path);

}  // namespace qel_app
