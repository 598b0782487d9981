/*
 * Gives the tests a client that works through the plug-in's C record, as a host would. Client
 * passes calls on to the handle from lsp_start(), and its static callback finds the object again
 * through the user pointer and stores each report. The waiting methods run the Qt event loop,
 * without which no report arrives and no stopped handle is deleted. A Client must stay at one
 * address while its server runs, because the plug-in holds a pointer to it.
 */
#pragma once

// Drives the client plug-in through its record and collects what its callback reports.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/PluginManager.h"
#include "tests/editor/TempDir.h"

namespace lsp_test {

struct Report {
    std::string path;
    std::vector<EditorDiagnostic> items;
};

// Gives null if the plug-in cannot be loaded. The record is not owned by the caller.
inline const EditorPluginInfo* load_client(editor::PluginManager& manager) {
    const auto* plugin = manager.load(std::filesystem::path(QEL_PLUGIN_DIR) / "liblsp_cpp.so");
    return plugin ? plugin->info : nullptr;
}

// Signal 0 only asks whether the process exists. A pid of 0 or less would address process groups,
// so it counts as not gone. A child that has ended but was not reaped still exists.
inline bool process_gone(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0;
}

// One client of the plug-in; the callback appends to `reports` and may stop the server itself.
class Client {
  public:
    explicit Client(const EditorPluginInfo* info) : info_(info) {}
    ~Client() { stop(); }

    bool start(const std::string& program, const std::string& compile_dir = "",
               const std::string& root = "") {
        const EditorLspConfig config{program.c_str(), compile_dir.c_str(), root.c_str()};
        server_ = info_->lsp_start(&config, &Client::on_diagnostics, this);
        // The handle is taken to be the address of a QObject. It is tracked apart from server_,
        // which stop() clears, so that deletion can still be observed afterwards.
        object_ = static_cast<QObject*>(server_);
        return server_ != nullptr;
    }
    void open(const std::string& path, const std::string& text) {
        info_->lsp_did_open(server_, path.c_str(), "cpp", text.data(), text.size());
    }
    void change(const std::string& path, const std::string& text) {
        info_->lsp_did_change(server_, path.c_str(), text.data(), text.size());
    }
    void close(const std::string& path) { info_->lsp_did_close(server_, path.c_str()); }
    void stop() {
        // Clearing the handle makes a second call do nothing, so the destructor may follow an
        // explicit stop.
        if (server_) {
            info_->lsp_stop(server_);
            server_ = nullptr;
        }
    }
    // Waits until the stopped handle has been deleted by the event loop.
    bool wait_deleted(int ms = 5000) {
        return QTest::qWaitFor([&] { return object_.isNull(); }, ms);
    }
    bool wait_reports(size_t count, int ms = 20000) {
        return QTest::qWaitFor([&] { return reports.size() >= count; }, ms);
    }
    void* handle() const { return server_; }

    std::vector<Report> reports;
    bool stop_in_callback = false;

  private:
    static void on_diagnostics(void* user, const char* path, const EditorDiagnostic* items,
                               uint64_t count) {
        auto* self = static_cast<Client*>(user);
        // Path and items are copied, so reports stay valid after the callback returns. Storing
        // comes before stopping, so the report that triggers the stop is counted too.
        self->reports.push_back(Report{path, std::vector<EditorDiagnostic>(items, items + count)});
        if (self->stop_in_callback) self->stop();
    }

    const EditorPluginInfo* info_;
    void* server_ = nullptr;
    QPointer<QObject> object_;
};

// "line:column:length:severity" per item, for readable comparisons.
inline std::vector<std::string> dump(const std::vector<EditorDiagnostic>& items) {
    std::vector<std::string> out;
    for (const auto& d : items) {
        out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ":" +
                      std::to_string(d.length) + ":" + std::to_string(d.severity));
    }
    return out;
}

}  // namespace lsp_test
