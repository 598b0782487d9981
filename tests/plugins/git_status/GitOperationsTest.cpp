// Status, staging, commits, discards and ignores of the git provider, each checked against what
// git itself reports afterwards in a throw-away repository.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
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

// Loads the plugin on first use and keeps it for the whole process. If the load fails, the static
// pointer stays null and each later call throws again, so the tests fail one by one with the same
// message.
const EditorPluginInfo& provider() {
    static PluginManager manager;
    static const PluginManager::LoadedPlugin* plugin = manager.load(fs::path(QEL_PLUGIN_DIR) / "libgit_status.so");
    if (plugin == nullptr) throw std::runtime_error("libgit_status.so did not load");
    return *plugin->info;
}

// One status row. The codes, as the oracle below assigns them, are 0 unchanged, 1 modified, 2
// added, 3 deleted, 4 untracked and 5 conflict, with the last two set on the working tree side
// only.
struct Entry {
    std::string path;
    int32_t index = 0;
    int32_t worktree = 0;
    bool operator<(const Entry& o) const { return std::tie(path, index, worktree) < std::tie(o.path, o.index, o.worktree); }
    bool operator==(const Entry&) const = default;
};

// GoogleTest prints entries through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.path << "," << e.index << "," << e.worktree << "}";
}

// The provider's status list as it came, or nothing when the call failed.
std::optional<std::vector<Entry>> status_of(const fs::path& root) {
    // The strings are copied into entries before the list is freed, so nothing returned points
    // into the plugin's memory.
    const EditorPluginInfo& p = provider();
    EditorVcsStatusList* list = nullptr;
    const int32_t rc = p.vcs_status(root.c_str(), &list);
    std::vector<Entry> out;
    for (uint64_t i = 0; list != nullptr && i < list->count; ++i)
        out.push_back({list->entries[i].path, list->entries[i].index_code, list->entries[i].worktree_code});
    // Freed before rc is looked at, so a failed call gives back what it filled too. The list may
    // still be null here.
    p.vcs_free_status(list);
    if (rc != 0) return std::nullopt;
    // Sorted like the oracle's list, so the comparison does not depend on the order the provider
    // reports in.
    std::sort(out.begin(), out.end());
    return out;
}

// git's own porcelain status, read by the codes the panel shows: untracked 0/4, a conflict 0/5.
std::vector<Entry> oracle_status(const GitRepo& repo, const std::string& subfolder = "") {
    // With -z each record ends in a NUL and names come unquoted, so spaces and Cyrillic need no
    // decoding. -uall lists the files inside untracked folders. --no-renames keeps a rename as a
    // delete and an add; a rename record would carry a second path and throw this loop out of
    // step.
    const std::string out =
        git_test::shell("cd " + quoted((repo.root() / subfolder).string()) +
                        " && git status --porcelain=v1 -z -uall --no-renames");
    // A type change counts as a modification. A letter that is not in the map makes at() throw, so
    // an unforeseen code fails the test and is not taken for 0.
    const std::map<char, int32_t> letter = {{' ', 0}, {'M', 1}, {'T', 1}, {'A', 2}, {'D', 3}};
    const std::set<std::string> unmerged = {"DD", "AU", "UD", "UA", "DU", "AA", "UU"};
    std::vector<Entry> entries;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\0', pos);
        const std::string record = out.substr(pos, end - pos);
        pos = end + 1;
        // A record is two code letters, a space and the path: " M sub/mod.txt" splits into " M"
        // and the path from offset 3.
        const std::string xy = record.substr(0, 2);
        Entry e{record.substr(3)};
        // Untracked and unmerged pairs are taken out before the letters are looked up. "AA" and
        // "DD" would otherwise read as ordinary 2/2 and 3/3.
        if (xy == "??")
            e.worktree = 4;
        else if (unmerged.count(xy) != 0)
            e.worktree = 5;
        else
            e = {record.substr(3), letter.at(xy[0]), letter.at(xy[1])};
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A failure is folded into the number so that one EXPECT_EQ covers both: rc -2 comes back as -102,
// which equals no status code. A plain -1 means the call succeeded without writing a code.
int32_t file_status_of(const fs::path& path) {
    int32_t code = -1;
    const int32_t rc = provider().vcs_file_status(path.c_str(), &code);
    return rc == 0 ? code : -100 + rc;
}

// Goes in front of the subcommand, hence the trailing space. Given with -c, the identity holds for
// one command and is not stored in the repository, so later refusals for lack of one can still be
// tested.
const std::string kIdentity = "-c user.name=Tester -c user.email=tester@example.org ";

// GoogleTest builds a new fixture for each test, so each one starts from an empty repository on an
// unborn main branch.
class GitOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        git_test::isolate_git_config();
        // git takes an identity from these variables too. One left over from the caller's
        // environment would let a commit through where a missing identity is expected.
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
                                 "EMAIL"})
            ::unsetenv(name);
    }
    // Without core.quotepath=false git would print Cyrillic names as octal escapes. The names come
    // in byte order, which the expected strings rely on: "-n" stands before "a.txt".
    std::string cached_names() const { return repo.git("-c core.quotepath=false diff --cached --name-only"); }
    std::string unstaged_names() const { return repo.git("-c core.quotepath=false diff --name-only"); }
    // 0 ignored, 1 not; check-ignore takes no literal pathspecs.
    int check_ignore(const std::string& name) const {
        // Stays -1 if the shell cannot be started, which matches neither answer.
        int rc = -1;
        // Built by hand because repo.git() puts --literal-pathspecs in front of the arguments.
        // --no-index asks the ignore rules alone, without regard to what is tracked.
        git_test::shell("git -C " + quoted(repo.root().string()) + " check-ignore -q --no-index -- " + quoted(name),
                        &rc);
        return rc;
    }
    // Created by its constructor before SetUp runs and deleted from disk with the fixture.
    GitRepo repo;
};

TEST_F(GitOperationsTest, StatusEqualsGitsOwnOnEveryKindOfChange) {
    repo.commit("kept.txt", "k\n");
    repo.commit("both.txt", "1\n");
    repo.commit("gone.txt", "g\n");
    repo.commit("sub/deep/staged-del.txt", "s\n");
    repo.commit("sub/mod.txt", "m\n");
    // Staged once and then edited again, so the index differs from HEAD and the file from the
    // index: 1/1.
    repo.write("both.txt", "2\n");
    repo.git("add both.txt");
    repo.write("both.txt", "3\n");
    // Removed from disk only, giving 0/3, while the git rm below also takes the file out of the
    // index and gives 3/0.
    fs::remove(repo.path("gone.txt"));
    repo.git("rm -q sub/deep/staged-del.txt");
    repo.write("sub/mod.txt", "changed\n");
    repo.write("added.txt", "a\n");
    repo.git("add added.txt");
    // New in the index and changed since then: 2/1.
    repo.write("added.txt", "a2\n");
    repo.write("newdir/a.txt", "n\n");
    repo.write("newdir/inner/b c.txt", "n\n");
    repo.write("Кириллица.txt", "к\n");
    // A name that looks like an option; it must come back as a plain untracked path.
    repo.write("-n", "dash\n");

    const auto entries = status_of(repo.root());
    ASSERT_TRUE(entries.has_value());
    // Compares the complete lists, so an extra or a missing entry fails as well.
    EXPECT_EQ(*entries, oracle_status(repo));
    // An untracked folder is listed file by file, never as "newdir/".
    const std::vector<Entry> expected_some = {{"both.txt", 1, 1},        {"gone.txt", 0, 3},
                                              {"added.txt", 2, 1},       {"newdir/a.txt", 0, 4},
                                              {"newdir/inner/b c.txt", 0, 4}, {"sub/deep/staged-del.txt", 3, 0},
                                              {"Кириллица.txt", 0, 4},   {"-n", 0, 4}};
    // These codes are written out by hand, so a slip in the oracle's own parsing cannot hide
    // behind two equal lists.
    for (const Entry& e : expected_some)
        EXPECT_NE(std::find(entries->begin(), entries->end(), e), entries->end()) << e;

    // A subfolder as the root still gives every path from the top of the repository.
    const auto from_sub = status_of(repo.path("sub"));
    ASSERT_TRUE(from_sub.has_value());
    // The oracle changes into the subfolder as well; porcelain paths are still given from the top
    // of the repository.
    EXPECT_EQ(*from_sub, oracle_status(repo, "sub"));
    // Asked from a subfolder, the status is not narrowed to it: changes outside sub are listed
    // too.
    EXPECT_EQ(*from_sub, *entries);
}

// Takes one repository through four states in turn. The order matters, since each step builds on
// the commit and branch left by the one before.
TEST_F(GitOperationsTest, StatusOnAnUnbornBranchACleanTreeAConflictAndOutside) {
    repo.write("first.txt", "1\n");
    repo.git("add first.txt");
    repo.write("loose.txt", "2\n");
    auto entries = status_of(repo.root());
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, oracle_status(repo));
    EXPECT_EQ(*entries, (std::vector<Entry>{{"first.txt", 2, 0}, {"loose.txt", 0, 4}}));

    // The untracked file has to go, or the tree would not be clean after the commit.
    fs::remove(repo.path("loose.txt"));
    repo.git(kIdentity + "commit -q -m one");
    entries = status_of(repo.root());
    ASSERT_TRUE(entries.has_value());
    // A clean tree is a successful call with an empty list, which is different from the failure
    // that gives no list at all.
    EXPECT_TRUE(entries->empty());

    // Both sides change the same line: git marks the file unmerged.
    repo.git("checkout -q -b other");
    repo.commit("first.txt", "other\n");
    repo.git("checkout -q main");
    repo.commit("first.txt", "main\n");
    // The merge stops with a conflict and a non-zero exit status, which is left unread; the
    // unmerged index entry is what the next lines look at.
    repo.git(kIdentity + "merge -q other");
    entries = status_of(repo.root());
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, oracle_status(repo));
    EXPECT_EQ(*entries, (std::vector<Entry>{{"first.txt", 0, 5}}));
    EXPECT_EQ(file_status_of(repo.path("first.txt")), 5);

    // From here on the folder is no repository any more, though its files are still there.
    fs::remove_all(repo.root() / ".git");
    EXPECT_FALSE(status_of(repo.root()).has_value());
    EXPECT_FALSE(status_of(repo.root() / "missing").has_value());
    // Only the old conflict code is ruled out; what the call gives instead is left open.
    EXPECT_NE(file_status_of(repo.path("first.txt")), 5);
    EditorVcsStatusList* list = nullptr;
    // A null root must fail and leave the caller's pointer untouched, and freeing null must do
    // nothing.
    EXPECT_NE(provider().vcs_status(nullptr, &list), 0);
    EXPECT_EQ(list, nullptr);
    provider().vcs_free_status(nullptr);
}

TEST_F(GitOperationsTest, FileStatusIsTheWorkingTreeCodeElseTheIndexCode) {
    repo.commit("clean.txt", "c\n");
    repo.commit("mod.txt", "m\n");
    repo.commit("staged.txt", "s\n");
    repo.commit("both.txt", "b\n");
    repo.commit("dir/gone.txt", "g\n");
    repo.write("mod.txt", "m2\n");
    repo.write("staged.txt", "s2\n");
    repo.git("add staged.txt");
    repo.write("both.txt", "b2\n");
    repo.git("add both.txt");
    // Staged as modified and then deleted, so the two sides disagree, 1 against 3; the working
    // tree's 3 is the one expected.
    fs::remove(repo.path("both.txt"));
    repo.write("new.txt", "n\n");
    repo.git("add new.txt");
    repo.write("loose.txt", "l\n");
    // The parent folder goes too, so the provider is asked about a path whose directory no longer
    // exists.
    fs::remove_all(repo.path("dir"));
    // staged.txt and new.txt have nothing to report in the working tree and fall back to the index
    // codes 1 and 2. A path that never existed gives 0, the same as a clean file.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"clean.txt", 0}, {"mod.txt", 1},  {"staged.txt", 1},  {"both.txt", 3},
        {"new.txt", 2},   {"loose.txt", 4}, {"dir/gone.txt", 3}, {"never.txt", 0}};
    for (const auto& [name, code] : cases) EXPECT_EQ(file_status_of(repo.path(name)), code) << name;
}

TEST_F(GitOperationsTest, StageAndUnstageShowInGitsCachedDiff) {
    const EditorPluginInfo& p = provider();
    repo.commit("a.txt", "a\n");
    repo.commit("dir/gone.txt", "g\n");
    repo.write("a.txt", "a2\n");
    repo.write("-n", "dash\n");
    repo.write("new dir/файл.txt", "f\n");
    fs::remove_all(repo.path("dir"));

    // The set holds an edit, a name like an option, a new file in a folder with a space, and a
    // deletion whose folder is gone. The return values are not looked at; git's cached diff
    // decides.
    for (const char* name : {"a.txt", "-n", "new dir/файл.txt", "dir/gone.txt"})
        p.vcs_stage(repo.path(name).c_str());
    EXPECT_EQ(cached_names(), "-n\na.txt\ndir/gone.txt\nnew dir/файл.txt\n");
    // Empty only if the deletion was staged as well as the contents.
    EXPECT_EQ(unstaged_names(), "");

    for (const char* name : {"a.txt", "-n", "dir/gone.txt"}) p.vcs_unstage(repo.path(name).c_str());
    EXPECT_EQ(cached_names(), "new dir/файл.txt\n");
    // "-n" is missing here because it is untracked again, and git diff does not list untracked
    // files.
    EXPECT_EQ(unstaged_names(), "a.txt\ndir/gone.txt\n");
    // Unstaging touches the index only, so the edited bytes must still be on disk.
    EXPECT_EQ(repo.read("a.txt"), "a2\n");
    EXPECT_EQ(repo.read("-n"), "dash\n");
}

// Before the first commit there is no HEAD to reset an entry to, so unstaging has to drop it from
// the index.
TEST_F(GitOperationsTest, UnstageBeforeTheFirstCommitKeepsTheWorkingCopy) {
    const EditorPluginInfo& p = provider();
    repo.write("one.txt", "1\n");
    repo.write("two.txt", "2\n");
    repo.git("add one.txt two.txt");
    repo.write("one.txt", "1 edited\n");  // the index now differs from the file
    // This is the awkward case: a plain git rm --cached refuses an entry that matches neither the
    // file nor HEAD.
    p.vcs_unstage(repo.path("one.txt").c_str());
    EXPECT_EQ(cached_names(), "two.txt\n");
    EXPECT_EQ(repo.read("one.txt"), "1 edited\n");
    // one.txt is back to untracked while two.txt stays staged, so only the named path was touched.
    EXPECT_EQ(oracle_status(repo), (std::vector<Entry>{{"one.txt", 0, 4}, {"two.txt", 2, 0}}));
}

TEST_F(GitOperationsTest, CommitTakesTheMessageAndRefusesWithoutIdentityOrStagedChanges) {
    const EditorPluginInfo& p = provider();
    const std::string root = repo.root().string();
    // Unborn and nothing staged.
    repo.git("config user.name Tester");
    repo.git("config user.email tester@example.org");
    // The identity is set first, so that a missing one cannot be the reason for this refusal.
    EXPECT_EQ(p.vcs_commit(root.c_str(), "empty"), EDITOR_ERR_NOTHING_STAGED);

    repo.write("a.txt", "a\n");
    p.vcs_stage(repo.path("a.txt").c_str());
    // The blank line and the line starting with # have to arrive unchanged; git's strip cleanup
    // would drop the # line.
    const std::string message = "First line: ünïcode\n\n# not a comment to strip\nlast";
    ASSERT_EQ(p.vcs_commit(root.c_str(), message.c_str()), 0);
    // git log adds line feeds at the end, which trimmed() takes off before the comparison.
    EXPECT_EQ(trimmed(repo.git("log -1 --format=%B")), message);
    EXPECT_EQ(repo.git("rev-list --count HEAD"), "1\n");
    EXPECT_EQ(p.vcs_commit(root.c_str(), "again"), EDITOR_ERR_NOTHING_STAGED);

    // A hook that reads its input sees none, so the commit does not wait for it.
    repo.write(".git/hooks/pre-commit", "#!/bin/sh\ncat > \"$(git rev-parse --git-dir)/hook-input\"\n");
    // git skips a hook that is not executable.
    fs::permissions(repo.path(".git/hooks/pre-commit"), fs::perms::owner_all);
    repo.write("a.txt", "b\n");
    p.vcs_stage(repo.path("a.txt").c_str());
    ASSERT_EQ(p.vcs_commit(root.c_str(), "second"), 0);
    // Checked before the contents, because read() also gives an empty string for a missing file.
    // This shows that the hook ran.
    EXPECT_TRUE(fs::exists(repo.path(".git/hook-input")));
    EXPECT_EQ(repo.read(".git/hook-input"), "");
    EXPECT_EQ(trimmed(repo.git("log -1 --format=%s")), "second");

    // A hook that refuses fails the commit.
    repo.write(".git/hooks/pre-commit", "#!/bin/sh\nexit 1\n");
    repo.write("a.txt", "c\n");
    p.vcs_stage(repo.path("a.txt").c_str());
    // The rewritten hook is still executable, since truncating a file keeps its mode.
    EXPECT_EQ(p.vcs_commit(root.c_str(), "third"), EDITOR_ERR_INVALID);
    // The refused change to a.txt stays staged. With the hook gone, the missing identity is the
    // one thing left to stop the next commit.
    fs::remove(repo.path(".git/hooks/pre-commit"));

    // No identity anywhere: git may not make one up.
    repo.git("config --unset user.name");
    repo.git("config --unset user.email");
    // Without this setting git may build an identity from the account and host name and commit
    // with it.
    repo.git("config user.useConfigOnly true");
    EXPECT_EQ(p.vcs_commit(root.c_str(), "nobody"), EDITOR_ERR_NO_IDENTITY);
    // Two commits, the first and "second"; neither of the refused ones left anything behind.
    EXPECT_EQ(repo.git("rev-list --count HEAD"), "2\n");
    EXPECT_NE(p.vcs_commit(nullptr, "x"), 0);
    EXPECT_NE(p.vcs_commit(root.c_str(), nullptr), 0);
}

TEST_F(GitOperationsTest, UnbornBranchWithoutIdentityIsRefusedAsSuch) {
    repo.git("config user.useConfigOnly true");
    repo.write("a.txt", "a\n");
    // With a file staged, an empty index cannot be the reason for the refusal, so the identity
    // error has to come through even without a HEAD.
    repo.git("add a.txt");
    EXPECT_EQ(provider().vcs_commit(repo.root().c_str(), "m"), EDITOR_ERR_NO_IDENTITY);
}

TEST_F(GitOperationsTest, DiscardRestoresTrackedFilesAndNeverDeletesUntrackedOnes) {
    const EditorPluginInfo& p = provider();
    repo.commit("a.txt", "a\n");
    repo.commit("dir/b.txt", "b\n");
    repo.write("a.txt", "changed\n");
    // The folder goes as well, so the discard of dir/b.txt has to create it again.
    fs::remove_all(repo.path("dir"));
    repo.write("loose.txt", "keep me\n");
    EXPECT_EQ(p.vcs_discard(repo.path("a.txt").c_str()), 0);
    EXPECT_EQ(p.vcs_discard(repo.path("dir/b.txt").c_str()), 0);
    EXPECT_EQ(unstaged_names(), "");
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    EXPECT_EQ(repo.read("dir/b.txt"), "b\n");
    // An untracked file has no stored version to go back to; discarding it would lose the only
    // copy, so the call must fail.
    EXPECT_NE(p.vcs_discard(repo.path("loose.txt").c_str()), 0);
    EXPECT_EQ(repo.read("loose.txt"), "keep me\n");
    // A staged change stays staged: only the working tree goes back to the index.
    repo.write("a.txt", "staged\n");
    repo.git("add a.txt");
    // Three versions now exist: "a" in HEAD, "staged" in the index and "later" on disk. The
    // discard has to bring back the middle one.
    repo.write("a.txt", "later\n");
    EXPECT_EQ(p.vcs_discard(repo.path("a.txt").c_str()), 0);
    EXPECT_EQ(repo.read("a.txt"), "staged\n");
    EXPECT_EQ(cached_names(), "a.txt\n");
}

TEST_F(GitOperationsTest, IgnoredNamesMatchOnlyThemselvesInGitsCheckIgnore) {
    const EditorPluginInfo& p = provider();
    repo.commit("tracked.txt", "t\n");
    // Each name means something else when written bare into .gitignore: # starts a comment, !
    // negates, *, ? and [ ] are wildcards, and a trailing space is dropped.
    const std::vector<std::string> names = {"has#hash.txt", "#lead", "!bang", "star*.txt", "q?.txt",
                                            "[ab].txt",     "trailing ", "Кириллица.txt", "-n",
                                            "sub/back\\slash", "sub/deeper/x y"};
    // Neighbours a careless pattern would catch too.
    const std::vector<std::string> neighbours = {"starX.txt", "qz.txt", "a.txt", "trailing", "sub/deeper/x"};
    for (const std::string& n : names) repo.write(n, "x\n");
    for (const std::string& n : neighbours) repo.write(n, "y\n");
    // All patterns are added before any is checked, so a pattern that catches too much would show
    // up on the neighbours below.
    for (const std::string& n : names) ASSERT_EQ(p.vcs_ignore(repo.path(n).c_str()), 0) << n;
    for (const std::string& n : names) EXPECT_EQ(check_ignore(n), 0) << n;
    // Unescaped, star*.txt would take starX.txt, q?.txt would take qz.txt, [ab].txt would take
    // a.txt, and "trailing " would turn into "trailing".
    for (const std::string& n : neighbours) EXPECT_EQ(check_ignore(n), 1) << n;
    // The leading slash ties the pattern to the top folder, so a file of the same name deeper down
    // is not ignored. The first 14 bytes are exactly this pattern.
    EXPECT_EQ(repo.read(".gitignore").substr(0, 14), "/has\\#hash.txt");
}

TEST_F(GitOperationsTest, IgnoreKeepsTheLinesThatAreThere) {
    // Appending without a line feed first would join the new pattern to the last one as
    // "build//sub/a.log" and break both.
    repo.commit(".gitignore", "# mine\n*.o\nbuild/");  // no final line feed
    repo.write("sub/a.log", "x\n");
    ASSERT_EQ(provider().vcs_ignore(repo.path("sub/a.log").c_str()), 0);
    EXPECT_EQ(repo.read(".gitignore"), "# mine\n*.o\nbuild/\n/sub/a.log\n");
    // With no repository there is no .gitignore to choose, so the call must fail.
    fs::remove_all(repo.root() / ".git");
    EXPECT_NE(provider().vcs_ignore(repo.path("sub/a.log").c_str()), 0);
}

TEST_F(GitOperationsTest, CrlfHunksStageAndDiscardByteForByte) {
    const EditorPluginInfo& p = provider();
    std::string base;
    for (int i = 1; i <= 20; ++i) base += "line " + std::to_string(i) + "\r\n";
    repo.commit("f.txt", base);
    std::string first = base;
    first.replace(first.find("line 2\r\n"), 8, "line two\r\n");
    std::string both = first;
    both.replace(both.find("line 18\r\n"), 9, "line 18\r\nadded\r\n");
    repo.write("f.txt", both);
    const std::string path = repo.path("f.txt").string();

    // The second argument picks the action, 0 stage, 1 unstage, 2 discard; the third is the hunk's
    // index from 0.
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 0, 0), 0);
    // "show :f.txt" prints the file as it stands in the index, so a lost carriage return would
    // show here.
    EXPECT_EQ(repo.git("show :f.txt"), first);
    EXPECT_EQ(repo.read("f.txt"), both);
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 2, 1), 0);  // one hunk left on axis 0
    // Hunks are counted afresh for each call: with the first one staged, the added line that was
    // hunk 1 is now hunk 0.
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 2, 0), 0);
    EXPECT_EQ(repo.read("f.txt"), first);
    EXPECT_EQ(unstaged_names(), "");
    EXPECT_EQ(cached_names(), "f.txt\n");
    // The index differs from HEAD in one hunk, so hunk 1 is out of range, and a negative index is
    // refused too.
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 1, 1), 0);
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 1, -1), 0);
}

// git's added and removed counts of one file; numstat counts no binary file, so one that
// starts with a NUL byte is counted from git's own text diff of it.
std::pair<int, int> numstat(const GitRepo& repo, const std::string& args) {
    const std::string out = repo.git("diff --numstat " + args);
    if (out.empty()) return {0, 0};
    // stoi stops at the tab, so "12\t3\tf.txt" gives 12 added and 3 removed.
    if (out[0] != '-') return {std::stoi(out), std::stoi(out.substr(out.find('\t') + 1))};
    const std::string diff = repo.git("diff -U0 --text " + args);
    std::pair<int, int> counts;
    // Counting starts at the first hunk header, which keeps the "---" and "+++" file lines out of
    // the counts.
    size_t pos = diff.find("\n@@");
    while (pos != std::string::npos && pos + 1 < diff.size()) {
        // pos stands on a line feed here; one step on is the first character of the next line, the
        // one that tells added from removed.
        ++pos;
        if (diff[pos] == '+') ++counts.first;
        if (diff[pos] == '-') ++counts.second;
        pos = diff.find('\n', pos);
    }
    return counts;
}

TEST_F(GitOperationsTest, DiffCountsEqualNumstatAlsoPastANulByte) {
    const EditorPluginInfo& p = provider();
    std::string text;
    for (int i = 0; i < 400; ++i) text += "row " + std::to_string(i) + " of the table\n";  // > 8192 bytes
    repo.commit("late.bin", text);
    repo.commit("early.bin", text);
    repo.commit("plain.txt", text);
    std::string late = text;
    // Row 390 starts at byte 8080: 10 rows of 19 bytes, 90 of 20 and 290 of 21. The literal is
    // split so that the digits do not become part of the octal escape, and the length 7 is passed
    // because a C string would end at the NUL.
    late.replace(late.find("row 390"), 7, std::string("row\0" "390", 7));
    std::string early = text;
    // Here the NUL sits near the start, where git's check for binary content finds it. The escape
    // uses all three octal digits, so the 3 after it is a character of its own.
    early.replace(early.find("row 3 "), 6, std::string("row\0003 ", 6));
    std::string plain = text;
    plain.replace(plain.find("row 10 "), 7, "row ten ");
    // Takes only the start of the row away, so the line is changed and not removed. With row 10
    // that makes two added and two removed lines.
    plain.replace(plain.find("row 200 "), 8, "");
    repo.write("late.bin", late);
    repo.write("early.bin", early);
    repo.write("plain.txt", plain);
    repo.git("add plain.txt");
    // Added after staging, so the tail is the one unstaged change, while the two edited rows show
    // on the staged axis only.
    plain += "tail\n";
    repo.write("plain.txt", plain);
    struct Case {
        const char* name;
        editor::VcsDiffAxis axis;
        const char* numstat_args;
    };
    for (const Case& c : {Case{"late.bin", editor::VcsDiffAxis::kVcsDiffUnstaged, "--text -- late.bin"},
                          Case{"early.bin", editor::VcsDiffAxis::kVcsDiffUnstaged, "--text -- early.bin"},
                          Case{"plain.txt", editor::VcsDiffAxis::kVcsDiffUnstaged, "-- plain.txt"},
                          Case{"plain.txt", editor::VcsDiffAxis::kVcsDiffStaged, "--cached -- plain.txt"}}) {
        SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(static_cast<int>(c.axis)));
        const auto diff = editor::vcs_diff(p, repo.path(c.name).string(), c.axis);
        ASSERT_TRUE(diff.has_value());
        const auto [added, removed] = numstat(repo, c.numstat_args);
        // Without this, two empty diffs would count as agreement.
        EXPECT_GT(added + removed, 0);
        EXPECT_EQ(diff->first_count, added);
        EXPECT_EQ(diff->second_count, removed);
        // Kind 1 marks an added line; the lines themselves must add up to the reported total.
        EXPECT_EQ(std::count_if(diff->lines.begin(), diff->lines.end(), [](const auto& l) { return l.kind == 1; }),
                  added);
    }
    // The line past byte 8192 that holds the NUL is shown, up to the NUL.
    const auto diff = editor::vcs_diff(p, repo.path("late.bin").string(), editor::VcsDiffAxis::kVcsDiffUnstaged);
    ASSERT_TRUE(diff.has_value());
    const auto added = std::find_if(diff->lines.begin(), diff->lines.end(), [](const auto& l) { return l.kind == 1; });
    ASSERT_NE(added, diff->lines.end());
    EXPECT_EQ(added->text, "row");
    EXPECT_EQ(added->number_b, 391u);
}

TEST_F(GitOperationsTest, AnUntrackedFileIsAllAddedOnTheWorkingTreeAxis) {
    const EditorPluginInfo& p = provider();
    repo.commit("kept.txt", "k\n");
    repo.write("sub/new.txt", "one\r\ntwo\nthree\n");
    const std::string path = repo.path("sub/new.txt").string();
    const auto diff = editor::vcs_diff(p, path, editor::VcsDiffAxis::kVcsDiffUnstaged);
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(diff->first_count, 3);
    EXPECT_EQ(diff->second_count, 0);
    ASSERT_EQ(diff->lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(diff->lines[i].kind, 1);
        // 0 stands for no line on the old side; real line numbers start at 1.
        EXPECT_EQ(diff->lines[i].number_a, 0u);
        EXPECT_EQ(diff->lines[i].number_b, i + 1);
    }
    // The line ending, carriage return included, is not part of the shown text.
    EXPECT_EQ(diff->lines[0].text, "one");
    ASSERT_EQ(diff->hunks.size(), 1u);
    EXPECT_EQ(diff->hunk_headers[0], "@@ -0,0 +1,3 @@");
    const auto staged = editor::vcs_diff(p, path, editor::VcsDiffAxis::kVcsDiffStaged);
    // Nothing is staged, which is an empty diff and not a failure.
    ASSERT_TRUE(staged.has_value());
    EXPECT_TRUE(staged->lines.empty());

    // Discarding the one hunk of an untracked file would empty it, so it is refused and the file
    // stays as it was.
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 2, 0), 0);
    EXPECT_EQ(repo.read("sub/new.txt"), "one\r\ntwo\nthree\n");
    EXPECT_NE(p.vcs_apply_hunk(path.c_str(), 0, 1), 0);
    // Staging that hunk has to bring a path into the index that was not there before, with its
    // mixed line endings kept.
    ASSERT_EQ(p.vcs_apply_hunk(path.c_str(), 0, 0), 0);
    EXPECT_EQ(cached_names(), "sub/new.txt\n");
    EXPECT_EQ(repo.git("show :sub/new.txt"), "one\r\ntwo\nthree\n");
}

// git status normally refreshes the index and takes index.lock to write it back, which can make a
// git add running at the same moment fail. Both sides are checked: no read fails and no stage is
// lost.
TEST_F(GitOperationsTest, StatusWhileAnotherThreadStagesNeverFailsNorLeavesALock) {
    const EditorPluginInfo& p = provider();
    for (int i = 0; i < 4; ++i) repo.commit("f" + std::to_string(i) + ".txt", "0\n");
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> reads{0};
    // Captures the locals by reference, so the thread has to be joined before the test leaves this
    // scope.
    std::thread reader([&] {
        while (!done.load()) {
            if (!status_of(repo.root()).has_value()) ++failures;
            ++reads;
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string name = "f" + std::to_string(i % 4) + ".txt";
        // The round number is the content, so every write differs from what the index holds and
        // each stage has something to do.
        repo.write(name, std::to_string(i) + "\n");
        p.vcs_stage(repo.path(name).c_str());
    }
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    // With no reads at all, zero failures would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(fs::exists(repo.path(".git/index.lock")));
    EXPECT_EQ(unstaged_names(), "");
    // The last round, 199, falls on f3.txt because 199 % 4 is 3.
    EXPECT_EQ(repo.git("show :f3.txt"), "199\n");
}

// The tests above call these pointers unchecked; a null one would crash them, while here it is
// reported by name.
TEST_F(GitOperationsTest, EveryEntryIsFilledIn) {
    const EditorPluginInfo& p = provider();
    EXPECT_NE(p.vcs_status, nullptr);
    EXPECT_NE(p.vcs_free_status, nullptr);
    EXPECT_NE(p.vcs_file_status, nullptr);
    EXPECT_NE(p.vcs_stage, nullptr);
    EXPECT_NE(p.vcs_unstage, nullptr);
    EXPECT_NE(p.vcs_commit, nullptr);
    EXPECT_NE(p.vcs_discard, nullptr);
    EXPECT_NE(p.vcs_ignore, nullptr);
    EXPECT_EQ(p.reserved, nullptr);
}

}  // namespace
