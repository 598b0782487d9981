/*
 * Checks the disk cache that keeps a record for each document: where a record lies, which limits
 * apply, when it is refused or deleted, and which records go when space runs out. Helpers write a
 * document with its fingerprint and attach roots to the process-wide file-table service, because a
 * record's path depends on the root its document is under. Storing happens in the background, so a
 * test has to wait for the writes before it looks at files or loads a record. Tests that use the
 * real cache folder first set up a temporary home.
 */
#include "app/services/DocumentCache.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <filesystem>
#include <span>

#include "app/frame/SettingsStore.h"
#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/workspace/ProjectFile.h"
#include "editor/platform/RemoteVolume.h"
#include "tests/app/services/ServicesTestSupport.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;

// A document of `lines` lines and the record the editor would keep of it.
struct DocumentCacheDocument {
    QString path;
    std::string text;
    editor::DocFingerprint fp;

    DocumentCacheDocument(const editor::test::TempDir& tmp, const std::string& relative,
                          int lines = 200) {
        for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
        path = QString::fromStdString(tmp.write(relative, text).string());
        // Taken after the file is written, since the fingerprint is asked for by path as well as
        // by content.
        fp =
            doc_fingerprint(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    // Builds the line index afresh from the text on each call, so a caller may hand the result
    // away. The index has to exist and know the text size before the lines are fed to it.
    editor::DocRecord record() const {
        editor::DocRecord out;
        out.line_index.emplace();
        out.line_index->reset(text.size(), 64);
        out.line_index->index_all(
            std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
        return out;
    }
    // Gives the record as it would lie on disk. A test can pass another key to get a record that
    // is sound in form but must be refused.
    std::string bytes(const std::string& key = doc_record_key()) const {
        return editor::doccache::write_record(record(), fp, key, 1 << 20);
    }
};

// Roots attached to the process-wide file-table service without letting it work.
class AttachedRoots {
  public:
    // This object's address serves as the owner, and the destructor releases by the same address.
    // The hold comes first, so the service never starts on the new roots.
    explicit AttachedRoots(const QList<RootSpec>& specs) {
        FileTableService::instance().set_held(true);
        FileTableService::instance().set_roots(this, specs);
    }
    ~AttachedRoots() {
        // Released before the hold is lifted, so no work starts on folders that are about to
        // vanish.
        FileTableService::instance().release_owner(this);
        FileTableService::instance().set_held(false);
    }
};

QString hash(const QString& text) {
    return doc_hash_hex(text);
}

// Records are written on Qt's global thread pool. Looking for a file right after a store, without
// this wait, would race with the writer.
void wait_for_writes() {
    QThreadPool::globalInstance()->waitForDone();
}

// Folder and file names in the cache are made from this hash, so a changed result would leave
// existing records where nobody looks for them.
TEST(DocumentCache, HashIsTheCoreFnvInSixteenDigits) {
    EXPECT_EQ(doc_hash_hex(""), "14650fb0739d0383");
    EXPECT_EQ(doc_hash_hex("a"), "44bd8ad473cd9906");
}

// Five documents cover the places a record can go: under no root, a free root, a free root reached
// by a link, a project, and a project file on a remote volume.
TEST(DocumentCache, PathForms) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    tmp.write("free/d/f.txt", "x");
    tmp.write("outside/o.txt", "x");
    tmp.write("proj/src/g.txt", "x");
    tmp.write("remote/src/r.txt", "x");
    const QString project = base + "/proj/.qel/.qelproject";
    const QString remote_home = base + "/remote-home";
    const QString remote_project = remote_home + "/.qel/.qelproject";
    ASSERT_EQ(create_project_file(project, base + "/proj/src").status, ProjectFile::Status::Ok);
    ASSERT_EQ(create_project_file(remote_project, base + "/remote/src").status,
              ProjectFile::Status::Ok);
    fs::create_directory_symlink(tmp.path() / "free", tmp.path() / "free-link");
    AttachedRoots roots({{base + "/free", "", nullptr},
                         {base + "/proj/src", project, nullptr},
                         {base + "/remote/src", remote_project, nullptr}});
    // Makes the folder of the second project file count as remote although it is local. The
    // setting is process-wide, which is why the test clears it at the end.
    editor::platform::fake_remote_mount(to_wide_path(remote_home));

    const QString cache = doc_cache_dir();
    const uint64_t mib256 = 256ull << 20;
    const QString proj_key = root_key({base + "/proj/src", project, nullptr});
    // The key is the root's path as seen from the project, not the absolute one, so the folder
    // name inside the project's cache doesn't depend on where the project lies.
    EXPECT_EQ(proj_key, "src");
    // The fallback and the project file are filled in for the local project alone. The document
    // with a remote project file is treated like one under a free root, so nothing is written next
    // to that file. The linked document must give the same path as the direct one, or it would be
    // cached twice.
    struct Case {
        const char* name;
        QString document;
        QString path;
        QString fallback;
        QString project_file;
    } cases[] = {
        {"no root", base + "/outside/o.txt",
         cache + "/files/" + hash(base + "/outside/o.txt") + ".qeldoc", "", ""},
        {"free root", base + "/free/d/f.txt",
         cache + "/" + hash(base + "/free") + "/" + hash("d/f.txt") + ".qeldoc", "", ""},
        {"through a link to a free root", base + "/free-link/d/f.txt",
         cache + "/" + hash(base + "/free") + "/" + hash("d/f.txt") + ".qeldoc", "", ""},
        {"project", base + "/proj/src/g.txt",
         base + "/proj/.qel/cache/" + hash(proj_key) + "/" + hash("g.txt") + ".qeldoc",
         cache + "/" + hash(base + "/proj/src") + "/" + hash("g.txt") + ".qeldoc", project},
        {"project file on another host", base + "/remote/src/r.txt",
         cache + "/" + hash(base + "/remote/src") + "/" + hash("r.txt") + ".qeldoc", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocCachePaths paths = doc_cache_paths(c.document);
        EXPECT_EQ(paths.path, c.path);
        EXPECT_EQ(paths.fallback, c.fallback);
        EXPECT_EQ(paths.project_file, c.project_file);
        EXPECT_EQ(paths.limit_bytes, mib256);
        // Empty means the project sets no minimum of its own.
        EXPECT_FALSE(paths.min_lines);
    }
    editor::platform::fake_remote_mount({});
}

// Application settings are forced into a range, while a project's own values are taken as they
// are.
TEST(DocumentCache, LimitsFromSettingsAndProject) {
    test::TempHome home;
    SettingsStore& settings = SettingsStore::instance();
    const QString key = "settings/file/docCacheLimitMb";
    // Text that is no number gives the default 256, 5 is raised to 16, 10000 is cut to 4096, and
    // 300 lies in range and stays.
    const std::pair<QVariant, int> cases[] = {
        {QVariant("x"), 256}, {QVariant(5), 16}, {QVariant(10000), 4096}, {QVariant(300), 300}};
    for (const auto& [stored, expected] : cases) {
        settings.set_value(key, stored);
        EXPECT_EQ(settings_limit_mb(key, 16, 4096), expected) << stored.toString().toStdString();
    }
    settings.set_value("settings/file/docCacheMinLines", 5);
    EXPECT_EQ(settings_limit_mb("settings/file/docCacheMinLines", 1000, 10'000'000), 1000);

    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    // 0 switches the cache off for the project; 100000 is far above the 4096 allowed in the
    // settings and must still come through uncut.
    for (const int limit : {0, 100000}) {
        SCOPED_TRACE(limit);
        const QString project = base + "/p" + QString::number(limit) + "/.qel/.qelproject";
        const QString root = base + "/p" + QString::number(limit) + "/src";
        const DocumentCacheDocument doc(tmp, ("p" + std::to_string(limit) + "/src/doc.txt"));
        ASSERT_EQ(create_project_file(project, root).status, ProjectFile::Status::Ok);
        // The existing object is changed and written back, so the other entries of the project
        // file survive.
        QJsonObject json = read_project_json(project).object;
        json["docCacheLimitMb"] = limit;
        json["docCacheMinLines"] = 50;
        ASSERT_TRUE(write_project_json(project, json));
        AttachedRoots roots({{root, project, nullptr}});
        const DocCachePaths paths = doc_cache_paths(doc.path);
        // Widened before the shift: 100000 shifted by 20 bits is 104,857,600,000 bytes, too much
        // for an int.
        EXPECT_EQ(paths.limit_bytes, uint64_t(limit) << 20);
        // 50 is below the 1000 that the settings would enforce. The document has 200 lines, so it
        // is long enough to be cached.
        EXPECT_EQ(doc_cache_wanted(doc.path), 50);
        store_doc_record(doc.path, doc.fp, doc.record());
        wait_for_writes();
        EXPECT_EQ(QFileInfo::exists(paths.path), limit != 0);
        EXPECT_EQ(load_doc_record(doc.path, doc.fp).has_value(), limit != 0);
    }
}

// A record that can't be used is deleted by the read that refuses it, so it can't take up space or
// be tried again.
TEST(DocumentCache, StaleOversizedAndLinkedRecordsAreDeletedOnRead) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const DocumentCacheDocument doc(tmp, "outside/doc.txt");
    const QString record = doc_cache_paths(doc.path).path;
    // Holds a perfectly good record. If the read followed the link it would succeed, so the
    // refusal can only be due to the link itself.
    const QString victim = QString::fromStdString(tmp.write("victim.txt", doc.bytes()).string());
    editor::DocFingerprint changed = doc.fp;
    changed.size += 1;
    struct Case {
        const char* name;
        // Each case puts one kind of bad record in place. All but the damaged one hold valid
        // record bytes, so the other key, the fingerprint one byte larger, the limit of 16 bytes
        // or the link is the sole reason to refuse.
        std::function<void()> plant;
        editor::DocFingerprint expected;
        uint64_t limit;
    } cases[] = {
        {"other Qt", [&] { write_doc_file(record, doc.bytes("5.15.2/words-1")); }, doc.fp, 1 << 20},
        {"changed file", [&] { write_doc_file(record, doc.bytes()); }, changed, 1 << 20},
        {"too large", [&] { write_doc_file(record, doc.bytes()); }, doc.fp, 16},
        {"damaged", [&] { write_doc_file(record, "QELDOC garbage"); }, doc.fp, 1 << 20},
        {"link", [&] { QFile::link(victim, record); }, doc.fp, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        QDir().mkpath(QFileInfo(record).absolutePath());
        c.plant();
        // exists() follows links, so isSymLink() is asked too; a link with a missing target would
        // otherwise look like no file.
        ASSERT_TRUE(QFileInfo(record).exists() || QFileInfo(record).isSymLink());
        EXPECT_FALSE(read_doc_file(record, c.expected, c.limit));
        EXPECT_FALSE(QFileInfo(record).exists() || QFileInfo(record).isSymLink());
    }
    EXPECT_TRUE(QFileInfo::exists(victim));

    // A good record is read and touched; a link in its place is replaced by a real file.
    ASSERT_TRUE(write_doc_file(record, doc.bytes()));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    EXPECT_TRUE(load_doc_record(doc.path, doc.fp));
    // Loading sets the file's time to now, so records in use look young to the eviction. A day's
    // margin keeps coarse file times from mattering.
    EXPECT_GT(QFileInfo(record).lastModified(), old.addDays(1));
    QFile::remove(record);
    ASSERT_TRUE(QFile::link(victim, record));
    store_doc_record(doc.path, doc.fp, doc.record());
    wait_for_writes();
    EXPECT_FALSE(QFileInfo(record).isSymLink());
    EXPECT_TRUE(load_doc_record(doc.path, doc.fp));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    // Unchanged bytes show that the store replaced the link and did not write through it.
    EXPECT_EQ(v.readAll().toStdString(), doc.bytes());
}

// A project record has two possible homes, the project's own cache folder and the application
// cache as fallback. The test follows a record from the second to the first, then blocks the first
// with a link.
TEST(DocumentCache, ProjectRecordsFallBackAndReplaceTheFallback) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    const DocumentCacheDocument doc(tmp, "proj/src/doc.txt");
    const DocumentCacheDocument other(tmp, "linked/src/doc.txt");
    const QString project = base + "/proj/.qel/.qelproject";
    const QString linked = base + "/linked/.qel/.qelproject";
    ASSERT_EQ(create_project_file(project, base + "/proj/src").status, ProjectFile::Status::Ok);
    ASSERT_EQ(create_project_file(linked, base + "/linked/src").status, ProjectFile::Status::Ok);
    tmp.write("elsewhere/keep", "k");
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "linked/.qel/cache");
    AttachedRoots roots(
        {{base + "/proj/src", project, nullptr}, {base + "/linked/src", linked, nullptr}});

    // An older application-form record is read as the fallback, then replaced by the project
    // form at the next store.
    const DocCachePaths paths = doc_cache_paths(doc.path);
    ASSERT_TRUE(write_doc_file(paths.fallback, doc.bytes()));
    EXPECT_TRUE(load_doc_record(doc.path, doc.fp));
    store_doc_record(doc.path, doc.fp, doc.record());
    wait_for_writes();
    EXPECT_TRUE(QFileInfo::exists(paths.path));
    // The old copy has to go with the store, or two records of one document would remain.
    EXPECT_FALSE(QFileInfo::exists(paths.fallback));
    EXPECT_TRUE(QFileInfo::exists(base + "/proj/.qel/.gitignore"));

    // A linked cache folder keeps the records in the application cache.
    const DocCachePaths linked_paths = doc_cache_paths(other.path);
    store_doc_record(other.path, other.fp, other.record());
    wait_for_writes();
    EXPECT_TRUE(QFileInfo::exists(linked_paths.fallback));
    // Nothing but the original file may lie in the link's target; a record there would mean that
    // the store had followed the link.
    EXPECT_EQ(QDir(base + "/elsewhere").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"keep"});
    EXPECT_TRUE(load_doc_record(other.path, other.fp));

    clear_project_doc_cache(linked);  // a link: left alone
    EXPECT_TRUE(QFileInfo::exists(base + "/elsewhere/keep"));
    clear_project_doc_cache(project);
    EXPECT_FALSE(QFileInfo::exists(base + "/proj/.qel/cache"));
    clear_doc_cache();
    EXPECT_FALSE(QFileInfo::exists(doc_cache_dir()));
}

// Works on a bare folder with files of chosen ages, without a document or a root.
TEST(DocumentCache, EvictionDeletesTheOldestAndSparesYoungTemporaries) {
    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    struct File {
        const char* name;
        const char* age;  // for touch -d
        bool kept;
    } files[] = {
        {"a/oldest.qeldoc", "5 days ago", false},
        {"b/old.qeldoc", "4 days ago", false},
        {"a/middle.qeldoc", "3 days ago", true},
        {"new.qeldoc", "1 hour ago", true},
        {"a/stale.qeldoc.tmp1", "7 days ago", false},  // an old temporary goes first
        {"b/fresh.qeldoc.tmp2", "5 minutes ago", true},
        {"keep.qeldoc", "9 days ago", true},  // the file just written
        {"other.txt", "9 days ago", true},    // not the cache's
    };
    // The files are 1000 bytes each, and touch then sets the age, since a fresh write would make
    // them all equally young.
    for (const File& f : files) {
        tmp.write(f.name, std::string(1000, 'x'));
        QProcess touch;
        touch.start("touch", {"-d", f.age, base + "/" + f.name});
        ASSERT_TRUE(touch.waitForFinished());
    }
    // The four cache files that stay come to 4000 bytes, exactly the limit. keep.qeldoc is older
    // than any other record and survives only because it is named here.
    evict_doc_cache(base, 4000, base + "/keep.qeldoc");
    for (const File& f : files) EXPECT_EQ(QFileInfo::exists(base + "/" + f.name), f.kept) << f.name;
    // Even a limit of 0 spares the named file and the young temporary, which a writer may still be
    // filling.
    evict_doc_cache(base, 0, base + "/keep.qeldoc");
    EXPECT_TRUE(QFileInfo::exists(base + "/keep.qeldoc"));
    EXPECT_TRUE(QFileInfo::exists(base + "/b/fresh.qeldoc.tmp2"));
    EXPECT_FALSE(QFileInfo::exists(base + "/new.qeldoc"));
}

// All stores are started before the first wait, so the writes can overlap in the shared folder.
// The documents differ in length, from 100 to 131 lines.
TEST(DocumentCache, ManyStoresAtOnceAllLand) {
    test::TempHome home;
    editor::test::TempDir tmp;
    std::vector<std::unique_ptr<DocumentCacheDocument>> docs;
    for (int i = 0; i < 32; ++i)
        docs.push_back(
            std::make_unique<DocumentCacheDocument>(tmp, "many/f" + std::to_string(i), 100 + i));
    for (const auto& doc : docs) store_doc_record(doc->path, doc->fp, doc->record());
    wait_for_writes();
    for (const auto& doc : docs)
        EXPECT_TRUE(load_doc_record(doc->path, doc->fp)) << doc->path.toStdString();
}

TEST(DocumentCache, OversizedRecordIsRefusedWithoutReadingIt) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const DocumentCacheDocument doc(tmp, "outside/doc.txt");
    const QString record = doc_cache_paths(doc.path).path;
    // The file begins with a valid record, so its size is the only thing wrong with it.
    ASSERT_TRUE(write_doc_file(record, doc.bytes()));
    // Past the 4 GiB read cap whatever the limit: a sparse file, so nothing is written.
    ASSERT_TRUE(QFile::resize(record, (4097ll << 20)));
    // The limit passed is far larger than the file, which is 1 MiB over 4 GiB, so only the fixed
    // cap can refuse it.
    EXPECT_FALSE(read_doc_file(record, doc.fp, uint64_t(2147483647) << 20));
    EXPECT_FALSE(QFileInfo::exists(record));
}

}  // namespace
}  // namespace qel_app
