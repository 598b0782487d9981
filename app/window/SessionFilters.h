#pragma once

// The window's filters over one stored session: a project's session keeps to its own local
// folders, and its paths move between the written forms the file keeps and the resolved forms
// the tabs use.

#include <QList>
#include <QSet>
#include <QString>

#include "app/workspace/ProjectEntry.h"
#include "app/workspace/SessionStore.h"

namespace qel_app {

// A recovery folder to scan for records no stored session names.
struct RecoveryScope {
    QString dir;
    QSet<QString> session_ids;  // the recovery ids the stored sessions name
    QString project;            // the project file whose folder it is; empty: the application's
};

// Tab keys compare exactly when either is a "recovery:" key, else by the path rule.
bool same_tab_key(const QString& a, const QString& b);
// Index of the first tab with that key; -1 when none.
int tab_key_index(const StoredSession& session, const QString& key);

// For the main session (empty owner) the first three return the session unchanged.
StoredSession drop_network_tabs(const QString& owner, const StoredSession& session);
StoredSession resolve_session_paths(const QList<ProjectEntry>& projects, const QString& owner,
                                    const StoredSession& session);
StoredSession write_session_paths(const QList<ProjectEntry>& projects, const QString& owner,
                                  const StoredSession& session);
// Only the tabs holding unsaved text in a record.
StoredSession recovery_tabs_only(const StoredSession& session);

}  // namespace qel_app
