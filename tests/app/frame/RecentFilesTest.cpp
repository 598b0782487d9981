/*
 * Exercises a bounded list of recent paths, newest first, that mirrors itself into QSettings under
 * the key it is given. A TempSettings comes before the list in these tests, because the list takes
 * its entries and its maximum from the settings in force. The checks then compare three things
 * that must agree: the list in memory, the stored copy and the number of changed signals. The last
 * test starts this same binary again to show that the list can be read by another process.
 */
#include "app/frame/RecentFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include "../QtPrinters.h"
#include "TempSettings.h"

namespace qel_app {
namespace {

// QSettings objects on the same file share their data within a process, so a fresh one here sees
// the list's writes at once, independent of the list's own memory.
QStringList stored(const QString& key = "recent/files") {
    return QSettings().value(key).toStringList();
}

TEST(RecentFiles, SixthPathDropsTheOldest) {
    test::TempSettings home;
    RecentFiles list("recent/files");
    QSignalSpy spy(&list, &RecentFiles::changed);
    EXPECT_EQ(5, list.max());
    // The sixth add pushes out "/a". Adding and dropping together give one signal, hence six
    // signals for six adds.
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"}) list.add(p);
    const QStringList expected = {"/f", "/e", "/d", "/c", "/b"};
    EXPECT_EQ(expected, list.paths());
    EXPECT_EQ(expected, stored());
    EXPECT_EQ(6, spy.count());
}

TEST(RecentFiles, ReAddingMovesToTheFrontAndCaseDistinctPathsStayTwo) {
    test::TempSettings home;
    RecentFiles list("recent/projects");
    QSignalSpy spy(&list, &RecentFiles::changed);
    for (const char* p : {"/a", "/b", "/c", "/a"}) list.add(p);
    EXPECT_EQ(QStringList({"/a", "/c", "/b"}), list.paths());
    list.add("/a");  // already first: the list stays, the signal still comes
    EXPECT_EQ(QStringList({"/a", "/c", "/b"}), list.paths());
    EXPECT_EQ(5, spy.count());
    // An empty path is ignored without a signal.
    list.add("");
    EXPECT_EQ(5, spy.count());

    list.add("/x/Readme.md");
    list.add("/x/README.md");
    // Three entries plus these two make exactly five, the default maximum, so nothing is dropped
    // and both spellings can be seen.
    EXPECT_EQ(QStringList({"/x/README.md", "/x/Readme.md", "/a", "/c", "/b"}), list.paths());
    EXPECT_EQ(list.paths(), stored("recent/projects"));
}

TEST(RecentFiles, RemoveAndClearAnnounceOnlyRealChanges) {
    test::TempSettings home;
    RecentFiles list("recent/files");
    list.add("/a");
    list.add("/b");
    // The spy starts after the two adds, so it counts only what remove and clear announce.
    QSignalSpy spy(&list, &RecentFiles::changed);
    list.remove("/missing");
    EXPECT_EQ(0, spy.count());
    list.remove("/a");
    EXPECT_EQ(QStringList({"/b"}), list.paths());
    EXPECT_EQ(QStringList({"/b"}), stored());
    list.clear();
    EXPECT_TRUE(list.paths().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    // Clearing an empty list is silent: the two signals come from removing "/a" and from the first
    // clear.
    list.clear();
    EXPECT_EQ(2, spy.count());
}

TEST(RecentFiles, MaximumZeroOrNegativeTakesNothing) {
    for (const QByteArray stored_max : {"0", "-3"}) {
        SCOPED_TRACE(stored_max.toStdString());
        test::TempSettings home;
        // In an INI file a backslash separates groups within a key, so this sets
        // settings/file/recentFilesMax.
        home.write_ini("[settings]\nfile\\recentFilesMax=" + stored_max + "\n");
        RecentFiles list("recent/files");
        QSignalSpy spy(&list, &RecentFiles::changed);
        EXPECT_EQ(0, list.max());
        list.add("/a");
        EXPECT_TRUE(list.paths().isEmpty());
        EXPECT_EQ(0, spy.count());
        // The refused add must not even leave an empty list behind in the settings.
        EXPECT_FALSE(QSettings().contains("recent/files"));
    }
}

TEST(RecentFiles, SetMaxShortensSavesAndAnnounces) {
    test::TempSettings home;
    RecentFiles list("recent/files");
    for (const char* p : {"/a", "/b", "/c"}) list.add(p);
    QSignalSpy spy(&list, &RecentFiles::changed);

    list.set_max(5);  // same value, within bounds
    EXPECT_EQ(0, spy.count());
    list.set_max(8);  // larger: nothing dropped, the maximum changed
    EXPECT_EQ(1, spy.count());
    list.set_max(2);
    EXPECT_EQ(QStringList({"/c", "/b"}), list.paths());
    EXPECT_EQ(QStringList({"/c", "/b"}), stored());
    EXPECT_EQ(2, spy.count());
    list.set_max(-4);
    EXPECT_EQ(0, list.max());
    EXPECT_TRUE(list.paths().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(3, spy.count());
    // The -4 before was stored as 0, so 0 is now the same value and stays silent. The three
    // signals belong to 8, 2 and -4.
    list.set_max(0);
    EXPECT_EQ(3, spy.count());
}

TEST(RecentFiles, LongStoredListIsShortenedInMemoryAndWrittenBackAtTheNextChange) {
    test::TempSettings home;
    const QByteArray ini = "[settings]\nfile\\recentFilesMax=2\n\n[recent]\nfiles=/a, /b, /c, /d\n";
    home.write_ini(ini);
    RecentFiles list("recent/files");
    EXPECT_EQ(QStringList({"/a", "/b"}), list.paths());
    EXPECT_EQ(ini, home.read_ini()) << "loading must not rewrite the stored list";
    list.add("/e");
    // "/e" goes before the loaded "/a" and "/b", and the cut to two drops "/b". The stored "/c"
    // and "/d" vanish with this write.
    EXPECT_EQ(QStringList({"/e", "/a"}), list.paths());
    EXPECT_EQ(QStringList({"/e", "/a"}), stored());
}

// Run only in a second process by the test below: prints the saved list.
TEST(RecentFiles, DISABLED_ChildPrintsSavedList) {
    const QString folder = qEnvironmentVariable("QEL_RECENT_CHILD_SETTINGS");
    ASSERT_FALSE(folder.isEmpty()) << "the child of SecondProcessReadsSavedList";
    // setPath does not affect QSettings objects that already exist, so it has to come before
    // files() is called.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    printf("LIST:%s\n", qPrintable(RecentFiles::files().paths().join(u'|')));
}

TEST(RecentFiles, SecondProcessReadsSavedList) {
    test::TempSettings home;
    {
        // The list is gone before the child starts, so the child depends on what was saved to
        // disk.
        RecentFiles list("recent/files");
        for (const char* p : {"/home/u/one.txt", "/home/u/two, with comma.txt", "/home/u/three"})
            list.add(p);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QEL_RECENT_CHILD_SETTINGS", home.folder());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=RecentFiles.DISABLED_ChildPrintsSavedList"});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(0, child.exitCode()) << child.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // Looks for the line within the output, because the test runner prints its own lines to the
    // same stream.
    EXPECT_TRUE(out.contains("LIST:/home/u/three|/home/u/two, with comma.txt|/home/u/one.txt\n"))
        << out.toStdString();
}

}  // namespace
}  // namespace qel_app
