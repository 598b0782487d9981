/*
 * Runs the window's projects: opening, creating, closing, renaming, changing folders and restoring
 * them at startup. An operation loads or writes the project file first, then updates the list of
 * open projects and their overrides, and from that list refreshes the panel, the stored settings,
 * the search rules and the title. busy_ and the check for an open dialog or menu keep opening,
 * creating and closing from running inside one another. When a project takes over the session, the
 * restore is marked before the list changes and the owner is switched after it. A rename or folder
 * change that reached the file is then read back by other windows showing the project.
 */
#include "app/window/ProjectsController.h"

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
#include "app/window/MainWindowVcs.h"
#include "app/window/RecentMenus.h"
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

constexpr int kProjectStatusMs = 8000;
const QString kProjectOpen = QStringLiteral("project/open");
const QString kProjectCurrent = QStringLiteral("project/current");

QString not_opened_text() {
    return MainWindow::tr("The project was not opened: close the open dialog or menu first.");
}
QString not_closed_text() {
    return MainWindow::tr("The project was not closed: close the open dialog or menu first.");
}
QString not_saved_text() {
    return MainWindow::tr("The project file could not be saved; the change is not stored.");
}

// Looks at the whole application, so a dialog or menu of another window counts too.
bool dialog_or_menu_open() {
    return QApplication::activeModalWidget() != nullptr ||
           QApplication::activePopupWidget() != nullptr;
}

QStringList folder_paths(const ProjectEntry& entry) {
    QStringList out;
    for (const ProjectFolder& folder : entry.folders) out.append(folder.resolved_path);
    return out;
}

// Accepts null, so the result of a lookup can be passed straight in; no entry gives an empty list.
// It returns the paths as written, where folder_paths returns the resolved ones.
QStringList local_written_folders(const ProjectEntry* entry) {
    QStringList out;
    if (entry == nullptr) return out;
    for (const ProjectFolder& folder : entry->folders)
        if (!folder.network) out.append(folder.written_path);
    return out;
}

// An empty `except` leaves nothing out. close_project passes the project it is closing, which is
// then gone from the panel while its entry still exists.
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
    // The old value is kept rather than assumed false, so scopes can nest: an inner one puts back
    // true and the outer one puts back false.
    explicit FlagScope(bool& flag) : flag_(flag), old_(std::exchange(flag, true)) {}
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool old_;
};

}  // namespace

ProjectsController::ProjectsController(MainWindow& window, WindowPrompts& prompts,
                                       WindowNeighbours& neighbours)
    : window_(window), prompts_(prompts), neighbours_(neighbours) {}

// Replaces what is held in memory for the project; neither the project file nor the autosave timer
// is touched here.
void ProjectsController::set_overrides(const QString& project_file,
                                       const ProjectOverrides& overrides) {
    overrides_.insert(project_file, overrides);
}

// To be called once for a panel: the handlers are lambdas, so a second call would connect them
// again and run each request twice. With the window as context, the connections end when it is
// destroyed.
void ProjectsController::connect_project_panel() {
    ProjectTreePanel* panel = window_.project_panel();
    QObject::connect(panel, &ProjectTreePanel::closeProjectRequested, &window_,
                     [this](const QString& file) { close_project(file); });
    QObject::connect(panel, &ProjectTreePanel::renameProjectRequested, &window_,
                     [this](const QString& file) { rename_project(file); });
    QObject::connect(panel, &ProjectTreePanel::addFolderToProjectRequested, &window_,
                     [this](const QString& file, const QString& folder) {
                         on_add_folder_to_project(file, folder);
                     });
    QObject::connect(panel, &ProjectTreePanel::removeFolderFromProjectRequested, &window_,
                     [this](const QString& file, const QString& folder) {
                         on_remove_folder_from_project(file, folder);
                     });
    QObject::connect(panel, &ProjectTreePanel::searchSettingsRequested, &window_,
                     [this](const QString& file) { window_.open_search_settings(file); });
}

void ProjectsController::on_action_open_folder() {
    neighbours_.pending("on_action_open_folder", {});
    const QString folder = prompts_.folder(&window_, MainWindow::tr("Open Folder"), QString());
    if (folder.isEmpty()) return;
    window_.open_paths({folder});
}

void ProjectsController::on_action_open_project() {
    neighbours_.pending("on_action_open_project", {});
    const QString folder = prompts_.folder(&window_, MainWindow::tr("Open Project"), QString());
    if (folder.isEmpty()) return;
    choose_project_folder(folder);
}

void ProjectsController::on_action_new_project() {
    neighbours_.pending("on_action_new_project", {});
    if (window_.project_panel() == nullptr) return;
    const QString folder = prompts_.folder(&window_, MainWindow::tr("New Project"),
                                           window_.project_panel()->active_root());
    if (folder.isEmpty()) return;
    const QString file = project_file_for_folder(folder);
    // A folder that already has a project file gets that project opened, so New Project does not
    // write over it.
    const bool ok = QFileInfo::exists(file) ? open_project(file) : create_project(file);
    if (ok)
        window_.maybe_exclude_from_defender(
            local_written_folders(find_project_entry(open_projects_, file)));
}

// Unlike New Project, this never creates a file: a folder without one gets a message and the
// answer is false.
bool ProjectsController::choose_project_folder(const QString& folder) {
    const QString file = project_file_for_folder(folder);
    if (QFileInfo::exists(file)) {
        const bool ok = open_project(file);
        if (ok)
            window_.maybe_exclude_from_defender(
                local_written_folders(find_project_entry(open_projects_, file)));
        return ok;
    }
    prompts_.choose(&window_, QMessageBox::Information, MainWindow::tr("Open Project"),
                    MainWindow::tr("There is no project in this folder."),
                    QDir::toNativeSeparators(folder),
                    {{QString(), QMessageBox::AcceptRole, QMessageBox::Ok}}, 0);
    return false;
}

// Returns true when the project is open afterwards, whether it was already or has just been
// loaded. The file is loaded before the list, the overrides or the session change, so a failed
// load leaves those three as they were.
bool ProjectsController::open_project(const QString& project_file) {
    neighbours_.pending("open_project", {project_file});
    // Made absolute first, because this path is stored in the list and is the key of the
    // overrides.
    const QString file = QFileInfo(project_file).absoluteFilePath();
    if (const ProjectEntry* open = find_project_entry(open_projects_, file)) {
        // Already open: only its root becomes active again, even with a dialog showing.
        const QString p = open->project_file;
        window_.activate_project_root(p, window_.session().preferred_root(p));
        // While the session has not been restored yet, the project asked for last becomes the
        // startup owner, even if it was open already.
        if (!window_.session().session_restored() && window_.state_saving())
            window_.session().set_startup_owner(p);
        return true;
    }
    if (busy_ || dialog_or_menu_open()) {
        window_.show_status(not_opened_text(), kProjectStatusMs);
        return false;
    }
    FlagScope busy(busy_);
    const ProjectFile loaded = load_project_file(file);
    if (loaded.status != ProjectFile::Status::Ok) {
        report_project_error(file, loaded.status);
        return false;
    }
    // Must be read before mark_restoring(), as switch_session_owner needs to know whether a
    // restore was running before this call.
    const bool was_restoring = window_.session().restore_in_progress();
    // False only in a window that saves its state and has not restored its session yet. In that
    // case the project is just named as startup owner and no switch takes place.
    const bool switches = window_.session().session_restored() || !window_.state_saving();
    if (switches) window_.session().mark_restoring();

    // The entry comes first: the panel sections are built from this list, and the steps that
    // follow look the project up by its file.
    put_project_entry(open_projects_, file, loaded.folders, loaded.name);
    overrides_.insert(file, {loaded.keep_unsaved, loaded.autosave});
    window_.restart_autosave_timer();
    refresh_project_sections();
    store_open_projects();
    RecentFiles::projects().add(file);
    RecentMenus::note_project_name(file, loaded.name);

    if (switches) {
        // The restore chain it starts, or the one running, clears the restore flag.
        window_.switch_session_owner(file, was_restoring);
    } else {
        window_.session().set_startup_owner(file);
        window_.activate_project_root(file, QString());
    }
    refresh_search_rules_in_all_windows();
    window_.update_title();
    window_.vcs().vcs_target();
    window_.schedule_lsp_root_check();
    // Removes the refusal of an earlier attempt if it is still showing, now that opening has
    // worked.
    clear_status_if(not_opened_text());
    return true;
}

// Writes a new project file for the folder and opens it. An attempt while busy, or with a dialog
// or menu open, is refused without a status message, and nothing in the window changes until the
// file has been created.
bool ProjectsController::create_project(const QString& project_file) {
    if (busy_ || dialog_or_menu_open()) return false;
    const QString file = QFileInfo(project_file).absoluteFilePath();
    const QString home = project_home_dir(file);
    if (load_project_file(file).status == ProjectFile::Status::TooNew) {
        // The position of Replace in the choices below, where Cancel is 0 and also the default;
        // any answer but 1 keeps the existing file.
        const int replace = 1;
        const int answer = prompts_.choose(
            &window_, QMessageBox::Warning, MainWindow::tr("Replace Project"),
            MainWindow::tr(
                "%1 was saved by a newer version of Qel. Replacing it loses what this version "
                "cannot read.")
                .arg(project_display_name(file)),
            QString(),
            {{QString(), QMessageBox::RejectRole, QMessageBox::Cancel},
             {MainWindow::tr("Replace"), QMessageBox::DestructiveRole}},
            0);
        if (answer != replace) return false;
    }
    FlagScope busy(busy_);
    const ProjectFile created = create_project_file(file, home);
    if (created.status != ProjectFile::Status::Ok) {
        report_project_error(file, created.status);
        return false;
    }
    const bool was_restoring = window_.session().restore_in_progress();
    // Has to be worked out before the entry is added, since the first condition would otherwise
    // always fail. The session changes hands only if one with tabs is already stored for this
    // file; for a brand-new project the stored session has no tabs, this is false, and no switch
    // is made.
    const bool switches = find_project_entry(open_projects_, file) == nullptr &&
                          (window_.session().session_restored() || !window_.state_saving()) &&
                          !read_session(session_file_for_project(file)).tabs.isEmpty();
    if (switches) window_.session().mark_restoring();
    {
        // Covers just the change of list and roots; the inner block ends it before
        // switch_session_owner runs.
        FlagScope switching(window_.session().switching_projects());
        put_project_entry(open_projects_, file, created.folders, created.name);
        overrides_.insert(file, {created.keep_unsaved, created.autosave});
        window_.restart_autosave_timer();
        refresh_project_sections();
        store_open_projects();
        RecentFiles::projects().add(file);
        RecentMenus::note_project_name(file, created.name);
        if (window_.project_panel() != nullptr) {
            // The folder now appears under the project, so its separate entry among the free
            // folders goes before it is made active.
            window_.project_panel()->remove_free_root(home);
            window_.project_panel()->set_active_root(home);
        }
    }
    if (switches) window_.switch_session_owner(file, was_restoring);
    window_.set_active_root();
    refresh_search_rules_in_all_windows();
    window_.update_title();
    window_.vcs().vcs_target();
    window_.schedule_lsp_root_check();
    return true;
}

// Closes the project with its tabs and returns false if it stays open. All that can refuse comes
// first: the busy check and the question about unsaved tabs. Only then are the tabs, the panel
// section, the entry and the overrides removed, in that order.
bool ProjectsController::close_project(const QString& project_file) {
    neighbours_.pending("close_project", {project_file});
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    // A project that is not open counts as closed, so callers such as close_other_projects can
    // carry on.
    if (open == nullptr) return true;
    // Copied because the entry behind the pointer is removed further down while the path is still
    // needed.
    const QString p = open->project_file;
    if (busy_ || dialog_or_menu_open()) {
        window_.show_status(not_closed_text(), kProjectStatusMs);
        return false;
    }
    FlagScope busy(busy_);
    QList<DocumentTab*> dirty;
    for (DocumentTab* tab : project_tabs(p))
        if (tab->is_dirty()) dirty.append(tab);
    if (!window_.confirm_close(window_.tabs_needing_answer(dirty))) return false;

    window_.forget_project_restore(p);
    // Collected again instead of reusing the list from before the question, as the tabs may have
    // changed while it was open.
    const QList<DocumentTab*> tabs = project_tabs(p);
    // The project's stored session keeps the tabs restored so far.
    if (window_.session().restore_in_progress()) window_.merge_tabs_into_sessions({p}, false);
    if (auto* search = qobject_cast<FindInFilesDock*>(window_.find_dock())) search->clear_results();
    // A source-control answer still on its way would describe the state before the close, so it is
    // made stale here.
    window_.vcs().advance_epoch();

    {
        FlagScope switching(window_.session().switching_projects());
        // Remembered to see below whether removing the project moved the active root.
        const QString active_before =
            window_.project_panel() != nullptr ? window_.project_panel()->active_root() : QString();
        DocumentTab* current = window_.current_tab();
        // The current tab is closed last, so the window does not jump from tab to tab meanwhile.
        // With A, B and C and B current, the order is A, C, B; if the current tab belongs
        // elsewhere, the order stays as it is.
        QList<DocumentTab*> order;
        for (DocumentTab* tab : tabs)
            if (tab != current) order.append(tab);
        if (tabs.contains(current)) order.append(current);
        for (DocumentTab* tab : order) {
            // A dirty tab keeps its record, and so does one whose recovery banner still waits:
            // the record is the only copy of that text.
            window_.recovery_keeper()->untrack(tab, !tab->is_dirty() && !tab->recovery_pending());
            const int index = window_.tabs()->indexOf(tab);
            // removeTab only takes the page out of the widget without deleting it, hence the
            // delete that follows.
            if (index >= 0) window_.tabs()->removeTab(index);
            delete tab;
        }
        // The panel drops the section first, while the entry still exists.
        refresh_project_sections(p);
        remove_project_entry(open_projects_, p);
        overrides_.remove(p);
        window_.restart_autosave_timer();
        window_.session().forget_project_keys(p);
        // Only a root that really moved is recorded as the fallback; closing a project in the
        // background leaves it alone.
        if (window_.project_panel() != nullptr &&
            window_.project_panel()->active_root() != active_before)
            window_.session().set_fallback_root(window_.project_panel()->active_root());
    }
    // Stored after the entry is gone, so the closed project is not written back to the settings.
    store_open_projects();
    window_.set_active_root();
    refresh_search_rules_in_all_windows();
    window_.update_title();
    window_.vcs().vcs_target();
    window_.schedule_lsp_root_check();
    clear_status_if(not_closed_text());
    return true;
}

void ProjectsController::rename_project(QString file) {
    neighbours_.pending("rename_project", {file});
    const ProjectEntry* open = find_project_entry(open_projects_, file);
    if (open == nullptr) return;
    // The path is copied because the entry may disappear while the question for the name is open.
    const QString p = open->project_file;
    const std::optional<QString> name = prompts_.text(&window_, MainWindow::tr("Rename Project"),
                                                      MainWindow::tr("Project name:"), open->name);
    // Looked up a second time after the question: if the project was closed in the meantime, the
    // rename is dropped.
    if (!name || find_project_entry(open_projects_, p) == nullptr) return;
    const ProjectFile::Status status = rename_project_entry(open_projects_, p, *name);
    if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    if (const ProjectEntry* renamed = find_project_entry(open_projects_, p))
        RecentMenus::note_project_name(p, renamed->name);
    refresh_project_sections();
    window_.update_title();
    sync_project_in_other_windows(p);
}

// Adds the folder to the entry and its file. A failed write is not a refusal: the user gets a
// status message and the panel and session are still updated, while any other error stops here
// with a dialog.
void ProjectsController::on_add_folder_to_project(const QString& project_file,
                                                  const QString& folder) {
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    if (open == nullptr) return;
    const QString p = open->project_file;
    // Checked before anything changes, so a refused network folder stays where it was among the
    // free folders.
    if (network_path_kind(p, folder) != NetworkPathKind::Local) {
        window_.show_status(
            MainWindow::tr(
                "A network folder cannot be part of a project stored on another server or "
                "on a local disk. It stays in Folders."),
            kProjectStatusMs);
        return;
    }
    const ProjectFile::Status status = add_folder_to_project_entry(open_projects_, p, folder);
    if (status == ProjectFile::Status::WriteFailed) {
        window_.show_status(not_saved_text(), kProjectStatusMs);
    } else if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    refresh_project_sections();
    const ProjectEntry* entry = find_project_entry(open_projects_, p);
    // As long as the project is unsaved the folder keeps its place among the free folders as well;
    // it leaves them once the file holds it.
    if (entry != nullptr && !entry->unsaved && window_.project_panel() != nullptr)
        window_.project_panel()->remove_free_root(folder);
    window_.save_session();
    // Other windows read the project file, which has nothing new for them after a failed write.
    if (status == ProjectFile::Status::Ok) sync_project_in_other_windows(p);
    window_.maybe_exclude_from_defender({folder});
}

// Mirrors the adding of a folder, a failed write included: the panel and session follow the entry,
// but the steps after the session is saved need the file to be written.
void ProjectsController::on_remove_folder_from_project(const QString& project_file,
                                                       const QString& folder) {
    const ProjectEntry* open = find_project_entry(open_projects_, project_file);
    if (open == nullptr) return;
    const QString p = open->project_file;
    const ProjectFile::Status status = remove_folder_from_project_entry(open_projects_, p, folder);
    if (status == ProjectFile::Status::WriteFailed) {
        window_.show_status(not_saved_text(), kProjectStatusMs);
    } else if (status != ProjectFile::Status::Ok) {
        report_project_error(p, status);
        return;
    }
    // A local folder is cleared from the free roots as well; a network folder keeps its place
    // there.
    if (network_path_kind(p, folder) == NetworkPathKind::Local &&
        window_.project_panel() != nullptr)
        window_.project_panel()->remove_free_root(folder);
    refresh_project_sections();
    window_.save_session();
    // After a failed write the file on disk still names the folder, so its stored file table must
    // stay. It is deleted only when the removal has been saved.
    if (status != ProjectFile::Status::Ok) return;
    sync_project_in_other_windows(p);
    FileTableService::instance().delete_root_files(p, folder);
}

// Shows one dialog for a failed status, with the project's path as detail. Ok and any status not
// listed return without a dialog, so a caller may pass on what it got.
void ProjectsController::report_project_error(const QString& project_file,
                                              ProjectFile::Status status) {
    QString title = MainWindow::tr("Cannot Open Project");
    QString text;
    switch (status) {
        case ProjectFile::Status::Missing:
            title = MainWindow::tr("Project not found");
            text = MainWindow::tr("%1 is no longer at its saved path.")
                       .arg(project_display_name(project_file));
            // A missing project also leaves the recent list; the other errors keep it there, since
            // the file still exists.
            RecentFiles::projects().remove(project_file);
            break;
        case ProjectFile::Status::Unreadable:
            text = MainWindow::tr("The project file could not be read.");
            break;
        case ProjectFile::Status::Invalid:
            text = MainWindow::tr("The project file is damaged: it is not a valid project.");
            break;
        case ProjectFile::Status::TooNew:
            text = MainWindow::tr(
                "The project was saved by a newer version of Qel and cannot be opened by "
                "this one.");
            break;
        case ProjectFile::Status::WriteFailed:
        case ProjectFile::Status::FolderNotAbsolute:
            text = MainWindow::tr("The project file could not be written.");
            break;
        default:
            return;
    }
    prompts_.choose(&window_, QMessageBox::Warning, title, text,
                    QDir::toNativeSeparators(project_file),
                    {{QString(), QMessageBox::AcceptRole, QMessageBox::Ok}}, 0);
}

// Gathers the projects to open from the settings and the arguments, loads them, and picks the one
// that owns the startup session. `preferred` holds the candidates for owner in rising priority.
void ProjectsController::restore_project(const QStringList& project_files) {
    window_.entry("restore_project", project_files, true);
    QSettings settings;
    QStringList list;
    QStringList preferred;
    // The key counts even when its list is empty: that means no project was open, and the
    // single-project key is not consulted.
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
        // Arguments that are not project files are left alone here.
        if (!is_project_file_path(argument)) continue;
        const QString file = QFileInfo(argument).absoluteFilePath();
        const bool listed = std::any_of(list.cbegin(), list.cend(),
                                        [&](const QString& f) { return same_path(f, file); });
        if (!listed) list.append(file);
        // Added even when the project was listed already, so naming it as an argument still makes
        // it a candidate for owner.
        preferred.append(file);
    }
    for (const QString& file : list) {
        const ProjectFile loaded = load_project_file(file);
        // One project that fails to load is reported and skipped; the rest still open.
        if (loaded.status != ProjectFile::Status::Ok) {
            report_project_error(file, loaded.status);
            continue;
        }
        put_project_entry(open_projects_, file, loaded.folders, loaded.name);
        overrides_.insert(file, {loaded.keep_unsaved, loaded.autosave});
        window_.restart_autosave_timer();
        RecentFiles::projects().add(file);
        RecentMenus::note_project_name(file, loaded.name);
    }
    QString owner;
    // Searched from the end, so the last project named wins if it loaded. With arguments a and b
    // where b is damaged, b has no entry and a becomes the owner. With a stored list and no
    // arguments there is no candidate, and no root is activated.
    for (auto it = preferred.crbegin(); it != preferred.crend() && owner.isEmpty(); ++it)
        if (const ProjectEntry* open = find_project_entry(open_projects_, *it))
            owner = open->project_file;
    window_.session().set_startup_owner(owner);
    refresh_project_sections();
    if (!owner.isEmpty()) window_.activate_project_root(owner, QString());
    store_open_projects();
    refresh_search_rules_in_all_windows();
    window_.update_title();
}

QList<DocumentTab*> ProjectsController::project_tabs(const QString& project_file) const {
    QList<DocumentTab*> out;
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        // An untitled tab has no path that could place it in a project.
        if (tab == nullptr || tab->is_untitled()) continue;
        // Compared as plain strings, not with same_path, so callers must pass the path as the
        // entry spells it; close_project does so by using the entry's own copy.
        if (window_.project_of_path(QString::fromStdWString(tab->path())) == project_file)
            out.append(tab);
    }
    return out;
}

void ProjectsController::refresh_project_sections(const QString& except) {
    if (window_.project_panel() == nullptr) return;
    window_.project_panel()->set_projects(project_sections(open_projects_, except));
    // Has to follow set_projects, because the sections handed over there do not carry the unsaved
    // mark.
    for (const ProjectEntry& entry : open_projects_)
        window_.project_panel()->set_project_unsaved(entry.project_file, entry.unsaved);
}

// Brings this project up to date in each other main window that has it open, reading the file
// again for each one. It is therefore called only after a successful write; windows without the
// project are skipped.
void ProjectsController::sync_project_in_other_windows(const QString& project_file) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window == nullptr || window == &window_) continue;
        ProjectsController& other = window->projects_controller();
        if (find_project_entry(other.open_projects_, project_file) == nullptr) continue;
        const ProjectFile loaded = load_project_file(project_file);
        if (loaded.status != ProjectFile::Status::Ok) continue;
        const ProjectEntry& entry =
            put_project_entry(other.open_projects_, project_file, loaded.folders, loaded.name);
        const QStringList folders = folder_paths(entry);
        other.overrides_.insert(project_file, {loaded.keep_unsaved, loaded.autosave});
        window->restart_autosave_timer();
        other.refresh_project_sections();
        // Folders that now belong to the project must not also be listed as free folders in that
        // window.
        if (window->project_panel() != nullptr)
            for (const QString& folder : folders) window->project_panel()->remove_free_root(folder);
        window->update_title();
        refresh_search_rules_in_all_windows();
        window->vcs().vcs_target();
        window->save_session();
    }
}

void ProjectsController::store_open_projects() {
    // A window that does not save its state leaves the stored list alone.
    if (window_.state_saving()) QSettings().setValue(kProjectOpen, window_.open_project_files());
}

// Compares the text first, so a newer message from elsewhere is not wiped.
void ProjectsController::clear_status_if(const QString& text) {
    if (window_.statusBar()->currentMessage() == text) window_.statusBar()->clearMessage();
}

// The project of the active root comes first. Without one, a single open project is unambiguous
// and is returned; with two or more the answer is empty.
QString ProjectsController::current_project() const {
    const QString active = window_.project_panel() != nullptr
                               ? window_.project_panel()->active_project_file()
                               : QString();
    if (!active.isEmpty()) return active;
    if (open_projects_.size() == 1) return open_projects_.first().project_file;
    return {};
}

// An empty `keep` closes them all. The paths are copied first, because close_project removes
// entries from the very list that would be walked.
void ProjectsController::close_other_projects(const QString& keep) {
    QStringList files;
    for (const ProjectEntry& entry : open_projects_) files.append(entry.project_file);
    for (const QString& file : files) {
        if (!keep.isEmpty() && same_path(file, keep)) continue;
        // The first refusal, such as a cancelled question about unsaved tabs, ends the round;
        // projects closed before it stay closed.
        if (!close_project(file)) return;
    }
}

// Gives the resolved paths of the local folders; a project that is not open gives an empty list.
QStringList ProjectsController::project_local_folders(const QString& project_file) const {
    QStringList folders;
    for (const ProjectEntry& entry : open_projects_) {
        if (!same_path(entry.project_file, project_file)) continue;
        for (const ProjectFolder& folder : entry.folders)
            if (!folder.network) folders.append(folder.resolved_path);
        break;
    }
    return folders;
}

}  // namespace qel_app
