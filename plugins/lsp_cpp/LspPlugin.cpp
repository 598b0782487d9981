// The clangd client plug-in: diagnostics of C and C++ documents from a language server child.

#include <cstring>
#include <new>
#include <string>

#include "editor/PluginAPI.h"
#include "lsp_cpp/EditorLspServer.h"

namespace {

using qel_plugin::lsp::EditorLspServer;

// A null C string becomes a null QString, so absent config fields and a missing language id can be
// passed on without a check at each call.
QString from_c(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// The returned pointer is the handle the stop and notify functions cast back to this exact type;
// null means that no server was created. Exceptions are caught here and in those functions because
// they must not cross into a C-style caller.
void* start_language_server(const EditorLspConfig* config, EditorDiagnosticsFn diagnostics,
                            void* user) {
    if (!config || !config->server_path) {
        return nullptr;
    }
    try {
        auto* server = new EditorLspServer(diagnostics, user);
        server->start(from_c(config->server_path), from_c(config->compile_commands_dir),
                      from_c(config->workspace_root));
        return server;
    } catch (...) {
        return nullptr;
    }
}

// The host must drop the handle after this call. Nothing is deleted here because the object frees
// itself.
void stop_language_server(void* handle) {
    if (!handle) {
        return;
    }
    try {
        static_cast<EditorLspServer*>(handle)->stop();
    } catch (...) {
    }
}

// The match is exact, in lower case and without a dot: "cpp" gives 1, while ".cpp" and "CPP" give
// 0.
int32_t language_server_handles(void* /*handle*/, const char* extension) {
    if (!extension) {
        return 0;
    }
    static const char* const kExtensions[] = {"c",  "cc",  "cpp", "cxx", "c++", "h",
                                              "hh", "hpp", "hxx", "inl", "ipp"};
    for (const char* known : kExtensions) {
        if (std::strcmp(known, extension) == 0) {
            return 1;
        }
    }
    return 0;
}

// Null text is accepted only with size 0 and then means an empty document. The text is copied by
// length, so zero bytes inside it survive and the caller's buffer need not outlive the call.
void notify_did_open(void* handle, const char* path, const char* language_id, const char* text,
                     uint64_t size) {
    if (!handle || !path || (!text && size)) {
        return;
    }
    try {
        static_cast<EditorLspServer*>(handle)->did_open(
            from_c(path), from_c(language_id),
            text ? std::string(text, static_cast<size_t>(size)) : std::string());
    } catch (...) {
    }
}

void notify_did_change(void* handle, const char* path, const char* text, uint64_t size) {
    if (!handle || !path || (!text && size)) {
        return;
    }
    try {
        static_cast<EditorLspServer*>(handle)->did_change(
            from_c(path), text ? std::string(text, static_cast<size_t>(size)) : std::string());
    } catch (...) {
    }
}

void notify_did_close(void* handle, const char* path) {
    if (!handle || !path) {
        return;
    }
    try {
        static_cast<EditorLspServer*>(handle)->did_close(from_c(path));
    } catch (...) {
    }
}

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.lsp.cpp";
    info.name = "clangd LSP diagnostics";
    info.capabilities = EDITOR_CAP_LSP;
    info.lsp_start = start_language_server;
    info.lsp_stop = stop_language_server;
    info.lsp_handles_extension = language_server_handles;
    info.lsp_did_open = notify_did_open;
    info.lsp_did_change = notify_did_change;
    info.lsp_did_close = notify_did_close;
    return info;
}

// Static storage keeps the record at one address while the plug-in is loaded, which the pointer
// returned by editor_plugin_register relies on.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
