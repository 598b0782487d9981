/*
 * Runs one plug-in language server at a time: a start stores its handle, document events are
 * passed on while that handle is held, and a stop returns the object to its idle state. Document
 * calls first go through accepts, so with no server running they reach no plug-in. Diagnostics
 * travel the other way: a static callback copies them and queues them to the manager's thread,
 * where a flag shared with the start's token decides whether they are still emitted.
 */
#include "app/viewers/LspManager.h"

#include <QFileInfo>

#include "editor/PluginCall.h"

namespace qel_app {

LspManager::LspManager(QObject* parent) : QObject(parent) {
    // Lets diagnosticsReady carry its vector through queued connections, which need a registered
    // type.
    qRegisterMetaType<std::vector<EditorDiagnostic>>("std::vector<EditorDiagnostic>");
}

LspManager::~LspManager() {
    stop();
    // A plug-in without a stop entry never promised its last callback: its tokens lived until now.
    tokens_.clear();
}

void LspManager::start(const editor::PluginManager& plugins, const QString& program,
                       const QString& compile_commands_dir, const QString& workspace_root) {
    start_plugin(plugins.language_server_for(), program, compile_commands_dir, workspace_root);
}

// Does nothing while a handle is held, so switching servers takes a stop first.
void LspManager::start_plugin(const editor::PluginManager::LoadedPlugin* plugin,
                              const QString& program, const QString& compile_commands_dir,
                              const QString& workspace_root) {
    if (handle_ != nullptr || plugin == nullptr || plugin->info == nullptr) return;
    const EditorPluginInfo* info = plugin->info;
    if (info->lsp_start == nullptr) return;
    plugin_ = info;
    // The config holds bare pointers into these arrays, so they need names that outlive the
    // lsp_start call.
    const QByteArray server = program.toUtf8();
    const QByteArray folder = compile_commands_dir.toUtf8();
    const QByteArray root = workspace_root.toUtf8();
    const EditorLspConfig config{server.constData(), folder.constData(), root.constData()};
    // The token must exist before lsp_start, since diagnostics may arrive before that call
    // returns. Each one is allocated separately, so its address holds when the vector grows.
    tokens_.push_back(std::make_unique<Token>(Token{this, std::make_shared<bool>(true)}));
    Token* token = tokens_.back().get();
    void* handle = nullptr;
    editor::call_plugin([&] {
        handle = info->lsp_start(&config, &LspManager::on_diagnostics, token);
        return EDITOR_OK;
    });
    // A failed start leaves handle_ null, so a later start can try again.
    if (handle == nullptr) {
        tokens_.pop_back();
        return;
    }
    handle_ = handle;
}

// The alive flag is cleared before lsp_stop, so results queued up to then or during the shutdown
// are dropped on delivery. A second call finds no handle and changes nothing.
void LspManager::stop() {
    if (handle_ != nullptr) {
        *tokens_.back()->alive = false;
        if (plugin_->lsp_stop != nullptr) {
            void* handle = handle_;
            const EditorPluginInfo* info = plugin_;
            editor::call_plugin_void([&] { info->lsp_stop(handle); });
            // No callback after lsp_stop returned: the token is nobody's any more.
            tokens_.pop_back();
        }
    }
    handle_ = nullptr;
    plugin_ = nullptr;
    // With the set emptied, the first change after a restart is sent as an open.
    open_documents_.clear();
}

bool LspManager::accepts(const QString& path) const {
    if (handle_ == nullptr || plugin_->lsp_handles_extension == nullptr) return false;
    // Only the last suffix counts, without its dot: "Foo.CPP" asks about "cpp", and a name without
    // a dot asks about an empty string.
    const QByteArray extension = QFileInfo(path).suffix().toLower().toUtf8();
    int32_t answer = 0;
    editor::call_plugin([&] {
        answer = plugin_->lsp_handles_extension(handle_, extension.constData());
        return EDITOR_OK;
    });
    return answer != 0;
}

void LspManager::did_open(const QString& path, const QString& text) {
    if (!accepts(path) || plugin_->lsp_did_open == nullptr) return;
    open_documents_.insert(path);
    const QByteArray name = path.toUtf8();
    // The size passed on counts UTF-8 bytes, not characters: "é" counts as 2.
    const QByteArray bytes = text.toUtf8();
    editor::call_plugin_void([&] {
        plugin_->lsp_did_open(handle_, name.constData(), "cpp", bytes.constData(),
                              uint64_t(bytes.size()));
    });
}

void LspManager::did_change(const QString& path, const QString& text) {
    if (!accepts(path) || plugin_->lsp_did_change == nullptr) return;
    // A server never hears of a change to a document it has not seen opened.
    if (!open_documents_.contains(path)) {
        // The open already carries the full new text, so no change follows it.
        did_open(path, text);
        return;
    }
    const QByteArray name = path.toUtf8();
    const QByteArray bytes = text.toUtf8();
    editor::call_plugin_void([&] {
        plugin_->lsp_did_change(handle_, name.constData(), bytes.constData(),
                                uint64_t(bytes.size()));
    });
}

void LspManager::did_close(const QString& path) {
    // Forgotten before the checks, so the path leaves the set even when no server is running.
    open_documents_.remove(path);
    if (!accepts(path) || plugin_->lsp_did_close == nullptr) return;
    const QByteArray name = path.toUtf8();
    editor::call_plugin_void([&] { plugin_->lsp_did_close(handle_, name.constData()); });
}

void LspManager::on_diagnostics(void* user, const char* path, const EditorDiagnostic* items,
                                uint64_t count) {
    const auto* token = static_cast<const Token*>(user);
    if (token == nullptr) return;
    // Copies only: the plug-in's array and text are gone when this returns. Called from C, so
    // nothing may leave it, not even a failed allocation.
    try {
        QString file = QString::fromUtf8(path != nullptr ? path : "");
        std::vector<EditorDiagnostic> diags;
        // A null or empty array leaves the list empty, and it is still delivered for its path.
        if (items != nullptr && count > 0) diags.assign(items, items + count);
        LspManager* manager = token->manager;
        // The manager is the context: a delivery still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            manager,
            [manager, alive = token->alive, file = std::move(file),
             diags = std::move(diags)]() mutable {
                // Tested at delivery, not when queued, so a stop in between still suppresses the
                // signal.
                if (*alive) emit manager->diagnosticsReady(file, std::move(diags));
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

}  // namespace qel_app
