/*
 * Tests reading, creating and editing a project's JSON file, the .gitignore kept beside it, and
 * the path helpers for both. The fixture places one project file under the home folder p; put
 * writes raw bytes there, the functions under test read or change them, and jq or a plain read
 * shows what is then on disk. Several tests check what must stay the same: unknown keys, malformed
 * folder entries, and the file itself after an edit that fails or has nothing to do.
 */
#include "app/workspace/ProjectFile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "WorkspaceTestSupport.h"
#include "app/workspace/ProjectPaths.h"
#include "tests/app/QtPrinters.h"

namespace qel_app {
namespace {

using Status = ProjectFile::Status;

// Turns a status into an int, so a failed comparison prints a readable number.
int code_project_file(Status s) {
    return static_cast<int>(s);
}

class ProjectFileTest : public ::testing::Test {
  protected:
    // Must stay the first member: home_ is made from it and file_ from home_, in the order they
    // are declared.
    test::Tree tree_;
    QString home_ = tree_.mkdir("p");
    QString file_ = home_ + "/.qel/.qelproject";

    QString put(const QByteArray& json) { return tree_.write("p/.qel/.qelproject", json); }
    // -S sorts the keys, so two files compare equal whatever order their keys were written in. jq
    // ends its output with a newline, which is why the expected literals end in one.
    QByteArray jq(const QString& filter, const QString& path, bool compact = false) {
        const QStringList flags = compact ? QStringList{"-S", "-c"} : QStringList{"-S"};
        const test::ToolRun run = test::run_tool("jq", flags + QStringList{filter, path});
        EXPECT_EQ(0, run.exit_code) << filter.toStdString();
        return run.out;
    }
};

TEST_F(ProjectFileTest, ReadStatusOfEveryShape) {
    // A missing version is accepted, and so is a number up to 1, even 0.5 or -3; 1.5 is already
    // too new. A leading byte order mark is skipped, but a file with nothing after it is as
    // invalid as an empty one.
    const std::pair<QByteArray, Status> cases[] = {
        {"\xEF\xBB\xBF{\"folders\":[{\"path\":\".\"}]}", Status::Ok},
        {"", Status::Invalid},
        {"\xEF\xBB\xBF", Status::Invalid},
        {"[]", Status::Invalid},
        {"not json", Status::Invalid},
        {"{\"version\":1}", Status::Ok},
        {"{\"version\":0}", Status::Ok},
        {"{\"version\":-3}", Status::Ok},
        {"{\"version\":0.5}", Status::Ok},
        {"{\"version\":1.5}", Status::TooNew},
        {"{\"version\":2}", Status::TooNew},
        {"{\"version\":2,\"folders\":5}", Status::TooNew},  // the version is looked at first
        {"{\"version\":\"x\"}", Status::Invalid},
        {"{\"version\":null}", Status::Invalid},
        {"{\"folders\":null}", Status::Invalid},
        {"{\"folders\":{}}", Status::Invalid},
        {"{}", Status::Ok},
    };
    for (const auto& [bytes, status] : cases) {
        put(bytes);
        const ProjectJson read = read_project_json(file_);
        EXPECT_EQ(code_project_file(status), code_project_file(read.status)) << bytes.toStdString();
        // A failed read hands back no partial object, and load_project_file below must reach the
        // same status.
        if (status != Status::Ok) {
            EXPECT_TRUE(read.object.isEmpty());
        }
        EXPECT_EQ(code_project_file(status), code_project_file(load_project_file(file_).status));
    }
}

TEST_F(ProjectFileTest, FilesThatAreNotPlainProjectFiles) {
    EXPECT_EQ(code_project_file(Status::Missing),
              code_project_file(load_project_file(file_).status));
    // This file exists and holds valid JSON, but its path is not that of a project file, so it is
    // reported as Missing.
    EXPECT_EQ(code_project_file(Status::Missing),
              code_project_file(load_project_file(tree_.write("p/x.json", "{}")).status));
    tree_.fifo("p/.qel/.qelproject");  // would block a plain open
    EXPECT_EQ(code_project_file(Status::Unreadable),
              code_project_file(load_project_file(file_).status));
    // The path must be free before a folder can take its place.
    QFile::remove(file_);
    tree_.mkdir("p/.qel/.qelproject");
    EXPECT_EQ(code_project_file(Status::Unreadable),
              code_project_file(load_project_file(file_).status));
    QDir(file_).removeRecursively();
    put("{}");
    QFile big(file_);
    // 16777217 bytes, one more than 16 MiB.
    ASSERT_TRUE(big.resize(16 * 1024 * 1024 + 1));
    EXPECT_EQ(code_project_file(Status::Invalid),
              code_project_file(load_project_file(file_).status));
}

TEST_F(ProjectFileTest, FieldsAndFolders) {
    tree_.mkdir("side");
    // Covers both repaired and refused values: the name is trimmed, 64.9 is cut to 64, while the
    // number 1 for a yes/no setting and a negative count leave their fields unset.
    put(R"({"name":"  Site ","keepUnsaved":1,"autosave":false,"docCacheLimitMb":64.9,
            "docCacheMinLines":-1,
            "folders":[{"path":"."},{"path":")" +
        home_.toUtf8() + R"("},{"path":")" + home_.toUtf8() +
        R"(/"},
                       {"path":"../side"},{"path":"a/./b/.."},7,{"path":""},{"nopath":1},
                       {"path":"x\\y"}]})");
    const ProjectFile p = load_project_file(file_);
    ASSERT_EQ(code_project_file(Status::Ok), code_project_file(p.status));
    EXPECT_EQ("Site", p.name);
    // Nine entries give four folders. ".", the home path and the same path with a slash are one
    // folder, "a/./b/.." becomes a, and 7, the empty path and the entry without a path are
    // skipped. The backslash stays part of the name.
    EXPECT_EQ(QStringList({home_, tree_.path("side"), home_ + "/a", home_ + "/x\\y"}), p.folders);
    EXPECT_FALSE(p.keep_unsaved.has_value());
    EXPECT_EQ(std::optional<bool>(false), p.autosave);
    EXPECT_EQ(std::optional<int32_t>(64), p.doc_cache_limit_mb);
    EXPECT_FALSE(p.doc_cache_min_lines.has_value());

    // A count above the int32 maximum gives no value instead of being clamped, and -0.5 is refused
    // although cutting it off would give 0.
    const std::pair<const char*, std::optional<int32_t>> counts[] = {
        {"0", 0}, {"2147483647", 2147483647}, {"3000000000", {}}, {"\"5\"", {}}, {"-0.5", {}}};
    for (const auto& [value, expected] : counts) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray("{\"n\":") + value + "}").object();
        EXPECT_EQ(expected, read_optional_count(o, "n")) << value;
    }
    put("{}");
    EXPECT_EQ("p", load_project_file(file_).name);  // the home folder's name
}

TEST_F(ProjectFileTest, CreateWritesOneFolderAndReplacesTheOldFile) {
    put(R"({"old":true})");
    // A relative folder is refused before the valid call below replaces the file.
    EXPECT_EQ(code_project_file(Status::FolderNotAbsolute),
              code_project_file(create_project_file(file_, "p").status));
    const ProjectFile p = create_project_file(file_, home_);
    ASSERT_EQ(code_project_file(Status::Ok), code_project_file(p.status));
    EXPECT_EQ(QStringList{home_}, p.folders);
    // The home folder is stored as "." and not as an absolute path, and nothing of the old object
    // is left.
    EXPECT_EQ(R"({"folders":[{"path":"."}],"name":"p","version":1})"
              "\n",
              jq(".", file_, true));
    // The file name is not the one a project file must have, so nothing can be created there.
    EXPECT_EQ(code_project_file(Status::WriteFailed),
              code_project_file(create_project_file(home_ + "/.qel/other", home_).status));
    EXPECT_EQ(
        code_project_file(Status::WriteFailed),
        code_project_file(
            create_project_file(tree_.write("q/.qel", "file") + "/.qelproject", home_).status));
}

TEST_F(ProjectFileTest, EditsKeepWhatTheyDoNotKnowAndWriteNoMark) {
    tree_.mkdir("p/lib");
    // Holds a key the reader does not know, a null, a setting of the wrong type and four malformed
    // folder entries ahead of the valid one; edits must carry them along.
    const QByteArray original =
        R"({"version":0.5,"keepUnsaved":1,"extra":{"a":[1,2]},"zz":null,
            "folders":[5,{"nopath":1},{"path":""},{"path":7},{"path":"src","tag":"x"}]})";
    // The same JSON without the byte order mark serves as the reference for the comparisons below.
    tree_.write("before.json", original);
    put("\xEF\xBB\xBF" + original);

    EXPECT_EQ(code_project_file(Status::Ok),
              code_project_file(rename_project_file(file_, "  New ").status));
    EXPECT_FALSE(tree_.read("p/.qel/.qelproject").startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ("New", load_project_file(file_).name);
    // The original has no name, so once the new one is deleted the two files must match
    // completely.
    EXPECT_EQ(jq(".", tree_.path("before.json")), jq("del(.name)", file_));

    const ProjectFile added = add_project_folder(file_, home_ + "/lib");
    // The loaded list shows just the usable folders, while the file keeps the malformed entries
    // too.
    EXPECT_EQ(QStringList({home_ + "/src", home_ + "/lib"}), added.folders);
    EXPECT_EQ(R"({"path":"lib"})"
              "\n",
              jq(".folders[-1]", file_, true));
    EXPECT_EQ(jq(".", tree_.path("before.json")), jq("del(.name) | del(.folders[-1])", file_));

    EXPECT_EQ(code_project_file(Status::Ok),
              code_project_file(remove_project_folder(file_, home_ + "/src/").status));
    // "src" is at index 4 when the malformed entries are counted, and the whole object goes, its
    // tag included. Deleting the last entry takes out lib, which was added above.
    EXPECT_EQ(jq("del(.folders[4])", tree_.path("before.json")),
              jq("del(.name) | del(.folders[-1])", file_));
}

TEST_F(ProjectFileTest, EditsWithNothingToDoWriteNothing) {
    put(R"({"folders":[{"path":"."}]})");
    const QFileInfo before(file_);
    // Each edit asks for something already true or unusable: "/./" cleans to the listed home
    // folder, and " p " trims to the name the project has without a stored one.
    const std::pair<const char*, std::function<ProjectFile()>> edits[] = {
        {"add relative", [&] { return add_project_folder(file_, "rel"); }},
        {"add listed", [&] { return add_project_folder(file_, home_ + "/./"); }},
        {"remove unlisted", [&] { return remove_project_folder(file_, home_ + "/none"); }},
        {"rename blank", [&] { return rename_project_file(file_, "  "); }},
        {"rename to fallback", [&] { return rename_project_file(file_, " p "); }},
    };
    for (const auto& [what, edit] : edits) {
        EXPECT_EQ(code_project_file(Status::Ok), code_project_file(edit().status)) << what;
        // Compares the exact bytes, so even rewriting the same JSON in another layout would fail.
        EXPECT_EQ(R"({"folders":[{"path":"."}]})", tree_.read("p/.qel/.qelproject")) << what;
    }
    EXPECT_FALSE(QFileInfo::exists(home_ + "/.qel/.gitignore"));  // nothing was written
    // A file that cannot be read as a project is reported as Invalid and not replaced by a new
    // one.
    EXPECT_EQ(code_project_file(Status::Invalid),
              code_project_file(
                  add_project_folder(tree_.write("p/.qel/.qelproject", "[]"), home_).status));
}

TEST_F(ProjectFileTest, FailedWritesLeaveTheFileAsItWas) {
    // A folder that is not empty cannot be replaced by a file, so the write must fail and leave
    // its content in place.
    tree_.mkdir("p/.qel/.qelproject/inside");  // a folder at the target
    EXPECT_FALSE(write_project_json(file_, QJsonObject{{"version", 1}}));
    EXPECT_EQ(code_project_file(Status::WriteFailed),
              code_project_file(create_project_file(file_, home_).status));
    EXPECT_TRUE(QFileInfo(file_ + "/inside").isDir());
    QDir(file_).removeRecursively();

    // A folder the system refuses to change, even to its owner.
    const QByteArray content = R"({"name":"Old","folders":[{"path":"."}]})";
    put(content);
    const QString qel = home_ + "/.qel";
    if (test::run_tool("chattr", {"+i", qel}).exit_code != 0)
        GTEST_SKIP() << "no immutable folders on this file system";
    // The edits run while the folder is locked and are checked once it is unlocked, so a failed
    // check cannot leave it locked.
    const ProjectFile renamed = rename_project_file(file_, "New");
    const ProjectFile added = add_project_folder(file_, tree_.mkdir("other"));
    const ProjectFile removed = remove_project_folder(file_, home_);
    test::run_tool("chattr", {"-i", qel});
    // A failed edit returns what the file still holds, not the change that was asked for.
    for (const ProjectFile& p : {renamed, added, removed}) {
        EXPECT_EQ(code_project_file(Status::WriteFailed), code_project_file(p.status));
        EXPECT_EQ("Old", p.name);
        EXPECT_EQ(QStringList{home_}, p.folders);
    }
    EXPECT_EQ(content, tree_.read("p/.qel/.qelproject"));
}

TEST_F(ProjectFileTest, IgnoreFileHoldsTheStarLine) {
    const QString qel = tree_.mkdir("p/.qel");
    // A line counts as the star line if only "*" is left after trimming spaces and the carriage
    // return. "** " and "*.o" do not count, so a star line is added, after a newline if the last
    // line lacks one.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", "*\n"},
        {"a", "a\n*\n"},
        {"a\n", "a\n*\n"},
        {"  *  \n", "  *  \n"},
        {"x\n*\r\n", "x\n*\r\n"},
        {"** \n*.o", "** \n*.o\n*\n"},
    };
    for (const auto& [before, after] : cases) {
        QFile::remove(qel + "/.gitignore");
        // An empty "before" means that there is no file at all, not an empty one.
        if (!before.isEmpty()) tree_.write("p/.qel/.gitignore", before);
        EXPECT_TRUE(ensure_project_gitignore(qel)) << before.toStdString();
        EXPECT_EQ(after, tree_.read("p/.qel/.gitignore"));
    }
    QFile::remove(qel + "/.gitignore");
    const QString elsewhere = tree_.write("elsewhere", "a");
    // The ignore file is now a link. The call must refuse, since writing through it would change a
    // file outside the project folder.
    tree_.link(elsewhere, "p/.qel/.gitignore");
    EXPECT_FALSE(ensure_project_gitignore(qel));
    EXPECT_EQ("a", tree_.read("elsewhere"));
    // The folder's name lacks the dot, so no ignore file is put into it.
    EXPECT_FALSE(ensure_project_gitignore(tree_.mkdir("p/qel")));
    EXPECT_FALSE(QFileInfo::exists(tree_.path("p/qel/.gitignore")));
}

TEST_F(ProjectFileTest, GitIgnoresEverythingInTheProjectFolder) {
    ASSERT_EQ(code_project_file(Status::Ok),
              code_project_file(create_project_file(file_, home_).status));
    // Nothing but the create call above has set up ignoring; these files just stand for other
    // content of the folder.
    tree_.write("p/.qel/.qelsession", "{}");
    tree_.write("p/.qel/recovery/x.qelrec", "r");
    tree_.write("p/a.txt", "a");
    ASSERT_EQ(0, test::run_tool("git", {"init", "-q"}, home_).exit_code);
    for (const QString f :
         {".qel/.qelproject", ".qel/.qelsession", ".qel/.gitignore", ".qel/recovery/x.qelrec"}) {
        const test::ToolRun run = test::run_tool("git", {"check-ignore", "-v", f}, home_);
        EXPECT_EQ(0, run.exit_code) << f.toStdString();
        // With -v git names the file, line and pattern that matched, so this proves that the star
        // line did it and not some other ignore rule on the machine.
        EXPECT_TRUE(run.out.startsWith(".qel/.gitignore:1:*\t")) << run.out.toStdString();
    }
    // Exit code 1 means not ignored: the star works inside .qel and does not reach the user's
    // files beside it.
    EXPECT_EQ(1, test::run_tool("git", {"check-ignore", "a.txt"}, home_).exit_code);
}

TEST(ProjectFilePath, OnlyTheProjectFileInItsFolder) {
    // Names compare exactly, and ".." is resolved before the check, so the last path passes. A
    // trailing slash or a .qel folder inside another .qel is refused.
    const std::pair<const char*, bool> cases[] = {
        {"/w/p/.qel/.qelproject", true},     {".qel/.qelproject", true},
        {"/.qel/.qelproject", true},         {"/w/p/.qelproject", false},
        {"/w/p/qel/.qelproject", false},     {"/w/p/.qel/x.qelproject", false},
        {"/w/p/.qel/.qelproject/", false},   {"/w/p/.qel", false},
        {"/w/.qel/.qel/.qelproject", false}, {"/w/p/.QEL/.qelproject", false},
        {"/w/p/.qel/.QelProject", false},    {"/w/p/.qel/../.qel/.qelproject", true},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(expected, qel_app::is_project_file_path(path)) << path;
}

TEST(ProjectPaths, NamesAndShapes) {
    EXPECT_EQ("/w/p/.qel/.qelproject", project_file_for_folder("/w/p"));
    EXPECT_EQ("/w/p/.qel/.qelsession", session_file_for_project("/w/p/.qel/.qelproject"));
    EXPECT_EQ("/w/p", project_home_dir("/w/p/.qel/.qelproject"));
    EXPECT_EQ("p", project_display_name("/w/p/.qel/.qelproject"));
    // A project at the root has no folder name to show, so the root itself is used. A path that is
    // no project file falls back to its file name, as below.
    EXPECT_EQ("/", project_display_name("/.qel/.qelproject"));
    EXPECT_EQ("a.txt", project_display_name("/w/a.txt"));

    // Both sides are cleaned before comparing: "/w//p/./x/.." becomes "/w/p".
    EXPECT_TRUE(same_path("/w/p/", "/w//p/./x/.."));
    EXPECT_FALSE(same_path("/w/P", "/w/p"));
    EXPECT_FALSE(same_path("/w/caf\u00e9", "/w/cafe\u0301"));  // two names here
    // The backslash is an ordinary character in a name here, not a separator, which is also why
    // "\\w" below is not absolute.
    EXPECT_FALSE(same_path("/w\\p", "/w/p"));
    EXPECT_TRUE(contains_path({"/a", "/w/p"}, "/w/p/"));
    EXPECT_TRUE(is_absolute_folder_path("/"));
    EXPECT_FALSE(is_absolute_folder_path("w/p"));
    EXPECT_FALSE(is_absolute_folder_path("\\w"));
    // A path that starts with a slash is complete here and does not lack a drive.
    EXPECT_FALSE(is_rooted_without_drive("/w"));
}

}  // namespace
}  // namespace qel_app
