/*
 * Checks how folder tables are kept on disk: the hash and key that name a table file, the place of
 * that file with and without a project, the limit and pruning of the shared cache folder, and what
 * a write leaves behind. A RootSpec drives most of it: root_key turns it into a key, the hash of
 * that key names the file, and a reader must present the same key and stamp as the writer. Tests
 * that write settings or cache files declare a TempHome first, so they work in a private home. The
 * last test carries a file left by killed writer processes into a running FileTableService.
 */
#include "app/services/FileTableStorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/frame/SettingsStore.h"
#include "app/services/FileTableService.h"
#include "editor/FolderScan.h"
#include "editor/RootRules.h"
#include "tests/app/services/ServicesTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;

TEST(FileTableStorage, HashesAreFnv1aWithTheStandardBasis) {
    // Computed outside: python, 64-bit FNV-1a, basis 0xcbf29ce484222325.
    EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325");
    // One byte is enough to tell FNV-1a from FNV-1: the xor comes before the multiply, and
    // swapping the two steps gives another value.
    EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(fnv1a_hex("foobar"), "85944171f73967e8");
}

TEST(FileTableStorage, KeysAndPaths) {
    struct Case {
        QString root;
        QString project_file;
        QString key;
    };
    // Without a project the key is the cleaned absolute path, so "/w/src/./a/.." and "/w/src/"
    // both give "/w/src". With a project it is relative to the folder that holds .qel: "/p" itself
    // is ".", "/p/lib" is "lib", and a root outside climbs out with "..".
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
        // The name is hashed from the expected key, not from what root_key returned, so a wrong
        // key cannot hide behind a matching path.
        const QString name = fnv1a_hex(c.key);
        // A free root has a table in the cache folder but no content index, which shows as an
        // empty path. A project root keeps both beside the project file, under one hash with two
        // suffixes.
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
    // 8 is raised to 16 and 10000 cut to 4096, while text that is no number and an invalid value
    // both fall back to 64.
    const std::pair<QVariant, int64_t> cases[] = {
        {8, 16}, {10000, 4096}, {"x", 64}, {100, 100}, {QVariant(), 64}};
    for (const auto& [value, mb] : cases) {
        QSettings().setValue("settings/file/freeTableCacheLimitMb", value);
        // The megabytes are held as int64_t because the upper limit, 4096 * 1048576 = 4294967296,
        // does not fit in 32 bits.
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
        // The bytes must reach the file before its time is set; a write left for close() would
        // move the modification time back to the present.
        file.flush();
        file.setFileTime(now.addDays(-f.days), QFileDevice::FileModificationTime);
        file.close();
        if (f.in_use) {
            in_use.insert(path);
        }
    }
    // Age goes first and takes a.qelftab. Of the rest b is in use and not counted, so c, d and the
    // .tmp file make 24 KiB against a limit of 16. Deleting c, the oldest, leaves exactly 16,
    // which is within the limit, so d stays.
    prune_table_cache(now, 16 * 1024, in_use);
    for (const File& f : files) {
        EXPECT_EQ(QFileInfo::exists(table_cache_dir() + "/" + f.name), f.kept)
            << f.name.toStdString();
    }
    // Unlike the pruning sum, the size includes the file in use: b with 40 KiB, d and the .tmp
    // file with 8 each. f.txt is left out.
    EXPECT_EQ(table_cache_size(), (40 + 8 + 8) * 1024);
    // Clearing takes no list of files in use, so b goes too; only the file that is no table
    // survives.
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
    ASSERT_EQ(scan.status, editor::ScanStatus::kDone);
    const QString base = QString::fromStdString(tmp.path().string());
    const RootSpec project{base + "/src", base + "/.qel/.qelproject", nullptr};
    // A project table is refused while .qel is absent, and the refused write must not create the
    // folder.
    EXPECT_FALSE(write_table_file(project, *scan.table, 7));
    EXPECT_FALSE(QFileInfo::exists(base + "/.qel"));

    QDir().mkpath(base + "/.qel");
    ASSERT_TRUE(write_table_file(project, *scan.table, 7));
    // Writing a table into .qel also puts a .gitignore there whose "*" makes git ignore everything
    // in the folder.
    QFile ignore(base + "/.qel/.gitignore");
    ASSERT_TRUE(ignore.open(QIODevice::ReadOnly));
    EXPECT_EQ(ignore.readAll().trimmed(), "*");
    EXPECT_TRUE(
        editor::read_file_table(to_wide_path(table_path(project)), "src", 7, tmp.path() / "src"));
    // The file was stored with stamp 7, so asking for 8 must give no table even though key and
    // path match.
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
    // Each call lists the tree as it is at that moment, so the source keeps the 2-byte b.txt and
    // the destination sees 4 bytes.
    const auto scan_once = [&] {
        auto r = editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr,
                                   nullptr);
        return std::make_shared<const editor::FileTable>(std::move(*r.table));
    };
    const auto source = scan_once();
    tmp.write("b.txt", "bbbb");  // size differs now
    const auto destination = scan_once();
    ASSERT_EQ(source->file_count(), 3u);
    // Every source row gets a verdict, so a row left unknown in the destination was turned down by
    // the match and not merely unset at the source.
    for (uint64_t row = 0; row < source->file_count(); ++row) {
        source->set_verdict(row, editor::FileVerdict::kVerdictText);
    }
    destination->set_verdict(2, editor::FileVerdict::kVerdictBinary);  // known already: kept
    const uint64_t copied = transfer_verdicts({source, nullptr}, {destination, nullptr});
    std::string path;
    for (uint64_t row = 0; row < destination->file_count(); ++row) {
        destination->relative_path(row, path);
        const editor::FileVerdict expected = path == "b.txt" ? editor::FileVerdict::kVerdictUnknown
                                             : path == "d/c.txt"
                                                 ? editor::FileVerdict::kVerdictBinary
                                                 : editor::FileVerdict::kVerdictText;
        EXPECT_EQ(destination->verdict(row), expected) << path;
    }
    // Only a.txt counts as copied: b.txt differs in size, and d/c.txt already had a verdict, which
    // is neither overwritten nor counted.
    EXPECT_EQ(copied, 1u);
}

// Lets Python's struct module read the header, so the layout is checked by a reader that shares no
// code with the writer.
TEST(FileTableStorage, HeaderRootTextAsPythonStructReadsIt) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("p/src/a.txt", "abc");
    tmp.write("p/src/d/b.txt", "de");
    fs::create_directories(tmp.path() / "p/.qel");
    // The escapes are UTF-8 for two accented letters of two bytes each. They make the key's byte
    // length differ from its character count: "../other/" and the three letters are 12 characters
    // but 14 bytes.
    fs::create_directories(tmp.path() / "other/\xc3\xbcn\xc3\xaf");
    const auto scan = editor::scan_root(tmp.path() / "p/src", editor::default_root_rules(),
                                        nullptr, 1, nullptr, nullptr);
    ASSERT_EQ(scan.status, editor::ScanStatus::kDone);
    const QString base = QString::fromStdString(tmp.path().string());
    const QString project = base + "/p/.qel/.qelproject";
    const struct {
        RootSpec spec;
        QString key;
    } cases[] = {
        {{base + "/p/src", project, nullptr}, "src"},
        {{base + "/p", project, nullptr}, "."},
        {{base + QString::fromUtf8("/other/\xc3\xbcn\xc3\xaf/"), project, nullptr},
         QString::fromUtf8("../other/\xc3\xbcn\xc3\xaf")},
        {{base + "/p/src/", "", nullptr}, base + "/p/src"},
    };
    // Eight different bytes, so a swapped byte order or a shifted field changes the printed value.
    const uint64_t stamp = 0x1122334455667788ULL;
    // The "<" means little-endian without padding, so the fixed part is 8 + 4 + 4 + 4 * 8 = 48
    // bytes. The key follows at offset 48 with n bytes, and the last printed value says that more
    // data comes after it.
    const char* script =
        "import struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "magic, version, n, stamp, folders, files, names = struct.unpack_from('<8sIIQQQQ', d)\n"
        "print(magic.hex(), version, hex(stamp), folders, files, d[48:48 + n].hex(),\n"
        "      len(d) > 48 + n)\n";
    // The same scanned table is written for each spec, so the key is the only header field
    // expected to change between rounds.
    for (const auto& c : cases) {
        ASSERT_TRUE(write_table_file(c.spec, *scan.table, stamp)) << c.key.toStdString();
        QProcess python;
        python.start("python3", {"-c", script, table_path(c.spec)});
        ASSERT_TRUE(python.waitForFinished(30000));
        // The explicit length 8 keeps the closing zero byte of the magic, which a plain C string
        // would drop.
        const QString expected = QString("%1 2 0x1122334455667788 %2 %3 %4 True\n")
                                     .arg(QString(QByteArray("QELFTAB\0", 8).toHex()))
                                     .arg(scan.table->folder_count())
                                     .arg(scan.table->file_count())
                                     .arg(QString(c.key.toUtf8().toHex()));
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), expected)
            << c.key.toStdString();
    }
}

// A writer killed at any moment leaves the last whole table or none, never one that reads as
// valid while cut short; the next run then uses the table or lists the root again.
TEST(FileTableStorage, KilledWritersLeaveAWholeTableOrARescan) {
    test::TempHome home;
    editor::test::TempDir tree;
    tree.write("a.txt", "a");
    tree.write("d/b.txt", "bb");
    const RootSpec spec{QString::fromStdString(tree.path().string()), "", nullptr};
    const uint64_t stamp = editor::default_root_rules().fingerprint;
    const std::string key = root_key(spec).toStdString();
    const QString shm = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
    QTemporaryDir dir(shm + "/qel-kill-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.path() + "/t.qelftab";

    // The seed is drawn anew for each run and printed by the checks on a damaged table, so the
    // delays of a failing run can be drawn again.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned long> moment_us(0, 3000);
    int whole = 0;
    int missing = 0;
    int cut_short = 0;
    for (int i = 0; i < 200; ++i) {
        QProcess writer;
        writer.start(QEL_TABLE_WRITER, {target, QString::fromStdString(key),
                                        QString::number(stamp)});
        // The delay counts from the writer's first output, not from the process launch, so
        // start-up time does not use up the 0 to 3000 microseconds.
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << "writer did not start";
        QThread::usleep(moment_us(random));
        writer.kill();
        // The process must be gone before the file is read, or the reader could race with a write
        // still under way.
        ASSERT_TRUE(writer.waitForFinished(30000));
        const auto table = editor::read_file_table(to_wide_path(target), key, stamp, "/");
        if (table) {
            const uint64_t files = table->file_count();
            // The row count has to be one of these two; anything between them would be a partial
            // table accepted as whole.
            ASSERT_TRUE(files == 20000 || files == 30000) << files << ", seed " << seed;
            // The last row is the one a short file would lose first. With 20000 files its size is
            // 19999 and its name is f100019999.
            EXPECT_EQ(table->columns.file_size[files - 1], files - 1) << "seed " << seed;
            EXPECT_EQ(table->name(files - 1), "f" + std::to_string(100000000 + files - 1));
            ++whole;
        } else {
            ++missing;
        }
        // What a write cut short leaves beside the table.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name != "t.qelftab") {
                ++cut_short;
                // Leftovers are removed in each round so that none is counted twice.
                QFile::remove(dir.path() + "/" + name);
            }
        }
    }
    EXPECT_EQ(whole + missing, 200);
    ::testing::Test::RecordProperty("whole", whole);
    ::testing::Test::RecordProperty("cut_short", cut_short);

    // The next run: the stored table is in use before the listing ends, then replaced by it; a
    // damaged file is a clean miss, and the listing alone brings the table.
    QDir().mkpath(table_cache_dir());
    // QFile::copy fails if the source is absent or the destination exists, so this needs one whole
    // table to have survived and no cached one yet. The writers got this root's key and stamp, so
    // the service can accept the copy.
    ASSERT_TRUE(QFile::copy(target, table_path(spec)));
    // The rounds build on each other: the damaged one halves the table that the first round's
    // service stored.
    for (const bool damaged : {false, true}) {
        if (damaged) {
            QFile file(table_path(spec));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() / 2));
        }
        // Declared before the service, which is destroyed first, because the scan seam keeps a
        // reference to this flag.
        std::atomic<bool> release{false};
        FileTableService::Seams seams;
        seams.scan = [&](const fs::path& path, const editor::RootRules& rules,
                         const editor::FileTable* previous, std::atomic<uint64_t>* files,
                         const std::atomic<bool>* stop) {
            // The scan is held back until the test releases it, so a table seen before then can
            // only come from the file. Watching stop as well lets a held scan end when the service
            // asks it to.
            while (!release && !*stop) {
                std::this_thread::yield();
            }
            return editor::scan_root(path, rules, previous, 1, files, stop);
        };
        FileTableService service(seams);
        QSignalSpy finished(&service, &FileTableService::reconcileFinished);
        int owner = 0;
        service.set_roots(&owner, {spec});
        QTRY_VERIFY(service.progress().current_root == spec.root &&
                    service.queued_jobs().empty());  // the Open is done, the scan held
        const auto stored = service.snapshot(spec.root).table;
        if (damaged) {
            EXPECT_FALSE(stored);
        } else {
            ASSERT_TRUE(stored);
            // The real tree has two files, so a count this high proves the snapshot holds the
            // stored table and not a new listing.
            EXPECT_GE(stored->file_count(), 20000u);
        }
        release = true;
        QTRY_COMPARE(finished.count(), 1);
        ASSERT_TRUE(service.snapshot(spec.root).table);
        EXPECT_EQ(service.snapshot(spec.root).table->file_count(), 2u);
        service.shutdown();
        // In both rounds the file on disk must be readable again, which for the damaged one means
        // it was written anew.
        EXPECT_TRUE(editor::read_file_table(to_wide_path(table_path(spec)), key, stamp,
                                            tree.path()));
    }
}

}  // namespace
}  // namespace qel_app
