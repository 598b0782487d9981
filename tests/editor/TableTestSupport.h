#pragma once

// Helpers for tests that compare file tables: a fresh scan and a compact text dump.

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/FileTable.h"
#include "editor/FolderScan.h"
#include "editor/RootRules.h"

namespace editor::test {

// Every folder ("dir/") and file ("path size mtime verdict") of a table, in table order.
inline std::string dump(const FileTable& t) {
    std::ostringstream out;
    for (uint64_t d = 1; d < t.folder_count(); ++d) out << t.folder_paths[d] << "/\n";
    std::string rel;
    for (uint64_t r = 0; r < t.file_count(); ++r) {
        t.relative_path(r, rel);
        out << rel << ' ' << t.columns.file_size[r] << ' ' << t.columns.file_mtime[r] << ' '
            << int(t.verdict(r)) << '\n';
    }
    return out.str();
}

// A full scan of `root` with one worker; null (and a test failure) when it does not build.
inline std::shared_ptr<const FileTable> scan_table(const std::filesystem::path& root,
                                                   const RootRules& rules,
                                                   const FileTable* previous = nullptr) {
    std::atomic<uint64_t> files{0};
    auto r = scan_root(root, rules, previous, 1, &files, nullptr);
    EXPECT_EQ(editor::ScanStatus::kDone, r.status) << r.message;
    if (!r.table) return nullptr;
    return std::make_shared<const FileTable>(std::move(*r.table));
}

}  // namespace editor::test
