/*
 * Connects each tab to the window around it and sends commands the other way. A tab passes through
 * wire_tab() once; from then on its signals, or a viewer's callbacks, update the label, title,
 * shared status bar, session and recovery keeper. Reports meant for the status bar are dropped
 * unless their tab is the current page, and update_status_bar() reads the same values straight
 * from the current tab. Commands look up the current page when they run, so no tab pointer is
 * stored between calls. The one piece of state kept here is the list of dropped paths, which is
 * filled during a drop and emptied from the event loop.
 */
#include "app/window/TabRouting.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

#include <filesystem>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/settings/associations/FileAssociationsDialog.h"
#include "app/viewers/LspManager.h"
#include "app/viewers/PdfToolbar.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/window/CommandPalette.h"
#include "app/viewers/DiffView.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowVcs.h"
#include "app/window/ProjectsController.h"
#include "app/window/WindowMenus.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

constexpr int kStatusMs = 4000;
// Joins the parts of the window title, spaces included, as in "main.cpp* — Demo — Qel".
const QString kEmDash = QStringLiteral(" \u2014 ");

// Any number other than 1 or 2 reads as LF, including the 0 that update_status_bar() passes for a
// tab without a document.
QString eol_text(int kind) {
    if (kind == 1) return QStringLiteral("CRLF");
    if (kind == 2) return QStringLiteral("CR");
    return QStringLiteral("LF");
}

// Null covers three cases at once: no tab widget yet, no page in it, or a page of another type.
// Callers therefore need a single test, and a command sent to the wrong kind of tab does nothing.
template <typename Tab>
Tab* current_as(EditorTabWidget* tabs) {
    return tabs == nullptr ? nullptr : qobject_cast<Tab*>(tabs->currentWidget());
}

}  // namespace

TabRouting::TabRouting(MainWindow& window, WindowNeighbours& neighbours)
    : window_(window), neighbours_(neighbours) {}

// Guards the status bar, which all tabs share: a background tab can still report a cursor move or
// a page count, and without this test it would overwrite the values of the tab in view.
bool TabRouting::is_current(const QWidget* tab) const {
    return window_.tabs() != nullptr && window_.tabs()->currentWidget() == tab;
}

// Call it once for a tab: connecting a lambda again adds a second connection, and each report
// would then be handled twice. The window is the context object, so the connections end with it;
// the captured tab is also the sender, so none of these lambdas can run after the tab is
// destroyed.
void TabRouting::wire_tab(QWidget* widget) {
    auto* tab = qobject_cast<DocumentTab*>(widget);
    if (tab == nullptr) return;
    window_.recovery_keeper()->track(tab);

    QObject::connect(tab, &DocumentTab::helpRequested, &window_,
                     [this](const help::HelpTarget& target) { neighbours_.show_help(target); });
    // Runs on both changes of the flag. The label comes first because it also refreshes the title
    // and status bar when this tab is current. The source control target is looked at again only
    // when the tab turns clean while the "git" page is showing.
    QObject::connect(tab, &DocumentTab::dirtyChanged, &window_, [this, tab](bool dirty) {
        update_tab_label(tab);
        window_.vcs().refresh_diff_dirty_marks();
        if (!dirty && window_.side_page() == QLatin1String("git"))
            window_.vcs().vcs_target();
        window_.save_session();
    });
    // The label, the title and the file kind segment are all derived from the path, so a new path
    // has to pass through update_tab_label() even if the dirty flag stays as it was.
    QObject::connect(tab, &DocumentTab::pathChanged, &window_, [this, tab] {
        update_tab_label(tab);
        if (window_.side_page() == QLatin1String("git")) window_.vcs().vcs_target();
        window_.save_session();
    });

    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        QObject::connect(text, &EditorWidget::fileDropped, &window_,
                         [this](const QString& path) { queue_dropped_path(path); });
        QObject::connect(text, &EditorWidget::previewModeChanged, &window_, [this] {
            window_.update_preview_action();
            window_.update_export_action();
            window_.menus().update_undo_redo_enabled();
        });
        // A second connection to the same signal, for text tabs only. Qt runs slots in the order
        // they were connected, so the label and the session are already up to date here.
        QObject::connect(text, &DocumentTab::pathChanged, &window_,
                         [this] { window_.update_preview_action(); });
        QObject::connect(text, &EditorWidget::openBesideRequested, &window_,
                         [this, text](const QString& unsaved, const QString& title) {
                             window_.open_beside(text, unsaved, title);
                         });
        QObject::connect(text, &EditorWidget::recoveryDiscarded, &window_,
                         [this, text] { window_.recovery_keeper()->discard(text); });
        // A position reported in the background is not lost by being dropped: update_status_bar()
        // asks the tab for its cursor again.
        QObject::connect(text, &EditorWidget::cursorPositionChanged, &window_,
                         [this, text](int line, int col) {
                             if (is_current(text) && window_.editor_status_bar() != nullptr)
                                 window_.editor_status_bar()->set_cursor_position(line, col);
                         });
        QObject::connect(text, &EditorWidget::branchChanged, &window_,
                         [this, text](const QString& branch) {
                             if (!is_current(text) || window_.editor_status_bar() == nullptr)
                                 return;
                             if (branch.isEmpty())
                                 window_.editor_status_bar()->clear_branch();
                             else
                                 window_.editor_status_bar()->set_branch(branch);
                         });
        // Unlike the dirtyChanged handler, this one does not look at which side page is showing,
        // and it also refreshes the diff tabs of the path reported.
        QObject::connect(text, &EditorWidget::sourceControlChanged, &window_,
                         [this](const QString& path) {
                             window_.vcs().vcs_target();
                             window_.vcs().refresh_diff_tabs(path);
                         });
        QObject::connect(text, &EditorWidget::statusMessage, &window_,
                         [this](const QString& message) {
                             window_.statusBar()->showMessage(message, kStatusMs);
                             // repaint() draws at once instead of waiting for the event loop, so
                             // the message is visible even if the sender goes on with long work in
                             // the same call.
                             window_.statusBar()->repaint();
                         });
        // The kinds are 0 for opened, 1 for changed and 2 for closed; any other number is ignored.
        // Reports made while no client is running are dropped, not queued.
        QObject::connect(text, &EditorWidget::lspSync, &window_,
                         [this](int kind, const QString& path, const QString& content) {
                             LspManager* lsp = window_.lsp_manager();
                             if (lsp == nullptr || !lsp->running()) return;
                             if (kind == 0)
                                 lsp->did_open(path, content);
                             else if (kind == 1)
                                 lsp->did_change(path, content);
                             else if (kind == 2)
                                 lsp->did_close(path);
                         });
        // Must stay below the lspSync connection, so that a report sent by sync_lsp_open() finds
        // its receiver. With a client running but no compile commands directory known, the
        // project's configuration is refreshed before the tab is announced.
        if (window_.lsp_running()) {
            if (window_.compile_commands_dir().isEmpty()) window_.refresh_project_clangd(false);
            text->sync_lsp_open();
        }
    } else {
        // Viewers report through callbacks instead of signals connected here. The row, word and
        // page callbacks apply the same current-page test as the text tabs. They hold the raw tab
        // pointer, so whoever stores them must not call them once the tab is gone.
        ViewerReports reports;
        reports.row_col = [this, tab](int row, int col) {
            if (is_current(tab) && window_.editor_status_bar() != nullptr)
                window_.editor_status_bar()->set_cursor_position(row, col);
        };
        reports.words = [this, tab](int words) {
            if (is_current(tab) && window_.editor_status_bar() != nullptr)
                window_.editor_status_bar()->set_word_count(words);
        };
        reports.page = [this, tab](int current, int total) {
            if (is_current(tab) && window_.editor_status_bar() != nullptr)
                window_.editor_status_bar()->set_page(current, total);
        };
        reports.status_message = [this](const QString& message) {
            window_.statusBar()->showMessage(message, kStatusMs);
        };
        reports.recovery_discarded = [this, tab] { window_.recovery_keeper()->discard(tab); };
        neighbours_.wire_viewer(tab, reports);
    }
    window_.update_preview_action();
}

// Gathers the files of one drop into one call. For a, b and c, the first finds the list empty and
// starts the timer, the other two are only appended, and the event loop then opens all three
// together. The zero delay lets the drop event finish before tabs are added or changed.
void TabRouting::queue_dropped_path(const QString& path) {
    const bool first = dropped_paths_.isEmpty();
    dropped_paths_.append(path);
    if (!first) return;
    // The list is emptied before open_paths() starts, not after. A path dropped while that call is
    // still running then finds an empty list and starts its own timer; clearing afterwards would
    // lose it. The window as context cancels the call if it is destroyed first.
    QTimer::singleShot(0, &window_,
                       [this] { window_.open_paths(std::exchange(dropped_paths_, {})); });
}

// The order of the tests matters: a diff is named from its axis and file name before its path is
// considered, and an untitled tab is handled before the path is split. What remains shows the last
// path component, so "/src/main.cpp" gives "main.cpp". The dirty star is left to the callers.
QString TabRouting::tab_title(DocumentTab* tab) const {
    if (auto* diff = qobject_cast<DiffView*>(tab))
        return diff_tab_title(diff->axis(), diff->shown_model().file_name);
    if (tab->is_untitled())
        return tab->title().isEmpty() ? QStringLiteral("[Untitled]") : tab->title();
    return QString::fromStdWString(std::filesystem::path(tab->path()).filename().wstring());
}

// Needs the window's tab widget to exist. A tab that is not in it yet has index -1 and is skipped
// without harm.
void TabRouting::update_tab_label(DocumentTab* tab) {
    const int index = window_.tabs()->indexOf(tab);
    if (index >= 0) {
        const bool dirty = tab->is_dirty();
        window_.tabs()->setTabText(index,
                                   tab_title(tab) + (dirty ? QStringLiteral("*") : QString()));
        // Keeps the flag as data beside the text, so it can be read without looking for a star,
        // which a file name may itself contain.
        window_.tabs()->tabBar()->setTabData(index, dirty);
    }
    if (is_current(tab)) {
        update_title();
        update_status_bar();
    }
}

// Built from the right: "Qel" alone, "Demo — Qel" with an active project, "main.cpp* — Demo — Qel"
// with a changed tab as well. When the panel's active project file matches no open project, the
// lookup gives null and the project part is left out.
void TabRouting::update_title() {
    QString base = QStringLiteral("Qel");
    if (window_.project_panel() != nullptr) {
        if (ProjectEntry* project =
                find_project_entry(window_.projects_controller().open_projects(),
                                   window_.project_panel()->active_project_file()))
            base = project->name + kEmDash + base;
    }
    QString title = base;
    if (DocumentTab* tab = window_.current_tab())
        title =
            tab_title(tab) + (tab->is_dirty() ? QStringLiteral("*") : QString()) + kEmDash + base;
    window_.setWindowTitle(title);
}

// The segments keep their last content, so each path through here either sets a segment or clears
// it. A new segment needs handling in both the text and the viewer branch, or the value of the
// previous tab stays on screen.
void TabRouting::update_status_bar() {
    if (window_.editor_status_bar() == nullptr) return;
    DocumentTab* tab = window_.current_tab();
    if (tab == nullptr) {
        window_.editor_status_bar()->clear();
        return;
    }
    // "notes.md" shows MD and "archive.tar.gz" shows GZ. TEXT remains for untitled tabs and for
    // names without an extension, among them ".gitignore", whose leading dot does not start an
    // extension in std::filesystem.
    QString kind = QStringLiteral("TEXT");
    if (!tab->is_untitled()) {
        // u8string() gives UTF-8 on every platform, which is what fromUtf8() expects; the cast is
        // needed because its characters are char8_t.
        const std::u8string ext = std::filesystem::path(tab->path()).extension().u8string();
        QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(ext.data()), qsizetype(ext.size()));
        if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
        if (!text.isEmpty()) kind = text.toUpper();
    }
    window_.editor_status_bar()->set_file_kind(kind);

    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        const editor::Document* doc = text->document();
        // A text tab may have no document. It then shows LF, an empty encoding and the normal
        // mode, while the cursor and branch are still read from the widget.
        window_.editor_status_bar()->set_eol(eol_text(doc != nullptr ? text->eol_kind() : 0));
        QString encoding;
        if (doc != nullptr) {
            encoding = EditorWidget::encoding_display_name(text->encoding());
            // The note is added only when the document keeps its bytes and the encoding number is
            // not 0; with 0 the plain name is shown.
            if (doc->keep_bytes() && text->encoding() != 0)
                encoding = MainWindow::tr("%1 · not decoded").arg(encoding);
        }
        window_.editor_status_bar()->set_encoding(encoding);
        window_.editor_status_bar()->set_encoding_clickable(true);
        const editor::DocumentMode mode =
            doc != nullptr ? doc->mode() : editor::DocumentMode::Normal;
        if (mode == editor::DocumentMode::LargeText)
            window_.editor_status_bar()->set_mode(true, QStringLiteral("LargeText"));
        else if (mode == editor::DocumentMode::HugeSlice)
            window_.editor_status_bar()->set_mode(true, QStringLiteral("HugeSlice"));
        else
            window_.editor_status_bar()->set_mode(false, QString());
        const auto [line, column] = text->cursor_line_column();
        window_.editor_status_bar()->set_cursor_position(line, column);
        if (text->branch().isEmpty())
            window_.editor_status_bar()->clear_branch();
        else
            window_.editor_status_bar()->set_branch(text->branch());
        // These three belong to the rich, PDF and image viewers and would otherwise survive a
        // switch from such a tab to a text.
        window_.editor_status_bar()->clear_word_count();
        window_.editor_status_bar()->clear_page();
        window_.editor_status_bar()->clear_image_size();
    } else {
        window_.editor_status_bar()->clear_branch();
        window_.editor_status_bar()->set_eol(QString());
        window_.editor_status_bar()->set_mode(false, QString());
        window_.editor_status_bar()->set_encoding_clickable(false);
        const std::optional<ViewerFacts> facts = neighbours_.viewer_facts(tab);
        // Missing facts count as Other. Each later use of facts-> sits behind a test for another
        // kind, so the optional is known to hold a value there; keep that pairing when adding a
        // kind.
        const ViewerFacts::Kind viewer = facts ? facts->kind : ViewerFacts::Kind::Other;
        if (viewer == ViewerFacts::Kind::Table) {
            window_.editor_status_bar()->set_encoding(
                EditorWidget::encoding_display_name(facts->encoding));
            // A table reuses the cursor segment for its row and column; the other viewers clear
            // it.
            window_.editor_status_bar()->set_cursor_position(facts->row, facts->column);
        } else {
            window_.editor_status_bar()->set_encoding(QString());
            window_.editor_status_bar()->clear_cursor_position();
        }
        if (viewer == ViewerFacts::Kind::Rich)
            window_.editor_status_bar()->set_word_count(facts->words);
        else
            window_.editor_status_bar()->clear_word_count();
        if (viewer == ViewerFacts::Kind::Image)
            window_.editor_status_bar()->set_image_size(facts->image_source, facts->image_shown);
        else
            window_.editor_status_bar()->clear_image_size();
        if (viewer == ViewerFacts::Kind::Pdf)
            window_.editor_status_bar()->set_page(facts->page, facts->page_count);
        else
            window_.editor_status_bar()->clear_page();
    }
    window_.editor_status_bar()->set_read_only(tab->is_read_only(), QString());
}

// Starts from the defaults and fills in only what applies: no tab leaves them untouched, a text
// tab sets the extension and preview facts, and any other tab can set only rich_tab. The extension
// is taken from the document, not the path, and keeps its default when there is no document.
TabActionFacts TabRouting::tab_action_facts() const {
    TabActionFacts facts;
    DocumentTab* tab = window_.current_tab();
    if (tab == nullptr) return facts;
    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        facts.text_tab = true;
        if (text->document() != nullptr)
            facts.extension = QString::fromStdString(text->document()->extension());
        const PreviewState preview = neighbours_.preview_state(text);
        facts.preview_shown = preview.shown;
        facts.preview_block_editing = preview.block_editing;
        facts.markdown_provider = preview.markdown_provider;
        facts.markdown_available = preview.markdown_available;
        facts.html_provider = preview.html_provider;
    } else {
        const std::optional<ViewerFacts> viewer = neighbours_.viewer_facts(tab);
        facts.rich_tab = viewer && viewer->kind == ViewerFacts::Kind::Rich;
    }
    return facts;
}

// The command slots: each takes the current page and calls the operation of its kind. Commands
// every tab answers go through DocumentTab; the text-only ones do nothing on other tabs.

void TabRouting::on_action_undo() {
    if (DocumentTab* tab = window_.current_tab()) tab->undo();
}
void TabRouting::on_action_redo() {
    if (DocumentTab* tab = window_.current_tab()) tab->redo();
}
void TabRouting::on_action_cut() {
    if (DocumentTab* tab = window_.current_tab()) tab->cut();
}
void TabRouting::on_action_copy() {
    if (DocumentTab* tab = window_.current_tab()) tab->copy();
}
void TabRouting::on_action_paste() {
    if (DocumentTab* tab = window_.current_tab()) tab->paste();
}
void TabRouting::on_action_select_all() {
    if (DocumentTab* tab = window_.current_tab()) tab->select_all();
}
void TabRouting::on_action_find() {
    if (DocumentTab* tab = window_.current_tab()) tab->start_find();
}
void TabRouting::on_action_replace() {
    if (DocumentTab* tab = window_.current_tab()) tab->start_replace();
}

// A tab that refused with its own message (its recovery banner, the unencodable-text question)
// has told the user already; any other failure, an untitled tab among them, asks for a name.
// The PDF tab binds none of the menus' keys (a second binding would leave both dead): its Find
// Next, Find Previous and Go to Line come through here.
void TabRouting::on_action_find_next() {
    // The current page can match at most one of the two casts, so one key press never runs both
    // searches.
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->find_next();
    if (auto* pdf = current_as<PdfViewerWidget>(window_.tabs())) pdf->next_result();
}
void TabRouting::on_action_find_prev() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->find_prev();
    if (auto* pdf = current_as<PdfViewerWidget>(window_.tabs())) pdf->previous_result();
}
void TabRouting::on_action_next_occurrence() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->next_occurrence();
}
void TabRouting::on_action_prev_occurrence() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->prev_occurrence();
}
void TabRouting::on_action_toggle_fold() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->toggle_fold();
}
void TabRouting::on_action_goto_matching_bracket() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->goto_matching_bracket();
}
void TabRouting::on_action_expand_selection() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->expand_selection();
}
void TabRouting::on_action_shrink_selection() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->shrink_selection();
}
void TabRouting::on_action_select_line() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->select_line();
}
void TabRouting::on_action_goto_line() {
    if (auto* text = current_as<EditorWidget>(window_.tabs())) text->goto_line();
    // In a PDF the command leads to the page number field of the toolbar instead of asking for a
    // line.
    if (auto* pdf = current_as<PdfViewerWidget>(window_.tabs())) pdf->toolbar()->focus_page_field();
}

// The tab is changed first, because the refreshes below read its state back: the title picks up a
// new dirty star and the status bar the new line ending. Unlike the encoding command, this one
// also updates the line ending actions.
void TabRouting::on_action_set_eol(editor::EolKind kind) {
    auto* text = current_as<EditorWidget>(window_.tabs());
    if (text == nullptr) return;
    text->set_eol(kind);
    update_title();
    window_.update_eol_actions();
    window_.update_actions();
    update_status_bar();
}

void TabRouting::on_action_convert_encoding(editor::encoding::TextEncoding encoding) {
    auto* text = current_as<EditorWidget>(window_.tabs());
    if (text == nullptr) return;
    // The status bar is refreshed last, from the tab itself, so it shows the encoding the tab
    // ended up with and not simply the one asked for.
    text->convert_encoding(encoding);
    update_title();
    window_.update_actions();
    update_status_bar();
}

void TabRouting::on_action_new_window() {
    auto* window = new MainWindow(nullptr, MainWindow::Folders::Empty);
    window->show();
}

void TabRouting::on_action_find_in_files() {
    if (window_.find_dock() != nullptr) window_.show_side_page(QStringLiteral("search"));
}

void TabRouting::on_action_command_palette() {
    if (CommandPalette* palette = window_.command_palette()) palette->open(window_.menuBar());
}

// Works as a toggle: the panel is hidden only if it already shows the "git" page; from any other
// page it switches over.
void TabRouting::on_source_control_action() {
    if (window_.side_page() == QLatin1String("git"))
        window_.hide_side_panel();
    else
        window_.show_side_page(QStringLiteral("git"));
}

// The dialog does the desktop's work itself.
void TabRouting::open_file_associations_dialog() {
    // The dialog lives on the stack, so modal() has to last until it is closed.
    FileAssociationsDialog dialog(&window_);
    window_.prompts().modal(dialog);
}

void TabRouting::on_refresh_clangd() {
    // A rewritten configuration reaches a running client only through a new start.
    if (window_.refresh_project_clangd(true) == 2 && window_.lsp_running()) {
        window_.stop_lsp();
        window_.configure_lsp();
    }
}

// Stepping through changes goes to the window's source control part whatever the current tab is,
// so no cast is made here.
void TabRouting::on_action_next_change() {
    window_.vcs().on_action_next_change();
}
void TabRouting::on_action_prev_change() {
    window_.vcs().on_action_prev_change();
}

}  // namespace qel_app
