/*
 * Tests which open project owns a path and how the list of project entries changes through edits,
 * failed writes and network mounts. The fixture opens two nested projects, the inner one through a
 * link, so a folder's written form and its resolved form differ. Lookups run on that list in
 * memory, while adding, removing and renaming also write the project file, and the tests compare
 * the two after a write succeeds or fails. ProjectOwnership builds its entries by hand and needs
 * no disk.
 */
#include "app/workspace/ProjectEntry.h"

#include <gtest/gtest.h>

#include "WorkspaceTestSupport.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"
#include "editor/platform/RemoteVolume.h"
#include "tests/app/QtPrinters.h"

namespace qel_app {
namespace {

using Status = ProjectFile::Status;

// Comparing ints makes a failed check print the status as a number.
int code(Status s) {
    return static_cast<int>(s);
}

class ProjectEntryTest : public ::testing::Test {
  protected:
    // A project in w with the folder w and one in w/site with w/site, plus a link to w/site.
    void SetUp() override {
        tree_.mkdir("w/site/sub");
        // Shares the leading text "w/site" with the inner folder, so a match on bare text instead
        // of whole path parts would give it the wrong owner.
        tree_.mkdir("w/sitex");
        tree_.link(tree_.path("w/site"), "alias");
        outer_ = open_project("w", {tree_.path("w")});
        inner_ = open_project("w/site", {tree_.path("alias")});
    }
    // The file on disk gets just the first folder, while the entry in the list gets all of them,
    // so folders must not be empty. The entry's name is the last part of home: "w/site" gives
    // "site".
    QString open_project(const QString& home, const QStringList& folders) {
        const QString file = project_file_for_folder(tree_.path(home));
        EXPECT_EQ(code(Status::Ok), code(create_project_file(file, folders.first()).status));
        return put_project_entry(list_, file, folders, QFileInfo(home).fileName()).project_file;
    }
    QString owner(const QString& relative) { return project_for_path(list_, tree_.path(relative)); }

    test::Tree tree_;
    QList<ProjectEntry> list_;
    QString outer_;
    QString inner_;
};

TEST_F(ProjectEntryTest, LongestFolderOwnsThePath) {
    // Paths are cleaned before they are matched: "w/site/../x" becomes "w/x" and belongs to the
    // outer project. "w/site" lies in both projects, and the longer folder wins.
    const std::pair<const char*, QString*> cases[] = {
        {"w/site/a.txt", &inner_}, {"w/site", &inner_},      {"w/other.txt", &outer_},
        {"w/sitex/a", &outer_},    {"alias/sub/x", &inner_}, {"w/site/../x", &outer_},
        {"w//site/./b", &inner_},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(*expected, owner(path)) << path;
    EXPECT_EQ(QString(), owner("elsewhere/a"));
    EXPECT_EQ(QString(), owner("W/site/a"));  // names compare exactly
    const FolderMatch m = find_folder_for_path(list_, tree_.path("alias/a"));
    ASSERT_NE(nullptr, m.folder);
    EXPECT_EQ(tree_.path("alias"), m.folder->written_path);
    EXPECT_EQ(tree_.path("w/site"), m.folder->resolved_path);
    // The root lies above the projects' folders, so no entry matches.
    EXPECT_EQ(nullptr, find_folder_for_path(list_, "/").entry);
}

TEST(ProjectOwnership, FoldersWrittenInAnyFormMatchTheirCleanedPath) {
    struct Case {
        const char* folder;
        const char* path;
        bool owns;
    };
    const Case cases[] = {
        {"/w/site/", "/w/site/a", true},
        {"/w//site", "/w/site", true},
        {"/w/./site", "/w/site/a", true},
        {"/w/x/../site", "/w/site/a", true},
        {"/w/site/..", "/w/a", true},
        {"/w/site/.", "/w/sitex", false},
        {"/w/.site", "/w/.site/a", true},
        {"/w/..site", "/w/..site", true},
        {"/w/site/..", "/w/site/a", true},
        {"/w/sit", "/w/site", false},
        {"/", "/a", true},
        {"", "/a", false},
    };
    for (const Case& c : cases) {
        // Written and resolved form are the same text, so the result depends on cleaning alone.
        // "/w/site/.." becomes "/w" and owns "/w/site/a" too, "/w/.site" keeps its dot as part of
        // the name, and an empty folder owns nothing.
        QList<ProjectEntry> list{
            {"/p/.qel/.qelproject", "p", {{c.folder, c.folder, false, false}}, false}};
        EXPECT_EQ(c.owns, !project_for_path(list, c.path).isEmpty()) << c.folder << " " << c.path;
    }
}

TEST_F(ProjectEntryTest, WrittenAndResolvedFormsRoundTrip) {
    const QString written = tree_.path("alias/sub/f.txt");
    const QString resolved = tree_.path("w/site/sub/f.txt");
    // The inner folder is written as alias and resolves to w/site; that part is swapped and the
    // rest, sub/f.txt, is kept. A path already in the wanted form comes back unchanged.
    EXPECT_EQ(resolved, to_resolved_path(list_, written));
    EXPECT_EQ(written, to_written_path(list_, resolved));
    EXPECT_EQ(written, to_written_path(list_, written));
    EXPECT_EQ(resolved, to_resolved_path(list_, resolved));
    // The first path lies in w, whose two forms are equal, and the others lie in no project
    // folder, so neither direction changes them.
    for (const QString& p : {tree_.path("w/a.txt"), tree_.path("none/a"), QString("/")}) {
        EXPECT_EQ(p, to_resolved_path(list_, p));
        EXPECT_EQ(p, to_written_path(list_, p));
    }
}

TEST_F(ProjectEntryTest, PuttingAgainRefreshesInPlace) {
    // The odd spelling names the outer project's file, so its entry is updated at position 0 and
    // no third one appears. The new folder list replaces the old one.
    put_project_entry(list_, tree_.path("w/./.qel//.qelproject"), {tree_.path("w/sitex")}, "again");
    ASSERT_EQ(2, list_.size());
    EXPECT_EQ(outer_, list_.at(0).project_file);
    EXPECT_EQ("again", list_.at(0).name);
    EXPECT_FALSE(list_.at(0).unsaved);
    EXPECT_EQ(1, list_.at(0).folders.size());
    EXPECT_NE(nullptr, find_project_folder(list_, outer_, tree_.path("w/sitex/")));
    EXPECT_EQ(1, remove_project_entry(list_, tree_.path("w/.qel/../.qel/.qelproject")));
    EXPECT_EQ(0, remove_project_entry(list_, outer_));
    // Without an entry in the list the edit reports Missing.
    EXPECT_EQ(code(Status::Missing), code(add_folder_to_project_entry(list_, outer_, "/x")));
}

TEST_F(ProjectEntryTest, FailedWritesAreShownAndMarked) {
    const QString qel = tree_.path("w/.qel");
    // Setting the immutable flag takes extra rights and a file system that supports it, so the
    // test is skipped where this fails.
    if (test::run_tool("chattr", {"+i", qel}).exit_code != 0)
        GTEST_SKIP() << "no immutable folders on this file system";
    const QString added = tree_.mkdir("new");
    const Status add = add_folder_to_project_entry(list_, outer_, added);
    // A copy, since the edits below change the list. Results are collected first and checked after
    // the flag is cleared, so a failing ASSERT cannot leave the folder locked.
    const ProjectEntry after_add = list_.at(0);
    const QString after_add_owner = owner("new/a");
    const Status remove = remove_folder_from_project_entry(list_, outer_, tree_.path("w/"));
    const Status rename = rename_project_entry(list_, outer_, "Renamed");
    test::run_tool("chattr", {"-i", qel});

    EXPECT_EQ(code(Status::WriteFailed), code(add));
    EXPECT_TRUE(after_add.unsaved);
    ASSERT_EQ(2, after_add.folders.size());
    EXPECT_TRUE(after_add.folders.last().unsaved);
    EXPECT_EQ(QString(), after_add_owner);  // an unsaved folder owns nothing

    EXPECT_EQ(code(Status::WriteFailed), code(remove));
    // The failed add left w and new in the list. After the failed remove both are gone from it,
    // although the file still lists w.
    EXPECT_TRUE(list_.at(0).folders.isEmpty());
    EXPECT_TRUE(list_.at(0).unsaved);
    EXPECT_EQ(code(Status::WriteFailed), code(rename));
    EXPECT_EQ("w", list_.at(0).name);

    EXPECT_EQ(code(Status::Ok), code(add_folder_to_project_entry(list_, outer_, added)));
    EXPECT_FALSE(list_.at(0).unsaved);
    // The earlier remove never reached the file, so w returns beside the folder that is now saved.
    EXPECT_EQ(2, list_.at(0).folders.size());  // the file's folders again
    EXPECT_EQ(outer_, owner("new/a"));
}

TEST_F(ProjectEntryTest, FolderOnAnotherMountOwnsNothing) {
    const QString net = tree_.mkdir("net");
    // The mount must be in place while the entries are made, as that is when network is decided;
    // the flags checked below are read after it is cleared.
    editor::platform::fake_remote_mount(QFile::encodeName(net).toStdString());
    const QString file = open_project("net", {net});
    const QString outside = open_project("local", {tree_.mkdir("local"), tree_.mkdir("net/share")});
    editor::platform::fake_remote_mount({});

    const ProjectEntry* same_mount = find_project_entry(list_, file);
    ASSERT_NE(nullptr, same_mount);
    EXPECT_FALSE(same_mount->folders.at(0).network);  // the project file is on that mount too
    const ProjectEntry* other = find_project_entry(list_, outside);
    ASSERT_NE(nullptr, other);
    EXPECT_FALSE(other->folders.at(0).network);
    EXPECT_TRUE(other->folders.at(1).network);
    // A network folder keeps its written path as the resolved one.
    EXPECT_EQ(other->folders.at(1).written_path, other->folders.at(1).resolved_path);
    // This project's own folder net would otherwise own net/share/a and hide that the network
    // folder does not.
    remove_project_entry(list_, file);
    EXPECT_EQ(QString(), owner("net/share/a"));
    EXPECT_EQ(outside, owner("local/a"));
}

}  // namespace
}  // namespace qel_app
