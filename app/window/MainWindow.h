#pragma once

// The application window: the document tabs, the activity bar and side panel, the settings page,
// the status bar with its segments, and the wiring of every tab to the window's title, status bar
// and actions. Several windows can exist; a closed one is hidden, not destroyed.

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/viewers/PdfExtractJob.h"
#include "app/window/ProjectsController.h"
#include "app/window/SessionFilters.h"
#include "app/window/TabActionRules.h"
#include "app/workspace/ProjectEntry.h"
#include "app/workspace/SessionStore.h"
#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace qel_app {

class ActivityBar;
class CommandPalette;
class DocumentTab;
class EditorStatusBar;
class EditorTabWidget;
class EditorWidget;
class LspManager;
class PdfExtraction;
class PendingOpenGuard;
class PluginRichCodec;
class ProjectTreePanel;
class QuarantineBanner;
class RecentFiles;
class RecentMenus;
class SaveCloseFlow;
class SessionRestorer;
class SidePanel;
class TabOpener;
class TabRouting;
struct RuleFileError;
class RecoveryKeeper;
class ScanStatusSegment;
class WebPreviewHost;
class WindowNeighbours;
class WindowMenus;
class WindowPlugins;
class WindowPrompts;
class WindowSearchRules;
class WindowVcs;
class WindowDefender;
class WindowUpdates;

// The one process-wide plug-in host, built on first use.
editor::PluginManager& plugin_manager();

// Every main window's search rules again, after the document patterns or several roots changed.
void refresh_search_rules_in_all_windows();

// The effective keep-unsaved and autosave of one session owner.
struct UnsavedPolicy {
    bool keep_unsaved = true;
    bool autosave = false;
};

// The services, pages and questions a window is built with.
struct WindowSeams {
    std::shared_ptr<WindowNeighbours> neighbours;
    std::shared_ptr<WindowPrompts> prompts;
    editor::PluginManager* plugins = nullptr;  // null: the process-wide host
    std::optional<bool> packaged_app = std::nullopt;  // unset: the installed program's own answer
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    enum class Folders { Saved = 0, Empty = 1 };

    explicit MainWindow(QWidget* parent);
    MainWindow(QWidget* parent, Folders folders);
    ~MainWindow() override;

    // Windows built from now on use these; null members take the bound ones.
    static void set_seams_for_new_windows(WindowSeams seams);

    DocumentTab* current_tab() const;
    QString project_of_path(const QString& path) const;

    // Entry points of the program entry, in the order it calls them.
    void load_plugins(const std::filesystem::path& dir);
    // As above, checking sidecars against `running` instead of the Qt in use.
    void load_plugins(const std::filesystem::path& dir, const QVersionNumber& running);
    void load_web_plugins(const std::filesystem::path& dir);
    void on_plugin_toggled(const QString& id, bool enabled);
    void begin_state_saving();
    void save_workspace_folders();
    void restore_project(const QStringList& project_files);
    void show_quarantined(const QString& path);
    void forget_in_sessions(const QString& path);
    void restore_session();
    void activate_and_open(const QStringList& paths);
    bool open_path(const QString& path);
    void open_paths(const QStringList& paths);
    bool open_file(const QString& path, bool as_text,
                   std::optional<editor::encoding::TextEncoding> encoding);
    bool confirm_quarantined(const QString& path);
    bool confirm_binary(const QString& path, const QString& extension, bool as_text);
    // The tab holding `path` under any spelling of it, or -1.
    int index_of_open_file(const QString& path) const;
    void log_open_error(const QString& title, const QString& text);
    void on_action_reopen_with_encoding(editor::encoding::TextEncoding encoding);
    void open_beside(EditorWidget* source, const QString& text, const QString& title);
    // One codec per reader and extension for the life of the process; never null.
    static PluginRichCodec* rich_codec_for(const editor::PluginManager::LoadedPlugin& plugin,
                                           const QString& extension);
    // Null when no enabled plug-in reads the suffix.
    PluginRichCodec* rich_codec_for_suffix(const QString& suffix) const;
    // Set by the session restore while it opens one stored entry: no questions, messages logged.
    void set_opening_from_session(bool on, const QString& owner = {});
    const QHash<QString, QStringList>& skipped_quarantined() const;
    void maybe_exclude_from_defender(const QStringList& folders);

    // Tab wiring, status bar and title.
    void wire_tab(QWidget* tab);
    QString tab_title(DocumentTab* tab) const;
    void update_tab_label(DocumentTab* tab);
    void update_status_bar();
    void update_actions();
    void update_eol_actions();
    void update_preview_action();
    void update_export_action();
    TabActionFacts tab_action_facts() const;

    // Side panel and activity bar.
    void show_side_page(const QString& id);
    void hide_side_panel();
    void show_settings_page();
    void apply_panel_font();
    void apply_ui_font();
    void restyle_update_pill();
    void refresh_search_rules();

    // Parts for the program entry, other windows and tests.
    EditorTabWidget* tabs() const { return tabs_; }
    ActivityBar* activity_bar() const;
    QSplitter* side_splitter() const;
    QStackedWidget* side_stack() const;
    QStackedWidget* main_stack() const;
    QWidget* settings_view() const;
    ProjectTreePanel* project_panel() const;
    // The Search page; null when the neighbours give none.
    QWidget* find_dock() const;
    // The plug-ins page; null when the neighbours give none.
    QWidget* plugins_panel() const;
    EditorStatusBar* editor_status_bar() const { return status_bar_; }
    QToolButton* update_pill() const { return update_pill_; }
    QuarantineBanner* quarantine_banner() const;
    RecoveryKeeper* recovery_keeper() const { return recovery_keeper_; }
    QList<ProjectEntry>& open_projects();
    const QHash<QString, ProjectOverrides>& project_overrides() const;
    const QString& side_page() const;
    int side_width() const;
    bool closing() const { return closing_; }
    void show_status(const QString& text, int ms);
    bool state_saving() const { return workspace_store_enabled_; }
    QAction* preview_action() const;
    QAction* export_pdf_action() const;
    QActionGroup* eol_group() const;
    const QList<QAction*>& encoding_actions() const;
    QMenu* reopen_encoding_menu() const;
    WindowPrompts& prompts() const { return *prompts_; }
    // The parts that other parts and other windows reach.
    SessionRestorer& session() const { return *session_; }
    ProjectsController& projects_controller() const { return *projects_; }
    RecentMenus& recent_menus() const { return *recent_menus_; }
    WindowMenus& menus() const { return *menus_; }
    TabRouting& routing() const { return *routing_; }
    WindowVcs& vcs() const { return *vcs_; }
    // The preview host every text tab of the window shares.
    WebPreviewHost* web_preview_host() const;
    // The call of an entry point: logged, then handed to the neighbours.
    void entry(const char* name, const QStringList& args = {}, bool counted = false) const;
    // The restore's choice of the tab made current when its queue is done; a chain starts and
    // ends with no tab kept.
    void set_restore_in_progress(bool on, const QString& activate_key = {});
    DocumentTab* keep_tab() const;
    bool keep_current() const;
    const QString& activate_key() const;

    // Menus and command routing.
    void update_project_menu();
    void rebuild_appearance_menu();
    void check_appearance_actions();
    QString current_project() const;
    void close_other_projects(const QString& keep);
    QStringList project_local_folders(const QString& project_file) const;
    void add_eol_action(const QString& text, editor::EolKind kind);
    void ask_defender_exclusion(const QStringList& folders);
    void request_defender_exclusion(const QStringList& folders);
    void report_defender_result(int id, const QStringList& added, const QStringList& failed);
    bool defender_needs_exclusion(const QStringList& folders) const;
    bool packaged_app() const { return packaged_app_; }
    CommandPalette* command_palette() const { return command_palette_; }
    QMenu* project_menu() const;
    QMenu* projects_group_menu() const;
    QMenu* appearance_menu() const;
    QAction* undo_action() const;
    QAction* redo_action() const;
    QTimer* autosave_timer() const;

    // Saving and Save As.
    bool save_tab_as(const QString& path);
    bool check_name_clash(DocumentTab* tab, const QString& path);
    bool loses_formatting(DocumentTab* tab, const QString& path);
    void show_dropped_formatting(const QString& path);
    DocumentTab* reopen_in_rich_tab(int index, const std::filesystem::path& path, int position);
    void drop_recovery_base_if_codec_changed(DocumentTab* tab, const QString& path);

    // Closing tabs, windows and quitting.
    QList<DocumentTab*> dirty_tabs() const;
    QList<DocumentTab*> tabs_needing_answer(const QList<DocumentTab*>& tabs);
    bool confirm_close(const QList<DocumentTab*>& tabs);
    bool ask_before_close();
    bool ask_before_quit();
    // The restart the settings page asks for: once every window agreed, the event loop ends and
    // the program starts again; a refused question leaves everything as it was.
    void restart_when_allowed();
    void close_window_now(QCloseEvent* event);
    // Whether a dirty tab whose text is safe in a recovery record may close without a question:
    // on, as the next start brings the records back.
    void set_records_restored_at_start(bool on);

    // Autosave and document caches.
    UnsavedPolicy unsaved_policy(const QString& owner) const;
    void restart_autosave_timer();
    void autosave_tick();
    void store_doc_caches();

    // Export to PDF.
    static std::string default_pdf_name(const std::wstring& path);
    // The PDF extraction running in this window; null when none runs.
    PdfExtractJob* pdf_extract_job() const;

    // About and updates.
    void open_installed_document(const QString& name);
    void update_update_pill();
    bool install_update_now();
    void on_settings_update_requested();

    // Workspace folders, active root, session owners; session save and restore; recovery
    // records at start.
    void set_active_root();
    QString activate_project_root(const QString& project_file, const QString& preferred);
    void switch_session_owner(const QString& project_file, bool was_restoring);
    QStringList open_project_files() const;
    QStringList session_owners() const;
    void schedule_lsp_root_check();
    void check_lsp_root();
    void save_session();
    void restore_session_entries();
    void merge_tabs_into_sessions(const QStringList& owners, bool with_active);
    StoredSession session_path_allowed(const QString& owner, const StoredSession& session) const;
    void forget_project_restore(const QString& project_file);
    // The tabs as session entries, and the key of the current one when it is stored.
    std::pair<QList<OwnerTab>, QString> collect_tab_entries(bool recovery_only);
    DocumentTab* restore_recovery_record(const OwnerTab& entry, const QString& file);
    void adopt_recovery_orphans();
    void on_quarantine_restore();
    bool restore_in_progress() const;
    const QString& startup_owner() const;
    // Tests stand in for the program entry of a first window.
    void set_state_saving_for_test(bool on) { workspace_store_enabled_ = on; }

    // Recent files and projects menus, projects, and the search rules of the window.
    void rebuild_recent_menus(QMenu* menu, RecentFiles& list, bool projects);
    void rebuild_recent_files_menu();
    void rebuild_recent_projects_menu();
    void open_recent_row(const QString& path, bool projects);
    void open_recent_entry(const QString& path);
    QMenu* recent_files_menu() const;
    QMenu* recent_projects_menu() const;
    void push_filter_sets(const QHash<QString, QStringList>& projects_of_root);
    void open_search_settings(const QString& project_file);
    void report_rule_read_error(const RuleFileError& error);
    bool open_project(const QString& project_file);
    bool create_project(const QString& project_file);
    bool choose_project_folder(const QString& folder);
    bool close_project(const QString& project_file);
    void on_add_folder_to_project(const QString& project_file, const QString& folder);
    void on_remove_folder_from_project(const QString& project_file, const QString& folder);
    void report_project_error(const QString& project_file, ProjectFile::Status status);
    void store_open_projects();
    QList<DocumentTab*> project_tabs(const QString& project_file) const;
    void refresh_project_sections(const QString& except = {});
    void sync_project_in_other_windows(const QString& project_file);
    void clear_status_if(const QString& text);
    bool project_busy() const;

    // The language-server client: when it runs, with which program, compile-commands folder and
    // root, and where its diagnostics go.
    void configure_lsp();
    void stop_lsp();
    QString lsp_root() const;
    QString compile_commands_dir() const;
    // The project tool's result; 0 when no tool ran.
    int refresh_project_clangd(bool force);
    void deliver_diagnostics(const QString& path, const std::vector<EditorDiagnostic>& diagnostics);
    // The folder source control and the language server work in: the active root, else the
    // folder of the current tab's file; empty when neither.
    QString vcs_context_path() const;
    LspManager* lsp_manager() const { return lsp_manager_; }
    bool lsp_running() const;
    // The root the running client was started with.
    const QString& lsp_started_root() const { return lsp_root_; }

  signals:
    void sessionRestoreFinished();

  public slots:
    void on_action_new();
    void on_tab_close(int index);
    void update_title();
    void on_activity(QString id);
    void on_toggle_side_bar();
    void on_action_toggle_preview();
    void on_action_open_file();
    void on_pdf_extract(const QString& source_path, bool with_images);
    void on_pdf_extract_finished(const QString& source_path, int rc,
                                 qel_app::OwnedRichResultPtr result, bool preempted,
                                 qel_app::DecodedImagesPtr images);
    void on_action_save();
    void on_action_new_window();
    void on_action_find();
    void on_action_find_next();
    void on_action_find_prev();
    void on_action_next_occurrence();
    void on_action_prev_occurrence();
    void on_action_toggle_fold();
    void on_action_goto_matching_bracket();
    void on_action_expand_selection();
    void on_action_shrink_selection();
    void on_action_select_line();
    void on_action_find_in_files();
    void on_action_replace();
    void on_action_goto_line();
    void on_action_command_palette();
    void on_action_set_eol(editor::EolKind kind);
    void on_action_convert_encoding(editor::encoding::TextEncoding encoding);
    void on_action_undo();
    void on_action_redo();
    void on_action_cut();
    void on_action_copy();
    void on_action_paste();
    void on_action_select_all();
    // Filled by the work on projects, source control, About and updates.
    void on_action_open_folder();
    void on_action_new_project();
    void on_action_open_project();
    void rename_project(QString file);
    void open_file_associations_dialog();
    void on_action_next_change();
    void on_action_prev_change();
    void on_action_about();
    void on_action_check_updates();
    void on_action_save_as();
    void on_action_export_pdf();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void pending(const char* name, const QStringList& args = {}) const;

    void connect_tabs();
    void build_update_pill();
    void keep_current_page_updating();
    void connect_settings_hooks();
    void read_saved_folders();
    void on_tabs_changed();
    void on_save_failed(const QString& root);
    void on_project_file_changed(const QString& project_file);
    void refresh_plugins_panel();
    void update_vcs_activity();
    QString project_of_tab(DocumentTab* tab) const;
    bool keeps_unsaved_for(const QString& project_file) const;

    std::shared_ptr<WindowNeighbours> neighbours_;
    std::shared_ptr<WindowPrompts> prompts_;
    editor::PluginManager* plugins_ = nullptr;

    // The parts the window is made of; each owns the state of its concern.
    std::unique_ptr<WindowSearchRules> search_rules_;
    std::unique_ptr<RecentMenus> recent_menus_;
    std::unique_ptr<SaveCloseFlow> save_close_;
    std::unique_ptr<SessionRestorer> session_;
    std::unique_ptr<ProjectsController> projects_;
    std::unique_ptr<SidePanel> side_;
    std::unique_ptr<WindowPlugins> plugins_part_;
    std::unique_ptr<TabOpener> opener_;
    std::unique_ptr<WindowMenus> menus_;
    std::unique_ptr<TabRouting> routing_;
    std::unique_ptr<WindowVcs> vcs_;
    std::unique_ptr<PdfExtraction> extraction_;
    std::unique_ptr<WindowDefender> defender_;
    std::unique_ptr<WindowUpdates> updates_;

    EditorTabWidget* tabs_ = nullptr;
    RecoveryKeeper* recovery_keeper_ = nullptr;
    bool workspace_store_enabled_ = false;
    ScanStatusSegment* scan_segment_ = nullptr;
    EditorStatusBar* status_bar_ = nullptr;
    bool closing_ = false;
    QToolButton* update_pill_ = nullptr;

    CommandPalette* command_palette_ = nullptr;
    bool packaged_app_ = false;

    LspManager* lsp_manager_ = nullptr;
    QString lsp_root_;

};

}  // namespace qel_app
