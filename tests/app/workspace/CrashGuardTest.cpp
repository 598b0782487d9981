/*
 * Checks how a crash while a file is being opened turns into a strike against that file. A guard
 * writes the path to a marker file before the open and clears it afterwards; a marker that
 * survives means the process died in between, and strike_pending_open moves it into the quarantine
 * list kept in the settings. A file counts as quarantined while its path, size and modification
 * time match an entry. The tests go from the list alone, through its JSON record and the settings,
 * to a child process that really aborts. Marker and settings share one temporary folder per test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>

#include <cstdlib>

#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/QuarantineList.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/frame/WarningCounter.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// The settings key of the marker. strike_pending_open still takes a path from here and removes the
// key, although guards write a separate file.
const QString kPendingOpen = QStringLiteral("session/pendingOpen");

// The time and strikes default to 0 because path, size and mtime alone decide whether two items
// mean the same file.
QuarantineItem item(const std::string& path, int64_t size, int64_t mtime, int64_t when = 0,
                    int32_t strikes = 0) {
    return {path, size, mtime, when, strikes};
}

// A changed size or mtime makes a new entry with its own count, so strikes against an old state of
// a file do not carry over to a new one.
TEST(QuarantineList, StrikesCountPerFileState) {
    QuarantineList list;
    list.add_strike(item("/a", 10, 5), 100);
    list.add_strike(item("/a", 10, 5, 7, 9), 200);  // when and strikes of the argument do not count
    ASSERT_EQ(1u, list.items.size());
    // Two calls give 2 strikes; the 9 passed in the argument is ignored, as is its time 7 in
    // favour of 200.
    EXPECT_EQ(2, list.items[0].strikes);
    EXPECT_EQ(200, list.items[0].when);
    list.add_strike(item("/a", 11, 5), 300);  // same path, another size
    list.add_strike(item("/A", 10, 5), 300);  // path bytes compare exactly
    ASSERT_EQ(3u, list.items.size());
    EXPECT_EQ(1, list.items[1].strikes);
    EXPECT_TRUE(list.contains(item("/a", 11, 5)));
    EXPECT_FALSE(list.contains(item("/a", 11, 6)));

    // Matches although the stored entry has time 200 and 2 strikes, since neither is part of the
    // comparison.
    EXPECT_TRUE(list.remove(item("/a", 10, 5, 1, 1)));
    EXPECT_FALSE(list.remove(item("/a", 10, 5)));
    ASSERT_EQ(2u, list.items.size());
    EXPECT_EQ("/a", list.items[0].path);
    EXPECT_EQ("/A", list.items[1].path);
}

TEST(QuarantineList, TheThirtyThirdFileEvictsTheOldestStrike) {
    QuarantineList list;
    // Fills the list to its limit of 32, with strike times from 1000 for /f0 to 1031 for /f31.
    for (int i = 0; i < 32; ++i) list.add_strike(item("/f" + std::to_string(i), i, 0), 1000 + i);
    list.add_strike(item("/f0", 0, 0), 5000);  // /f1 now has the oldest strike
    list.add_strike(item("/new", 1, 1), 6000);
    ASSERT_EQ(32u, list.items.size());
    EXPECT_FALSE(list.contains(item("/f1", 1, 0)));
    // A repeated strike renews the time but not the position: /f0 stays in front although it was
    // struck at 5000.
    EXPECT_EQ("/f0", list.items.front().path);
    EXPECT_EQ("/new", list.items.back().path);

    // Among equal oldest strikes the first in list order goes.
    QuarantineList ties;
    // All 33 strikes share the time 7, so adding /t32 pushes out /t0 and leaves /t1 in front.
    for (int i = 0; i < 33; ++i) ties.add_strike(item("/t" + std::to_string(i), 0, 0), 7);
    ASSERT_EQ(32u, ties.items.size());
    EXPECT_EQ("/t1", ties.items.front().path);
    EXPECT_EQ("/t32", ties.items.back().path);
}

TEST(QuarantineRecord, ReadsAsStoredAndRoundTrips) {
    QuarantineList list;
    // This mtime is far above 2^53, where a double no longer holds every integer, so a number
    // stored as a double would come back changed.
    list.items.push_back(item("/w/ä b.epub", 123, 1702600000123456789, 1702600000, 2));
    const QByteArray json = quarantine_json(list);
    EXPECT_EQ(QByteArray(R"({"items":[{"mtime":1702600000123456789,"path":"/w/ä b.epub",)"
                         R"("size":123,"strikes":2,"when":1702600000}],"v":1})"),
              json);
    const QuarantineList back = parse_quarantine(json);
    ASSERT_EQ(1u, back.items.size());
    EXPECT_EQ(1702600000123456789, back.items[0].mtime);  // all 64 bits survive
    EXPECT_TRUE(back.items[0].same_file(list.items[0]));
    EXPECT_EQ(2, back.items[0].strikes);

    // Entries with an empty or absent path, or that are no objects, are dropped, which leaves /x
    // and /y. In /y the string size and the fractional mtime count as absent: 2.5 gives 0 and not
    // 2. Absent strikes read as 1.
    const QuarantineList defaults =
        parse_quarantine(R"({"v":1,"items":[{"path":"/x"},{"path":""},{"size":4},7,)"
                         R"({"path":"/y","size":"4","strikes":1.5,"mtime":2.5}]})");
    ASSERT_EQ(2u, defaults.items.size());
    EXPECT_EQ(item("/x", 0, 0, 0, 1).path, defaults.items[0].path);
    EXPECT_EQ(1, defaults.items[0].strikes);
    EXPECT_EQ(0, defaults.items[1].size);
    EXPECT_EQ(0, defaults.items[1].mtime);
    EXPECT_EQ(1, defaults.items[1].strikes);
    EXPECT_TRUE(parse_quarantine(R"({"v":1,"items":{}})").items.empty());
}

TEST(QuarantineRecord, UnusableRecordsLoadEmptyWithTheirWarning) {
    struct Case {
        QByteArray json;
        QString warning;  // empty: no warning
    };
    // An empty record is the normal state before the first strike and stays silent. A version
    // given as a string is not taken for a newer one, so "9" brings no warning either.
    const Case cases[] = {
        {"", ""},
        {"{", "Quarantine record does not parse (unterminated object); treating it as empty"},
        {"[1]", "Quarantine record is not an object; treating it as empty"},
        {R"({"v":2,"items":[{"path":"/a"}]})",
         "Quarantine record is version 2, newer than 1; ignoring it"},
        {R"({"v":"9","items":[]})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        // A fresh counter for each case, so a warning from one record cannot count for the next.
        test::WarningCounter warnings;
        EXPECT_TRUE(parse_quarantine(c.json).items.empty());
        EXPECT_EQ(c.warning.isEmpty() ? 0 : 1, warnings.count());
        EXPECT_EQ(c.warning, warnings.last());
    }
}

TEST(QuarantineRecord, MoreThanThirtyTwoLoadAsTheNewest) {
    QuarantineList stored;
    // 17 and 40 share no factor, so the times are 0 to 39, each once, in mixed order: 0, 17, 34,
    // 11 and so on. Position in the list therefore says nothing about age.
    for (int i = 0; i < 40; ++i)
        stored.items.push_back(item("/f" + std::to_string(i), 0, 0, (i * 17) % 40, 1));
    const QuarantineList loaded = parse_quarantine(quarantine_json(stored));
    ASSERT_EQ(32u, loaded.items.size());
    // Of the times 0 to 39 the newest 32 are 8 to 39.
    for (const QuarantineItem& i : loaded.items) EXPECT_GE(i.when, 8) << i.path;
}

TEST(QuarantineSettings, SavedSyncedAndLoadedAfresh) {
    test::TempSettings settings;
    EXPECT_TRUE(load_quarantine().items.empty());
    QuarantineList list;
    list.add_strike(item("/a", 1, 2), 3);
    save_quarantine(list);
    // On disk at once, as a compact JSON string.
    EXPECT_TRUE(settings.read_ini().contains("quarantine=\"{\\\"items\\\":[{"));
    EXPECT_EQ(1u, load_quarantine().items.size());
    // Changes the file behind the back of QSettings, so the load has to read it again instead of
    // using values held in memory.
    settings.write_ini("[session]\nquarantine=garbage\n");
    test::WarningCounter warnings;
    EXPECT_TRUE(load_quarantine().items.empty());
    EXPECT_EQ(1, warnings.count());
}

TEST(QuarantineSettings, ItemOfAFileAndOfAMissingOne) {
    test::TempSettings settings;
    test::Tree tree;
    const QString file = tree.write("d/a.txt", "12345");
    // The detour through d/.. and the single dot must be cleaned away, or one file could be
    // quarantined under several spellings.
    const QuarantineItem present = quarantine_item_for(tree.path("d/../d/./a.txt"));
    EXPECT_EQ(file.toStdString(), present.path);
    EXPECT_EQ(5, present.size);
    // The mtime is in nanoseconds but has millisecond precision, hence the factor of 1000000.
    EXPECT_EQ(QFileInfo(file).lastModified().toMSecsSinceEpoch() * 1000000, present.mtime);
    EXPECT_EQ(0, present.when);
    EXPECT_EQ(0, present.strikes);
    const QuarantineItem missing = quarantine_item_for(tree.path("gone"));
    EXPECT_EQ(0, missing.size);
    EXPECT_EQ(0, missing.mtime);

    // A marker an older run left in the settings.
    QSettings().setValue(kPendingOpen, tree.path("gone"));
    // Striking returns the marked path and uses up the marker, so a second call below returns an
    // empty string and adds no strike.
    EXPECT_EQ(tree.path("gone"), strike_pending_open());
    EXPECT_FALSE(QSettings().contains(kPendingOpen));
    // A missing file can be quarantined too: its size and mtime of 0 keep matching for as long as
    // it stays missing.
    EXPECT_TRUE(is_quarantined(tree.path("gone")));
    unquarantine(tree.path("gone"));
    EXPECT_FALSE(is_quarantined(tree.path("gone")));
    EXPECT_EQ(QString(), strike_pending_open());  // nothing left to strike
    EXPECT_TRUE(load_quarantine().items.empty());
}

TEST(PendingOpen, MarkerFollowsTheOpen) {
    test::TempSettings settings;
    // The delay is process-wide, so it is put back at the end; ReleaseWaitsFiveSecondsByDefault
    // depends on that.
    const int saved_delay = pending_open_release_ms();
    set_pending_open_release_ms(30);
    const auto marked = [] { return QFileInfo::exists(pending_open_file()); };
    // The settings themselves are never rewritten for the marker.
    QSettings().setValue("other/key", 1);
    // Puts the key on disk before the snapshot, so that a later difference could come from the
    // marker alone.
    QSettings().sync();
    const QByteArray ini = settings.read_ini();
    {
        PendingOpenGuard failed("/w/a.txt");
        EXPECT_EQ("/w/a.txt", pending_open());
        EXPECT_EQ(settings.folder() + "/Brenx/Qel.pendingOpen", pending_open_file());
        QFile marker(pending_open_file());  // in the file at once
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
        EXPECT_EQ("/w/a.txt", marker.readAll());
    }
    EXPECT_FALSE(marked());  // a failed open clears at once
    EXPECT_EQ(ini, settings.read_ini());
    // The settings file is alone in the folder: clearing the marker leaves no temporary or lock
    // file behind.
    EXPECT_EQ(QStringList({"Qel.conf"}), QDir(settings.folder() + "/Brenx").entryList(QDir::Files));

    {
        PendingOpenGuard opened("/w/b.txt");
        // Hands the clearing to a timer, so the destructor leaves the marker in place. A crash
        // shortly after the open is then still blamed on the file.
        opened.release_later(opened.path());
        EXPECT_TRUE(opened.released());
    }
    // The timer needs the event loop, which first runs in the wait below, so the marker is still
    // there here.
    EXPECT_EQ("/w/b.txt", pending_open());
    QTRY_VERIFY_WITH_TIMEOUT(!marked(), 5000);

    // Overlapping opens: each clear removes only its own path.
    {
        // The marker holds one path, and the last writer wins. /w/2 replaces /w/1, then /w/3, so
        // neither the delayed clear of the first guard nor the destructor of the unrelated one
        // finds its own path.
        PendingOpenGuard first("/w/1");
        set_pending_open("/w/2");
        first.release_later(first.path());
        PendingOpenGuard unrelated("/w/3");
        set_pending_open("/w/2");
    }
    EXPECT_EQ("/w/2", pending_open());
    // Does by hand what the delayed clear for /w/1 does: the marker names /w/2, so it stays.
    clear_pending_open_if("/w/1");
    EXPECT_EQ("/w/2", pending_open());
    clear_pending_open();
    EXPECT_FALSE(marked());
    EXPECT_EQ(ini, settings.read_ini());
    set_pending_open_release_ms(saved_delay);
}

TEST(PendingOpen, ReleaseWaitsFiveSecondsByDefault) {
    EXPECT_EQ(5000, pending_open_release_ms());
}

// A run that aborts while it opens a file; PendingOpen.CrashBecomesAStrike starts it.
TEST(PendingOpenCrash, DISABLED_Child) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("QEL_CHILD_CONFIG"));
    // A core limit of zero keeps the intended abort from leaving a core dump.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The guard writes the marker into the parent's settings folder. abort() runs no destructors,
    // so the marker outlives the process.
    PendingOpenGuard guard(qEnvironmentVariable("QEL_CHILD_OPENS"));
    std::abort();
}

// Size and mtime in nanoseconds as stat reports them.
std::pair<int64_t, int64_t> stat_of(const QString& path) {
    // The format prints the size and the mtime in seconds with three decimals, for example "1234
    // 1600000000.123".
    const test::ToolRun run = test::run_tool("stat", {"-c", "%s %.3Y", path});
    const QList<QByteArray> parts = run.out.trimmed().split(' ');
    if (run.exit_code != 0 || parts.size() != 2) return {-1, -1};
    const QList<QByteArray> secs = parts[1].split('.');
    // "1600000000.123" becomes 1600000000 * 1000 + 123 = 1600000000123 ms. Without a fraction,
    // value(1) is empty and adds 0.
    const int64_t ms = secs[0].toLongLong() * 1000 + secs.value(1).toLongLong();
    return {parts[0].toLongLong(), ms * 1000000};
}

TEST(PendingOpen, CrashBecomesAStrike) {
    test::TempSettings settings;
    test::Tree tree;
    const QString file = tree.write("book.epub", QByteArray(1234, 'b'));
    // Starts this same test program again for the child alone. Both flags are needed, because the
    // filter by itself does not run a disabled test.
    const auto crash = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QEL_CHILD_CONFIG", settings.folder());
        env.insert("QEL_CHILD_OPENS", file);
        p.setProcessEnvironment(env);
        p.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=PendingOpenCrash.DISABLED_Child"});
        EXPECT_TRUE(p.waitForFinished(60000));
        // Tells a death by signal from a normal exit; a child that merely failed would prove
        // nothing about the marker.
        EXPECT_EQ(QProcess::CrashExit, p.exitStatus());
    };
    crash();
    EXPECT_EQ(file, pending_open());
    EXPECT_EQ(file, strike_pending_open());
    EXPECT_FALSE(QFileInfo::exists(pending_open_file()));
    QuarantineList list = load_quarantine();
    ASSERT_EQ(1u, list.items.size());
    // Size and mtime come from the stat tool, so the stored values are checked against a source
    // other than Qt.
    const auto [size, mtime] = stat_of(file);
    EXPECT_EQ(size, list.items[0].size);
    EXPECT_EQ(mtime, list.items[0].mtime);
    EXPECT_EQ(1, list.items[0].strikes);
    EXPECT_LE(std::abs(QDateTime::currentSecsSinceEpoch() - list.items[0].when), 60);
    EXPECT_TRUE(is_quarantined(file));

    // The file has not changed since the first crash, so the second strike lands on the same
    // entry.
    crash();
    EXPECT_EQ(file, strike_pending_open());
    list = load_quarantine();
    ASSERT_EQ(1u, list.items.size());
    EXPECT_EQ(2, list.items[0].strikes);

    // Touching the file ends the quarantine without writing the record.
    const QByteArray before = settings.read_ini();
    QFile f(file);
    // ReadWrite does not truncate, so the size stays 1234 and the mtime alone changes.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(1600000000123),
                              QFileDevice::FileModificationTime));
    f.close();
    // The entry with its 2 strikes is still stored; it just no longer matches the file's mtime.
    EXPECT_FALSE(is_quarantined(file));
    EXPECT_EQ(before, settings.read_ini());
}

}  // namespace
}  // namespace qel_app
