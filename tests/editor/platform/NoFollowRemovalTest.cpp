/*
 * Checks on real folders that removing a tree takes away the links in it but leaves what they lead
 * to. The first test puts links at the top, inside and deeper down, all leading to a folder that
 * must survive. The second blocks a removal through permissions and expects it to be reported,
 * then to succeed once they are restored.
 */
#include "editor/platform/NoFollowRemoval.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

namespace fs = std::filesystem;

TEST(NoFollowRemoval, LinksAreUnlinkedNeverFollowed) {
    test::TempDir tmp;
    tmp.write("outside/keep.txt", "x");
    tmp.write("outside/sub/deep.txt", "x");
    tmp.write("victim/inner/file.txt", "y");
    tmp.write("file.txt", "z");
    fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "victim/link");
    fs::create_symlink(tmp.path() / "outside/keep.txt", tmp.path() / "victim/inner/file-link");
    fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "top-link");

    EXPECT_TRUE(remove_no_follow(tmp.path() / "top-link"));
    // symlink_status looks at the link itself. A plain exists follows it and would also say no for
    // a link that remained but led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "top-link")));
    EXPECT_TRUE(remove_no_follow(tmp.path() / "victim"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "victim")));
    EXPECT_TRUE(remove_no_follow(tmp.path() / "file.txt"));
    EXPECT_FALSE(fs::exists(tmp.path() / "file.txt"));
    EXPECT_TRUE(fs::exists(tmp.path() / "outside/keep.txt"));
    EXPECT_TRUE(fs::exists(tmp.path() / "outside/sub/deep.txt"));
    // A path with nothing there counts as removed.
    EXPECT_TRUE(remove_no_follow(tmp.path() / "missing"));
}

TEST(NoFollowRemoval, WhatCannotGoIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    test::TempDir tmp;
    tmp.write("locked/inner/file.txt", "y");
    // Without write permission on inner its file cannot be unlinked, though the folder can still
    // be listed and entered.
    fs::permissions(tmp.path() / "locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(remove_no_follow(tmp.path() / "locked"));
    EXPECT_TRUE(fs::exists(tmp.path() / "locked/inner/file.txt"));
    fs::permissions(tmp.path() / "locked/inner", fs::perms::owner_all);
    EXPECT_TRUE(remove_no_follow(tmp.path() / "locked"));
}

}  // namespace
}  // namespace editor::platform
