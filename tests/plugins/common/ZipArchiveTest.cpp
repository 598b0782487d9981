/*
 * Runs read_zip_entries and ZipArchive over archives built by a python3 child process. make_zip
 * works through temporary files and hands the archive back as bytes in memory; several tests then
 * patch those bytes to get names or headers python would not write. Patches keep the length,
 * because a zip finds its entries by stored offsets. Two outcomes are kept apart: a refused
 * archive yields no entries at all, while bytes that are no zip, or one damaged entry, leave
 * refused false.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ZipArchive.h"
#include "PeakMemory.h"

namespace qel_app {
namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// False covers a failure to start, a crash, a non-zero exit and five minutes without an end. The
// exit code means something only after a normal exit, so exitStatus() is asked first.
bool python(const QString& script, const QStringList& args) {
    QProcess p;
    p.start("python3", QStringList{"-c", script} + args);
    return p.waitForFinished(300'000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

// A zip made by python's zipfile; entries are (name, bytes), stored uncompressed when asked.
QByteArray make_zip(const std::vector<std::pair<QString, QByteArray>>& entries,
                    bool stored = false) {
    QTemporaryDir dir;
    QStringList args{dir.filePath("z.zip"), stored ? "stored" : "deflated"};
    for (size_t i = 0; i < entries.size(); ++i) {
        // Data files are named by index, so an entry name such as "dir/" or "/etc/passwd" goes
        // into the archive but is not used as a path on disk. The script takes names from argv[3],
        // argv[5] and so on, and data paths from argv[4], argv[6] and so on.
        const QString data = dir.filePath(QString::number(i));
        QFile f(data);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(entries[i].second);
        f.close();
        args << entries[i].first << data;
    }
    EXPECT_TRUE(
        python("import sys, zipfile\n"
               "mode = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else zipfile.ZIP_DEFLATED\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', mode) as z:\n"
               "    for name, path in zip(sys.argv[3::2], sys.argv[4::2]):\n"
               "        z.writestr(name, open(path, 'rb').read())\n",
               args));
    return read_all(dir.filePath("z.zip"));
}

std::vector<QString> names(const ZipEntries& read) {
    std::vector<QString> out;
    for (const auto& [name, bytes] : read.entries) out.push_back(name);
    return out;
}

TEST(ZipArchive, ReadsFileEntriesInArchiveOrder) {
    const QByteArray zip = make_zip({{"b.txt", "bee"},
                                     {"dir/", ""},
                                     {"dir/a.xhtml", QByteArray(100'000, 'a')},
                                     {QString::fromUtf8("\xD0\x96.txt"), "zh"}});
    const ZipEntries read = read_zip_entries(zip);
    EXPECT_FALSE(read.refused);
    EXPECT_EQ(names(read),
              (std::vector<QString>{"b.txt", "dir/a.xhtml", QString::fromUtf8("\xD0\x96.txt")}));
    // The directory entry is dropped, so the third entry written comes out at index 1.
    EXPECT_EQ(read.entries[1].second, QByteArray(100'000, 'a'));

    ZipArchive archive(zip);
    EXPECT_EQ(archive.find("b.txt"), QByteArray("bee"));
    EXPECT_EQ(archive.find("missing"), std::nullopt);
    EXPECT_EQ(archive.find("dir/"), std::nullopt);
}

TEST(ZipArchive, NotAnArchiveIsToldApartFromRefused) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("plain text"), QByteArray(70'000, 'P')}) {
        // Bytes that are no zip get the same answer here as the valid but empty archive below;
        // state() is what names the case.
        const ZipEntries read = read_zip_entries(bytes);
        EXPECT_FALSE(read.refused);
        EXPECT_TRUE(read.entries.empty());
        EXPECT_EQ(ZipArchive(bytes).state(), ZipArchive::State::not_an_archive);
    }
    const ZipEntries empty = read_zip_entries(make_zip({}));
    EXPECT_FALSE(empty.refused);
    EXPECT_TRUE(empty.entries.empty());
}

TEST(ZipArchive, UnsafeNamesMakeTheArchiveUnreadable) {
    // Names python cannot write are patched in over a placeholder of the same length.
    const struct {
        QString placeholder;
        QByteArray raw;
        bool refused;
    } cases[] = {
        {"/etc/passwd", "/etc/passwd", true},
        {"a/../b", "a/../b", true},
        {"../b", "../b", true},
        {"a\\b", "a\\b", true},
        {"aZb", QByteArray("a\0b", 3), true},
        {"aZZb",
         "a\xC3\x28"
         "b",
         true},
        {QString(512, 'n'), QByteArray(512, 'n'), true},
        {QString(511, 'n'), QByteArray(511, 'n'), false},
        {"a..b/..c", "a..b/..c", false},
        {"CQ/a", "C:/a", true},
        {"dQa", "d:a", true},
        {"a/CQ", "a/C:", false},
    };
    for (const auto& c : cases) {
        QByteArray zip = make_zip({{"good.txt", "g"}, {c.placeholder, "x"}});
        // The name stands in the local header and again in the central directory, and replace()
        // changes both. The checksum covers only the data, so the name is the one thing that
        // differs. In "aZZb" the two Zs become C3 28, where C3 opens a two-byte UTF-8 sequence
        // that 28 cannot continue.
        zip.replace(c.placeholder.toUtf8(), c.raw);
        const ZipEntries read = read_zip_entries(zip);
        EXPECT_EQ(read.refused, c.refused) << c.raw.toHex().toStdString();
        // One bad name costs the whole archive: good.txt is lost too, giving 0 entries rather than
        // 1. The accepted rows mark the borders: 511 bytes pass and 512 do not, double dots inside
        // a longer path part pass, and "C:" passes after a slash.
        EXPECT_EQ(read.entries.size(), c.refused ? 0u : 2u) << c.raw.toStdString();
        if (c.refused) {
            EXPECT_EQ(ZipArchive(zip).find("good.txt"), std::nullopt);
        }
    }
}

TEST(ZipArchive, EntryWithBadChecksumIsLeftOut) {
    QByteArray zip =
        make_zip({{"a.txt", "first-entry-data"}, {"b.txt", "second-entry-data"}}, true);
    // Stored mode leaves the text readable in the file, so it can be changed directly. Both
    // strings are 16 bytes and the recorded checksum is still that of the old text.
    zip.replace("first-entry-data", "first-entry-dat!");
    const ZipEntries read = read_zip_entries(zip);
    EXPECT_FALSE(read.refused);
    EXPECT_EQ(names(read), std::vector<QString>{"b.txt"});
}

TEST(ZipArchive, CapsOnEntriesAndInflatedBytes) {
    // The entries hold 5, 5 and 1 bytes, 11 together. In each pair of rows one limit sits exactly
    // at what the archive needs, which passes, and then one below, which refuses.
    const QByteArray three = make_zip({{"a", "12345"}, {"b", "67890"}, {"c", "x"}});
    const struct {
        ZipLimits limits;
        bool refused;
    } cases[] = {
        {{3, 100, 100}, false}, {{2, 100, 100}, true},  // entries
        {{3, 5, 100}, false},   {{3, 4, 100}, true},    // one entry's bytes
        {{3, 100, 11}, false},  {{3, 100, 10}, true},   // all bytes
    };
    for (const auto& c : cases) {
        const ZipEntries read = read_zip_entries(three, c.limits);
        EXPECT_EQ(read.refused, c.refused)
            << c.limits.max_entries << " " << c.limits.max_entry_bytes << " "
            << c.limits.max_total_bytes;
        EXPECT_EQ(read.entries.size(), c.refused ? 0u : 3u);
    }
    // Lookups of single entries count against the same caps.
    ZipArchive archive(three, {3, 100, 7});
    EXPECT_EQ(archive.find("a"), QByteArray("12345"));
    // "a" used 5 of the 7 bytes and "b" would bring the sum to 10. The refusal lasts: "c" needs
    // only 1 byte but is not returned either.
    EXPECT_EQ(archive.find("b"), std::nullopt);
    EXPECT_EQ(archive.state(), ZipArchive::State::refused);
    EXPECT_EQ(archive.find("c"), std::nullopt);
}

TEST(ZipArchive, EntryDeclaringASizeOtherThanItsOwnIsNeverCut) {
    // The declared size only sizes the read buffer: an entry saying it is smaller or larger
    // than its data comes out whole or not at all, never cut at the declared length.
    const QByteArray text = QByteArray("0123456789").repeated(20'000);
    const QByteArray made = make_zip({{"a.txt", text}});
    int whole = 0;
    // The real size is 200,000 bytes, so these are far below, one below, one above and far above
    // it.
    for (const uint32_t declared : {2u, 199'999u, 200'001u, 1u << 24}) {
        QByteArray zip = made;
        const char local[] = {'P', 'K', 3, 4};
        const char central[] = {'P', 'K', 1, 2};
        const qsizetype l = zip.indexOf(QByteArray(local, 4));
        const qsizetype c = zip.indexOf(QByteArray(central, 4));
        ASSERT_GE(l, 0);
        ASSERT_GT(c, l);
        // The uncompressed size sits 22 bytes into a local header and 24 into a central directory
        // record; both are changed so that they agree. The bytes are shared with made until data()
        // detaches them, so each round starts from the intact archive.
        for (const qsizetype at : {l + 22, c + 24}) std::memcpy(zip.data() + at, &declared, 4);
        ZipArchive archive(zip);
        const std::optional<QByteArray> got = archive.extract(0);
        if (got) {
            EXPECT_EQ(*got, text) << declared;
            ++whole;
        }
    }
    std::printf("entries read whole: %d of 4 (the zip library may refuse the others)\n", whole);
}

// What a reader uses to inflate into its own memory and to trust bytes it was handed: the last
// entry of a name, the directory's size and checksum, and an inflation of exactly the declared
// size that fails on anything else and leaves the caps as an ordinary extraction finds them.
TEST(ZipArchive, DeclaredEntriesLookedUpCheckedAndInflatedInPlace) {
    const QByteArray zip = make_zip({{"p.png", "picture"}, {"dir/x", "other"}, {"p.png", "later"}});
    ZipArchive archive(zip, {3, 100, 12});
    ASSERT_EQ(archive.index_of("p.png"), std::optional<uint64_t>(2));
    EXPECT_EQ(archive.index_of("missing"), std::nullopt);
    EXPECT_EQ(archive.declared_size(2), 5u);
    const struct {
        const char* bytes;
        bool declared;
    } checks[] = {{"later", true}, {"latex", false}, {"late", false}, {"picture", false}};
    // "latex" has the right length but the wrong checksum, "late" has the wrong length, and
    // "picture" is the data of the other p.png, at index 0.
    for (const auto& c : checks)
        EXPECT_EQ(c.declared, archive.declares(2, c.bytes, std::strlen(c.bytes))) << c.bytes;

    char buffer[16] = {};
    EXPECT_FALSE(archive.extract_to(2, buffer, 4)) << "shorter than the entry";
    EXPECT_FALSE(archive.extract_to(2, buffer, 6)) << "longer than the entry";
    ASSERT_TRUE(archive.extract_to(2, buffer, 5));
    EXPECT_EQ(QByteArray(buffer, 5), "later");
    // 5 of the 12 bytes allowed were counted once; "picture" (7) still fits, "other" does not.
    EXPECT_EQ(archive.inflated_bytes(), 5u);
    // The failed calls with 4 and 6 added nothing to the count. Reaching 12 exactly is allowed,
    // while "other" would make 17.
    EXPECT_EQ(archive.extract(0), QByteArray("picture"));
    EXPECT_EQ(archive.extract(1), std::nullopt);
    EXPECT_EQ(archive.state(), ZipArchive::State::refused);
}

TEST(ZipArchive, InputSizeCapAndTruncation) {
    const QByteArray zip = make_zip({{"a.txt", QByteArray(1000, 'a')}, {"b.txt", "b"}});
    ZipLimits small;
    small.max_input_bytes = uint64_t(zip.size()) - 1;
    EXPECT_TRUE(read_zip_entries(zip, small).refused);
    EXPECT_EQ(ZipArchive(zip, small).find("b.txt"), std::nullopt);
    small.max_input_bytes = uint64_t(zip.size());
    EXPECT_EQ(read_zip_entries(zip, small).entries.size(), 2u);
    // A cut archive has lost its directory: no entries, and nothing is read past its end.
    for (const qsizetype keep : {qsizetype(0), qsizetype(30), zip.size() / 2, zip.size() - 1}) {
        const ZipEntries read = read_zip_entries(zip.left(keep));
        EXPECT_TRUE(read.entries.empty()) << keep;
    }
}

TEST(ZipArchive, DefaultEntryCountCap) {
    QTemporaryDir dir;
    // The entries are empty, so the count is what matters, not the bytes. 65,537 does not fit the
    // 16-bit count of a plain end record, so python adds ZIP64 records.
    ASSERT_TRUE(
        python("import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    for i in range(65537): z.writestr(str(i), b'')\n",
               {dir.filePath("many.zip")}));
    const ZipEntries read = read_zip_entries(read_all(dir.filePath("many.zip")));
    EXPECT_TRUE(read.refused);
    EXPECT_TRUE(read.entries.empty());
}

TEST(ZipArchive, BombStopsAtTheCapsWithFlatMemory) {
    // A few MB of zip inflating to 4 GiB, kept between runs since it takes seconds to make.
    const QString path = QString(QEL_GENERATED_DATA_DIR) + "/bomb-4gib.zip";
    if (!QFile::exists(path)) {
        QDir().mkpath(QEL_GENERATED_DATA_DIR);
        // 256 blocks of 16 MiB make the 4 GiB. The work goes to a .part file that is renamed at
        // the end, so an interrupted run leaves nothing at path that a later run would take for a
        // finished archive.
        ASSERT_TRUE(
            python("import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1] + '.part', 'w', zipfile.ZIP_DEFLATED,\n"
                   "                     compresslevel=1) as z:\n"
                   "    with z.open('zeros.bin', 'w', force_zip64=True) as f:\n"
                   "        block = bytes(1 << 24)\n"
                   "        for _ in range(256): f.write(block)\n",
                   {path}));
        ASSERT_TRUE(QFile::rename(path + ".part", path));
    }
    const QByteArray zip = read_all(path);
    ASSERT_LT(zip.size(), 32 << 20);
    // The peak is reset only after the zip is in memory, so its own bytes belong to the baseline
    // and the difference shows what reading it costs.
    qel_test::reset_peak();
    const uint64_t before = qel_test::status_kib("VmRSS:");
    const ZipEntries read = read_zip_entries(zip);
    // The bound below is 320 MiB counted in KiB: the 256 MiB cap plus 64 MiB of room. Under
    // AddressSanitizer another 32 MiB is allowed for shadow memory.
    const uint64_t peak = qel_test::status_kib("VmHWM:");
    EXPECT_TRUE(read.refused);
    EXPECT_TRUE(read.entries.empty());
    // Bounded by the one-entry cap of 256 MiB, far below the 4 GiB the archive claims.
    EXPECT_LT(peak - before, (320u << 10) + qel_test::sanitizer_shadow(256u << 10)) << "KiB";
}

}  // namespace
}  // namespace qel_app
