/*
 * Saves a window's open tabs as one session per open project plus one, under an empty owner, for
 * tabs outside any project, and brings them back when the window starts or a project is opened.
 * Restoring fills restore_queue_, and restore_session_entries then takes one entry per turn of the
 * event loop, looks for recovery records that no session names once the queue is empty, and
 * finally makes the chosen tab current. Saving does nothing until restore_session has run and
 * while a restore or project switch is under way, because a half-filled tab bar would replace the
 * full stored list. When the restore ends, open tabs that a stored session lacks are added to it
 * without removing its other entries.
 */
#include "app/window/SessionRestorer.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTabBar>
#include <QTimer>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/frame/SettingsStore.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichTabAccess.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/QuarantineList.h"
#include "app/workspace/RecoveryId.h"
#include "app/workspace/RecoveryKeeper.h"
#include "app/workspace/RecoveryPaths.h"
#include "app/workspace/WorkspacePaths.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

namespace {

const QString kActiveOwner = QStringLiteral("session/activeOwner");
const QString kActiveRoot = QStringLiteral("workspace/activeRoot");
// A tab key with this prefix carries no file path, so the code below gives it the empty owner
// without asking for a project.
const QLatin1String kRecoveryKey("recovery:");
// Every new request restarts this wait, so a burst of root changes ends in one check 300 ms after
// the last of them.
constexpr int kLspRootCheckMs = 300;

// Read from the store on each call, so a changed setting counts from the next save or restore on.
bool restore_tabs_on() {
    return SettingsStore::instance().value(QStringLiteral("settings/session/restoreTabs")).toBool();
}

// The empty owner maps to an empty file name, which is also its key in session_cache_.
QString session_file_of(const QString& owner) {
    return owner.isEmpty() ? QString() : session_file_for_project(owner);
}

// The contains test matters for empty values: a missing key also reads as an empty string, so
// comparing alone would never write the key.
void set_if_changed(const QString& key, const QString& value) {
    QSettings settings;
    if (!settings.contains(key) || settings.value(key).toString() != value)
        settings.setValue(key, value);
}

// The session paths to drop for `paths`, each also in its written form where that differs.
QStringList with_written_forms(const QList<ProjectEntry>& projects, const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) {
        out.append(path);
        const QString written = to_written_path(projects, path);
        if (written != path) out.append(written);
    }
    return out;
}

const QLatin1String kPluginKind("plugin:");

}  // namespace

SessionRestorer::SessionRestorer(MainWindow& window, WindowNeighbours& neighbours,
                                 editor::PluginManager& plugins)
    : window_(window), neighbours_(neighbours), plugins_(plugins) {}

// The flag and the owner belong together: skip_quarantined files a path under whichever owner is
// set here or by restore_session_entries.
void SessionRestorer::set_opening_from_session(bool on, const QString& owner) {
    opening_from_session_ = on;
    restoring_owner_ = owner;
}

void SessionRestorer::skip_quarantined(const QString& path) {
    skipped_quarantined_[restoring_owner_].append(path);
}

// A path that has left quarantine since it was skipped is taken off the list, so
// drop_skipped_quarantined does not erase it from its stored session.
void SessionRestorer::prune_skipped_quarantined() {
    for (QStringList& skipped : skipped_quarantined_) {
        QStringList kept;
        for (const QString& p : skipped)
            if (is_quarantined(p)) kept.append(p);
        skipped = kept;
    }
}

// Both starting and ending a restore forget the tab kept so far, so a choice made in one restore
// cannot leak into the next.
void SessionRestorer::set_restore_in_progress(bool on, const QString& activate_key) {
    restore_in_progress_ = on;
    activate_key_ = activate_key;
    keep_tab_.clear();
    keep_current_ = false;
}

// A tab opened while the restore runs wins over the stored active tab. Clearing activate_key_
// stops later queue entries from replacing keep_tab_, and keep_current_ has the tab recorded as
// active at the end. Outside a restore, or for a null or untitled tab, nothing changes.
void SessionRestorer::keep_opened_tab(DocumentTab* tab) {
    if (!restore_in_progress_ || tab == nullptr || tab->is_untitled()) return;
    keep_tab_ = tab;
    keep_current_ = true;
    activate_key_.clear();
}

DocumentTab* SessionRestorer::keep_tab() const {
    return keep_tab_;
}

// Without this a project opened again could start with its old active tab key, since
// switch_session_owner sets a new one only when the stored session yields one.
void SessionRestorer::forget_project_keys(const QString& project_file) {
    active_tab_keys_.remove(project_file);
    preferred_roots_.remove(project_file);
}

// Workspace folders, active root and session owners.

void SessionRestorer::set_active_root() {
    if (window_.project_panel() == nullptr || switching_projects_) return;
    // Until restore_session has read the stored root, a root change must not overwrite it, hence
    // the test of session_restored_.
    if (window_.state_saving() && session_restored_)
        set_if_changed(kActiveRoot, window_.project_panel()->active_root());
    save_session();
}

// Makes one of the project's folders the active root and returns it. The first folder is the
// default; a folder matching the preferred path replaces it, the last match winning. The result is
// empty without a panel or without folders, and then the root stays as it is.
QString SessionRestorer::activate_project_root(const QString& project_file,
                                               const QString& preferred) {
    if (window_.project_panel() == nullptr) return {};
    const QList<QString> folders = window_.project_panel()->project_folders(project_file);
    // On an empty list value(0) gives an empty string, where at(0) would be out of range.
    QString result = folders.value(0);
    // The preferred path may be spelt differently from the panel's folder, so the resolved path of
    // the project entry it matches serves as a second way to compare.
    QString matched_resolved;
    if (const ProjectFolder* g =
            find_project_folder(window_.open_projects(), project_file, preferred))
        matched_resolved = g->resolved_path;
    for (const QString& p : folders)
        if ((!preferred.isEmpty() && same_path(p, preferred)) ||
            (!matched_resolved.isEmpty() && same_path(p, matched_resolved)))
            result = p;
    if (!result.isEmpty()) window_.project_panel()->set_active_root(result);
    return result;
}

// Loads the session of a project opened in a running window and queues its tabs. When
// was_restoring is true, a chain of restore_session_entries calls is already posted and will reach
// the appended entries, so no second chain is started. The method leaves restore_in_progress_
// alone; calling set_restore_in_progress after it would overwrite the activate_key_ chosen here.
void SessionRestorer::switch_session_owner(const QString& project_file, bool was_restoring) {
    const QString file = session_file_of(project_file);
    const StoredSession stored = read_session(file);
    session_cache_.insert(file, stored);
    const StoredSession allowed = session_path_allowed(project_file, stored);
    preferred_roots_.insert(project_file, activate_project_root(project_file, allowed.activeRoot));

    RecoveryScope scope;
    scope.dir = project_recovery_dir(project_file);
    scope.project = project_file;
    // The ids come from the stored session and not from the filtered one. A record whose entry was
    // filtered out still counts as named, so it is not adopted as an orphan.
    for (const SessionTab& tab : stored.tabs)
        if (!tab.recovery.isEmpty()) scope.session_ids.insert(tab.recovery);
    recovery_scopes_.append(scope);

    // With tab restoring switched off, entries with recovery data are still queued, so unsaved
    // text comes back regardless of the setting.
    const StoredSession queued = restore_tabs_on() ? allowed : recovery_tabs_only(allowed);
    const MergedSession merged = merge_window_sessions({{project_file, queued}}, project_file);
    // The new project's active tab takes over from any tab chosen earlier in a running restore.
    if (!merged.active_key.isEmpty()) {
        active_tab_keys_.insert(project_file, merged.active_key);
        activate_key_ = merged.active_key;
        keep_tab_.clear();
        keep_current_ = false;
        if (window_.state_saving()) set_if_changed(kActiveOwner, project_file);
    }
    restore_queue_.append(merged.tabs);
    // During a running restore the earlier places stay and next_place_ goes on counting, so this
    // project's tabs sort after those already noted. Otherwise the lists start empty; next_place_
    // need not return to 0, as places are only compared with each other.
    if (!was_restoring) {
        restore_places_.clear();
        placed_tabs_.clear();
    }
    QList<OwnerTab> stored_order;
    for (const SessionTab& tab : queued.tabs) stored_order.append({tab, project_file});
    note_restore_places(stored_order);
    // The zero timer lets the caller finish first, and with the window as context the call is
    // dropped if the window is destroyed before it.
    if (!was_restoring) QTimer::singleShot(0, &window_, [this] { restore_session_entries(); });
}

QStringList SessionRestorer::open_project_files() const {
    QStringList files;
    for (const ProjectEntry& entry : window_.open_projects()) files.append(entry.project_file);
    return files;
}

// The empty owner comes last and stands for the session of tabs outside any project.
QStringList SessionRestorer::session_owners() const {
    QStringList owners = open_project_files();
    owners.append(QString());
    return owners;
}

void SessionRestorer::schedule_lsp_root_check() {
    if (!window_.lsp_running()) return;
    // The timer is created on first use and belongs to the window. Calling start on a running
    // timer begins its interval anew.
    if (lsp_root_timer_ == nullptr) {
        lsp_root_timer_ = new QTimer(&window_);
        lsp_root_timer_->setSingleShot(true);
        lsp_root_timer_->setInterval(kLspRootCheckMs);
        QObject::connect(lsp_root_timer_, &QTimer::timeout, &window_, [this] { check_lsp_root(); });
    }
    lsp_root_timer_->start();
}

// Restarts the language server when the root it was started with is no longer the wanted one, or
// when it has no recorded root. An empty wanted root leaves the server running.
void SessionRestorer::check_lsp_root() {
    if (!window_.lsp_running()) return;
    const QString now = window_.lsp_root();
    if (now.isEmpty()) return;
    const QString started = window_.lsp_started_root();
    bool restart = started.isEmpty();
    if (!restart) {
        const std::filesystem::path a = fs_path(now).lexically_normal();
        const std::filesystem::path b = fs_path(started).lexically_normal();
        // Paths that differ only in form, such as a/./b and a/b, are equal once normalised and
        // need no disk access. Those that still differ are compared on disk, where two routes to
        // one folder through a link count as the same.
        if (a != b) {
            // With an error code equivalent does not throw; it returns false on failure, so a root
            // that cannot be looked up leads to a restart.
            std::error_code ec;
            restart = !std::filesystem::equivalent(a, b, ec);
        }
    }
    if (restart) {
        window_.stop_lsp();
        window_.configure_lsp();
    }
}

// Saving.

std::pair<QList<OwnerTab>, QString> SessionRestorer::collect_tab_entries(bool recovery_only) {
    // Entries follow the order of the tab bar. The returned key belongs to the current tab and
    // stays empty when that tab is left out of the entries.
    QList<OwnerTab> entries;
    QString current_key;
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (tab == nullptr) continue;
        const QString path = tab->is_untitled() ? QString() : QString::fromStdWString(tab->path());
        const QString owner = window_.project_of_path(path);
        const bool has_record = !window_.recovery_keeper()->recovery_path(tab).isEmpty();
        // A dirty tab gets its recovery id even before a record has been written, provided it
        // supports recovery and its project's policy keeps unsaved text.
        const bool keeps = tab->is_dirty() && tab->supports_recovery() &&
                           window_.unsaved_policy(owner).keep_unsaved;
        // The id and the path decide what is stored. A clean file without a record has a path
        // alone, an untitled tab with a record has an id and a title, and an untitled tab with
        // neither is skipped because nothing could bring it back. With recovery_only set, a clean
        // file is skipped too.
        const QString recovery = has_record || keeps ? tab->tab_id() : QString();
        if (recovery.isEmpty() && (path.isEmpty() || recovery_only)) continue;
        OwnerTab entry;
        entry.owner = owner;
        entry.tab.path = path;
        entry.tab.recovery = recovery;
        if (path.isEmpty()) entry.tab.title = tab->title();
        auto* text = qobject_cast<EditorWidget*>(tab);
        // The encoding is stored so that the file opens the same way next time instead of being
        // detected again.
        if (text != nullptr && text->encoding_memo()) {
            const std::string_view name = editor::encoding::encoding_name(*text->encoding_memo());
            // The length is passed along because a string_view need not end in a zero byte.
            entry.tab.encoding = QString::fromLatin1(name.data(), qsizetype(name.size()));
        }
        if (i == window_.tabs()->currentIndex()) current_key = session_tab_key(entry.tab);
        entries.append(entry);
    }
    return {entries, current_key};
}

// Returns the remembered root in the form to be stored, but only while it is still one of the
// project's folders. The written path of a matching project entry comes first, then the root
// itself if the panel lists it; otherwise the result is empty.
QString SessionRestorer::stored_active_root(const QString& project_file) const {
    const QString root = preferred_roots_.value(project_file);
    if (root.isEmpty()) return {};
    auto& projects = const_cast<QList<ProjectEntry>&>(window_.open_projects());
    if (const ProjectFolder* folder = find_project_folder(projects, project_file, root))
        return folder->written_path;
    if (window_.project_panel() != nullptr &&
        window_.project_panel()->project_folders(project_file).contains(root))
        return root;
    return {};
}

void SessionRestorer::save_session() {
    if (!window_.state_saving() || !session_restored_ || restore_in_progress_ ||
        switching_projects_)
        return;
    // With tab restoring off, only tabs that have a recovery id are collected, so plain files drop
    // out of the saved sessions.
    const auto [entries, key] = collect_tab_entries(!restore_tabs_on());
    // If the current tab has no entry, for instance an empty untitled one, the active tab
    // remembered earlier stays in force.
    if (!key.isEmpty()) {
        const QString owner =
            key.startsWith(kRecoveryKey) ? QString() : window_.project_of_path(key);
        active_tab_keys_.insert(owner, key);
        set_if_changed(kActiveOwner, owner);
    }
    if (window_.project_panel() != nullptr) {
        const QString active_project = window_.project_panel()->active_project_file();
        const QString root = window_.project_panel()->active_root();
        // The fallback root is not recorded as the project's choice, so the root preferred before
        // it survives.
        if (!active_project.isEmpty() && root != fallback_root_)
            preferred_roots_.insert(active_project, root);
    }
    // Every owner is passed with its own remembered key, so a project whose tabs are not current
    // at the moment keeps its active tab.
    QList<OwnerActiveTab> owners;
    for (const QString& owner : session_owners())
        owners.append(OwnerActiveTab{owner, active_tab_keys_.value(owner)});
    for (const OwnerSession& split : split_window_sessions(entries, owners)) {
        StoredSession session = split.session;
        if (!split.owner.isEmpty()) session.activeRoot = stored_active_root(split.owner);
        session = write_session_paths(window_.open_projects(), split.owner, session);
        save_session_if_changed(session_cache_, session_file_of(split.owner), session);
    }
}

// Restoring.

StoredSession SessionRestorer::session_path_allowed(const QString& owner,
                                                    const StoredSession& session) const {
    // Network entries are dropped first, so path resolution never gets to see them.
    const StoredSession s =
        resolve_session_paths(window_.open_projects(), owner, drop_network_tabs(owner, session));
    // The session without a project may name files anywhere, so the ownership test below does not
    // apply to it.
    if (owner.isEmpty()) return s;
    StoredSession out;
    out.activeRoot = s.activeRoot;
    for (int i = 0; i < s.tabs.size(); ++i) {
        const SessionTab& tab = s.tabs.at(i);
        const QString owning =
            tab.path.startsWith(kRecoveryKey) ? QString() : window_.project_of_path(tab.path);
        // An entry without a path, such as an untitled tab with a recovery record, has nothing to
        // compare and is kept. A path that belongs to another project or to none is dropped.
        if (!tab.path.isEmpty() && !same_path(owning, owner)) {
            qWarning("session: %s names %s outside the project; skipped", qUtf8Printable(owner),
                     qUtf8Printable(tab.path));
            continue;
        }
        // Dropped entries shift the index. With tabs A, X, B, active index 2 and X outside the
        // project, out holds one tab when B is reached, so the new index is 1. If X itself was
        // active, out keeps its default index.
        if (i == s.activeIndex) out.activeIndex = int(out.tabs.size());
        out.tabs.append(tab);
    }
    return out;
}

void SessionRestorer::restore_session() {
    window_.entry("restore_session", {});
    if (restore_in_progress_) {
        qWarning("Session restore already in progress; ignoring re-entry");
        return;
    }
    // Read before session_restored_ is set, because from then on set_active_root may write this
    // same key.
    const QString stored_root = QSettings().value(kActiveRoot).toString();
    session_restored_ = true;
    restore_in_progress_ = true;
    restore_queue_.clear();
    activate_key_.clear();
    keep_tab_.clear();
    keep_current_ = false;
    skipped_quarantined_.clear();
    recovery_scopes_.clear();

    const bool restore_tabs = restore_tabs_on();
    const QStringList owners = session_owners();
    // The ids of all sessions go into one set, so a record lying in one project's folder but named
    // by another session is not taken for an orphan.
    QSet<QString> named_ids;
    QList<OwnerSession> queued;
    for (const QString& owner : owners) {
        const QString file = session_file_of(owner);
        const StoredSession stored = read_session(file);
        session_cache_.insert(file, stored);
        const StoredSession allowed = session_path_allowed(owner, stored);
        // An index outside the list means no active tab is known, and the key then stays unset.
        // The key is remembered even when the setting keeps plain tabs from being queued.
        if (allowed.activeIndex >= 0 && allowed.activeIndex < allowed.tabs.size())
            active_tab_keys_.insert(owner, session_tab_key(allowed.tabs.at(allowed.activeIndex)));
        if (!owner.isEmpty()) {
            preferred_roots_.insert(owner, allowed.activeRoot);
            if (!allowed.activeRoot.isEmpty() && window_.project_panel() != nullptr)
                window_.project_panel()->set_active_root(allowed.activeRoot);
        }
        for (const SessionTab& tab : stored.tabs)
            if (!tab.recovery.isEmpty()) named_ids.insert(tab.recovery);
        queued.append(OwnerSession{owner, restore_tabs ? allowed : recovery_tabs_only(allowed)});
    }
    // The scope with an empty project comes first. adopt_recovery_orphans does not limit the paths
    // of its records to a project, as it does for the scopes added after it.
    recovery_scopes_.append(RecoveryScope{recovery_dir(), named_ids, QString()});
    for (const QString& owner : owners)
        if (!owner.isEmpty())
            recovery_scopes_.append(RecoveryScope{project_recovery_dir(owner), named_ids, owner});

    // Applied after the per-project roots of the loop above, so the window's own stored root has
    // the last word.
    if (window_.project_panel() != nullptr && !stored_root.isEmpty()) {
        window_.project_panel()->set_active_root(stored_root);
        const QString shown = window_.project_panel()->active_root();
        const QList<QString> roots = window_.project_panel()->roots();
        // If the panel shows neither the stored root nor its canonical form, the root was not
        // accepted, and the first available one is used.
        if (shown != stored_root && !roots.isEmpty() && shown != canonical_path(stored_root))
            window_.project_panel()->set_active_root(roots.first());
    }

    QString active_owner = QSettings().value(kActiveOwner).toString();
    // The startup project is taken once and cleared, so a later restore does not favour it again.
    const QString startup = std::exchange(startup_owner_, QString());
    if (!startup.isEmpty()) {
        activate_project_root(startup, preferred_roots_.value(startup));
        // The startup project becomes the active owner only if its session names an active tab;
        // otherwise the stored owner still decides which tab is shown.
        if (active_tab_keys_.contains(startup)) {
            active_owner = startup;
            if (window_.state_saving()) set_if_changed(kActiveOwner, startup);
        }
    }

    const MergedSession merged = merge_window_sessions(queued, active_owner);
    restore_queue_ = merged.tabs;
    activate_key_ = merged.active_key;
    restore_places_.clear();
    placed_tabs_.clear();
    next_place_ = 0;
    // Places come from the stored order and not from the merged queue, so tabs end up in stored
    // order even if the queue opens them in another.
    QList<OwnerTab> stored_order;
    for (const OwnerSession& owner : queued)
        for (const SessionTab& tab : owner.session.tabs) stored_order.append({tab, owner.owner});
    note_restore_places(stored_order);

    // A file opened before the restore (one named on the command line) stays current.
    if (DocumentTab* current = window_.current_tab();
        current != nullptr && !current->is_untitled()) {
        keep_tab_ = current;
        keep_current_ = true;
        activate_key_.clear();
    }
    QTimer::singleShot(0, &window_, [this] { restore_session_entries(); });
}

// Handles one entry and posts itself again, so the window can process events between two files.
// The turn after the last entry finds the queue empty, may refill it with orphans, and otherwise
// finishes the restore.
void SessionRestorer::restore_session_entries() {
    if (restore_queue_.isEmpty() && !recovery_scopes_.isEmpty()) adopt_recovery_orphans();
    if (!restore_queue_.isEmpty()) {
        const OwnerTab e = restore_queue_.takeFirst();
        QString file;
        // An invalid id, or one already claimed, leaves the file name empty. The entry then opens
        // from its path like a plain file, and a missing path simply yields no tab.
        if (is_recovery_id(e.tab.recovery) && !is_recovery_id_claimed(e.tab.recovery)) {
            // An adopted orphan already has its file on record; an id named by a session is looked
            // up by owner.
            file = orphan_files_.take(e.tab.recovery);
            if (file.isEmpty()) file = find_recovery_file(e.owner, e.tab.recovery);
        }
        // The previous values are put back afterwards instead of being cleared, so a caller that
        // had set them finds them unchanged.
        const bool was_opening = std::exchange(opening_from_session_, true);
        const QString was_owner = std::exchange(restoring_owner_, e.owner);
        if (file.isEmpty()) {
            if (!e.tab.path.isEmpty() && QFileInfo(e.tab.path).isFile()) {
                std::optional<editor::encoding::TextEncoding> encoding;
                if (!e.tab.encoding.isEmpty()) {
                    encoding = editor::encoding::from_name(e.tab.encoding.toStdString());
                    if (!encoding)
                        qWarning("session: unknown encoding id %s for %s - detecting",
                                 qUtf8Printable(e.tab.encoding), qUtf8Printable(e.tab.path));
                }
                // The tab count tells a newly added tab from a file that was already open; only a
                // new tab is moved.
                const int before = window_.tabs()->count();
                const bool opened = window_.open_file(e.tab.path, false, encoding);
                if (opened && window_.tabs()->count() > before)
                    move_to_restore_place(window_.current_tab(), e.tab);
                // Clearing the key after the first match keeps a later entry from replacing the
                // tab chosen here.
                if (opened && !activate_key_.isEmpty() && same_tab_key(e.tab.path, activate_key_)) {
                    keep_tab_ = window_.current_tab();
                    activate_key_.clear();
                }
            }
        } else {
            const int before = window_.tabs()->count();
            DocumentTab* tab = restore_recovery_record(e, file);
            if (tab != nullptr && window_.tabs()->count() > before)
                move_to_restore_place(tab, e.tab);
            if (tab != nullptr && !activate_key_.isEmpty() &&
                same_tab_key(session_tab_key(e.tab), activate_key_)) {
                keep_tab_ = tab;
                activate_key_.clear();
            }
        }
        opening_from_session_ = was_opening;
        restoring_owner_ = was_owner;
        QTimer::singleShot(0, &window_, [this] { restore_session_entries(); });
        return;
    }

    // Opening files changes the current tab along the way, so the chosen tab is brought to the
    // front only now.
    if (keep_tab_ != nullptr && window_.tabs()->currentWidget() != keep_tab_) {
        window_.tabs()->setCurrentWidget(keep_tab_);
        guard_shown_tab(keep_tab_);
    }
    // Evaluated before the fields are cleared. It is true only for a tab opened outside the
    // session, since a tab chosen through activate_key_ leaves keep_current_ unset and its session
    // already names it.
    const bool with_active =
        keep_current_ && keep_tab_ != nullptr && window_.tabs()->currentWidget() == keep_tab_;
    keep_tab_.clear();
    keep_current_ = false;
    activate_key_.clear();
    restore_places_.clear();
    placed_tabs_.clear();
    restore_in_progress_ = false;
    // Skipped paths leave the session files first, because the merge reads those files again and
    // would otherwise carry the paths along.
    drop_skipped_quarantined();
    merge_tabs_into_sessions(session_owners(), with_active);
    emit window_.sessionRestoreFinished();
}

// The first entry with a given key fixes its place; a duplicate in a later session does not move
// it.
void SessionRestorer::note_restore_places(const QList<OwnerTab>& tabs) {
    for (const OwnerTab& entry : tabs) {
        const QString key = session_tab_key(entry.tab);
        if (!key.isEmpty() && !restore_places_.contains(key))
            restore_places_.insert(key, next_place_++);
    }
}

// Moves a new tab in front of the leftmost restored tab with a higher place. With places A 0, B 1,
// C 2 and opening order C, A, B, tab A is moved before C, and B is then moved from the end to
// index 1, giving A, B, C. Tabs without a noted place stay where they were added.
void SessionRestorer::move_to_restore_place(DocumentTab* tab, const SessionTab& entry) {
    const auto place = restore_places_.constFind(session_tab_key(entry));
    if (tab == nullptr || place == restore_places_.constEnd()) return;
    QTabBar* bar = window_.tabs()->tabBar();
    const int from = window_.tabs()->indexOf(tab);
    int to = from;
    // The target can only decrease from the tab's own index, so a tab moves left or not at all.
    // Entries that are null or gone from the tab bar are passed over.
    for (const auto& [placed, at] : placed_tabs_) {
        if (placed == nullptr || at <= *place) continue;
        const int index = window_.tabs()->indexOf(placed);
        if (index >= 0 && index < to) to = index;
    }
    if (from >= 0 && to < from) bar->moveTab(from, to);
    placed_tabs_.append({tab, *place});
}

void SessionRestorer::guard_shown_tab(DocumentTab* tab) {
    // The guard works by file path, so a tab without one has nothing to register.
    if (tab == nullptr || tab->is_untitled()) return;
    const QString path = QString::fromStdWString(tab->path());
    PendingOpenGuard guard(path);
    guard.release_later(path);
}

void SessionRestorer::drop_skipped_quarantined() {
    for (auto it = skipped_quarantined_.cbegin(); it != skipped_quarantined_.cend(); ++it) {
        // A window that saves no state leaves project sessions untouched but still drops skipped
        // paths from the session without a project. forget_project_restore follows the same rule.
        if (!window_.state_saving() && !it.key().isEmpty()) continue;
        const QString file = session_file_of(it.key());
        // The cached copy no longer matches the changed file and has to go, or later saves would
        // be compared with outdated content.
        if (drop_session_paths(file, with_written_forms(window_.open_projects(), it.value())))
            session_cache_.remove(file);
    }
    skipped_quarantined_.clear();
}

void SessionRestorer::merge_tabs_into_sessions(const QStringList& owners, bool with_active) {
    if (!window_.state_saving() || !restore_tabs_on()) return;
    const auto [entries, key] = collect_tab_entries(false);
    const QString active = with_active ? key : QString();
    const QString active_owner =
        active.startsWith(kRecoveryKey) ? QString() : window_.project_of_path(active);
    // Only the owner of the active tab receives a key; the other sessions keep the active index
    // they have stored.
    for (const QString& owner : owners)
        merge_tabs_into_session(owner, entries, owner == active_owner ? active : QString());
    if (!active.isEmpty() && owners.contains(active_owner)) {
        active_tab_keys_.insert(active_owner, active);
        set_if_changed(kActiveOwner, active_owner);
    }
}

// Adds to the stored session and never removes from it, so an entry whose file could not be opened
// this time remains for the next start.
void SessionRestorer::merge_tabs_into_session(const QString& owner, const QList<OwnerTab>& entries,
                                              const QString& key) {
    const QString file = session_file_of(owner);
    // Stored paths are resolved before comparing, since the entries from open tabs carry full
    // paths; they are turned back into written form before saving.
    StoredSession session =
        resolve_session_paths(window_.open_projects(), owner, read_session(file));
    bool changed = false;
    for (const OwnerTab& entry : entries) {
        if (entry.owner != owner || tab_key_index(session, session_tab_key(entry.tab)) != -1)
            continue;
        session.tabs.append(entry.tab);
        changed = true;
    }
    if (!key.isEmpty()) {
        const int index = tab_key_index(session, key);
        if (index != -1 && index != session.activeIndex) {
            session.activeIndex = index;
            changed = true;
        }
    }
    // With nothing added and the same active tab, the file is not written at all.
    if (!changed) return;
    const StoredSession written = write_session_paths(window_.open_projects(), owner, session);
    write_session(file, written);
    session_cache_.insert(file, written);
}

// Takes a project out of a restore still under way: its queued tabs, its scope for orphans and its
// skipped paths. Entries of other owners keep their order.
void SessionRestorer::forget_project_restore(const QString& project_file) {
    QList<OwnerTab> kept;
    for (const OwnerTab& e : restore_queue_) {
        if (e.owner != project_file) {
            kept.append(e);
            continue;
        }
        // The tab to activate will never open once its entry is gone, so its key must not linger.
        if (!activate_key_.isEmpty() && same_tab_key(session_tab_key(e.tab), activate_key_))
            activate_key_.clear();
    }
    restore_queue_ = kept;
    // The scope of the session without a project also has an empty project name; this test keeps
    // it from being removed.
    if (!project_file.isEmpty()) {
        QList<RecoveryScope> scopes;
        for (const RecoveryScope& scope : recovery_scopes_)
            if (scope.project != project_file) scopes.append(scope);
        recovery_scopes_ = scopes;
    }
    const QStringList skipped = skipped_quarantined_.take(project_file);
    if (!skipped.isEmpty() && (window_.state_saving() || project_file.isEmpty()))
        drop_session_paths(session_file_of(project_file),
                           with_written_forms(window_.open_projects(), skipped));
}

void SessionRestorer::on_restore_tabs_changed() {
    // A window that stores no state leaves the stored main session alone.
    if (!restore_tabs_on() && window_.state_saving()) {
        // The cache entry is removed together with the session, so save_session below compares
        // with the cleared state. That save then writes back tabs with a recovery id, as the
        // setting is now off.
        clear_session(QString());
        session_cache_.remove(QString());
    }
    save_session();
}

// Opens or creates the tab for an entry and applies its recovery record. A returned tab does not
// prove that the record was applied: when the record does not fit, the file's tab is returned and
// the record stays on disk. Null means that no tab remains for the entry.
DocumentTab* SessionRestorer::restore_recovery_record(const OwnerTab& entry, const QString& file) {
    const QString path = entry.tab.path;
    // A project's session may not lead to a network path, and this is tested before the path is
    // looked up on disk.
    if (!entry.owner.isEmpty() && !path.isEmpty() &&
        network_path_kind(entry.owner, path) != NetworkPathKind::Local)
        return nullptr;
    std::optional<editor::encoding::TextEncoding> encoding;
    if (!entry.tab.encoding.isEmpty())
        encoding = editor::encoding::from_name(entry.tab.encoding.toStdString());

    // Read before the document is opened, because the kind of record decides whether the file is
    // forced open as text.
    editor::recovery::RecordResult read = editor::recovery::read_record(fs_path(file));
    // A text record holds the text of a tab that was open as text: its file opens as text again,
    // a binary one included, without a question the restore may not ask.
    const bool text_record = read.status == editor::recovery::RecordStatus::ok &&
                             !QString::fromStdString(read.record.kind).startsWith(kPluginKind);
    DocumentTab* tab = nullptr;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (!window_.open_file(path, text_record && window_.index_of_open_file(path) < 0, encoding))
            return nullptr;
        tab = window_.current_tab();
        // open_file reports only success, so the current tab is checked to be this very file
        // before unsaved text is put into it.
        if (tab == nullptr || tab->is_untitled() ||
            !same_path(QString::fromStdWString(tab->path()), path))
            return nullptr;
        if (qobject_cast<EditorWidget*>(tab) == nullptr && neighbours_.rich_tab(tab) == nullptr) {
            qWarning("recovery: %s did not open in an editor; %s left as it is",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
    }

    if (read.status != editor::recovery::RecordStatus::ok) {
        qWarning("recovery: %s cannot be read (error %d); left as it is", qUtf8Printable(file),
                 int(read.status));
        return tab;
    }
    editor::recovery::Record& record = read.record;
    // Either both the record and the entry have a path or neither has; otherwise an untitled text
    // could land in a file, or the reverse.
    if (record.path.empty() != path.isEmpty()) {
        qWarning("recovery: %s does not belong to its session record; left as it is",
                 qUtf8Printable(file));
        return tab;
    }
    // The session's path replaces the one in the record, so the text goes to the file the entry
    // names.
    record.path = path.toStdString();

    if (is_quarantined(file)) {
        qWarning("recovery: %s not restored: quarantined after a previous abnormal termination",
                 qUtf8Printable(file));
        // The entry is kept because the record alone does not carry the session's data;
        // on_quarantine_restore passes both in again when the user asks for the record.
        held_recovery_entry_ = entry;
        quarantine_banner_path_ = file;
        if (window_.quarantine_banner() != nullptr) {
            QString name = path.isEmpty() ? entry.tab.title : QFileInfo(path).fileName();
            if (name.isEmpty()) name = QStringLiteral("[Untitled]");
            crashed_on_recovery_message(*window_.quarantine_banner(), name);
        }
        return tab;
    }

    const bool rich = QString::fromStdString(record.kind).startsWith(kPluginKind);
    if (tab != nullptr) {
        const bool fits = rich ? neighbours_.rich_tab(tab) != nullptr
                               : qobject_cast<EditorWidget*>(tab) != nullptr;
        if (!fits) {
            qWarning("recovery: %s is open in another kind of tab than %s needs; left as it is",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
        // Changes already in the tab, or a record it already has, take precedence over the stored
        // one, which is not applied on top of them.
        if (tab->is_dirty() || !window_.recovery_keeper()->recovery_path(tab).isEmpty()) {
            qWarning("recovery: %s is open with changes; %s left for the next start",
                     qUtf8Printable(path), qUtf8Printable(file));
            return tab;
        }
    }

    if (rich) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        // A rich record needs a plugin chosen by file suffix, so one without a path cannot be
        // restored.
        if (path.isEmpty() || plugins_.rich_reader_for(suffix.toStdString()) == nullptr) {
            qWarning("recovery: no plugin opens %s; %s left as it is", qUtf8Printable(path),
                     qUtf8Printable(file));
            return tab;
        }
    }

    // No tab exists at this point if the entry is untitled or its file is no longer on disk.
    const bool created = tab == nullptr;
    if (created) {
        if (rich) {
            // The file is gone: an empty rich tab shows what the record can still offer.
            PluginRichCodec* codec =
                window_.rich_codec_for_suffix(QFileInfo(path).suffix().toLower());
            if (codec == nullptr) return tab;
            tab = new RichEditorWidget(codec, plugins_, &window_);
        } else {
            auto* text = new EditorWidget(plugins_, window_.web_preview_host(), &window_);
            text->set_title(entry.tab.title);
            tab = text;
        }
        const int index = window_.tabs()->addTab(tab, window_.tab_title(tab));
        if (!path.isEmpty()) window_.tabs()->setTabToolTip(index, path);
        window_.tabs()->setCurrentIndex(index);
        window_.wire_tab(tab);
    }

    {
        // The guard is registered under the record's file and not the document's, which is the
        // same path the quarantine test above looks at.
        PendingOpenGuard guard(file);
        if (rich)
            neighbours_.rich_tab(tab)->restore_session(record);
        else
            qobject_cast<EditorWidget*>(tab)->restore_from_recovery(record, encoding);
        guard.release_later(file);
    }

    if (tab->is_dirty() || tab->recovery_pending()) {
        // The tab takes over the id from the session before it is tracked, so the next save names
        // the same record again.
        tab->set_tab_id(entry.tab.recovery);
        window_.recovery_keeper()->track_restored(tab, file);
        window_.update_tab_label(tab);
        window_.update_eol_actions();
        window_.update_actions();
        window_.update_status_bar();
        // Has no effect while restore_in_progress_ is set; it counts when a record is restored
        // later from the quarantine banner.
        save_session();
        return tab;
    }

    // Nothing left to apply: the record has served its purpose.
    if (is_recovery_record_path(file)) QFile::remove(file);
    // A tab created just for this record is undone again. Tracking ends while the tab still
    // exists, and the explicit delete is needed because removeTab does not destroy the page. The
    // tab of an existing file stays open.
    if (created) {
        window_.recovery_keeper()->untrack(tab, true);
        window_.tabs()->removeTab(window_.tabs()->indexOf(tab));
        delete tab;
        return nullptr;
    }
    return tab;
}

// Queues valid recovery records that no session names. The scopes are emptied at the start, so the
// next turn with an empty queue does not scan the same folders again.
void SessionRestorer::adopt_recovery_orphans() {
    const QList<RecoveryScope> scopes = std::exchange(recovery_scopes_, {});
    // An id found in two folders is queued once, from the first scope that accepts it.
    QSet<QString> adopted;
    for (const RecoveryScope& scope : scopes) {
        for (const QString& id : list_orphan_recovery_files(scope.dir, scope.session_ids)) {
            if (!is_recovery_id(id) || adopted.contains(id)) continue;
            const QString file = recovery_file_path(scope.dir, id);
            const editor::recovery::RecordResult read =
                editor::recovery::read_record(fs_path(file));
            if (read.status != editor::recovery::RecordStatus::ok) {
                qWarning("recovery: orphan %s cannot be read (error %d); left as it is",
                         qUtf8Printable(file), int(read.status));
                continue;
            }
            const QString path = QString::fromStdString(read.record.path);
            // A record from a project's folder may name only local files of that project. Records
            // without a path pass, and so do those from the scope without a project.
            if (!scope.project.isEmpty() && !path.isEmpty() &&
                (network_path_kind(scope.project, path) != NetworkPathKind::Local ||
                 !same_path(window_.project_of_path(path), scope.project))) {
                qWarning("recovery: orphan %s names a path outside the project; left as it is",
                         qUtf8Printable(file));
                continue;
            }
            // Marked only after the checks, so a record refused in one folder does not block a
            // usable one with the same id in another.
            adopted.insert(id);
            orphan_files_.insert(id, file);
            OwnerTab entry;
            entry.tab.path = path;
            entry.tab.recovery = id;
            entry.tab.title = QString::fromStdString(read.record.title);
            // The owner follows from the record's path and not from the folder it was found in.
            entry.owner = window_.project_of_path(path);
            restore_queue_.append(entry);
        }
    }
}

void SessionRestorer::show_quarantined(const QString& path) {
    window_.entry("show_quarantined", {path});
    // Recovery records are left out here; they get their own message in restore_recovery_record.
    if (window_.quarantine_banner() == nullptr || path.endsWith(QLatin1String(".qelrec"))) return;
    quarantine_banner_path_ = path;
    crashed_on_open_message(*window_.quarantine_banner(), QFileInfo(path).fileName());
}

// Drops the path from the sessions of the open projects; the session without a project is not
// touched.
void SessionRestorer::forget_in_sessions(const QString& path) {
    window_.entry("forget_in_sessions", {path});
    for (const ProjectEntry& project : window_.open_projects()) {
        const QString file = session_file_for_project(project.project_file);
        // A session file may hold the path in its written form, so both spellings are passed when
        // they differ.
        QStringList paths{path};
        const QString written = to_written_path(window_.open_projects(), path);
        if (written != path) paths.append(written);
        if (drop_session_paths(file, paths)) session_cache_.remove(file);
    }
}

void SessionRestorer::on_quarantine_restore() {
    // Taken and cleared in one step, so a second click finds an empty path and does nothing.
    const QString path = std::exchange(quarantine_banner_path_, QString());
    if (path.isEmpty()) return;
    // Must come before the restore, which would otherwise stop at its quarantine test and hold the
    // entry once more.
    unquarantine(path);
    const OwnerTab held = std::exchange(held_recovery_entry_, OwnerTab());
    restore_recovery_record(held, path);
}

}  // namespace qel_app
