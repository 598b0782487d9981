/*
 * Runs a language server as a child process and speaks JSON-RPC with it over its standard streams.
 * Editor calls store the newest text and version under a document key, then either write a message
 * or, until the server has answered initialize, leave an entry in pending_. Output is collected in
 * read_buffer_, cut into frames and handed to handle_message, which finishes the handshake first
 * and afterwards turns published diagnostics into callback calls. Two flags end the work: stopped_
 * when the owner calls stop, dead_ when the process fails or sends a broken stream. start comes
 * before the document calls.
 */
#include "lsp_cpp/EditorLspServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "lsp_cpp/LspProtocol.h"

namespace qel_plugin::lsp {

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject notification(const QString& method, const QJsonObject& params) {
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("method"), method},
                       {QStringLiteral("params"), params}};
}

QJsonObject request(int id, const QString& method, const QJsonObject& params) {
    QJsonObject object = notification(method, params);
    object.insert(QStringLiteral("id"), id);
    return object;
}

// handle_message applies document_key to the URI the server sends back, so building the key from a
// URI here too lets both sides meet in the same map entry.
QString key_of(const QString& path) {
    return document_key(document_uri(path));
}

// A key without a text gives an empty string. The explicit size keeps text after an embedded NUL
// character.
QString text_of(const QHash<QString, std::string>& texts, const QString& key) {
    const auto text = texts.constFind(key);
    if (text == texts.constEnd()) {
        return QString();
    }
    return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
}

}  // namespace

EditorLspServer::EditorLspServer(EditorDiagnosticsFn callback, void* user)
    : diagnostics_callback_(callback), callback_user_(user) {}

EditorLspServer::~EditorLspServer() {
    // Killing the process emits signals; disconnecting first keeps the lambdas from running on an
    // object that is being destroyed.
    QObject::disconnect(&process_, nullptr, this, nullptr);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

void EditorLspServer::start(const QString& program, const QString& compile_commands_dir,
                            const QString& workspace_root) {
    // Unread error output would pile up in the process object for as long as the server runs.
    process_.setStandardErrorFile(QProcess::nullDevice());
    // The connections are made before the process starts, so that a failed launch is noticed as
    // well.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, this,
                     [this] { on_ready_read(); });
    // finished is not emitted for a process that never started, hence this second route to
    // disconnect_server. Other errors, such as a wait that timed out, do not end the session.
    QObject::connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart || e == QProcess::Crashed) {
            disconnect_server();
        }
    });
    QObject::connect(&process_, &QProcess::finished, this, [this] { disconnect_server(); });

    QStringList arguments;
    if (!compile_commands_dir.isEmpty()) {
        arguments << QStringLiteral("--compile-commands-dir=%1").arg(compile_commands_dir);
    }
    process_.start(program, arguments, QIODevice::ReadWrite);

    QJsonObject params{
        {QStringLiteral("processId"), QJsonValue::Null},
        {QStringLiteral("rootUri"), workspace_root.isEmpty()
                                        ? QJsonValue(QJsonValue::Null)
                                        : QJsonValue(document_uri(workspace_root))},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("textDocument"),
                      QJsonObject{{QStringLiteral("publishDiagnostics"), QJsonObject{}},
                                  {QStringLiteral("synchronization"), QJsonObject{}}}}}}};
    // Only this request goes out now, without waiting for the process to be up; documents opened
    // meanwhile wait in pending_ until the reply arrives.
    write_message(compact(request(next_id_++, QStringLiteral("initialize"), params)));
}

// Ends the session and hands the object to deleteLater, so it must live on the heap and the caller
// must drop its pointer. Deletion happens back in the event loop, which lets the diagnostics
// callback call this while on_ready_read is still on the stack. The waits block the calling thread
// for up to 1000 ms each.
void EditorLspServer::stop() {
    // Output that arrives from here on, even during the wait below, reaches nobody.
    stopped_ = true;
    QObject::disconnect(&process_, nullptr, this, nullptr);
    diagnostics_callback_ = nullptr;
    callback_user_ = nullptr;
    if (process_.state() != QProcess::NotRunning) {
        write_message(compact(request(next_id_++, QStringLiteral("shutdown"), QJsonObject{})));
        write_message(compact(notification(QStringLiteral("exit"), QJsonObject{})));
        if (!process_.waitForFinished(1000)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
    pending_.clear();
    texts_.clear();
    deleteLater();
}

void EditorLspServer::did_open(const QString& path, const QString& language_id, std::string text) {
    if (stopped_ || dead_ || text.size() >= kMaxTextBytes) {
        return;
    }
    const QString key = key_of(path);
    paths_.insert(key, path);
    texts_.insert(key, std::move(text));
    versions_.insert(key, 1);
    send_document(key, Waiting::Open, language_id);
}

void EditorLspServer::did_change(const QString& path, std::string text) {
    // An oversized text is ignored whole, leaving the stored text and version as they were. Each
    // change carries the full document, so the next accepted one brings the server up to date.
    if (stopped_ || dead_ || text.size() >= kMaxTextBytes) {
        return;
    }
    const QString key = key_of(path);
    const auto version = versions_.find(key);
    // Opening sets version 1, so the first change is 2, also for a document that was never opened
    // here; later ones count up by one.
    versions_.insert(key, version == versions_.end() ? 2 : *version + 1);
    texts_.insert(key, std::move(text));
    send_document(key, Waiting::Change, QString());
}

void EditorLspServer::did_close(const QString& path) {
    if (stopped_ || dead_) {
        return;
    }
    const QString key = key_of(path);
    texts_.remove(key);
    versions_.remove(key);
    paths_.remove(key);
    if (!initialized_) {
        // The server has heard nothing of the document yet, so it need hear nothing at all.
        pending_.removeIf([&](const Pending& p) { return p.key == key; });
        return;
    }
    const QJsonObject document{{QStringLiteral("uri"), document_uri(key)}};
    write_message(compact(notification(QStringLiteral("textDocument/didClose"),
                                       QJsonObject{{QStringLiteral("textDocument"), document}})));
}

// An estimate: buffers count by capacity, but the strings inside the queue and the path and
// version maps are left out.
size_t EditorLspServer::held_bytes() const {
    size_t total = read_buffer_.capacity() + static_cast<size_t>(process_.bytesToWrite());
    for (const std::string& text : texts_) total += text.capacity();
    return total + static_cast<size_t>(pending_.size()) * sizeof(Pending);
}

// Output arrives in arbitrary pieces, so one call may see several frames or part of one. offset
// moves past the frames already handled and they are erased together after the loop; with two
// whole frames and half a third, the half stays for the next call.
void EditorLspServer::on_ready_read() {
    read_buffer_ += process_.readAllStandardOutput().toStdString();
    size_t offset = 0;
    std::string message;
    for (;;) {
        const FrameStatus status = read_frame(read_buffer_, offset, message);
        if (status == FrameStatus::Broken) {
            // Once the framing is lost, the start of the next message cannot be found, so the
            // session ends here.
            process_.kill();
            disconnect_server();
            return;
        }
        if (status == FrameStatus::None) {
            break;
        }
        handle_message(message);
        if (stopped_ || dead_) {
            // The callback stopped the server; nothing of this object may be used further.
            return;
        }
    }
    read_buffer_.erase(0, offset);
}

void EditorLspServer::handle_message(const std::string& message) {
    if (!initialized_) {
        // Until the handshake is done, a message without this text is dropped. The initialized
        // notification has to go out before the waiting documents, as the protocol demands.
        if (message.find("\"result\"") != std::string::npos) {
            initialized_ = true;
            write_message(compact(notification(QStringLiteral("initialized"), QJsonObject{})));
            flush_pending();
        }
        return;
    }
    if (!diagnostics_callback_) {
        return;
    }
    const auto published = parse_publish_diagnostics(message);
    if (!published) {
        return;
    }
    const QString key = document_key(published->uri);
    const auto text = texts_.constFind(key);
    // The lines are views into the stored text, so they are used up before the callback runs,
    // which may call stop and clear texts_.
    const std::vector<std::string_view> lines =
        split_lines(text == texts_.constEnd() ? std::string_view() : std::string_view(*text));
    std::vector<EditorDiagnostic> items;
    items.reserve(published->items.size());
    for (const LspDiagnostic& diagnostic : published->items) {
        if (const auto converted = to_editor_diagnostic(lines, diagnostic)) {
            items.push_back(*converted);
        }
    }
    // The editor gets the path as it spelled it in did_open; a document that is closed or was
    // never opened is reported by its key.
    const QByteArray path = paths_.value(key, key).toUtf8();
    // The call is made even with no items, since an empty list is how a server withdraws its
    // earlier diagnostics.
    diagnostics_callback_(callback_user_, path.constData(), items.data(), items.size());
}

// Before the handshake only the kind of message is queued; text and version are looked up when it
// is sent. An open followed by one change therefore leaves a single open entry, sent later as
// didOpen with version 2 and the changed text.
void EditorLspServer::send_document(const QString& key, Waiting kind, const QString& language_id) {
    if (initialized_) {
        write_message(kind == Waiting::Open ? open_message(key, language_id) : change_message(key));
        return;
    }
    for (Pending& waiting : pending_) {
        if (waiting.key == key) {
            // One message per document waits; an open stays an open, now with the newest text.
            if (kind == Waiting::Open) {
                waiting.kind = Waiting::Open;
                waiting.language_id = language_id;
            }
            return;
        }
    }
    pending_.append(Pending{key, kind, language_id});
}

void EditorLspServer::write_message(const QByteArray& body) {
    if (dead_) {
        return;
    }
    process_.write(frame_message(body));
}

void EditorLspServer::flush_pending() {
    // The queue is emptied before the writes, so the loop runs over a list nothing else can alter.
    const QList<Pending> waiting = std::exchange(pending_, {});
    for (const Pending& p : waiting) {
        write_message(p.kind == Waiting::Open ? open_message(p.key, p.language_id)
                                              : change_message(p.key));
    }
}

// Can be reached several times for one failure, for example from a broken frame and again from
// finished after the kill; dead_ makes the later calls do nothing. The process object itself is
// left to stop or the destructor.
void EditorLspServer::disconnect_server() {
    if (dead_) {
        return;
    }
    dead_ = true;
    QObject::disconnect(&process_, &QProcess::readyReadStandardOutput, this, nullptr);
    pending_.clear();
    texts_.clear();
    versions_.clear();
    paths_.clear();
    read_buffer_.clear();
    // Clearing alone may keep the allocation, which held_bytes would go on counting.
    read_buffer_.shrink_to_fit();
}

QByteArray EditorLspServer::open_message(const QString& key, const QString& language_id) const {
    const QJsonObject document{{QStringLiteral("uri"), document_uri(key)},
                               {QStringLiteral("languageId"), language_id},
                               {QStringLiteral("version"), versions_.value(key, 1)},
                               {QStringLiteral("text"), text_of(texts_, key)}};
    return compact(notification(QStringLiteral("textDocument/didOpen"),
                                QJsonObject{{QStringLiteral("textDocument"), document}}));
}

QByteArray EditorLspServer::change_message(const QString& key) const {
    const QJsonObject document{{QStringLiteral("uri"), document_uri(key)},
                               {QStringLiteral("version"), versions_.value(key, 2)}};
    // A change entry without a range replaces the whole document, so no edit positions need
    // tracking.
    const QJsonArray changes{QJsonObject{{QStringLiteral("text"), text_of(texts_, key)}}};
    return compact(notification(QStringLiteral("textDocument/didChange"),
                                QJsonObject{{QStringLiteral("textDocument"), document},
                                            {QStringLiteral("contentChanges"), changes}}));
}

}  // namespace qel_plugin::lsp
