// Projects in the window: create, open, close, rename, folder edits, the stored list of open
// projects and its reopening at start, and the messages of these operations.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QStringList>

#include <utility>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/RecentFiles.h"
#include "app/search/FindInFilesDock.h"
#include "app/services/FileTableService.h"
#include "app/window/MainWindow.h"
#include "app/window/SessionRestorer.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/MultiRootFileModel.h"
#include "app/workspace/ProjectFile.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "app/workspace/SessionStore.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

// Keeps open_projects_, the window's list of open projects, in step with the project files on
// disk, the panel's sections, the tabs, the session owner and the stored setting. Opening,
// creating and closing refuse while project_busy_ is set or a dialog or popup is showing; after
// that they raise the flag, change the list and refresh what is built from it. Load and write
// results come back as a ProjectFile::Status, which becomes a message box or a status bar text.
// Renames and folder edits change one entry and then make other windows reload that project. At
// start, restore_project fills the list from settings and arguments and picks the session's owner.
constexpr int kProjectStatusMs = 8000;
const QString kProjectOpen = QStringLiteral("project/open");
// restore_project falls back to this single path when kProjectOpen is absent; store_open_projects
// writes only the list.
const QString kProjectCurrent = QStringLiteral("project/current");

// A function and not a constant, so that tr runs at each call. clear_status_if later compares the
// same text with the status bar to take back just this message.
QString not_opened_text() {
    return MainWindow::tr("The project was not opened: close the open dialog or menu first.");
}
QString not_closed_text() {
    return MainWindow::tr("The project was not closed: close the open dialog or menu first.");
}
QString not_saved_text() {
    return MainWindow::tr("The project file could not be saved; the change is not stored.");
}

// A modal dialog or a popup can run a nested event loop, so a project request may arrive while
// code further up the stack still waits for an answer. Open, create and close test this before
// they touch the list or the tabs.
bool dialog_or_menu_open() {
    return QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

QStringList folder_paths(const ProjectEntry& entry) {
    QStringList out;
    for (const ProjectFolder& folder : entry.folders) out.append(folder.resolved_path);
    return out;
}

// Accepts null, so the result of find_project_entry can be passed straight in; a project that is
// not open gives an empty list. Network folders are left out, so maybe_exclude_from_defender is
// offered local ones only.
QStringList local_written_folders(const ProjectEntry* entry) {
    QStringList out;
    if (entry == nullptr) return out;
    for (const ProjectFolder& folder : entry->folders)
        if (!folder.network) out.append(folder.written_path);
    return out;
}

// except names a project to leave out although its entry is still in the list, which close_project
// needs while it takes the project apart. An empty except leaves nothing out.
QList<ProjectSection> project_sections(const QList<ProjectEntry>& projects, const QString& except) {
    QList<ProjectSection> out;
    for (const ProjectEntry& entry : projects) {
        if (!except.isEmpty() && same_path(entry.project_file, except)) continue;
        ProjectSection section{entry.project_file, entry.name, {}};
        for (const ProjectFolder& folder : entry.folders)
            section.folders.append({folder.written_path, folder.network});
        out.append(section);
    }
    return out;
}

// Brings a flag back to its previous value on every way out.
class FlagScope {
  public:
    // The old value is kept and put back instead of a plain false: if the flag was already true,
    // an inner scope ends with it still true and the outer scope keeps its protection.
    explicit FlagScope(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
    ~FlagScope() { flag_ = old_; }
    // A copy would write the old value back a second time, at the end of its own life.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    // Held by reference, so the flag must outlive the scope.
    bool& flag_;
    bool old_;
};

}  // namespace

// Has to run after project_panel_ is created, because the pointer is read here as the sender of
// each connection.
void MainWindow::connect_project_panel() {
    connect(project_panel_, &ProjectTreePanel::closeProjectRequested, this,
            [this](const QString& file) { close_project(file); });
    connect(project_panel_, &ProjectTreePanel::renameProjectRequested, this,
            &MainWindow::rename_project);
    connect(project_panel_, &ProjectTreePanel::addFolderToProjectRequested, this,
            &MainWindow::on_add_folder_to_project);
    connect(project_panel_, &ProjectTreePanel::removeFolderFromProjectRequested, this,
            &MainWindow::on_remove_folder_from_project);
    connect(project_panel_, &ProjectTreePanel::searchSettingsRequested, this,
            &MainWindow::open_search_settings);
}

void MainWindow::on_action_open_folder() {
    pending("on_action_open_folder");
    const QString folder = prompts_->folder(this, tr("Open Folder"), QString());
    if (folder.isEmpty()) return;
    open_paths({folder});
}

void MainWindow::on_action_open_project() {
    pending("on_action_open_project");
    const QString folder = prompts_->folder(this, tr("Open Project"), QString());
    if (folder.isEmpty()) return;
    choose_project_folder(folder);
}

// Opens the project if the chosen folder already has a project file and creates one only if it has
// none, so an existing project is not overwritten from here.
void MainWindow::on_action_new_project() {
    pending("on_action_new_project");
    if (project_panel_ == nullptr) return;
    const QString folder = prompts_->folder(this, tr("New Project"), project_panel_->active_root());
    if (folder.isEmpty()) return;
    const QString file = project_file_for_folder(folder);
    const bool ok = QFileInfo::exists(file) ? open_project(file) : create_project(file);
    // The entry is looked up only after success, since the list holds it only from then on.
    if (ok)
        maybe_exclude_from_defender(
            local_written_folders(find_project_entry(open_projects_, file)));
}

// True only if the folder already had a project file and that project opened. A folder without one
// gets a message; no project is created in it.
bool MainWindow::choose_project_folder(const QString& folder) {
    const QString file = project_file_for_folder(folder);
    if (QFileInfo::exists(file)) {
        const bool ok = open_project(file);
        if (ok)
            maybe_exclude_from_defender(
                local_written_folders(find_project_entry(open_projects_, file)));
        return ok;
    }
    prompts_->choose(this, QMessageBox::Information, tr("Open Project"),
                     tr("There is no project in this folder."), QDir::toNativeSeparators(folder),
                     {{QString(), QMessageBox::AcceptRole, QMessageBox::Ok}}, 0);
    return false;
}

// Returns true if the project is open afterwards, whether it was opened now or before. The file is
// loaded before any state changes, so a refusal or a bad file leaves the list, the session and the
// panel as they were.
bool MainWindow::open_project(const QString& project_file) {
    pending("open_project", {project_file});
    // Made absolute so that a relative path finds the entry stored for the same file.
    const QString file = QFileInfo(project_file).absoluteFilePath();
    if (const ProjectEntry* open = find_project_entry(open_projects_, file)) {
        // Already open: only its root becomes active again, even with a dialog showing.
        const QString p = open->project_file;
        activate_project_root(p, session_->preferred_root(p));
        // Until the stored session is restored, its owner can still be chosen, so the project just
        // asked for becomes the startup owner.
        if (!session_->session_restored() && workspace_store_enabled_) session_->set_startup_owner(p);
        return true;
    }
    if (project_busy_ || dialog_or_menu_open()) {
        show_status(not_opened_text(), kProjectStatusMs);
        return false;
    }
    // Held until the function returns, also while an error message is showing, so another open or
    // close that arrives meanwhile is refused.
    FlagScope busy(project_busy_);
    const ProjectFile loaded = load_project_file(file);
    if (loaded.status != ProjectFile::Status::Ok) {
        report_project_error(file, loaded.status);
        return false;
    }
    // Read before mark_restoring below, so that switch_session_owner learns whether a restore was
    // already running and does not see the mark set here.
    const bool was_restoring = session_->restore_in_progress();
    // False only while the workspace store is on and its session has not been restored yet. In
    // that case nothing is switched: the project is just noted as startup owner and its root made
    // active.
    const bool switches = session_->session_restored() || !workspace_store_enabled_;
    if (switches) session_->mark_restoring();

    // The entry goes in first, because the sections sent to the panel are built from
    // open_projects_.
    put_project_entry(open_projects_, file, loaded.folders, loaded.name);
    project_overrides_.insert(file, {loaded.keep_unsaved, loaded.autosave});
    restart_autosave_timer();
    refresh_project_sections();
    store_open_projects();
    RecentFiles::projects().add(file);

    if (switches) {
        // The restore chain it starts, or the one running, clears the restore flag.
        switch_session_owner(file, was_restoring);
    } else {
        session_->set_startup_owner(file);
        activate_project_root(file, QString());
    }
    refresh_search_rules_in_all_windows();
    update_title();
    pending("vcs_target");
    schedule_lsp_root_check();
    // A refusal from a moment ago may still be in the status bar, and after this success it would
    // be untrue.
    clear_status_if(not_opened_text());
    return true;
}

// Refuses without a status text, unlike open_project. It asks before replacing a file only when
// that file loads as TooNew; with any other status it goes straight on to create_project_file.
bool MainWindow::create_project(const QString& project_file) {
    if (project_busy_ || dialog_or_menu_open()) return false;
    const QString file = QFileInfo(project_file).absoluteFilePath();
    const QString home = project_home_dir(file);
    if (load_project_file(file).status == ProjectFile::Status::TooNew) {
        // Position of the Replace button in the list below, where Cancel is 0. Any answer other
        // than 1 leaves the existing file alone.
        const int replace = 1;
        const int answer = prompts_->choose(
            this, QMessageBox::Warning, tr("Replace Project"),
            tr("%1 was saved by a newer version of Qel. Replacing it loses what this version "
               "cannot read.")
                .arg(project_display_name(file)),
            QString(),
            {{QString(), QMessageBox::RejectRole, QMessageBox::Cancel},
             {tr("Replace"), QMessageBox::DestructiveRole}},
            0);
        if (answer != replace) return false;
    }
    FlagScope busy(project_busy_);
    const ProjectFile created = create_project_file(file, home);
    if (created.status != ProjectFile::Status::Ok) {
        report_project_error(file, created.status);
        return false;
    }
    const bool was_restoring = session_->restore_in_progress();
    // A switch needs a project that is not open yet, a session that is already restored or a store
    // that is off, and a stored session with at least one tab. Otherwise only the active root
    // moves. This must be worked out before put_project_entry, after which the project would count
    // as open.
    const bool switches = find_project_entry(open_projects_, file) == nullptr &&
                          (session_->session_restored() || !workspace_store_enabled_) &&
                          !read_session(session_file_for_project(file)).tabs.isEmpty();
    if (switches) session_->mark_restoring();
    {
        // The inner block ends this flag before switch_session_owner and set_active_root run, when
        // the list and the panel already agree on the new project.
        FlagScope switching(session_->switching_projects());
        put_project_entry(open_projects_, file, created.folders, created.name);
        project_overrides_.insert(file, {created.keep_unsaved, created.autosave});
        restart_autosave_timer();
        refresh_project_sections();
        store_open_projects();
        RecentFiles::projects().add(file);
        if (project_panel_ != nullptr) {
            // The folder may have been a free root until now; without this it could show both by
            // itself and under the project.
            project_panel_->remove_free_root(home);
            project_panel_->set_active_root(home);
        }
    }
    if (switches) switch_session_owner(file, was_restoring);
    set_active_root();
    refresh_search_rules_in_all_windows();
    update_title();
    pending("vcs_target");
    schedule_lsp_root_check();
    return true;
}

// Returns true if the project is not open afterwards, including when it was not open to begin
// with, and false on a refusal or a cancelled question. Up to confirm_close no tab, entry or
// setting is changed here, so cancelling keeps the project.
bool MainWindow::close_project(const QString& project_file) {
    pending("close_project", {project_file});
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    if (open == nullptr) return true;
    // Copied out of the entry, because remove_project_entry drops the entry below while the path
    // is still needed.
    const QString p = open->project_file;
    if (project_busy_ || dialog_or_menu_open()) {
        show_status(not_closed_text(), kProjectStatusMs);
        return false;
    }
    FlagScope busy(project_busy_);
    QList<DocumentTab*> dirty;
    for (DocumentTab* tab : project_tabs(p))
        if (tab->is_dirty()) dirty.append(tab);
    if (!confirm_close(tabs_needing_answer(dirty))) return false;

    forget_project_restore(p);
    // Collected again after the question, since the tabs open now are the ones to delete, not
    // those seen when the dirty ones were counted.
    const QList<DocumentTab*> tabs = project_tabs(p);
    // The project's stored session keeps the tabs restored so far.
    if (session_->restore_in_progress()) merge_tabs_into_sessions({p}, false);
    // qobject_cast gives null for a missing dock or one of another type, and the clearing is then
    // skipped.
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock_)) search->clear_results();
    pending("advance_vcs_epoch");

    {
        FlagScope switching(session_->switching_projects());
        // Remembered before the panel loses the section, so that a change of root caused by that
        // can be noticed below and passed on as the fallback root.
        const QString active_before =
            project_panel_ != nullptr ? project_panel_->active_root() : QString();
        DocumentTab* current = current_tab();
        // The current tab goes last, so that removing the others does not make one doomed tab
        // after another current. With tabs A, B and C and B current, the order is A, C, B.
        QList<DocumentTab*> order;
        for (DocumentTab* tab : tabs)
            if (tab != current) order.append(tab);
        if (tabs.contains(current)) order.append(current);
        for (DocumentTab* tab : order) {
            // A dirty tab keeps its record, and so does one whose recovery banner still waits:
            // the record is the only copy of that text.
            recovery_keeper_->untrack(tab, !tab->is_dirty() && !tab->recovery_pending());
            // Looked up anew for each tab, because every removal shifts the positions behind it.
            const int index = tabs_->indexOf(tab);
            if (index >= 0) tabs_->removeTab(index);
            // Qt's removeTab takes the page out but does not delete it. The recovery keeper has to
            // let go of the tab first, while it still exists.
            delete tab;
        }
        // The panel drops the section while the entry is still in the list, hence the path passed
        // as the exception.
        refresh_project_sections(p);
        remove_project_entry(open_projects_, p);
        project_overrides_.remove(p);
        restart_autosave_timer();
        session_->forget_project_keys(p);
        if (project_panel_ != nullptr && project_panel_->active_root() != active_before)
            session_->set_fallback_root(project_panel_->active_root());
    }
    // Runs after the entry is gone, so that the closed project does not come back at the next
    // start.
    store_open_projects();
    set_active_root();
    refresh_search_rules_in_all_windows();
    update_title();
    pending("vcs_target");
    schedule_lsp_root_check();
    clear_status_if(not_closed_text());
    return true;
}

// Taken by value, so the path stays valid across the prompt whatever happens to the sender's
// string.
void MainWindow::rename_project(QString file) {
    pending("rename_project", {file});
    const ProjectEntry* open = find_project_entry(open_projects_, file);
    if (open == nullptr) return;
    const QString p = open->project_file;
    const std::optional<QString> name =
        prompts_->text(this, tr("Rename Project"), tr("Project name:"), open->name);
    // Events can run while the prompt is open, and the list may change with them. The entry is
    // therefore looked up again by p, and the earlier pointer is not used after the prompt.
    if (!name || find_project_entry(open_projects_, p) == nullptr) return;
    const ProjectFile::Status status = rename_project_entry(open_projects_, p, *name);
    if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    refresh_project_sections();
    update_title();
    // Other windows read the name back from the project file, so this may follow only a successful
    // write.
    sync_project_in_other_windows(p);
}

// A failed write is reported but does not end the edit: the sections are refreshed and the session
// is saved as after a success, while other windows, which would read the old file, are not told.
// Any other error ends it before a refresh.
void MainWindow::on_add_folder_to_project(const QString& project_file, const QString& folder) {
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    if (open == nullptr) return;
    const QString p = open->project_file;
    // The folder is judged in relation to the project's own location, and it is turned down before
    // the entry is touched.
    if (network_path_kind(p, folder) != NetworkPathKind::Local) {
        show_status(tr("A network folder cannot be part of a project stored on another server or "
                       "on a local disk. It stays in Folders."),
                    kProjectStatusMs);
        return;
    }
    const ProjectFile::Status status = add_folder_to_project_entry(open_projects_, p, folder);
    if (status == ProjectFile::Status::WriteFailed) {
        show_status(not_saved_text(), kProjectStatusMs);
    } else if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    refresh_project_sections();
    const ProjectEntry* entry = find_project_entry(open_projects_, p);
    // While the entry is marked unsaved, the folder also stays among the free roots, so it is
    // still listed somewhere if the project file never receives it.
    if (entry != nullptr && !entry->unsaved && project_panel_ != nullptr)
        project_panel_->remove_free_root(folder);
    save_session();
    if (status == ProjectFile::Status::Ok) sync_project_in_other_windows(p);
    maybe_exclude_from_defender({folder});
}

// Treats a failed write as the add handler does: a status text, then the refresh and the session
// save.
void MainWindow::on_remove_folder_from_project(const QString& project_file, const QString& folder) {
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    if (open == nullptr) return;
    const QString p = open->project_file;
    const ProjectFile::Status status = remove_folder_from_project_entry(open_projects_, p, folder);
    if (status == ProjectFile::Status::WriteFailed) {
        show_status(not_saved_text(), kProjectStatusMs);
    } else if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    if (network_path_kind(p, folder) == NetworkPathKind::Local && project_panel_ != nullptr)
        project_panel_->remove_free_root(folder);
    refresh_project_sections();
    save_session();
    // From here on the removal must be in the file. After a failed write the file still names the
    // folder, so other windows keep it and its rows in the file table are not deleted.
    if (status != ProjectFile::Status::Ok) return;
    sync_project_in_other_windows(p);
    FileTableService::instance().delete_root_files(p, folder);
}

// Missing also takes the project off the recent list, as its path leads nowhere. Statuses without
// a text of their own, Ok among them, reach the default branch and show nothing.
void MainWindow::report_project_error(const QString& project_file, ProjectFile::Status status) {
    QString title = tr("Cannot Open Project");
    QString text;
    switch (status) {
        case ProjectFile::Status::Missing:
            title = tr("Project not found");
            text = tr("%1 is no longer at its saved path.").arg(project_display_name(project_file));
            RecentFiles::projects().remove(project_file);
            break;
        case ProjectFile::Status::Unreadable:
            text = tr("The project file could not be read.");
            break;
        case ProjectFile::Status::Invalid:
            text = tr("The project file is damaged: it is not a valid project.");
            break;
        case ProjectFile::Status::TooNew:
            text =
                tr("The project was saved by a newer version of Qel and cannot be opened by "
                   "this one.");
            break;
        case ProjectFile::Status::WriteFailed:
        case ProjectFile::Status::FolderNotAbsolute:
            text = tr("The project file could not be written.");
            break;
        default:
            return;
    }
    prompts_->choose(this, QMessageBox::Warning, title, text,
                     QDir::toNativeSeparators(project_file),
                     {{QString(), QMessageBox::AcceptRole, QMessageBox::Ok}}, 0);
}

// Stored projects come first, then arguments that are not listed yet. The last argument that did
// open becomes the owner: with A and B stored and the arguments C and B, the list is A, B, C,
// preferred is C, B, and B owns the session. If B fails to load, C does.
void MainWindow::restore_project(const QStringList& project_files) {
    entry("restore_project", project_files, true);
    QSettings settings;
    QStringList list;
    QStringList preferred;
    // The presence of the key decides, not its content: a stored empty list means that no project
    // was open, and the single path is not consulted.
    if (settings.contains(kProjectOpen)) {
        for (const QString& file : settings.value(kProjectOpen).toStringList())
            list.append(QFileInfo(file).absoluteFilePath());
    } else {
        const QString current = settings.value(kProjectCurrent).toString();
        if (!current.isEmpty()) {
            list.append(QFileInfo(current).absoluteFilePath());
            preferred.append(list.last());
        }
    }
    for (const QString& argument : project_files) {
        if (!is_project_file_path(argument)) continue;
        const QString file = QFileInfo(argument).absoluteFilePath();
        // Compared with same_path, so that another spelling of a stored path does not load the
        // project twice.
        const bool listed = std::any_of(list.cbegin(), list.cend(),
                                        [&](const QString& f) { return same_path(f, file); });
        if (!listed) list.append(file);
        preferred.append(file);
    }
    for (const QString& file : list) {
        const ProjectFile loaded = load_project_file(file);
        if (loaded.status != ProjectFile::Status::Ok) {
            // A project that fails to load is reported and skipped, and the rest still open.
            report_project_error(file, loaded.status);
            continue;
        }
        put_project_entry(open_projects_, file, loaded.folders, loaded.name);
        project_overrides_.insert(file, {loaded.keep_unsaved, loaded.autosave});
        restart_autosave_timer();
        RecentFiles::projects().add(file);
    }
    QString owner;
    for (auto it = preferred.crbegin(); it != preferred.crend() && owner.isEmpty(); ++it)
        if (const ProjectEntry* open = find_project_entry(open_projects_, *it))
            owner = open->project_file;
    // The owner is empty if nothing was preferred or no preferred project opened; then no project
    // root is made active here.
    session_->set_startup_owner(owner);
    refresh_project_sections();
    if (!owner.isEmpty()) activate_project_root(owner, QString());
    store_open_projects();
    refresh_search_rules_in_all_windows();
    update_title();
}

// Lists tabs in the order of the tab bar. The project is compared with ==, not same_path, so
// callers must pass the path exactly as the entry holds it, as close_project does. Untitled tabs
// have no path to judge by and are skipped.
QList<DocumentTab*> MainWindow::project_tabs(const QString& project_file) const {
    QList<DocumentTab*> out;
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(tabs_->widget(i));
        if (tab == nullptr || tab->is_untitled()) continue;
        if (project_of_path(QString::fromStdWString(tab->path())) == project_file) out.append(tab);
    }
    return out;
}

void MainWindow::refresh_project_sections(const QString& except) {
    if (project_panel_ == nullptr) return;
    project_panel_->set_projects(project_sections(open_projects_, except));
    // The marks come after set_projects, since they apply to the sections it has just set.
    for (const ProjectEntry& entry : open_projects_)
        project_panel_->set_project_unsaved(entry.project_file, entry.unsaved);
}

// Each window has its own open_projects_, so every other window with this project reloads it from
// disk. Call it only once the file has been written. If the load fails, that window keeps what it
// had.
void MainWindow::sync_project_in_other_windows(const QString& project_file) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window == nullptr || window == this) continue;
        if (find_project_entry(window->open_projects_, project_file) == nullptr) continue;
        const ProjectFile loaded = load_project_file(project_file);
        if (loaded.status != ProjectFile::Status::Ok) continue;
        const ProjectEntry& entry =
            put_project_entry(window->open_projects_, project_file, loaded.folders, loaded.name);
        // Copied, because entry refers into the other window's list, and the calls below may
        // change that list.
        const QStringList folders = folder_paths(entry);
        window->project_overrides_.insert(project_file, {loaded.keep_unsaved, loaded.autosave});
        window->restart_autosave_timer();
        window->refresh_project_sections();
        if (window->project_panel_ != nullptr)
            for (const QString& folder : folders) window->project_panel_->remove_free_root(folder);
        window->update_title();
        refresh_search_rules_in_all_windows();
        window->pending("vcs_target");
        window->save_session();
    }
}

// Replaces the whole stored list, so callers change open_projects_ first. With the workspace store
// off, the setting is left as it was.
void MainWindow::store_open_projects() {
    if (workspace_store_enabled_) QSettings().setValue(kProjectOpen, open_project_files());
}

// The comparison keeps a newer message from being wiped along with an outdated one.
void MainWindow::clear_status_if(const QString& text) {
    if (statusBar()->currentMessage() == text) statusBar()->clearMessage();
}

}  // namespace qel_app
