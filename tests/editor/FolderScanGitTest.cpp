// The scanned file set of a real tree against `git ls-files --others --exclude-standard` in a
// fresh repository under the same rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "editor/FolderScan.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and is true only if it exits with 0. Output is read to the end even when
// `out` is null, because a child whose pipe is closed early could die of SIGPIPE and look like a
// failure. Output is appended to `out`, not assigned.
bool run(const std::string& command, std::string* out = nullptr) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        if (out != nullptr) out->append(buf, n);
    }
    return ::pclose(p) == 0;
}

// Single quotes stop the shell from splitting or expanding the path, which must contain no single
// quote itself.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

TEST(FolderScanGit, FileSetEqualsGitUntrackedFiles) {
    if (!run("git --version >/dev/null 2>&1")) GTEST_SKIP() << "git is not installed";
    test::TempDir dir;
    const fs::path root = dir.path() / "repo";
    fs::create_directories(root);
    // Prefix for each git call; its trailing space lets a subcommand be appended. The variables
    // and `core.excludesFile` shut out the user's and the system's own ignore rules, and
    // `core.ignoreCase=false` matches `case_insensitive = false` in the scan below.
    const std::string git =
        "cd " + quoted(root) +
        " && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c core.excludesFile=/dev/null"
        " -c core.ignoreCase=false ";
    ASSERT_TRUE(run(git + "init -q"));

    dir.write(
        "repo/.gitignore",
        "# comment\n*.log\n!keep.log\nbuild/\n/top-only\ndoc/*.txt\n**/gen\ntrailing   \n*.o\n"
        "cache*\n!cache-keep\n");
    dir.write("repo/.git/info/exclude", "excluded-by-info\n*.bak\n");
    // A deeper file overrides its parents: `!*.log` brings sub/a.log back, and `/local` drops
    // sub/local but not sub/inner/local.
    dir.write("repo/sub/.gitignore", "!*.log\n*.tmp\n/local\nnested/deeper/\n");
    dir.write("repo/sub/inner/.gitignore", "!x.tmp\n");
    for (const char* p : {"a.txt",
                          "a.log",
                          "keep.log",
                          "build/out",
                          "sub/build/out2",
                          "build.txt",
                          "top-only",
                          "sub/top-only",
                          "doc/read.txt",
                          "doc/x/deep.txt",
                          "x/doc/other.txt",
                          "doc/read.md",
                          "gen/a",
                          "p/gen/b",
                          "p/q/gen",
                          "trailing",
                          "m.o",
                          "src/m.o",
                          "cache1",
                          "cache-keep",
                          "cachedir/f",
                          "excluded-by-info",
                          "s/old.bak",
                          "sub/a.log",
                          "sub/a.tmp",
                          "sub/inner/x.tmp",
                          "sub/inner/y.tmp",
                          "sub/local",
                          "sub/inner/local",
                          "sub/nested/deeper/z",
                          "sub/nested/keep",
                          "Upper.LOG",
                          "spaces in name.txt",
                          "10:00.txt",
                          "unicode-\xc3\xa9.txt",
                          ".hidden",
                          ".hiddendir/f",
                          "deep/a/b/c/d/e.txt"}) {
        dir.write(fs::path("repo") / p, "content");
    }

    std::string out;
    // `-z` ends each path with a NUL and turns off git's quoting, so the name with non-ASCII bytes
    // arrives unchanged.
    ASSERT_TRUE(run(git + "ls-files --others --exclude-standard -z", &out));
    std::set<std::string> expected;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\0', start);
        expected.insert(out.substr(start, end - start));
        // A last path without a NUL gives `npos`; the loop then ends instead of wrapping to 0.
        start = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_FALSE(expected.empty());

    // Scans the same tree with three workers. `.git/` is excluded by hand because git does not
    // list its own folder. A failed scan is reported here and returns an empty set.
    auto scanned = [&](std::vector<std::string> only) {
        RootRules::Inputs in;
        in.exclude_lines = {".git/"};
        in.use_gitignore = true;
        in.case_insensitive = false;
        in.only_patterns = std::move(only);
        const RootRules rules(std::move(in));
        std::atomic<uint64_t> files{0};
        std::atomic<bool> stop{false};
        auto r = scan_root(root, rules, nullptr, 3, &files, &stop);
        EXPECT_EQ(ScanStatus::kDone, r.status) << r.message;
        std::set<std::string> ours;
        std::string rel;
        for (uint64_t row = 0; r.table && row < r.table->file_count(); ++row) {
            r.table->relative_path(row, rel);
            ours.insert(rel);
        }
        return ours;
    };
    EXPECT_EQ(expected, scanned({}));

    // The only-list tests bare names, always ignoring ASCII case.
    std::set<std::string> txt;
    for (const auto& p : expected) {
        std::string lower = p;
        for (char& ch : lower)
            ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        // The length test also keeps `size() - 4` from wrapping on short names.
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".txt") == 0) txt.insert(p);
    }
    // The upper-case pattern must still find a.txt although the scan is case sensitive.
    EXPECT_EQ(txt, scanned({"*.TXT"}));
}

}  // namespace
}  // namespace editor
