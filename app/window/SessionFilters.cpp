/*
 * Derives a new stored session from a given one and leaves the input unchanged. Tabs are dropped
 * by a test or their paths rewritten, and the active index is kept on the tab it meant. Most
 * filters do nothing for an empty owner, the main session.
 */
#include "app/window/SessionFilters.h"

#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

const QLatin1String kRecoveryKey("recovery:");

// The tabs `keep` accepts; the active index follows the active tab, -1 when it went.
template <typename Keep>
StoredSession keep_tabs(const StoredSession& session, Keep keep) {
    StoredSession out;
    out.activeRoot = session.activeRoot;
    for (int i = 0; i < session.tabs.size(); ++i) {
        if (!keep(session.tabs.at(i))) continue;
        // Taken before the append, so the size is the tab's new index: with tabs 0 and 2 kept and
        // 2 active, the new index is 1.
        if (i == session.activeIndex) out.activeIndex = int(out.tabs.size());
        out.tabs.append(session.tabs.at(i));
    }
    return out;
}

bool is_local(const QString& owner, const QString& path) {
    return path.isEmpty() || network_path_kind(owner, path) == NetworkPathKind::Local;
}

}  // namespace

bool same_tab_key(const QString& a, const QString& b) {
    if (a.startsWith(kRecoveryKey) || b.startsWith(kRecoveryKey)) return a == b;
    return same_path(a, b);
}

int tab_key_index(const StoredSession& session, const QString& key) {
    for (int i = 0; i < session.tabs.size(); ++i)
        if (same_tab_key(session_tab_key(session.tabs.at(i)), key)) return i;
    return -1;
}

StoredSession drop_network_tabs(const QString& owner, const StoredSession& session) {
    if (owner.isEmpty()) return session;
    StoredSession out =
        keep_tabs(session, [&](const SessionTab& tab) { return is_local(owner, tab.path); });
    // The active root is no tab and passes keep_tabs untouched, so it needs its own test.
    if (!is_local(owner, out.activeRoot)) out.activeRoot.clear();
    return out;
}

StoredSession resolve_session_paths(const QList<ProjectEntry>& projects, const QString& owner,
                                    const StoredSession& session) {
    if (owner.isEmpty()) return session;
    StoredSession out = session;
    for (SessionTab& tab : out.tabs) {
        if (tab.resolved) tab.path = to_resolved_path(projects, tab.path);
        // Cleared for every tab, since after this pass the paths are in the form the tabs use;
        // write_session_paths sets the flag anew.
        tab.resolved = false;
    }
    return out;
}

StoredSession write_session_paths(const QList<ProjectEntry>& projects, const QString& owner,
                                  const StoredSession& session) {
    if (owner.isEmpty()) return session;
    StoredSession out = session;
    for (SessionTab& tab : out.tabs) {
        const QString written = to_written_path(projects, tab.path);
        // The flag records whether the written form differs, so that resolve_session_paths
        // converts back only those paths. It must be set before tab.path is overwritten.
        tab.resolved = written != tab.path;
        tab.path = written;
    }
    return out;
}

StoredSession recovery_tabs_only(const StoredSession& session) {
    // The range check covers -1 and an index beyond the list; both leave the key empty and the
    // result without an active tab.
    const QString active_key = session.activeIndex >= 0 && session.activeIndex < session.tabs.size()
                                   ? session_tab_key(session.tabs.at(session.activeIndex))
                                   : QString();
    StoredSession out =
        keep_tabs(session, [](const SessionTab& tab) { return !tab.recovery.isEmpty(); });
    // The active tab is found again by its key and not by position, so a kept tab with the same
    // key becomes active even if the active entry itself was dropped.
    out.activeIndex = active_key.isEmpty() ? -1 : tab_key_index(out, active_key);
    return out;
}

}  // namespace qel_app
