/*
 * Checks how the tabs of a window are stored, read back, trimmed, merged and split. A session is
 * named by a handle: the empty string means the main session, kept in QSettings under
 * session/tabs, and a path means a project's JSON file. Many tests put raw bytes on one side and
 * the parsed session on the other, so that the stored form is checked as well as the round trip.
 * The last tests cover the form of recovery ids and the clean shutdown mark, which is also tried
 * across real processes, since a crash cannot be played inside one.
 */
#include "app/workspace/SessionStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include "WorkspaceTestSupport.h"
#include "app/workspace/RecoveryId.h"
#include "app/workspace/SessionMarks.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {

// gtest finds this by the namespace of its argument, so it has to stand in qel_app itself and not
// in the unnamed namespace below.
void PrintTo(const SessionTab& t, std::ostream* os) {
    *os << '{' << t.path.toStdString() << '|' << t.encoding.toStdString() << '|' << t.resolved
        << '|' << t.recovery.toStdString() << '|' << t.title.toStdString() << '}';
}

namespace {

const QString kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class SessionStoreTest : public ::testing::Test {
  protected:
    test::TempSettings settings_;
    test::Tree tree_;
    // Built from tree_, as file_ is from home_, so these members must stay declared in this order.
    QString home_ = tree_.mkdir("p");
    QString file_ = home_ + "/.qel/.qelsession";

    // Parses the file without going through read_session, to show what is really on disk. A
    // missing file gives an empty object.
    QJsonObject stored_object() {
        return QJsonDocument::fromJson(tree_.read("p/.qel/.qelsession")).object();
    }
};

TEST_F(SessionStoreTest, ProjectSessionRoundTripKeepsUnknownKeys) {
    // The file to be overwritten starts with a byte order mark and holds a key the store does not
    // know: the key must outlive the write, the mark must not.
    tree_.write("p/.qel/.qelsession", "\xEF\xBB\xBF{\"mine\":[1,2],\"version\":1}");
    StoredSession s;
    s.tabs = {{home_ + "/src/a.txt", "windows-1251", true, "", ""},
              {tree_.path("elsewhere/b.txt"), "", false, kId, ""},
              {"", "", false, kId.toUpper(), "Untitled 2"},
              {"relative.txt", "", false, "", ""}};  // not absolute: kept only by its id
    s.activeIndex = 1;
    s.activeRoot = home_ + "/src";
    ASSERT_TRUE(write_session(file_, s));

    const QJsonObject o = stored_object();
    EXPECT_EQ(QJsonArray({1, 2}), o.value("mine").toArray());
    // Project paths are stored relative to the folder that holds .qel, even when that takes a
    // "..".
    EXPECT_EQ("src/a.txt", o["tabs"][0]["path"].toString());
    EXPECT_EQ("../elsewhere/b.txt", o["tabs"][1]["path"].toString());
    EXPECT_EQ("", o["tabs"][3]["path"].toString());
    EXPECT_EQ("src", o.value("activeRoot").toString());
    EXPECT_FALSE(tree_.read("p/.qel/.qelsession").startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QFileInfo::exists(home_ + "/.qel/.gitignore"));

    StoredSession expected = s;
    // The last tab was stored with an empty path and has no recovery id, so nothing is left to
    // name it and reading drops it.
    expected.tabs.removeLast();
    EXPECT_EQ(expected.tabs, read_session(file_).tabs);
    EXPECT_EQ(expected, read_session(file_));

    // The main session takes paths as they are, and nothing but its own keys.
    ASSERT_TRUE(write_session("", s));
    StoredSession main = s;
    // The main session does not carry resolved or activeRoot, so both come back at their defaults,
    // while the relative path is kept as given.
    main.tabs[0].resolved = false;
    main.tabs[3].path = "relative.txt";
    main.activeRoot.clear();
    EXPECT_EQ(main, read_session(""));
    const QJsonObject m = QJsonDocument::fromJson(read_session_bytes("")).object();
    // QJsonObject returns its keys sorted, so the order of this list is fixed.
    EXPECT_EQ(QStringList({"activeIndex", "tabs", "version"}), m.keys());
}

TEST_F(SessionStoreTest, WhatReadsAsEmptyAndWhatReadsNormally) {
    const QByteArray tabs = R"("tabs":[{"path":"/a"}])";
    // The two kinds treat an odd version differently. The main session still reads its tab when
    // the version is 1.5 or a string, and reads as empty for 2; a project file reads as empty for
    // 1.5 or a string, but a missing version is accepted.
    const std::tuple<bool, QByteArray, int> cases[] = {
        // main session?, stored object, tabs read
        {true, "{\"version\":2," + tabs + "}", 0},
        {true, "{\"version\":1.5," + tabs + "}", 1},
        {true, "{\"version\":\"x\"," + tabs + "}", 1},
        {false, "{\"version\":\"x\"," + tabs + "}", 0},
        {false, "{\"version\":1.5," + tabs + "}", 0},
        {false, "{" + tabs + "}", 1},
        {false, "[]", 0},
        {false, "", 0},
    };
    for (const auto& [main, bytes, count] : cases) {
        if (main)
            QSettings().setValue("session/tabs", QString::fromUtf8(bytes));
        else
            tree_.write("p/.qel/.qelsession", bytes);
        EXPECT_EQ(count, read_session(main ? "" : file_).tabs.size()) << bytes.toStdString();
    }
    // Bad fields are dropped one by one, not the whole tab: the second entry loses its id in
    // braces and its numeric encoding but stays, because it has a path. The first has nothing
    // except its malformed id.
    tree_.write("p/.qel/.qelsession", R"({"tabs":[{"recovery":")" + kId.toUtf8() +
                                          R"(/../../x"},{"path":"/a","recovery":"{)" +
                                          kId.toUtf8() + R"(}","encoding":5,"resolved":true}]})");
    const StoredSession s = read_session(file_);
    ASSERT_EQ(1, s.tabs.size());  // an untitled tab whose id is not an id is gone
    EXPECT_EQ(SessionTab({"/a", "", true, "", ""}), s.tabs.at(0));
    QFile::remove(file_);
    // Opening a FIFO for reading blocks until a writer comes, so a reader that opens it plainly
    // would hang here. The regular file is removed first because mkfifo fails on an existing name.
    tree_.fifo("p/.qel/.qelsession");
    EXPECT_TRUE(read_session(file_).tabs.isEmpty());
}

TEST_F(SessionStoreTest, ActiveIndexFollowsTheKeptTabs) {
    // The first stored tab has neither path nor id and is dropped, so /a moves from 1 to 0 and /b
    // from 2 to 1. An index that named the dropped tab, or no tab at all, reads as -1.
    const std::pair<int, int> cases[] = {{1, 0}, {0, -1}, {2, 1}, {7, -1}, {-1, -1}};
    for (const auto& [stored, read] : cases) {
        tree_.write("p/.qel/.qelsession",
                    R"({"tabs":[{"title":"x"},{"path":"/a"},{"path":"/b"}],"activeIndex":)" +
                        QByteArray::number(stored) + "}");
        EXPECT_EQ(read, read_session(file_).activeIndex) << stored;
    }
}

TEST_F(SessionStoreTest, SavesOnlyChangesAndRetriesAFailedWrite) {
    SessionCache cache;
    StoredSession s;
    s.tabs = {{"/a", "", false, "", "t"}};
    tree_.mkdir("p/.qel/.qelsession/blocked");  // a folder at the target: every write fails
    EXPECT_FALSE(save_session_if_changed(cache, file_, s));
    // A failed write must not enter the cache, or the retry with the same session below would look
    // unchanged and be skipped.
    EXPECT_TRUE(cache.isEmpty());
    QDir(file_).removeRecursively();
    EXPECT_TRUE(save_session_if_changed(cache, file_, s));
    // False stands for "nothing to do" here and for "the write failed" above; callers cannot tell
    // the two apart by the result.
    EXPECT_FALSE(save_session_if_changed(cache, file_, s));
    s.tabs[0].title = "u";
    EXPECT_TRUE(save_session_if_changed(cache, file_, s));
    EXPECT_EQ("u", read_session(file_).tabs.at(0).title);

    // The main session: the settings file cannot be written while a folder stands in its place.
    QDir().mkpath(settings_.conf_path());
    EXPECT_FALSE(save_session_if_changed(cache, "", s));
    QDir(settings_.conf_path()).removeRecursively();
    // The same session was already saved for file_, so this write happens only if the cache keeps
    // the handles apart.
    EXPECT_TRUE(save_session_if_changed(cache, "", s));
    EXPECT_FALSE(save_session_if_changed(cache, "", s));
    clear_session("");
    EXPECT_FALSE(QSettings().contains("session/tabs"));
    clear_session(file_);
    EXPECT_FALSE(QFileInfo::exists(file_));
}

TEST_F(SessionStoreTest, DroppingPaths) {
    // The stored paths go into the JSON as they stand, so project ones are relative to home_,
    // while drop holds full paths. Both active values are indexes into the tabs before and after.
    struct Case {
        const char* name;
        bool main;
        QStringList stored;
        int active;
        QStringList drop;
        QStringList kept;  // empty with dropped false: not rewritten
        int new_active;
    };
    tree_.mkdir("p/.qel");
    // Dropping b at index 1 leaves the index alone, which now names c; dropping the last tab moves
    // it back from 2 to 1; dropping an earlier tab moves it down by one. Project paths match after
    // cleaning, so "//d/./x" hits "d/x", while the main session compares exact text and "/q//a"
    // does not hit "/q/a". Letter case counts.
    const Case cases[] = {
        {"active middle", false, {"a", "b", "c"}, 1, {home_ + "/b"}, {"a", "c"}, 1},
        {"active last", false, {"a", "b", "c"}, 2, {home_ + "/c"}, {"a", "b"}, 1},
        {"all", false, {"a", "b"}, 0, {home_ + "/a", home_ + "/b"}, {}, -1},
        {"cleaned form", false, {"d/x", "e"}, 1, {home_ + "//d/./x"}, {"e"}, 0},
        {"letter case", false, {"a"}, 0, {home_ + "/A"}, {"a"}, 0},
        {"main exact", true, {"/q/a", "/q/b"}, 1, {"/q/a"}, {"/q/b"}, 0},
        {"main uncleaned", true, {"/q/a"}, 0, {"/q//a"}, {"/q/a"}, 0},
        {"nothing named", false, {"a"}, 0, {"/zz"}, {"a"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray tabs;
        for (const QString& p : c.stored) tabs.append(QJsonObject{{"path", p}});
        // "keep" is foreign to the store and has to survive the rewrite.
        const QJsonObject o{{"tabs", tabs}, {"activeIndex", c.active}, {"keep", 1}};
        const QString handle = c.main ? QString() : file_;
        ASSERT_TRUE(store_session_object(handle, o));
        const QByteArray before = read_session_bytes(handle);
        const bool dropped = drop_session_paths(handle, c.drop);
        EXPECT_EQ(c.kept.size() != c.stored.size(), dropped);
        const QJsonObject after = QJsonDocument::fromJson(read_session_bytes(handle)).object();
        // When nothing was dropped the stored bytes must be the same, not just equal in meaning.
        if (!dropped) {
            EXPECT_EQ(before, read_session_bytes(handle));
        }
        QStringList kept;
        for (const QJsonValue& t : after.value("tabs").toArray()) kept.append(t["path"].toString());
        EXPECT_EQ(c.kept, kept);
        EXPECT_EQ(c.new_active, after.value("activeIndex").toInt());
        EXPECT_EQ(1, after.value("keep").toInt());
    }
    EXPECT_FALSE(drop_session_paths(file_, {}));
    // Uses what the loop left behind: the "main uncleaned" case was the last to store a main
    // session, and its /q/a is still there.
    EXPECT_TRUE(drop_quarantined_from_session({"/q/a"}));
    EXPECT_TRUE(read_session("").tabs.isEmpty());
}

TEST(SessionOwners, MergeAndSplit) {
    const SessionTab a{"/m/a", "", false, "", ""};
    const SessionTab b{"/m/b", "", false, "", ""};
    const SessionTab c{"/p/c", "", false, "", ""};
    const SessionTab u{"", "", false, kId, "Untitled"};
    const QString p = "/p/.qel/.qelproject";
    // The main session, with the empty owner, holds a and b; the project holds c. The arguments
    // choose the active tab of each.
    const auto owners = [&](int main_active, int project_active) {
        return QList<OwnerSession>{{"", {{a, b}, main_active, ""}}, {p, {{c}, project_active, ""}}};
    };
    const auto paths = [](const MergedSession& m) {
        QStringList out;
        for (const OwnerTab& t : m.tabs) out.append(t.tab.path + "@" + t.owner);
        return out;
    };
    struct Case {
        const char* name;
        QList<OwnerSession> owners;
        QString active_owner;
        QStringList order;
        QString key;
    };
    // The active tab goes to the front and the others keep their order. With the project active
    // that is c, and the main session's own active b stays behind a. An owner not in the list
    // leaves the choice to the main session's b. In the last case index 2 is past the two main
    // tabs and -1 names none, so nothing moves and the key is empty.
    const Case cases[] = {
        {"active project", owners(1, 0), p, {"/p/c@" + p, "/m/a@", "/m/b@"}, "/p/c"},
        {"unknown owner", owners(1, 0), "/x", {"/m/b@", "/m/a@", "/p/c@" + p}, "/m/b"},
        {"none valid", owners(2, -1), p, {"/m/a@", "/m/b@", "/p/c@" + p}, ""},
    };
    for (const Case& m : cases) {
        const MergedSession merged = merge_window_sessions(m.owners, m.active_owner);
        EXPECT_EQ(m.order, paths(merged)) << m.name;
        EXPECT_EQ(m.key, merged.active_key) << m.name;
    }

    const MergedSession merged = merge_window_sessions(owners(1, 0), p);
    // Splitting undoes the merge: the merged order is c, a, b, yet a and b come back together
    // under the main owner, and the key /m/b becomes index 1 again. The result follows the list of
    // owners, and one without tabs still gets an entry, so its stored session can be emptied.
    const QList<OwnerSession> split =
        split_window_sessions(merged.tabs, {{"", "/m/b"}, {p, "/p/c"}, {"/none", ""}});
    ASSERT_EQ(3, split.size());
    EXPECT_EQ(QList<SessionTab>({a, b}), split[0].session.tabs);
    EXPECT_EQ(1, split[0].session.activeIndex);
    EXPECT_EQ(QList<SessionTab>({c}), split[1].session.tabs);
    EXPECT_EQ(0, split[1].session.activeIndex);
    EXPECT_TRUE(split[2].session.tabs.isEmpty());
    EXPECT_EQ(-1, split[2].session.activeIndex);

    // A tab with a path is keyed by the path even if it also has an id; the id serves for untitled
    // tabs.
    EXPECT_EQ("recovery:" + kId, session_tab_key(u));
    EXPECT_EQ("/m/a", session_tab_key({"/m/a", "", false, kId, ""}));
}

TEST(RecoveryId, OnlyThePlainUuidForm) {
    // Beyond braces and a trailing path, the rows try an id one character short, one whose first
    // hyphen is replaced, and one with a letter that is no hex digit.
    const std::pair<QString, bool> cases[] = {
        {kId, true},
        {kId.toUpper(), true},
        {"{" + kId + "}", false},
        {kId + "/../../x", false},
        {kId.left(35), false},
        {QString(kId).replace(8, 1, "x"), false},
        {QString(kId).replace(0, 1, "g"), false},
        {"", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(ok, is_recovery_id(id)) << id.toStdString();
}

TEST(SessionMarks, CleanShutdown) {
    qel_app::test::TempSettings settings;
    EXPECT_TRUE(qel_app::take_clean_shutdown());  // a first run counts as clean
    // Taking the mark also clears it, so a run that ends without setting it again is seen as a
    // crash by the next one.
    EXPECT_FALSE(qel_app::take_clean_shutdown());
    qel_app::mark_clean_shutdown();
    EXPECT_TRUE(qel_app::take_clean_shutdown());
}

// One run of the program's start and end, in the settings of $XDG_CONFIG_HOME as the program
// finds them; CleanShutdown.AcrossRuns starts it as a child.
TEST(CleanShutdownRun, DISABLED_Child) {
    const QByteArray step = qgetenv("QEL_CLEAN_SHUTDOWN_STEP");
    // setPath does not reach QSettings objects that already exist, so it comes before the first
    // use of the settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("XDG_CONFIG_HOME"));
    std::printf("clean=%d\n", qel_app::take_clean_shutdown() ? 1 : 0);
    // _exit does not flush stdio, so without this the crash step would lose its answer.
    std::fflush(stdout);
    if (step == "crash") ::_exit(3);  // ends without the quit handler
    qel_app::mark_clean_shutdown();
}

TEST(CleanShutdown, AcrossRuns) {
    QTemporaryDir config;
    const auto run = [&](const char* step) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("QEL_CLEAN_SHUTDOWN_STEP", step);
        p.setProcessEnvironment(env);
        p.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=CleanShutdownRun.DISABLED_Child"});
        EXPECT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        // -1 means the child printed neither answer, for example because it did not start, and
        // fails each comparison below.
        return out.contains("clean=1") ? 1 : out.contains("clean=0") ? 0 : -1;
    };
    EXPECT_EQ(1, run("crash"));  // a first run counts as clean
    EXPECT_EQ(0, run("quit"));   // the crashed run is reported
    // The quit run set the mark again; this one takes it and crashes, so the next run reads 0.
    EXPECT_EQ(1, run("crash"));
    EXPECT_EQ(0, run("crash"));
    // Shows that the children worked in the temporary folder, not in the user's own settings.
    EXPECT_TRUE(QFileInfo::exists(config.path() + "/Brenx/Qel.conf"));
}

}  // namespace
}  // namespace qel_app
