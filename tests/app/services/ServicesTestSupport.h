#pragma once

// Helpers of the background-service tests: a private home (TempHome) and table listings.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "editor/FileTable.h"
#include "tests/app/TempHome.h"
#include "tests/editor/TempDir.h"

namespace qel_app::test {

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
