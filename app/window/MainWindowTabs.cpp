// Every tab wired to the window: its label, the window title, the status-bar segments and the
// actions that follow the current tab.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

#include <filesystem>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowMenus.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

// Connects tabs to the window and keeps the window's displays in step with the current tab.
// wire_tab is the entry for a new tab; from then on its signals update the label, the status bar,
// the recovery keeper and the session. Reports of cursor, branch, words and pages pass is_current
// first, so a background tab does not overwrite the segments of the visible one. update_tab_label
// leads on to update_title and update_status_bar, which rebuild their text from the current tab.
constexpr int kStatusMs = 4000;
const QString kEmDash = QStringLiteral(" \u2014 ");

QString eol_text(int kind) {
    if (kind == 1) return QStringLiteral("CRLF");
    if (kind == 2) return QStringLiteral("CR");
    // Any other kind reads as LF, including the 0 passed for a tab without a document.
    return QStringLiteral("LF");
}

}  // namespace

bool MainWindow::is_current(const QWidget* tab) const {
    return tabs_ != nullptr && tabs_->currentWidget() == tab;
}

// Call once per tab: a second call would connect the signals again and run each handler twice. A
// widget that is not a DocumentTab is ignored.
void MainWindow::wire_tab(QWidget* widget) {
    auto* tab = qobject_cast<DocumentTab*>(widget);
    if (tab == nullptr) return;
    recovery_keeper_->track(tab);

    connect(tab, &DocumentTab::helpRequested, this, [this](const help::HelpTarget& target) {
        pending("show_help", {target.slug, target.anchor});
    });
    connect(tab, &DocumentTab::dirtyChanged, this, [this, tab](bool dirty) {
        update_tab_label(tab);
        pending("refresh_diff_dirty_marks");
        // Source control is refreshed only when the tab turns clean and its page is the one
        // showing, not on the first edit.
        if (!dirty && side_page() == QLatin1String("git")) pending("vcs_target");
        save_session();
    });
    connect(tab, &DocumentTab::pathChanged, this, [this, tab] {
        update_tab_label(tab);
        if (side_page() == QLatin1String("git")) pending("vcs_target");
        save_session();
    });

    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        connect(text, &EditorWidget::fileDropped, this, &MainWindow::queue_dropped_path);
        connect(text, &EditorWidget::previewModeChanged, this, [this] {
            update_preview_action();
            update_export_action();
            menus_->update_undo_redo_enabled();
        });
        // A second handler on the path signal, for text tabs: a new name can change whether a
        // preview applies.
        connect(text, &DocumentTab::pathChanged, this, &MainWindow::update_preview_action);
        connect(text, &EditorWidget::openBesideRequested, this,
                [this, text](const QString& unsaved, const QString& title) {
                    open_beside(text, unsaved, title);
                });
        connect(text, &EditorWidget::recoveryDiscarded, this,
                [this, text] { recovery_keeper_->discard(text); });
        // The cursor moves in background tabs too, so the tab is checked at the time of the
        // signal, not when it is wired.
        connect(text, &EditorWidget::cursorPositionChanged, this, [this, text](int line, int col) {
            if (is_current(text) && status_bar_ != nullptr)
                status_bar_->set_cursor_position(line, col);
        });
        connect(text, &EditorWidget::branchChanged, this, [this, text](const QString& branch) {
            if (!is_current(text) || status_bar_ == nullptr) return;
            if (branch.isEmpty())
                status_bar_->clear_branch();
            else
                status_bar_->set_branch(branch);
        });
        connect(text, &EditorWidget::sourceControlChanged, this, [this](const QString& path) {
            pending("vcs_target");
            pending("refresh_diff_tabs", {path});
        });
        connect(text, &EditorWidget::statusMessage, this, [this](const QString& message) {
            statusBar()->showMessage(message, kStatusMs);
            // Paints at once, so the message shows even if the caller goes on working before the
            // event loop runs again.
            statusBar()->repaint();
        });
        connect(text, &EditorWidget::lspSync, this, [this](int kind, const QString& path) {
            pending("lsp_sync", {QString::number(kind), path});
        });
    } else {
        // Viewers report through these callbacks instead of signals connected here. The callbacks
        // hold a plain pointer to the tab, so they must not be called after it is deleted.
        ViewerReports reports;
        reports.row_col = [this, tab](int row, int col) {
            if (is_current(tab) && status_bar_ != nullptr) status_bar_->set_cursor_position(row, col);
        };
        reports.words = [this, tab](int words) {
            if (is_current(tab) && status_bar_ != nullptr) status_bar_->set_word_count(words);
        };
        reports.page = [this, tab](int current, int total) {
            if (is_current(tab) && status_bar_ != nullptr) status_bar_->set_page(current, total);
        };
        reports.status_message = [this](const QString& message) {
            statusBar()->showMessage(message, kStatusMs);
        };
        reports.recovery_discarded = [this, tab] { recovery_keeper_->discard(tab); };
        neighbours_->wire_viewer(tab, reports);
    }
    update_preview_action();
}

void MainWindow::queue_dropped_path(const QString& path) {
    // Gathers several drops into one opening. The first path starts a zero-delay timer and later
    // ones join the list: three files dropped together lead to one open_paths call with three
    // paths. The list is emptied before that call, so a path arriving during the opening starts a
    // new batch.
    const bool first = dropped_paths_.isEmpty();
    dropped_paths_.append(path);
    if (!first) return;
    QTimer::singleShot(0, this, [this] { open_paths(std::exchange(dropped_paths_, {})); });
}

QString MainWindow::tab_title(DocumentTab* tab) const {
    // An untitled tab shows its own title or, lacking one, the placeholder; a saved one shows the
    // file name without its folder.
    if (tab->is_untitled()) return tab->title().isEmpty() ? QStringLiteral("[Untitled]") : tab->title();
    return QString::fromStdWString(std::filesystem::path(tab->path()).filename().wstring());
}

void MainWindow::update_tab_label(DocumentTab* tab) {
    const int index = tabs_->indexOf(tab);
    // The index is negative for a tab that is not in the tab widget; then there is no label to
    // set.
    if (index >= 0) {
        const bool dirty = tab->is_dirty();
        tabs_->setTabText(index, tab_title(tab) + (dirty ? QStringLiteral("*") : QString()));
        tabs_->tabBar()->setTabData(index, dirty);
    }
    if (is_current(tab)) {
        update_title();
        update_status_bar();
    }
}

// Built from the right: the application name, then the active project before it, then the tab.
// With a project "Demo" and an unsaved "a.txt" this gives "a.txt* — Demo — Qel"; with neither,
// just "Qel".
void MainWindow::update_title() {
    QString base = QStringLiteral("Qel");
    if (project_panel() != nullptr) {
        if (ProjectEntry* project =
                find_project_entry(projects_->open_projects(), project_panel()->active_project_file()))
            base = project->name + kEmDash + base;
    }
    QString title = base;
    if (DocumentTab* tab = current_tab())
        title = tab_title(tab) + (tab->is_dirty() ? QStringLiteral("*") : QString()) + kEmDash + base;
    setWindowTitle(title);
}

// Sets or clears the segments for both kinds of tab, because whatever is left alone would still
// show the previous tab's value.
void MainWindow::update_status_bar() {
    if (status_bar_ == nullptr) return;
    DocumentTab* tab = current_tab();
    if (tab == nullptr) {
        status_bar_->clear();
        return;
    }
    // Stays TEXT for untitled tabs and names without an extension. "notes.md" gives ".md", then
    // "md", then "MD"; ".gitignore" has no extension by the standard library's rule and so reads
    // TEXT.
    QString kind = QStringLiteral("TEXT");
    if (!tab->is_untitled()) {
        const std::u8string ext = std::filesystem::path(tab->path()).extension().u8string();
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(ext.data()),
                                         qsizetype(ext.size()));
        if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
        if (!text.isEmpty()) kind = text.toUpper();
    }
    status_bar_->set_file_kind(kind);

    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        const editor::Document* doc = text->document();
        status_bar_->set_eol(eol_text(doc != nullptr ? text->eol_kind() : 0));
        QString encoding;
        if (doc != nullptr) {
            encoding = EditorWidget::encoding_display_name(text->encoding());
            // Marks a document that keeps its raw bytes, unless its encoding is 0.
            if (doc->keep_bytes() && text->encoding() != 0)
                encoding = tr("%1 · not decoded").arg(encoding);
        }
        status_bar_->set_encoding(encoding);
        status_bar_->set_encoding_clickable(true);
        // Without a document the mode counts as normal, and the mode segment is switched off.
        const editor::DocumentMode mode = doc != nullptr ? doc->mode() : editor::DocumentMode::Normal;
        if (mode == editor::DocumentMode::LargeText)
            status_bar_->set_mode(true, QStringLiteral("LargeText"));
        else if (mode == editor::DocumentMode::HugeSlice)
            status_bar_->set_mode(true, QStringLiteral("HugeSlice"));
        else
            status_bar_->set_mode(false, QString());
        const auto [line, column] = text->cursor_line_column();
        status_bar_->set_cursor_position(line, column);
        if (text->branch().isEmpty())
            status_bar_->clear_branch();
        else
            status_bar_->set_branch(text->branch());
        // Words, pages and image size belong to viewers, so a text tab clears them.
        status_bar_->clear_word_count();
        status_bar_->clear_page();
        status_bar_->clear_image_size();
    } else {
        status_bar_->clear_branch();
        status_bar_->set_eol(QString());
        status_bar_->set_mode(false, QString());
        status_bar_->set_encoding_clickable(false);
        const std::optional<ViewerFacts> facts = neighbours_->viewer_facts(tab);
        // A tab without facts counts as Other. The branches below read facts only after matching a
        // different kind, so they do not touch an empty optional; a new branch must keep to this.
        const ViewerFacts::Kind viewer = facts ? facts->kind : ViewerFacts::Kind::Other;
        if (viewer == ViewerFacts::Kind::Table) {
            // Of the viewers, only tables show an encoding and a cursor position.
            status_bar_->set_encoding(EditorWidget::encoding_display_name(facts->encoding));
            status_bar_->set_cursor_position(facts->row, facts->column);
        } else {
            status_bar_->set_encoding(QString());
            status_bar_->clear_cursor_position();
        }
        if (viewer == ViewerFacts::Kind::Rich)
            status_bar_->set_word_count(facts->words);
        else
            status_bar_->clear_word_count();
        if (viewer == ViewerFacts::Kind::Image)
            status_bar_->set_image_size(facts->image_source, facts->image_shown);
        else
            status_bar_->clear_image_size();
        if (viewer == ViewerFacts::Kind::Pdf)
            status_bar_->set_page(facts->page, facts->page_count);
        else
            status_bar_->clear_page();
    }
    status_bar_->set_read_only(tab->is_read_only(), QString());
}

TabActionFacts MainWindow::tab_action_facts() const {
    TabActionFacts facts;
    DocumentTab* tab = current_tab();
    // Without a tab the facts keep their defaults.
    if (tab == nullptr) return facts;
    if (auto* text = qobject_cast<EditorWidget*>(tab)) {
        facts.text_tab = true;
        if (text->document() != nullptr)
            facts.extension = QString::fromStdString(text->document()->extension());
        const PreviewState preview = neighbours_->preview_state(text);
        facts.preview_shown = preview.shown;
        facts.preview_block_editing = preview.block_editing;
        facts.markdown_provider = preview.markdown_provider;
        facts.markdown_available = preview.markdown_available;
        facts.html_provider = preview.html_provider;
    } else {
        const std::optional<ViewerFacts> viewer = neighbours_->viewer_facts(tab);
        // Tests that the facts exist before reading the kind, as a tab may have none.
        facts.rich_tab = viewer && viewer->kind == ViewerFacts::Kind::Rich;
    }
    return facts;
}

}  // namespace qel_app
