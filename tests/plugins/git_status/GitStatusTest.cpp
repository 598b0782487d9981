/*
 * Checks a version control plugin's line marks, branch name, hunk lookup, diffs and per-hunk
 * staging against git itself in throw-away repositories. The plugin is loaded once per process and
 * shared, while each test works in a repository of its own. Expected marks come from git's
 * zero-context hunk headers, translated into the plugin's numbering, and a table of edits is run
 * through both sides. The remaining tests cover failures: no repository, no git to run, and a git
 * that never answers.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "GitRepo.h"
#include "editor/PluginManager.h"
#include "editor/VcsHost.h"

namespace {

namespace fs = std::filesystem;
using editor::PluginManager;
using git_test::GitRepo;
using git_test::quoted;
using git_test::trimmed;

// One gutter mark. Kind is 0 for added, 1 for changed and 2 for removed lines; first counts from
// 0. The defaulted comparison lets whole vectors be compared.
struct Mark {
    uint64_t kind, first, count;
    bool operator==(const Mark&) const = default;
};

// Makes GoogleTest show a differing mark as its three numbers and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Mark& m) {
    return os << "{" << m.kind << "," << m.first << "," << m.count << "}";
}

// Throws when the library cannot be loaded, so a test stops at its first use of the provider with
// a readable message.
const EditorPluginInfo& provider_git_status() {
    static PluginManager manager;
    static const PluginManager::LoadedPlugin* plugin = manager.load(fs::path(QEL_PLUGIN_DIR) / "libgit_status.so");
    if (plugin == nullptr) throw std::runtime_error("libgit_status.so did not load");
    return *plugin->info;
}

// The provider's marks of a text, or nothing when the call failed.
std::optional<std::vector<Mark>> marks_of(const fs::path& path, const std::string& text) {
    const EditorPluginInfo& p = provider_git_status();
    EditorVcsLineChange* items = nullptr;
    uint64_t count = 0;
    // The text is handed over with its length, apart from the file on disk, so marks can be asked
    // for an edited text that is not saved.
    const int32_t rc = p.vcs_line_changes(path.c_str(), text.data(), text.size(), &items, &count);
    std::vector<Mark> marks;
    for (uint64_t i = 0; items != nullptr && i < count; ++i)
        marks.push_back({items[i].kind, items[i].first_line, items[i].line_count});
    // Released on failure too, after the marks have been copied out.
    p.vcs_free_line_changes(items);
    if (rc != 0) return std::nullopt;
    return marks;
}

// git's own hunks of a diff without context, as marks by the gutter's rule.
std::vector<Mark> oracle_marks(const std::string& diff) {
    std::vector<Mark> marks;
    // Groups 2 and 4 are the optional counts; when git leaves one out it means 1.
    const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
    std::smatch m;
    size_t pos = 0;
    while (pos < diff.size()) {
        const size_t end = diff.find('\n', pos);
        const std::string line = diff.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? diff.size() : end + 1;
        if (!std::regex_search(line, m, header)) continue;
        // The matches point into line, so they have to be read before this turn of the loop ends.
        const uint64_t b = m[2].matched ? std::stoull(m[2]) : 1;
        const uint64_t c = std::stoull(m[3]);
        const uint64_t d = m[4].matched ? std::stoull(m[4]) : 1;
        // New-side starts count from 1 and marks from 0, hence c - 1. For a removal git names the
        // line before the gap, so c is already the line after it counted from 0: "@@ -2,2 +1,0 @@"
        // gives {2,1,1}.
        if (b == 0)
            marks.push_back({0, c == 0 ? 0 : c - 1, d});
        else if (d == 0)
            marks.push_back({2, c, 1});
        else
            marks.push_back({1, c == 0 ? 0 : c - 1, d});
    }
    return marks;
}

class GitStatusTest : public ::testing::Test {
  protected:
    void SetUp() override { git_test::isolate_git_config(); }
    GitRepo repo;
};

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct MarkCase {
    const char* name;
    const char* committed;
    const char* edited;
};

const std::string kTen = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

class MarksAgreeWithGit : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarksAgreeWithGit, AgainstDiffOfHead) {
    git_test::isolate_git_config();
    GitRepo repo;
    const MarkCase& c = GetParam();
    repo.commit("sub/f.txt", c.committed);
    // git compares the file on disk, while the provider gets the same text as an argument; both
    // must see identical bytes.
    repo.write("sub/f.txt", c.edited);
    const std::vector<Mark> expected = oracle_marks(repo.git("diff -U0 HEAD -- sub/f.txt"));
    const auto marks = marks_of(repo.path("sub/f.txt"), c.edited);
    ASSERT_TRUE(marks.has_value());
    EXPECT_EQ(*marks, expected);
    // Two empty lists would agree as well, so a real edit has to give at least one mark.
    if (std::strcmp(c.committed, c.edited) != 0) {
        EXPECT_FALSE(marks->empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarksAgreeWithGit,
    ::testing::Values(
        MarkCase{"unchanged", "1\n2\n3\n", "1\n2\n3\n"},
        MarkCase{"added_start", "1\n2\n3\n", "a\nb\n1\n2\n3\n"},
        MarkCase{"added_middle", "1\n2\n3\n", "1\nx\n2\n3\n"},
        MarkCase{"added_end", "1\n2\n3\n", "1\n2\n3\n4\n5\n"},
        MarkCase{"changed_start", "1\n2\n3\n", "one\n2\n3\n"},
        MarkCase{"changed_middle", "1\n2\n3\n4\n", "1\ntwo\nthree\n4\n"},
        MarkCase{"changed_end", "1\n2\n3\n", "1\n2\nthree"},
        MarkCase{"removed_start", "1\n2\n3\n", "3\n"},
        MarkCase{"removed_middle", "1\n2\n3\n4\n", "1\n4\n"},
        MarkCase{"removed_end", "1\n2\n3\n", "1\n"},
        MarkCase{"removed_all", "1\n2\n", ""},
        MarkCase{"crlf_changed", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n"},
        MarkCase{"crlf_line_ending_only", "a\r\nb\r\n", "a\nb\r\n"},
        MarkCase{"several", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "0\n1\n3\n4\nfive\n6\n7\n8\n9\n10\n11\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GitStatusTest, UntrackedFileHasNoMarksAndUnbornBranchShowsAddedLines) {
    repo.write("new.txt", "a\nb\n");
    // Untracked: git diff HEAD shows nothing either.
    EXPECT_EQ(marks_of(repo.path("new.txt"), "a\nb\n"), std::vector<Mark>{});
    // On the unborn branch a staged file is all new against the empty tree.
    repo.git("add -- new.txt");
    // Yields the id of the empty tree, which git can diff against even when no commit exists.
    const std::string empty_tree = trimmed(repo.git("hash-object -t tree /dev/null"));
    const std::vector<Mark> expected = oracle_marks(repo.git("diff -U0 " + empty_tree + " -- new.txt"));
    ASSERT_EQ(expected, (std::vector<Mark>{{0, 0, 2}}));
    EXPECT_EQ(marks_of(repo.path("new.txt"), "a\nb\n"), expected);
}

TEST_F(GitStatusTest, BranchIsSymbolicRefAndShortHashWhenDetached) {
    const EditorPluginInfo& p = provider_git_status();
    repo.write("f.txt", "x\n");
    // Unborn: the branch to be.
    EXPECT_EQ(editor::vcs_branch(p, repo.path("f.txt").string()), std::optional<std::string>("main"));
    // Detaching HEAD below needs a commit to stand on.
    repo.commit("f.txt", "x\n");
    // The slash shows that the full branch name is returned and not just its last part.
    repo.git("checkout -q -b feature/one");
    EXPECT_EQ(editor::vcs_branch(p, repo.path("f.txt").string()),
              trimmed(repo.git("symbolic-ref --short HEAD")));
    // A folder is asked about itself, the repository's top too.
    EXPECT_EQ(editor::vcs_branch(p, repo.root().string()), std::optional<std::string>("feature/one"));
    repo.git("checkout -q --detach");
    EXPECT_EQ(editor::vcs_branch(p, repo.path("f.txt").string()), trimmed(repo.git("rev-parse --short HEAD")));
}

TEST_F(GitStatusTest, OutsideRepositoryEveryEntryFails) {
    const EditorPluginInfo& p = provider_git_status();
    // git searches upwards for a repository, so this counts as outside only while no folder above
    // the temporary one is a repository.
    const fs::path outside = repo.root() / "plain";
    fs::create_directories(outside);
    fs::remove_all(repo.root() / ".git");
    const std::string file = (outside / "f.txt").string();
    EXPECT_FALSE(marks_of(file, "a\n").has_value());
    EXPECT_FALSE(editor::vcs_branch(p, file).has_value());
    EXPECT_FALSE(editor::vcs_hunk_at(p, file, "a\n", 0).has_value());
    EXPECT_FALSE(editor::vcs_diff(p, file, editor::VcsDiffAxis::kVcsDiffUnstaged).has_value());
    EXPECT_NE(p.vcs_apply_hunk(file.c_str(), 0, 0), 0);
    // Null arguments must be refused with an error and not followed.
    EXPECT_NE(p.vcs_line_changes(nullptr, nullptr, 0, nullptr, nullptr), 0);
}

// PATH changes for the whole process: the cases that need another git run one after the other.
class PathGuard {
  public:
    // The old value is copied before setenv, which may invalidate the pointer getenv gave. An
    // unset PATH is remembered as empty.
    explicit PathGuard(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    // Runs on an early return from a failed assertion too, so later tests find git again.
    ~PathGuard() { ::setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST_F(GitStatusTest, WithoutGitOnPathEveryEntryFails) {
    const EditorPluginInfo& p = provider_git_status();
    // The commit needs the real git, so it has to come before PATH is replaced.
    repo.commit("f.txt", "a\n");
    const std::string file = repo.path("f.txt").string();
    const fs::path empty = repo.root() / "empty-bin";
    fs::create_directories(empty);
    // An existing but empty folder is the whole search path until the end of the test.
    PathGuard path(empty.string());
    EXPECT_FALSE(marks_of(file, "b\n").has_value());
    EXPECT_FALSE(editor::vcs_branch(p, file).has_value());
    EXPECT_FALSE(editor::vcs_hunk_at(p, file, "b\n", 0).has_value());
    EXPECT_FALSE(editor::vcs_diff(p, file, editor::VcsDiffAxis::kVcsDiffUnstaged).has_value());
}

TEST_F(GitStatusTest, AGitThatHangsIsStoppedAtTheLimit) {
    repo.commit("f.txt", "a\n");
    const fs::path bin = repo.root() / "slow-bin";
    fs::create_directories(bin);
    // exec replaces the shell with sleep, so stopping that one process is enough. The full paths
    // are needed because PATH holds nothing but this folder.
    repo.write("slow-bin/git", "#!/bin/sh\nexec /bin/sleep 60\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    PathGuard path(bin.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(marks_of(repo.path("f.txt"), "b\n").has_value());
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call waited and did not fail at once; the upper one, well
    // below the 60 seconds of sleep, shows that it was cut off.
    EXPECT_GE(took, std::chrono::seconds(14));
    EXPECT_LT(took, std::chrono::seconds(40));
}

TEST_F(GitStatusTest, HunkAtGivesKindFirstLineCountOldTextAndLabel) {
    const EditorPluginInfo& p = provider_git_status();
    repo.commit("f.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    const std::string edited = "1\r\ntwo\r\n3\r\n5\r\n6\r\nadded\r\n";
    repo.write("f.txt", edited);
    const std::string path = repo.path("f.txt").string();
    const std::string label = trimmed(repo.git("rev-parse --short HEAD"));
    struct Row {
        uint64_t line;
        int32_t kind, first, count;
        const char* old_text;
    };
    // Lines count from 0. Row 3 is the line "5", where the removed "4" used to stand before it, so
    // it carries the old text and a count of 0.
    for (const Row& row : {Row{1, 1, 1, 1, "2\r\n"}, Row{3, 2, 3, 0, "4\r\n"}, Row{5, 0, 5, 1, ""}}) {
        SCOPED_TRACE(row.line);
        const auto hunk = editor::vcs_hunk_at(p, path, edited, row.line);
        ASSERT_TRUE(hunk.has_value());
        // For a single hunk the host's fields carry other things than their names say: index holds
        // the kind and last_line the line count.
        EXPECT_EQ(hunk->index, row.kind);
        EXPECT_EQ(hunk->first_line, row.first);
        EXPECT_EQ(hunk->last_line, row.count);
        EXPECT_EQ(hunk->text, row.old_text);
        EXPECT_EQ(hunk->label, label);
    }
    // An unchanged line belongs to no hunk, which comes back as no value.
    EXPECT_FALSE(editor::vcs_hunk_at(p, path, edited, 0).has_value());
    // Freeing a zeroed hunk or a null pointer must do nothing.
    EditorVcsHunk zeroed{};
    p.vcs_free_hunk(&zeroed);
    p.vcs_free_hunk(nullptr);
}

TEST_F(GitStatusTest, DiffAndStageOneOfTwoHunks) {
    const EditorPluginInfo& p = provider_git_status();
    std::string base;
    for (int i = 1; i <= 30; ++i) base += "line " + std::to_string(i) + "\n";
    repo.commit("f.txt", base);
    std::string edited = base;
    edited.replace(edited.find("line 3\n"), 7, "line three\n");
    edited.replace(edited.find("line 25\n"), 8, "line 25\nextra\n");
    repo.write("f.txt", edited);
    const std::string path = repo.path("f.txt").string();

    const auto diff = editor::vcs_diff(p, path, editor::VcsDiffAxis::kVcsDiffUnstaged);
    ASSERT_TRUE(diff.has_value());
    ASSERT_EQ(diff->hunks.size(), 2u);
    EXPECT_EQ(diff->first_count, 2);   // added lines
    EXPECT_EQ(diff->second_count, 1);  // removed lines
    EXPECT_EQ(diff->label, trimmed(repo.git("rev-parse --short HEAD")));
    EXPECT_EQ(diff->hunk_headers[0].rfind("@@ -1,6 +1,6 @@", 0), 0u) << diff->hunk_headers[0];
    const auto removed = std::find_if(diff->lines.begin(), diff->lines.end(), [](const auto& l) { return l.kind == 2; });
    ASSERT_NE(removed, diff->lines.end());
    EXPECT_EQ(removed->text, "line 3");
    EXPECT_EQ(removed->number_a, 3u);
    ASSERT_EQ(removed->spans.size(), 1u);
    EXPECT_EQ(removed->spans[0].start, 5u);
    EXPECT_EQ(removed->spans[0].length, 1u);

    // Stages the second hunk only; the checks that follow look for it in the index and for the
    // first one still in the working tree.
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 0, 1), 0);
    const std::string cached = repo.git("diff --cached -U0 -- f.txt");
    EXPECT_NE(cached.find("+extra"), std::string::npos);
    EXPECT_EQ(cached.find("line three"), std::string::npos);
    const std::string unstaged = repo.git("diff -U0 -- f.txt");
    EXPECT_NE(unstaged.find("+line three"), std::string::npos);
    EXPECT_EQ(unstaged.find("extra"), std::string::npos);
    // Staging must leave the file on disk alone.
    EXPECT_EQ(repo.read("f.txt"), edited);
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 0, 5), 0);

    // Unstage it again, then discard the other from the working tree.
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 1, 0), 0);
    // The extra line was hunk 1 of the working tree diff but is hunk 0 here, as the only one
    // staged. After unstaging it the index equals HEAD again.
    EXPECT_EQ(repo.git("diff --cached -- f.txt"), "");
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 2, 0), 0);
    EXPECT_EQ(repo.read("f.txt").find("three"), std::string::npos);

    EditorVcsDiff* d = nullptr;
    EditorVcsHunkList* h = nullptr;
    // Axis 1 is the staged side, now without changes. The call still succeeds and hands out two
    // empty objects that the caller has to free, the hunk list through vcs_free_text.
    ASSERT_EQ(p.vcs_diff(path.c_str(), 1, &d, &h), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(d->line_count, 0u);
    EXPECT_EQ(h->count, 0u);
    p.vcs_free_diff(d);
    p.vcs_free_text(h);
    p.vcs_free_diff(nullptr);
    p.vcs_free_text(nullptr);
}

TEST_F(GitStatusTest, OddFileNamesAreOnlyEverPaths) {
    // Passed on carelessly, these would be read as an option, a wildcard or git's pathspec magic;
    // here each has to name exactly one file.
    for (const std::string name : {"-n.txt", "a b.txt", "*.txt", ":(glob)x.txt", "back\\slash.txt"}) {
        SCOPED_TRACE(name);
        repo.commit(name, "1\n2\n");
        repo.write("other.txt", "zzz\n");
        // The changed text is passed in and not written to disk, so the mark can only come from
        // the argument.
        const auto marks = marks_of(repo.path(name), "1\nchanged\n");
        ASSERT_TRUE(marks.has_value());
        EXPECT_EQ(*marks, (std::vector<Mark>{{1, 1, 1}}));
    }
}

TEST_F(GitStatusTest, RecordDeclaresTheVersionControlRole) {
    const EditorPluginInfo& p = provider_git_status();
    // The plugin must be built against the same interface version as these tests.
    EXPECT_EQ(p.api_version, EDITOR_PLUGIN_API_VERSION);
    EXPECT_EQ(p.capabilities, 0x40u);
    EXPECT_NE(p.vcs_line_changes, nullptr);
    EXPECT_NE(p.vcs_free_line_changes, nullptr);
    EXPECT_NE(p.vcs_branch, nullptr);
    EXPECT_NE(p.vcs_hunk_at, nullptr);
    EXPECT_NE(p.vcs_free_hunk, nullptr);
    EXPECT_NE(p.vcs_diff, nullptr);
    EXPECT_NE(p.vcs_free_diff, nullptr);
    EXPECT_NE(p.vcs_free_text, nullptr);
    EXPECT_NE(p.vcs_apply_hunk, nullptr);
}

}  // namespace
