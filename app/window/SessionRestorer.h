#pragma once

// The stored sessions of one window and their restore at start: which owner (a project, or the
// window itself) each tab belongs to, saving the open tabs per owner, the restore chain that
// reopens them one entry per event-loop turn, the recovery records it brings back or adopts,
// and the files held back after a crash. It owns every piece of that state (the session cache,
// the restore queue, the tab kept current, the preferred roots, the skipped files) so that the
// window and the project code ask here instead of sharing flags.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <utility>

#include "app/window/SessionFilters.h"

class QTimer;

namespace editor {
class PluginManager;
}

namespace qel_app {

class DocumentTab;
class MainWindow;
class WindowNeighbours;

class SessionRestorer {
  public:
    SessionRestorer(MainWindow& window, WindowNeighbours& neighbours,
                    editor::PluginManager& plugins);

    // Workspace folders, active root and session owners.
    void set_active_root();
    QString activate_project_root(const QString& project_file, const QString& preferred);
    void switch_session_owner(const QString& project_file, bool was_restoring);
    QStringList open_project_files() const;
    QStringList session_owners() const;
    void schedule_lsp_root_check();
    void check_lsp_root();

    // Saving and restoring.
    void save_session();
    void restore_session();
    void restore_session_entries();
    void merge_tabs_into_sessions(const QStringList& owners, bool with_active);
    StoredSession session_path_allowed(const QString& owner, const StoredSession& session) const;
    void forget_project_restore(const QString& project_file);
    std::pair<QList<OwnerTab>, QString> collect_tab_entries(bool recovery_only);
    void on_restore_tabs_changed();

    // Recovery records and quarantined files.
    DocumentTab* restore_recovery_record(const OwnerTab& entry, const QString& file);
    void adopt_recovery_orphans();
    void show_quarantined(const QString& path);
    void forget_in_sessions(const QString& path);
    void on_quarantine_restore();
    const QString& quarantine_banner_path() const { return quarantine_banner_path_; }
    void set_quarantine_banner_path(const QString& path) { quarantine_banner_path_ = path; }

    // While one stored entry opens: no questions, messages logged, skipped files noted.
    void set_opening_from_session(bool on, const QString& owner);
    bool opening_from_session() const { return opening_from_session_; }
    void skip_quarantined(const QString& path);
    // Keeps only the skipped files still quarantined, after the user opened one anyway.
    void prune_skipped_quarantined();
    const QHash<QString, QStringList>& skipped_quarantined() const { return skipped_quarantined_; }

    // The restore chain and the tab made current when it ends.
    void set_restore_in_progress(bool on, const QString& activate_key);
    // A project switch runs its own chain: only the flag is raised.
    void mark_restoring() { restore_in_progress_ = true; }
    // A file the user opens while a restore runs stays current when the restore ends.
    void keep_opened_tab(DocumentTab* tab);
    DocumentTab* keep_tab() const;
    bool keep_current() const { return keep_current_; }
    const QString& activate_key() const { return activate_key_; }
    bool restore_in_progress() const { return restore_in_progress_; }
    bool session_restored() const { return session_restored_; }
    const QList<OwnerTab>& restore_queue() const { return restore_queue_; }
    const QHash<QString, QString>& active_tab_keys() const { return active_tab_keys_; }

    // What the project code reads and sets of the owners' state.
    const QString& startup_owner() const { return startup_owner_; }
    void set_startup_owner(const QString& owner) { startup_owner_ = owner; }
    QString preferred_root(const QString& project_file) const {
        return preferred_roots_.value(project_file);
    }
    void forget_project_keys(const QString& project_file);
    void set_fallback_root(const QString& root) { fallback_root_ = root; }
    // Raised while tabs are closed or a project is made, so root changes are not stored.
    bool& switching_projects() { return switching_projects_; }

  private:
    QString stored_active_root(const QString& project_file) const;
    void guard_shown_tab(DocumentTab* tab);
    void drop_skipped_quarantined();
    void merge_tabs_into_session(const QString& owner, const QList<OwnerTab>& entries,
                                 const QString& key);
    // The restore opens the active tab first; each tab it opens is then moved to its place in
    // the stored order, before the restored tabs that come after it there.
    void note_restore_places(const QList<OwnerTab>& tabs);
    void move_to_restore_place(DocumentTab* tab, const SessionTab& entry);

    MainWindow& window_;
    WindowNeighbours& neighbours_;
    editor::PluginManager& plugins_;

    SessionCache session_cache_;
    QHash<QString, QString> active_tab_keys_;
    QList<OwnerTab> restore_queue_;
    // Place in the stored order of each queued tab, by its session key.
    QHash<QString, int> restore_places_;
    QList<std::pair<QPointer<DocumentTab>, int>> placed_tabs_;
    int next_place_ = 0;
    bool session_restored_ = false;
    bool restore_in_progress_ = false;
    QPointer<DocumentTab> keep_tab_;
    bool keep_current_ = false;
    QString activate_key_;
    QList<RecoveryScope> recovery_scopes_;
    QHash<QString, QString> orphan_files_;
    OwnerTab held_recovery_entry_;
    QString quarantine_banner_path_;
    bool opening_from_session_ = false;
    QString restoring_owner_;
    QHash<QString, QStringList> skipped_quarantined_;
    QHash<QString, QString> preferred_roots_;
    QString fallback_root_;
    QString startup_owner_;
    bool switching_projects_ = false;
    QTimer* lsp_root_timer_ = nullptr;
};

}  // namespace qel_app
