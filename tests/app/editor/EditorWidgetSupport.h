#pragma once

// Files and tabs for the text tab's tests: a folder per test, byte-exact file helpers, a tab with
// the process's plug-in host, and the answer the "Cannot Save" question gets.

#include <QApplication>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "editor/PluginManager.h"

namespace qel_app::test {

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Output of a shell command line; the tools named are the tests' checkers (iconv, cmp, truncate).
inline std::string run_shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int rc = ::pclose(pipe);
    if (status != nullptr) *status = rc;
    return out;
}

inline std::string doc_text(const editor::Document& document) {
    return document.table().text(0, document.table().size());
}

// Sets the asker for one test and records what it was shown.
class AskerScope {
  public:
    explicit AskerScope(int answer) {
        EditorWidget::set_unencodable_asker([this, answer](QWidget*, const QString& message) {
            ++asked;
            last_message = message;
            return answer;
        });
    }
    ~AskerScope() { EditorWidget::set_unencodable_asker(nullptr); }
    AskerScope(const AskerScope&) = delete;
    AskerScope& operator=(const AskerScope&) = delete;

    int asked = 0;
    QString last_message;
};

inline editor::PluginManager& no_plugins() {
    static editor::PluginManager plugins;
    return plugins;
}

inline std::unique_ptr<EditorWidget> make_tab(editor::PluginManager& plugins = no_plugins()) {
    auto tab = std::make_unique<EditorWidget>(plugins, nullptr, nullptr);
    tab->resize(640, 400);
    return tab;
}

inline int load(EditorWidget& tab, const std::string& path,
                std::optional<editor::encoding::TextEncoding> encoding = std::nullopt) {
    return tab.load_file(std::filesystem::path(path).wstring(), encoding);
}

// Types through the controller, as the view's key handling does.
inline void type(EditorWidget& tab, const QString& text) { tab.controller()->type_text(text); }

inline void place_caret(EditorWidget& tab, uint64_t offset) {
    tab.view()->selections().set_primary(offset, offset);
}

}  // namespace qel_app::test
