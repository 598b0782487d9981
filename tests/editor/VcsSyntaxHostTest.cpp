/*
 * Runs the host-side wrappers for version control and syntax plugins against a fixture plugin
 * loaded through the real PluginManager. The path or repository passed in selects what the fixture
 * does: "fail" makes a call fail, and a few other names read its internal counters. Each test
 * checks the copied results and then that the plugin's allocations and frees balance, which also
 * covers the failed calls made before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/PluginManager.h"
#include "editor/SyntaxHost.h"
#include "editor/VcsHost.h"
#include "tests/editor/PluginTestSupport.h"

namespace editor {
namespace {

// SetUp loads the plugin into a new manager for each test, because googletest builds a new fixture
// object each time.
class VcsSyntaxHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Captures what loading writes to stderr, and only until SetUp returns.
        test::StderrCapture quiet;
        ASSERT_NE(nullptr, manager.load(test::fixture_plugin("fixture_vcs")));
        const PluginManager::LoadedPlugin* provider = manager.vcs_provider();
        ASSERT_NE(nullptr, provider);
        p = provider->info;
    }
    // Every result handed out so far has been freed.
    void expect_all_freed() {
        EXPECT_EQ(*vcs_file_status(*p, "allocs"), *vcs_file_status(*p, "frees"));
    }

    PluginManager manager;
    // Borrowed from the plugin that manager holds, so it is used only while manager is alive.
    const EditorPluginInfo* p = nullptr;
};

TEST_F(VcsSyntaxHost, CopiesAndFreesVersionControlResults) {
    const auto changes = vcs_line_changes(*p, "a.c", "abc");
    ASSERT_TRUE(changes);
    ASSERT_EQ(3u, changes->size());
    EXPECT_EQ(3u, (*changes)[2].kind);
    EXPECT_EQ(3u, (*changes)[2].first_line);
    // A provider failure comes back as an empty optional, which is different from a list with no
    // changes.
    EXPECT_FALSE(vcs_line_changes(*p, "fail", "abc"));

    EXPECT_EQ(4, vcs_file_status(*p, "a.c"));
    EXPECT_EQ("main", vcs_branch(*p, "a.c"));
    EXPECT_FALSE(vcs_branch(*p, "fail"));

    const auto status = vcs_status(*p, "/repo");
    ASSERT_TRUE(status);
    ASSERT_EQ(2u, status->size());
    EXPECT_EQ("/repo/src/a.c", (*status)[0].path);
    EXPECT_EQ(1, (*status)[0].index_code);
    EXPECT_EQ("/repo/b.txt", (*status)[1].path);
    EXPECT_EQ(2, (*status)[1].worktree_code);
    EXPECT_FALSE(vcs_status(*p, "fail"));

    const auto diff = vcs_diff(*p, "a.c", VcsDiffAxis::kVcsDiffStaged);
    ASSERT_TRUE(diff);
    EXPECT_EQ(4, diff->first_count);
    EXPECT_EQ("sixteen-chars-ab", diff->label);
    ASSERT_EQ(2u, diff->lines.size());
    EXPECT_EQ(7u, diff->lines[0].number_a);
    ASSERT_EQ(2u, diff->lines[0].spans.size());
    // The plugin gives spans in bytes and the host turns them into character positions: a
    // three-byte character at bytes 1..3 becomes start 1, length 1.
    EXPECT_EQ(1u, diff->lines[0].spans[0].start);  // bytes 1..3 are one character
    EXPECT_EQ(1u, diff->lines[0].spans[0].length);
    EXPECT_EQ(7u, diff->lines[0].spans[1].start);
    // The span ends at 7 + 4 = 11, so the wrapper has cut it at the line's end instead of keeping
    // a longer claim.
    EXPECT_EQ(4u, diff->lines[0].spans[1].length);  // clamped to the line
    EXPECT_EQ("", diff->lines[1].text);
    ASSERT_EQ(2u, diff->hunks.size());
    // The header describes a pure deletion: two old lines from 5 on, and zero new lines.
    EXPECT_EQ("@@ -5,2 +5,0 @@", diff->hunk_headers[0]);
    EXPECT_FALSE(vcs_diff(*p, "fail", VcsDiffAxis::kVcsDiffUnstaged));

    const auto hunk = vcs_hunk_at(*p, "a.c", "text", 4);
    ASSERT_TRUE(hunk);
    EXPECT_EQ("+added", hunk->text);
    EXPECT_EQ("Hunk 2", hunk->label);
    EXPECT_EQ(6, hunk->last_line);
    EXPECT_FALSE(vcs_hunk_at(*p, "a.c", "text", 3));
    EXPECT_FALSE(vcs_hunk_at(*p, "fail", "text", 4));

    // An empty message stands for success. The other calls pick a missing identity, an empty
    // commit message and a plain failure, each with its own text for the user.
    EXPECT_EQ("", vcs_commit_message(vcs_commit(*p, "/repo", "msg")));
    EXPECT_EQ("Set git user.name and user.email to commit", vcs_commit_message(vcs_commit(*p, "noid", "msg")));
    EXPECT_EQ("Nothing staged to commit", vcs_commit_message(vcs_commit(*p, "/repo", "")));
    EXPECT_EQ("Commit failed", vcs_commit_message(vcs_commit(*p, "fail", "msg")));
    // Entries the provider leaves unset are not called.
    EXPECT_EQ(EDITOR_ERR_INVALID, vcs_discard(*p, "a.c"));
    EXPECT_FALSE(vcs_stage(*p, "a.c"));
    expect_all_freed();
}

TEST_F(VcsSyntaxHost, HunkCoverAndStagingUnderTheCaret) {
    struct Case {
        int32_t old_start, old_count, new_start, new_count;
        uint64_t line;
        bool covers;
    };
    const std::vector<Case> cases = {
        {5, 2, 5, 0, 5, true},  {5, 2, 5, 0, 4, false}, {5, 2, 5, 0, 6, false},
        {1, 0, 1, 3, 0, true},  {1, 0, 1, 3, 2, true},  {1, 0, 1, 3, 3, false},
        {0, 0, 0, 1, 0, true},  {3, 1, 3, 1, 2, true},  {3, 1, -4, 0, 0, true},
    };
    for (const Case& c : cases) {
        const EditorVcsHunkItem item{c.old_start, c.old_count, c.new_start, c.new_count, nullptr};
        EXPECT_EQ(c.covers, hunk_covers_line(item, c.line)) << c.new_start << "," << c.new_count << " @" << c.line;
    }

    EXPECT_TRUE(stage_hunk_at(*p, "a.c", 10).staged);
    // The fixture reports the last hunk applied under the name "applied", which proves that the
    // line was turned into the right hunk index and not merely that staging succeeded.
    EXPECT_EQ(1, vcs_file_status(*p, "applied"));  // mode 0, hunk 1
    EXPECT_TRUE(stage_hunk_at(*p, "a.c", 5).staged);
    EXPECT_EQ(0, vcs_file_status(*p, "applied"));
    const VcsStageResult none = stage_hunk_at(*p, "a.c", 30);
    EXPECT_FALSE(none.staged);
    EXPECT_EQ("Changes in this hunk are already staged", none.message);
    EXPECT_EQ("Failed to stage hunk", stage_hunk_at(*p, "fail", 10).message);
    expect_all_freed();
}

TEST_F(VcsSyntaxHost, SyntaxFoldsAndSelectionChains) {
    ASSERT_TRUE(provides_syntax_folds(*p));
    ASSERT_TRUE(provides_selection_chains(*p));
    // Only the address matters: it serves as a non-null session handle, and passing null makes the
    // call fail.
    int session = 0;
    const auto nodes = syntax_folds(*p, &session);
    ASSERT_TRUE(nodes);
    ASSERT_EQ(4u, nodes->size());
    EXPECT_EQ(11u, (*nodes)[0].reserved0);
    EXPECT_EQ("function", (*nodes)[0].name);
    // A parent must come before its child in the list. A node that names itself or a later index
    // becomes a root (-1), so walking up the parents can't loop.
    EXPECT_EQ(-1, (*nodes)[1].parent);  // its own index
    EXPECT_EQ(0, (*nodes)[2].parent);
    EXPECT_EQ(-1, (*nodes)[3].parent);  // past its own index
    EXPECT_EQ(0x100000007u, (*nodes)[3].start_line);  // all 64 bits
    EXPECT_FALSE(syntax_folds(*p, nullptr));  // a failure still frees

    const layout::FoldRanges folds = fold_ranges_of(*nodes);
    // Past the 32-bit lines of the view: dropped, not wrapped onto line 7.
    const std::vector<layout::LineRange> expected = {{0, 9}, {2, 5}};
    EXPECT_EQ(expected, folds.ranges());

    const auto chains = syntax_selection_chains(*p, &session, {100, 200}, 3);
    ASSERT_TRUE(chains);
    ASSERT_EQ(2u, chains->size());
    // The claimed count is cut to the requested depth of 3. There is one chain per offset, in the
    // order 100, 200, and chains may differ in length.
    ASSERT_EQ(3u, (*chains)[0].size());  // claimed 8, kept max_depth
    EXPECT_EQ(97u, (*chains)[0][2].start);
    ASSERT_EQ(1u, (*chains)[1].size());
    EXPECT_EQ(201u, (*chains)[1][0].end);

    // Changes a copy, so the loaded plugin keeps its entry. Without syntax_free the host couldn't
    // return the results, so the feature counts as absent and the call is refused.
    EditorPluginInfo without = *p;
    without.syntax_free = nullptr;
    EXPECT_FALSE(provides_syntax_folds(without));
    EXPECT_FALSE(syntax_folds(without, &session));
    expect_all_freed();
}

}  // namespace
}  // namespace editor
