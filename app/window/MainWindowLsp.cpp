// The window's side of the language server: when the client runs and with what, the project
// tool's configuration, and which tab its diagnostics reach.

#include "app/window/MainWindowLsp.h"

#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/frame/SettingsStore.h"
#include "app/viewers/LspManager.h"
#include "app/window/MainWindow.h"
#include "app/workspace/ProjectTreePanel.h"
#include "editor/PluginCall.h"

namespace qel_app {

namespace fs = std::filesystem;

namespace {

// Starts and stops the language server for the window and routes its results to the tabs.
// configure_lsp reads the settings, looks up the program, derives a root and a compile database
// folder from the active project or the current tab's folder, and starts the manager with them.
// Without a database the project tool is asked first to write its configuration. Incoming
// diagnostics are matched to an open editor by comparable path, and stop_lsp wipes them from the
// editors again.
const QString kLspEnabled = QStringLiteral("settings/lsp/enabled");
const QString kClangdPath = QStringLiteral("settings/lsp/clangdPath");

constexpr int kNotFoundMs = 8000;
constexpr int kFallbackMs = 12000;

// Any kind of entry counts, a dangling link too.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The path without separators at its end, "/" staying "/".
QString without_trailing_separators(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The path weakly canonical, else lexically normal: how a reported path and a tab's meet.
fs::path comparable(const QString& path) {
    const fs::path p = fs_path(path);
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and normalises the rest,
    // so a file not yet on disk can still be compared.
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

}  // namespace

// Walks up one folder at a time: from "/home/u/app/src/" it tests "/home/u/app/src", then
// "/home/u/app", and stops at the first hit.
std::wstring find_repository_root(const std::wstring& folder) {
    const QString start = without_trailing_separators(QString::fromStdWString(folder));
    if (start.isEmpty()) return {};
    fs::path dir = fs_path(start);
    for (;;) {
        if (entry_exists(dir / ".git")) return QString::fromStdString(dir.string()).toStdWString();
        fs::path parent = dir.parent_path();
        // "/" is its own parent, so without the equality test the loop would not end. A relative
        // path runs out to an empty parent instead.
        if (parent.empty() || parent == dir) return {};
        dir = std::move(parent);
    }
}

std::wstring find_compile_commands_dir(const std::wstring& root) {
    if (root.empty()) return {};
    const QString base = QString::fromStdWString(root);
    for (const char* entry : {"", "build", "build/default", "build/core-only", ".vscode"}) {
        QString candidate = base;
        if (*entry != '\0') {
            // The root "/" already ends in a separator and gives "/build", while "/p" gives
            // "/p/build".
            if (!candidate.endsWith(QLatin1Char('/'))) candidate += QLatin1Char('/');
            candidate += QLatin1String(entry);
        }
        if (entry_exists(fs_path(candidate) / "compile_commands.json"))
            return candidate.toStdWString();
    }
    return {};
}

bool MainWindow::lsp_running() const {
    return lsp_manager_ != nullptr && lsp_manager_->running();
}

// Brings the server in line with the settings and may be called repeatedly: while the setting is
// on, a running server is left as it is; once it is off, the server is stopped.
void MainWindow::configure_lsp() {
    if (lsp_manager_ == nullptr) return;
    SettingsStore& store = SettingsStore::instance();
    if (!store.value(kLspEnabled).toBool()) {
        if (lsp_running()) stop_lsp();
        return;
    }
    // A changed program takes effect at the next start.
    if (lsp_running()) return;
    const QString configured = store.value(kClangdPath).toString();
    const QString found = QStandardPaths::findExecutable(configured);
    if (found.isEmpty())
        show_status(
            tr("LSP: clangd not found in PATH (\"%1\") — diagnostics unavailable").arg(configured),
            kNotFoundMs);
    const QString compile_dir = compile_commands_dir();
    // The tool gets its turn before the server starts; false keeps an up-to-date result quiet.
    if (compile_dir.isEmpty()) refresh_project_clangd(false);
    const QString root = lsp_root();
    // An unresolved program is still handed over under its configured name; lsp_running tells
    // afterwards whether the start took.
    lsp_manager_->start(*plugins_, found.isEmpty() ? configured : found, compile_dir, root);
    if (lsp_running()) lsp_root_ = root;
    // Left out when the program was not found, since it would take the place of that message.
    if (!found.isEmpty() && compile_dir.isEmpty())
        show_status(tr("LSP: compile_commands.json not found — diagnostics running in fallback "
                       "mode (false positives/truncated errors possible); generate the database "
                       "for accuracy"),
                    kFallbackMs);
    if (!lsp_running()) return;
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* text = qobject_cast<EditorWidget*>(tabs_->widget(i))) text->sync_lsp_open();
}

void MainWindow::stop_lsp() {
    if (lsp_manager_ == nullptr) return;
    lsp_manager_->stop();
    lsp_root_.clear();
    if (tabs_ == nullptr) return;
    // Without this the last diagnostics would stay in the editors with no server to update them.
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* text = qobject_cast<EditorWidget*>(tabs_->widget(i))) text->set_diagnostics({});
}

// The active project root wins over the current tab. Without one, the folder is cut from the tab's
// path: "/src/a.cpp" gives "/src", "/a.cpp" gives "/" and a bare "a.cpp" gives nothing.
QString MainWindow::vcs_context_path() const {
    if (const ProjectTreePanel* panel = project_panel()) {
        const QString root = panel->active_root();
        if (!root.isEmpty()) return root;
    }
    DocumentTab* tab = current_tab();
    if (tab == nullptr || tab->is_untitled()) return {};
    const QString path = without_trailing_separators(QString::fromStdWString(tab->path()));
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) return {};
    if (cut == 0) return QStringLiteral("/");
    return without_trailing_separators(path.left(cut));
}

// Outside a repository the context folder itself is the root, so an empty result means that there
// was no context to start from.
QString MainWindow::lsp_root() const {
    const QString context = vcs_context_path();
    if (context.isEmpty()) return {};
    const std::wstring repository = find_repository_root(context.toStdWString());
    return repository.empty() ? context : QString::fromStdWString(repository);
}

QString MainWindow::compile_commands_dir() const {
    const QString root = lsp_root();
    if (root.isEmpty()) return {};
    return QString::fromStdWString(find_compile_commands_dir(root.toStdWString()));
}

// Returns 0 when there is no project tool or no root to ask with, otherwise the tool's own result.
// force reaches the tool as 1 or 0 and also lets the up-to-date message through.
int MainWindow::refresh_project_clangd(bool force) {
    const editor::PluginManager::LoadedPlugin* tool = plugins_->project_tool();
    if (tool == nullptr || tool->info == nullptr || tool->info->project_configure == nullptr)
        return 0;
    const QString root = lsp_root();
    if (root.isEmpty()) return 0;
    QString document;
    if (DocumentTab* tab = current_tab(); tab != nullptr && !tab->is_untitled())
        document = QString::fromStdWString(tab->path());
    // The request holds bare pointers into these arrays, so they must live until the call returns.
    // An untitled tab gives an empty string, not null.
    const QByteArray root_utf8 = root.toUtf8();
    const QByteArray document_utf8 = document.toUtf8();
    const EditorProjectRequest request{root_utf8.constData(), document_utf8.constData(),
                                       force ? 1 : 0};
    const auto configure = tool->info->project_configure;
    const int32_t result = editor::call_plugin([&] { return configure(&request); });
    switch (result) {
        case 1:
            if (force) show_status(tr("UE: .clangd is already up to date"), 5000);
            break;
        case 2:
            show_status(tr("UE: .clangd generated from the UBT project — clangd is now accurate"),
                        8000);
            break;
        case 3:
            show_status(tr("UE project without VS project files — generate them (right-click the "
                           ".uproject → Generate…), then retry"),
                        12000);
            break;
        case 4:
            show_status(tr("UE: failed to generate .clangd (parse/write error)"), 8000);
            break;
        default:
            break;
    }
    return result;
}

// Both sides go through comparable, so a file reached through a link still finds its tab. The
// first match takes the list, an empty one included; with no match the list is dropped.
void MainWindow::deliver_diagnostics(const QString& path,
                                     const std::vector<EditorDiagnostic>& diagnostics) {
    if (tabs_ == nullptr || path.isEmpty()) return;
    const fs::path target = comparable(path);
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* text = qobject_cast<EditorWidget*>(tabs_->widget(i));
        if (text == nullptr || text->is_untitled()) continue;
        if (comparable(QString::fromStdWString(text->path())) != target) continue;
        text->set_diagnostics(diagnostics);
        return;
    }
}

}  // namespace qel_app
