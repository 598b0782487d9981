#pragma once
// The fixture language server's log, read back by the manager's and the window's tests.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>

namespace qel_app::test {

inline std::filesystem::path lsp_fixture(const char* name) {
    return std::filesystem::path(QEL_LSP_FIXTURE_DIR) / (std::string("lib") + name + ".so");
}

// Points the fixture's log at a file of its own for as long as it lives.
class LspLog {
  public:
    LspLog() : file_(dir_.filePath("lsp.log")) { qputenv("QEL_FIXTURE_LSP_LOG", file_.toUtf8()); }
    ~LspLog() { qunsetenv("QEL_FIXTURE_LSP_LOG"); }

    QStringList lines() const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The lines of one kind: `word` alone or followed by a space.
    QStringList of(const QString& word) const {
        QStringList found;
        for (const QString& line : lines())
            if (line == word || line.startsWith(word + ' ')) found.append(line);
        return found;
    }
    int count(const QString& word) const { return int(of(word).size()); }
    void clear() const { QFile::remove(file_); }
    // Polls the file without running the event loop: what the plug-in's thread did shows here
    // while everything it queued stays queued.
    bool wait_for(const QString& word, int n) const {
        for (int i = 0; i < 500; ++i) {
            if (count(word) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    QTemporaryDir dir_;
    QString file_;
};

}  // namespace qel_app::test
