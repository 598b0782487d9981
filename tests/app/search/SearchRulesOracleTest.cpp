// The compiled default rules against git and ripgrep on folders of the linux-source-6.1 tree: a
// free folder scans to the files `git ls-files --others --exclude-standard` lists in a fresh
// repository given the factory lines as core.excludesFile (core.ignoreCase=true), and to
// `rg --files` with the find-in-files flags; a project's "only" patterns keep that set's matching
// names. The tree's top-level ".gitignore" ignores everything at its top ("/*"), so its folders
// are the roots.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <set>

#include "../frame/TempSettings.h"
#include "app/frame/SettingsStore.h"
#include "app/search/RuleFileIo.h"
#include "app/search/SearchRules.h"
#include "editor/FolderScan.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace qel_app {
namespace {

using Files = std::set<std::string>;

// Compares the files found by a folder scan under the compiled rules with what git and ripgrep
// list for the same folder. The listings become sorted sets of relative paths, so order and
// duplicates play no part, and what is left of their difference after symbolic links are set aside
// must be empty. Both tools receive the factory exclude lines as a file, and git works from an
// empty repository outside the tree. A second set of rules, compiled from a small project, is then
// checked against the header names in git's list. Without the tools the test is skipped, and so it
// is without the source tree unless that data is required.
Files split(const std::string& out, char separator) {
    Files files;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find(separator, at);
        // The last piece counts even when no separator follows it.
        if (end == std::string::npos) end = out.size();
        // Empty pieces are dropped: with separator ',' the text "a,,b," gives just a and b.
        if (end > at) files.insert(out.substr(at, end - at));
        at = end + 1;
    }
    return files;
}

// Runs the folder scan and collects its relative paths. A failed scan is recorded but does not
// stop the test; if it left no table, the set is empty and the tools' files then show up as
// differences.
Files scanned(const std::filesystem::path& root, const editor::RootRules& rules) {
    editor::ScanResult r = editor::scan_root(root, rules, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(r.status, editor::ScanStatus::kDone) << r.message;
    Files files;
    if (!r.table) return files;
    std::string rel;
    for (uint64_t row = 0; row < r.table->file_count(); ++row) {
        r.table->relative_path(row, rel);
        files.insert(rel);
    }
    return files;
}

// Only the name is lowered, so the suffix must be given in lower case: "A.H" matches ".h", but
// nothing would match ".H".
bool ascii_iequals_suffix(const std::string& name, std::string_view suffix) {
    // Also keeps the unsigned subtraction below from wrapping round for names shorter than the
    // suffix.
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) !=
            suffix[i])
            return false;
    return true;
}

class SearchRulesOracle : public ::testing::Test {
  protected:
    // Writes a project file with its "search.json" beside it and returns the path of the project
    // file. The location is fixed, so a second call in one test replaces the first project.
    QString project(const char* json) {
        const QString folder = dir_.path() + "/p/.qel";
        QDir().mkpath(folder);
        write(folder + "/.qelproject", R"({"name":"p","folders":[{"path":".."}]})");
        write(folder + "/search.json", json);
        return folder + "/.qelproject";
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Differences between two listings that are not explained by a symbolic link, which the
    // folder scan lists as the file it points to, git lists as a link and ripgrep skips.
    static std::vector<std::string> unexplained(const std::filesystem::path& root,
                                                const Files& ours, const Files& theirs,
                                                int& links) {
        std::vector<std::string> out;
        std::vector<std::string> differing;
        // Needs both ranges sorted, which std::set guarantees.
        std::set_symmetric_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(),
                                      std::back_inserter(differing));
        for (const std::string& rel : differing) {
            std::error_code ec;
            // The error code form does not throw: a path that cannot be examined counts as no link
            // and is reported as a difference.
            if (std::filesystem::is_symlink(root / rel, ec)) {
                ++links;
                continue;
            }
            // Names the side that has the file, so a failure tells whether the rules keep too much
            // or drop too much.
            out.push_back(rel + (ours.count(rel) ? " (only ours)" : " (only theirs)"));
        }
        return out;
    }

    test::TempSettings home_;
    QTemporaryDir dir_;
};

TEST_F(SearchRulesOracle, LinuxFoldersListAsGitAndRipgrepDo) {
    for (const char* tool : {"git", "rg"})
        if (!editor::test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::filesystem::path tree =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "linux-source-6.1/tree/linux-source-6.1";
    if (!std::filesystem::is_directory(tree)) {
        // Where the test data is required, a missing tree is a failure instead of a skip.
        if (editor::test::need_data()) FAIL() << "run scripts/fetch-test-data.sh: " << tree;
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << tree;
    }
    // Set explicitly, because the comparison makes sense only when the scan reads .gitignore files
    // as the tools do.
    SettingsStore::instance().set_value("settings/search/useGitignore", true);
    const auto rules = SearchRules::compile({});
    ASSERT_TRUE(rules && rules->use_gitignore && rules->case_insensitive);
    // The pattern is upper case on purpose: almost all kernel headers end in .h, so it can keep
    // them only if case is ignored.
    const auto only = SearchRules::compile({project(R"({"only":{"patterns":["*.H"]}})")});
    ASSERT_TRUE(only && only->only);

    editor::test::TempDir work;
    std::string lines;
    for (const QString& line : factory_exclude_lines()) lines += line.toStdString() + "\n";
    const auto excludes = work.write("excludes", lines);
    const auto repo = work.path() / "repo";
    // The repository lives in the work folder, so nothing is written into the source tree. Its
    // index is empty, which makes git see each file in the tree as untracked.
    ASSERT_EQ(editor::test::run_tool("git init -q " + editor::test::shell_quote(repo.string()), "")
                  .exit_code,
              0);
    // The whole tree too: there all three agree on (almost) nothing.
    for (const char* folder : {"", "fs", "include", "drivers/gpu"}) {
        // The empty name stands for the tree itself.
        const auto root = *folder != '\0' ? tree / folder : tree;
        const std::string cd = "cd " + editor::test::shell_quote(root.string()) + " && ";
        // With -z git ends names with a zero byte and leaves them unquoted, so names with unusual
        // characters compare as they are. The current folder is the work tree, so .gitignore files
        // above it have no effect.
        const auto git = editor::test::run_tool(
            cd + "git -c core.excludesFile=" + editor::test::shell_quote(excludes.string()) +
                " -c core.ignoreCase=true --git-dir=" +
                editor::test::shell_quote((repo / ".git").string()) + " --work-tree=. " +
                "ls-files -z --others --exclude-standard",
            "");
        ASSERT_EQ(git.exit_code, 0) << git.err;
        // --no-require-git makes ripgrep honour .gitignore files although there is no repository
        // in the folder. --no-ignore-parent keeps it from reading the tree's top .gitignore, which
        // would hide everything in a subfolder. --hidden lists dot files, as git does.
        const auto rg = editor::test::run_tool(
            cd +
                "rg --files --no-config --hidden --no-require-git --no-ignore-global "
                "--no-ignore-dot --no-ignore-parent --ignore-file-case-insensitive --ignore-file " +
                editor::test::shell_quote(excludes.string()) + " -0",
            "");
        ASSERT_LE(rg.exit_code, 1) << rg.err;  // 1: no file at all
        const Files ours = scanned(root, *rules);
        const Files from_git = split(git.out, '\0');
        const Files from_rg = split(rg.out, '\0');
        int git_links = 0;
        int rg_links = 0;
        const auto against_git = unexplained(root, ours, from_git, git_links);
        const auto against_rg = unexplained(root, ours, from_rg, rg_links);
        std::cout << "[rules oracle] " << folder << ": ours " << ours.size() << ", git "
                  << from_git.size() << " (symbolic links " << git_links << "), rg "
                  << from_rg.size() << " (symbolic links " << rg_links << ")\n";
        // Prints at most five differences for each tool; the check after the loops fails for any
        // number of them.
        for (size_t i = 0; i < std::min<size_t>(5, against_git.size()); ++i)
            ADD_FAILURE() << folder << " against git: " << against_git[i];
        for (size_t i = 0; i < std::min<size_t>(5, against_rg.size()); ++i)
            ADD_FAILURE() << folder << " against rg: " << against_rg[i];
        EXPECT_TRUE(against_git.empty() && against_rg.empty());
        // Guards against lists that agree because they are nearly empty. The whole tree is exempt,
        // since its top .gitignore leaves almost nothing.
        if (*folder != '\0') {
            EXPECT_GT(ours.size(), 100u);
        }

        // The "only" project keeps exactly the git set's names ending in .h in any ASCII case.
        Files headers;
        // Cuts the path down to the file name. Without a slash rfind gives npos, and adding 1
        // wraps to 0, so the whole path is used.
        for (const std::string& rel : from_git)
            if (ascii_iequals_suffix(rel.substr(rel.rfind('/') + 1), ".h")) headers.insert(rel);
        int only_links = 0;
        const auto against_only = unexplained(root, scanned(root, *only), headers, only_links);
        // This loop is the check itself: each difference it prints fails the test, and no
        // difference means a pass.
        for (size_t i = 0; i < std::min<size_t>(5, against_only.size()); ++i)
            ADD_FAILURE() << folder << " only *.H: " << against_only[i];
    }
}

}  // namespace
}  // namespace qel_app
