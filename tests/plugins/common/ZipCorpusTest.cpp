// The zip reader against python's zipfile on the Go standard library's zip test archives (zip64,
// data descriptors, UTF-8 and legacy names, prefixed and trailing data, broken directories).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "common/ZipArchive.h"

namespace qel_app {
namespace {

struct Listing {
    bool unreadable = false;
    std::vector<std::pair<QByteArray, QByteArray>> entries;  // raw name, bytes
};

Listing python_listing(const QString& path) {
    QProcess p;
    p.start("python3", {QEL_PYTHON_ZIP_SCRIPT, path});
    EXPECT_TRUE(p.waitForFinished(60'000));
    Listing listing;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts[0] == "unreadable") listing.unreadable = true;
        // Entries python cannot inflate are left out here as well.
        if (parts[0] == "ok" && parts.size() == 3)
            listing.entries.emplace_back(QByteArray::fromHex(parts[1]),
                                         QByteArray::fromHex(parts[2]));
    }
    return listing;
}

QByteArray read_all_zip_corpus(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ZipCorpus, SameEntriesAsPythonOrRefused) {
    const QDir dir(QEL_GO_ZIP_TESTDATA);
    if (!dir.exists()) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << QEL_GO_ZIP_TESTDATA;
        GTEST_SKIP() << "golang-1.19-src is not installed";
    }
    QTemporaryDir scratch;
    QStringList paths;
    for (const QString& name : dir.entryList({"*.zip", "*.notzip"}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    // One archive is kept as base64 text.
    const QByteArray decoded =
        QByteArray::fromBase64(read_all_zip_corpus(dir.filePath("go-no-datadesc-sig.zip.base64")));
    ASSERT_FALSE(decoded.isEmpty());
    QFile out(scratch.filePath("go-no-datadesc-sig.zip"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(decoded);
    out.close();
    paths << out.fileName();
    ASSERT_EQ(paths.size(), 30);  // 29 archives and one text that is none

    int matched = 0;
    QStringList without_entries;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const Listing expected = python_listing(path);
        const ZipEntries read = read_zip_entries(read_all_zip_corpus(path));
        if (read.refused || read.entries.empty()) {
            without_entries << QFileInfo(path).fileName() + (read.refused ? " refused" : "");
            // Refusing is allowed; inventing entries python does not see, or losing them silently
            // when python reads the archive, is not.
            if (!expected.unreadable && !expected.entries.empty() && !read.refused)
                ADD_FAILURE() << "no entries although python reads " << expected.entries.size();
            continue;
        }
        ASSERT_FALSE(expected.unreadable);
        ASSERT_EQ(read.entries.size(), expected.entries.size());
        for (size_t i = 0; i < expected.entries.size(); ++i) {
            EXPECT_EQ(read.entries[i].first.toUtf8(), expected.entries[i].first);
            EXPECT_EQ(read.entries[i].second, expected.entries[i].second);
        }
        ++matched;
    }
    RecordProperty("without_entries", without_entries.join(", ").toStdString());
    EXPECT_EQ(matched, 28);  // test-baddirsz.zip python refuses as well
}

}  // namespace
}  // namespace qel_app
