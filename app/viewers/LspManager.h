#pragma once

// The host side of the language-server plug-in: starts one server through the plug-in's entries,
// hands it the open, change and close events of the text tabs whose files it takes, and turns the
// plug-in's diagnostics callback, which may come on any thread at any time, into
// diagnosticsReady on the manager's own thread.

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginManager.h"

namespace qel_app {

class LspManager : public QObject {
    Q_OBJECT

  public:
    explicit LspManager(QObject* parent = nullptr);
    ~LspManager() override;

    // Starts the first enabled language-server plug-in of `plugins`; nothing while one runs.
    void start(const editor::PluginManager& plugins, const QString& program,
               const QString& compile_commands_dir, const QString& workspace_root);
    void start_plugin(const editor::PluginManager::LoadedPlugin* plugin, const QString& program,
                      const QString& compile_commands_dir, const QString& workspace_root);
    void stop();

    // A server handle is held.
    bool running() const { return handle_ != nullptr; }
    bool accepts(const QString& path) const;
    void did_open(const QString& path, const QString& text);
    void did_change(const QString& path, const QString& text);
    void did_close(const QString& path);

    const QSet<QString>& open_documents() const { return open_documents_; }

    // The callback the plug-in receives; `user` is the start's token.
    static void on_diagnostics(void* user, const char* path, const EditorDiagnostic* items,
                               uint64_t count);

  signals:
    void diagnosticsReady(QString path, std::vector<EditorDiagnostic> diags);

  private:
    // Handed to the plug-in as its callback's user pointer. `alive` is shared with the queued
    // deliveries, so one still waiting after a stop finds it false without reading the token.
    struct Token {
        LspManager* manager = nullptr;
        std::shared_ptr<bool> alive;
    };

    const EditorPluginInfo* plugin_ = nullptr;
    void* handle_ = nullptr;
    QSet<QString> open_documents_;
    // The last one is the running server's. Kept until the plug-in promised its last callback.
    std::vector<std::unique_ptr<Token>> tokens_;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(std::vector<EditorDiagnostic>)
