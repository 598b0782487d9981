#pragma once

// One running clangd and the documents the host keeps in sync with it. Lives on the thread that
// started it, which runs a Qt event loop: the server's output is read there and the diagnostics
// callback is called there.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <string>

#include "editor/PluginAPI.h"

namespace qel_plugin::lsp {

class EditorLspServer : public QObject {
  public:
    EditorLspServer(EditorDiagnosticsFn callback, void* user);
    ~EditorLspServer() override;

    // Starts `program` and writes the initialize request. Whether the program really runs shows
    // later: a server that never starts simply never answers.
    void start(const QString& program, const QString& compile_commands_dir,
               const QString& workspace_root);
    // No callback runs once this returns; the object deletes itself from the event loop.
    void stop();

    void did_open(const QString& path, const QString& language_id, std::string text);
    void did_change(const QString& path, std::string text);
    void did_close(const QString& path);

    // What the client holds for the server: texts, queued messages and unread output.
    size_t held_bytes() const;
    qint64 process_id() const { return process_.processId(); }
    bool initialized() const { return initialized_; }
    bool connected() const { return !dead_; }

  private:
    enum class Waiting { Open, Change };
    // A document message held until the server has answered; its text and version are taken
    // from the maps when it is written, so a later change only updates what will be sent.
    struct Pending {
        QString key;
        Waiting kind = Waiting::Open;
        QString language_id;
    };

    void on_ready_read();
    void handle_message(const std::string& message);
    void send_document(const QString& key, Waiting kind, const QString& language_id);
    void write_message(const QByteArray& body);
    void flush_pending();
    void disconnect_server();
    QByteArray open_message(const QString& key, const QString& language_id) const;
    QByteArray change_message(const QString& key) const;

    QProcess process_;
    std::string read_buffer_;
    EditorDiagnosticsFn diagnostics_callback_ = nullptr;
    void* callback_user_ = nullptr;
    bool initialized_ = false;
    // The process failed to start, crashed, exited or broke the framing: nothing more is queued.
    bool dead_ = false;
    bool stopped_ = false;
    int next_id_ = 1;
    QList<Pending> pending_;
    QHash<QString, std::string> texts_;
    QHash<QString, int> versions_;
    QHash<QString, QString> paths_;
};

}  // namespace qel_plugin::lsp
