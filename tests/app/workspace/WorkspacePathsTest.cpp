/*
 * Checks the path functions, against an outside answer where there is one: canonical and relative
 * paths are compared with the realpath tool, and path keys with QDir::cleanPath. The fixture lays
 * out folders with absolute, relative, dangling and looping links for the comparisons with
 * realpath. The other checks use literal paths with the expected result beside them.
 */
#include "app/workspace/WorkspacePaths.h"

#include <gtest/gtest.h>

#include "WorkspaceTestSupport.h"
#include "app/workspace/ProjectPaths.h"
#include "tests/app/QtPrinters.h"

namespace qel_app {
namespace {

class LinkedTree : public ::testing::Test {
  protected:
    void SetUp() override {
        tree_.mkdir("real/home/sub");
        tree_.mkdir("real/other");
        tree_.link(tree_.path("real/home"), "link-home");
        tree_.link("real/home/sub", "rel-sub");  // a relative target
        tree_.link(tree_.path("nowhere/x"), "dangling");
        tree_.link("loop2", "loop1");
        tree_.link("loop1", "loop2");
    }
    // With -m realpath accepts missing parts, which many cases have. If the tool cannot be run,
    // exit_code stays -1 and the check fails.
    QString realpath(const QStringList& args) {
        const test::ToolRun run = test::run_tool("realpath", QStringList{"-m"} + args);
        EXPECT_EQ(0, run.exit_code) << args.join(' ').toStdString();
        return QString::fromUtf8(run.out).trimmed();
    }
    test::Tree tree_;
};

TEST_F(LinkedTree, CanonicalPathAgreesWithRealpath) {
    // Links must be resolved before "..": link-home/../other is real/other, while cleaning the
    // text first would give a folder "other" at the root of the tree.
    const char* cases[] = {
        "real/home/sub",        "link-home/sub",     "link-home/sub/missing/tail",
        "link-home/../other",   "rel-sub/x/../y",    "dangling/y",
        "missing/../link-home", "real/./home//sub/", "link-home/sub/..",
    };
    for (const char* c : cases) {
        const QString p = tree_.path(c);
        EXPECT_EQ(realpath({p}), canonical_path(p)) << c;
    }
    EXPECT_EQ(QString(), canonical_path(""));
    // A link loop cannot be resolved: the text form stands.
    EXPECT_EQ(tree_.path("loop1/x"), canonical_path(tree_.path("loop1/./x")));
}

TEST_F(LinkedTree, RelativeFormAgreesWithRealpath) {
    const char* cases[] = {
        "real/home",       "real/home/sub", "real/other/x",        "elsewhere/missing",
        "link-home/sub/a", "dangling",      "real/home/sub/../..", ""};
    // Both spellings of the home folder must give the same results: from either one, real/other/x
    // is ../other/x and link-home/sub/a is sub/a.
    for (const char* home : {"real/home", "link-home"}) {
        const QString h = tree_.path(home);
        for (const char* c : cases) {
            const QString p = tree_.path(c);
            const QString ours = path_relative_to(QDir(canonical_path(h)), canonical_path(p));
            EXPECT_EQ(realpath({"--relative-to=" + h, p}), ours) << home << " " << c;
            // Read back the way the project file is read.
            EXPECT_EQ(canonical_path(p),
                      QDir::cleanPath(QDir(canonical_path(h)).absoluteFilePath(ours)));
        }
    }
    EXPECT_EQ("../../..", path_relative_to(QDir("/a/b/c"), "/"));
    // A backslash is an ordinary character in a name here, not a separator.
    EXPECT_EQ("x\\y", path_relative_to(QDir("/a"), "/a/x\\y"));
}

TEST(WorkspacePaths, RemainderBelowAFolder) {
    struct Case {
        const char* folder;
        const char* path;
        // Null and empty differ: the folder itself gives an empty string that is not null, so
        // callers must test isNull().
        const char* under;  // nullptr: not below
    };
    const Case cases[] = {
        {"/w/site", "/w/site", ""},
        {"/w/site", "/w/site/a/b", "a/b"},
        {"/w/site/", "/w/site/a", "a"},
        {"/w/./site", "/w/site/a", "a"},
        {"/w/site", "/w/sitex/a", nullptr},
        {"/w/site", "/w/Site/a", nullptr},
        {"/", "/a/b", "a/b"},
        {"", "/a", nullptr},
    };
    for (const Case& c : cases) {
        const QString got = relative_path_under(c.folder, c.path);
        EXPECT_EQ(c.under == nullptr, got.isNull()) << c.folder << " " << c.path;
        if (c.under != nullptr) {
            EXPECT_EQ(QString(c.under), got) << c.folder << " " << c.path;
        }
    }
    // The exact form does not clean its input, so "/w/./site" no longer matches, and it takes the
    // path first and the folder second.
    const Case exact[] = {
        {"/w/site", "/w/site", ""},       {"/w/site", "/w/site/a", "a"},       {"/", "/a", "a"},
        {"/w/site", "/w/sitex", nullptr}, {"/w/./site", "/w/site/a", nullptr},
    };
    for (const Case& c : exact) {
        const QString got = relative_path_under_exact(c.path, c.folder);
        EXPECT_EQ(c.under == nullptr, got.isNull()) << c.folder << " " << c.path;
        if (c.under != nullptr) {
            EXPECT_EQ(QString(c.under), got);
        }
    }
    EXPECT_EQ("/x/a", join_path("/x/", "a"));
    EXPECT_EQ("/x/a", join_path("/x", "a"));
    EXPECT_EQ("/x", join_path("/x", ""));
}

TEST(WorkspacePaths, KeyIsTheCleanedPath) {
    // Names that merely start with dots, such as ".b", "..b" and "...", must stay, while "/a/./b"
    // becomes "/a/b" and "/a/b/.." becomes "/a".
    for (const char* p : {"/a/b", "/", "", ".", "..", "./a", "a/..", "/a/./b", "/a//b", "/a/",
                          "/a/.b", "/a/..b", "/a/...", "/a/b/.", "//a", "a\\b", "/a/b/.."})
        EXPECT_EQ(QDir::cleanPath(p), path_key(p)) << p;
    EXPECT_TRUE(unc_host("//host/share").isEmpty());
}

}  // namespace
}  // namespace qel_app
