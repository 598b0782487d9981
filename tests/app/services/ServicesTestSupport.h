#pragma once

// A private home for one test, so the table cache and settings of the run are its own.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "editor/FileTable.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/editor/TempDir.h"

namespace qel_app::test {

class TempHome {
  public:
    TempHome() : old_home_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~TempHome() { qputenv("HOME", old_home_); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray old_home_;
    TempSettings settings_;
};

// "path size" of every file of a table, sorted: what two listings of one tree must agree on.
inline std::vector<std::string> table_listing(const editor::FileTable& table) {
    std::vector<std::string> out;
    std::string path;
    for (uint64_t row = 0; row < table.file_count(); ++row) {
        table.relative_path(row, path);
        out.push_back(path + " " + std::to_string(table.columns.file_size[row]));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qel_app::test
