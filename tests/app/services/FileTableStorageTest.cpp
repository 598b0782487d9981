#include "services/FileTableStorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>

#include "editor/FolderScan.h"
#include "editor/RootRules.h"
#include "frame/SettingsStore.h"
#include "tests/app/services/ServicesTestSupport.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;

TEST(FileTableStorage, HashesAreFnv1aWithTheStandardBasis) {
    // Computed outside: python, 64-bit FNV-1a, basis 0xcbf29ce484222325.
    EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
    EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(fnv1a_hex("foobar"), "85944171f73967e8");
}

TEST(FileTableStorage, KeysAndPaths) {
    struct Case {
        QString root;
        QString project_file;
        QString key;
    };
    const Case cases[] = {
        {"/w/src/", "", "/w/src"},
        {"/w/src/./a/..", "", "/w/src"},
        {"/p", "/p/.qel/.qelproject", "."},
        {"/p/lib", "/p/.qel/.qelproject", "lib"},
        {"/other/x", "/p/.qel/.qelproject", "../other/x"},
    };
    for (const Case& c : cases) {
        const RootSpec spec{c.root, c.project_file, nullptr};
        EXPECT_EQ(root_key(spec), c.key) << c.root.toStdString();
        const QString name = fnv1a_hex(c.key);
        if (c.project_file.isEmpty()) {
            EXPECT_EQ(table_path(spec), table_cache_dir() + "/" + name + ".qelftab");
            EXPECT_TRUE(content_index_path(spec).isEmpty());
        } else {
            EXPECT_EQ(table_path(spec), "/p/.qel/" + name + ".qelftab");
            EXPECT_EQ(content_index_path(spec), "/p/.qel/" + name + ".qelcidx");
        }
    }
}

TEST(FileTableStorage, CacheLimitIsClamped) {
    test::TempHome home;
    const std::pair<QVariant, int64_t> cases[] = {
        {8, 16}, {10000, 4096}, {"x", 64}, {100, 100}, {QVariant(), 64}};
    for (const auto& [value, mb] : cases) {
        QSettings().setValue("settings/file/freeTableCacheLimitMb", value);
        EXPECT_EQ(table_cache_limit_bytes(), mb * 1048576) << value.toString().toStdString();
    }
}

TEST(FileTableStorage, PruningDeletesOldFilesThenOldestNotInUse) {
    test::TempHome home;
    QDir().mkpath(table_cache_dir());
    const QDateTime now = QDateTime::currentDateTime();
    // name, size in KiB, age in days, in use
    struct File {
        QString name;
        int kib;
        int days;
        bool in_use;
        bool kept;
    };
    const File files[] = {
        {"a.qelftab", 40, 31, true, false},  // too old even though in use
        {"b.qelftab", 40, 1, true, true},    // in use: not counted
        {"c.qelftab", 8, 5, false, false},   // oldest of the rest
        {"d.qelftab", 8, 3, false, true},   {".e.qelftab.tmp", 8, 2, false, true},
        {"f.txt", 100, 40, false, true},  // not a table file
    };
    QSet<QString> in_use;
    for (const File& f : files) {
        const QString path = table_cache_dir() + "/" + f.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(f.kib * 1024, 'x'));
        file.flush();
        file.setFileTime(now.addDays(-f.days), QFileDevice::FileModificationTime);
        file.close();
        if (f.in_use) {
            in_use.insert(path);
        }
    }
    prune_table_cache(now, 16 * 1024, in_use);
    for (const File& f : files) {
        EXPECT_EQ(QFileInfo::exists(table_cache_dir() + "/" + f.name), f.kept)
            << f.name.toStdString();
    }
    EXPECT_EQ(table_cache_size(), (40 + 8 + 8) * 1024);
    clear_table_cache();
    EXPECT_EQ(table_cache_size(), 0);
    EXPECT_TRUE(QFileInfo::exists(table_cache_dir() + "/f.txt"));
}

TEST(FileTableStorage, ProjectTablesNeedTheQelFolder) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("src/a.txt", "abc");
    const auto scan = editor::scan_root(tmp.path() / "src", editor::default_root_rules(), nullptr,
                                        1, nullptr, nullptr);
    ASSERT_EQ(scan.status, 0);
    const QString base = QString::fromStdString(tmp.path().string());
    const RootSpec project{base + "/src", base + "/.qel/.qelproject", nullptr};
    EXPECT_FALSE(write_table_file(project, *scan.table, 7));
    EXPECT_FALSE(QFileInfo::exists(base + "/.qel"));

    QDir().mkpath(base + "/.qel");
    ASSERT_TRUE(write_table_file(project, *scan.table, 7));
    QFile ignore(base + "/.qel/.gitignore");
    ASSERT_TRUE(ignore.open(QIODevice::ReadOnly));
    EXPECT_EQ(ignore.readAll().trimmed(), "*");
    EXPECT_TRUE(
        editor::read_file_table(to_wide_path(table_path(project)), "src", 7, tmp.path() / "src"));
    EXPECT_FALSE(
        editor::read_file_table(to_wide_path(table_path(project)), "src", 8, tmp.path() / "src"));

    // A free root's table creates the cache folder.
    const RootSpec free_root{base + "/src", "", nullptr};
    EXPECT_TRUE(write_table_file(free_root, *scan.table, 7));
    EXPECT_TRUE(QFileInfo::exists(table_path(free_root)));
}

TEST(FileTableStorage, VerdictTransferMatchesNameSizeAndTime) {
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    tmp.write("b.txt", "bb");
    tmp.write("d/c.txt", "ccc");
    const auto scan_once = [&] {
        auto r = editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr,
                                   nullptr);
        return std::make_shared<const editor::FileTable>(std::move(*r.table));
    };
    const auto source = scan_once();
    tmp.write("b.txt", "bbbb");  // size differs now
    const auto destination = scan_once();
    ASSERT_EQ(source->file_count(), 3u);
    for (uint64_t row = 0; row < source->file_count(); ++row) {
        source->set_verdict(row, editor::kVerdictText);
    }
    destination->set_verdict(2, editor::kVerdictBinary);  // known already: kept
    const uint64_t copied = transfer_verdicts({source, nullptr}, {destination, nullptr});
    std::string path;
    for (uint64_t row = 0; row < destination->file_count(); ++row) {
        destination->relative_path(row, path);
        const uint8_t expected = path == "b.txt"     ? editor::kVerdictUnknown
                                 : path == "d/c.txt" ? editor::kVerdictBinary
                                                     : editor::kVerdictText;
        EXPECT_EQ(destination->verdict(row), expected) << path;
    }
    EXPECT_EQ(copied, 1u);
}

}  // namespace
}  // namespace qel_app
