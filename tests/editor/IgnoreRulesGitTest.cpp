// Compares every path's verdict with `git check-ignore --no-index` on fixtures written into a fresh
// repository: hand-made ones for each rule feature and generated ones from a small rule grammar.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "editor/RootRules.h"

namespace editor {
namespace {

// One work tree with its rules. Git ranks the sources: a .gitignore nearer to the path beats one
// further up, then comes info/exclude, and the excludes file is weakest.
struct Fixture {
    std::string name;
    std::vector<std::string> files;                 // relative paths; folders are implied
    std::map<std::string, std::string> rule_files;  // ".gitignore" files and ".git/info/exclude"
    std::string excludes;                           // handed to git as core.excludesFile
};

// The default stands for a path that no rule matched.
struct Verdict {
    bool ignored = false;
    std::string source;  // git's deciding rule, for failure messages
};

// The shell's exit status is nonzero when it finds no git, so a missing program and a failing one
// look the same.
bool git_available() {
    return std::system("git --version >/dev/null 2>&1") == 0;
}

// Binary mode keeps carriage returns and byte order marks exactly as the fixture gives them.
// Missing parent folders are created first.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A final newline adds no empty line, and a carriage return stays at the end of its line for the
// rule parser to deal with.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Every folder and file of the fixture, parents before children, ".git" left out.
std::vector<std::pair<std::string, bool>> all_paths(const Fixture& f) {
    std::set<std::string> dirs;
    std::set<std::string> files;
    auto add = [&](const std::string& path) {
        files.insert(path);
        // Cuts the path at each slash: "a/b/c" adds the folders "a" and "a/b". The set absorbs
        // folders shared by several files.
        for (size_t s = path.find('/'); s != std::string::npos; s = path.find('/', s + 1)) {
            dirs.insert(path.substr(0, s));
        }
    };
    for (const auto& p : f.files) add(p);
    for (const auto& [p, text] : f.rule_files) {
        // rfind with position 0 tests only the start of the path. ".git/info/exclude" is left out,
        // while ".gitignore" lacks the slash and is kept.
        if (p.rfind(".git/", 0) != 0) add(p);
    }
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& d : dirs) out.emplace_back(d, true);
    for (const auto& p : files) {
        if (!dirs.count(p)) out.emplace_back(p, false);
    }
    // A folder's path is a proper prefix of the paths inside it and so sorts before them.
    // compare_with_git needs this order to know an excluded folder before it meets the contents.
    std::sort(out.begin(), out.end());
    return out;
}

// One repository reused by every fixture of a test: only the work tree and info/exclude change.
class GitRepo {
  public:
    // ok_ becomes true only when git init succeeds, so callers must ask ok() before load.
    GitRepo() {
        // Fixtures are rewritten many times: memory-backed storage keeps that quick when present.
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
        std::string tmpl = (parent / "qel-git-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so the string has to be
        // writable and is read only afterwards. On failure tmp_ stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        tmp_ = tmpl;
        // The repository gets a folder of its own, which keeps the excludes, path list and output
        // files outside the work tree.
        repo_ = tmp_ / "repo";
        std::filesystem::create_directories(repo_, ec);
        std::string init = "git init -q '" + repo_.string() + "'";
        ok_ = std::system(init.c_str()) == 0;
    }

    ~GitRepo() {
        // The error code form does not throw on a failed removal, which in a destructor would end
        // the program.
        std::error_code ec;
        if (!tmp_.empty()) std::filesystem::remove_all(tmp_, ec);
    }
    // A copy would delete the same folder a second time, or while the other object still uses it.
    GitRepo(const GitRepo&) = delete;
    GitRepo& operator=(const GitRepo&) = delete;

    bool ok() const { return ok_; }
    const std::filesystem::path& root() const { return repo_; }

    // Replaces the former fixture and must run before git_verdicts and paths, which use what it
    // leaves behind. Keeping ".git" saves a git init for each fixture.
    void load(const Fixture& f) {
        for (const auto& entry : std::filesystem::directory_iterator(repo_)) {
            if (entry.path().filename() != ".git") std::filesystem::remove_all(entry.path());
        }
        // The file may come from git init or from the former fixture, and its rules would leak
        // into this one. Removing a file that is not there is no error.
        std::filesystem::remove(repo_ / ".git" / "info" / "exclude");
        for (const auto& p : f.files) write_file(repo_ / p, "x");
        for (const auto& [p, text] : f.rule_files) write_file(repo_ / p, text);
        // Written even when empty, so that the rules of the former fixture do not stay in force.
        write_file(tmp_ / "excludes", f.excludes);
        paths_ = all_paths(f);
    }

    const std::vector<std::pair<std::string, bool>>& paths() const { return paths_; }

    // Judges the loaded paths in one git call. An empty map means that git failed, which the
    // caller notices by comparing the sizes.
    std::map<std::string, Verdict> git_verdicts(bool ignore_case) const {
        std::string list;
        // With -z git reads names ended by NUL bytes, so spaces, tabs and quotes in them need no
        // escaping.
        for (const auto& [p, is_dir] : paths_) list += p + '\0';
        write_file(tmp_ / "paths", list);
        // The environment settings shut out the user's and the system's git configuration, whose
        // own excludes would change verdicts. -v reports the deciding rule and -n adds a record
        // for paths without one, so each path gets an answer.
        std::string cmd = "cd '" + repo_.string() +
                          "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c "
                          "core.excludesFile='" +
                          (tmp_ / "excludes").string() +
                          "' -c core.ignoreCase=" + (ignore_case ? "true" : "false") +
                          " check-ignore --no-index -v -n -z --stdin < '" +
                          (tmp_ / "paths").string() + "' > '" + (tmp_ / "out").string() + "'";
        int rc = std::system(cmd.c_str());
        std::map<std::string, Verdict> verdicts;
        // check-ignore exits with 0 when a path is ignored and 1 when none is. Higher values are
        // errors.
        if (rc == -1 || WEXITSTATUS(rc) > 1) return verdicts;
        std::ifstream in(tmp_ / "out", std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\0') {
                fields.push_back(out.substr(start, i - start));
                start = i + 1;
            }
        }
        // Records: source, line number, pattern, path.
        for (size_t i = 0; i + 3 < fields.size(); i += 4) {
            Verdict v;
            // -v also reports a negated rule that decided, so the pattern has to be looked at:
            // "!keep.log" means not ignored, an empty pattern means no rule. An escaped "\!y"
            // starts with a backslash and does ignore.
            v.ignored = !fields[i + 2].empty() && fields[i + 2][0] != '!';
            v.source = fields[i] + ":" + fields[i + 1] + " '" + fields[i + 2] + "'";
            verdicts[fields[i + 3]] = v;
        }
        return verdicts;
    }

  private:
    std::filesystem::path tmp_;
    std::filesystem::path repo_;
    bool ok_ = false;
    std::vector<std::pair<std::string, bool>> paths_;
};

// Runs one fixture; returns the number of paths compared. Paths below a folder git excludes are
// not compared: hiding them is the walker's duty, and one call judges one path.
int compare_with_git(GitRepo& run, const Fixture& f, bool ignore_case = false) {
    EXPECT_TRUE(run.ok()) << f.name;
    // The expectation above does not stop the function, and an ASSERT cannot be used where a value
    // is returned.
    if (!run.ok()) return 0;
    run.load(f);
    auto git = run.git_verdicts(ignore_case);
    EXPECT_EQ(run.paths().size(), git.size()) << f.name << ": git gave no verdict for some paths";
    RootRules::Inputs in;
    // Only the excludes text is passed in; the other rule files are reached through the root given
    // to chain_for.
    in.exclude_lines = split_lines(f.excludes);
    in.use_gitignore = true;
    in.case_insensitive = ignore_case;
    RootRules rules(std::move(in));
    // Rules and cache live for one call. Fixtures share the same root, so a cache kept longer
    // could answer with the rules of an earlier one.
    IgnoreChainCache cache;
    std::set<std::string> excluded_dirs;
    int compared = 0;
    for (const auto& [path, is_dir] : run.paths()) {
        bool hidden = false;
        // Looks at every ancestor, not just the parent: with "build" excluded, "build/x" is
        // skipped and never enters the set, yet "build/x/f" is still found hidden through "build".
        for (size_t s = path.find('/'); s != std::string::npos; s = path.find('/', s + 1)) {
            if (excluded_dirs.count(path.substr(0, s))) hidden = true;
        }
        if (hidden) continue;
        const Verdict& g = git[path];
        size_t slash = path.rfind('/');
        // Top-level paths have the parent "". A folder is judged by its parent's chain too, since
        // its own .gitignore applies to what is inside it.
        std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        bool mine = rules.chain_for(run.root(), parent, cache)->ignored(path, is_dir);
        EXPECT_EQ(g.ignored, mine) << f.name << ": path '" << path << "'"
                                   << (is_dir ? " (dir)" : "") << ", git decided by " << g.source;
        // Git's verdict decides what is hidden, so a wrong verdict of ours does not change which
        // paths are compared.
        if (g.ignored && is_dir) excluded_dirs.insert(path);
        ++compared;
    }
    return compared;
}

TEST(IgnoreRulesGit, HandMadeFixtures) {
    if (!git_available()) GTEST_SKIP() << "git is not installed";
    // In the precedence fixture info/exclude ignores t.tmp, the root .gitignore takes keep.tmp
    // back, and sub/.gitignore takes back sub/t.tmp. sub/keep.log is kept by the file in sub, but
    // sub/deep/keep.log is ignored again by the nearer one.
    const std::vector<Fixture> fixtures = {
        {"negation",
         {"a.log", "keep.log", "d/keep.log", "d/b.log", "c.txt"},
         {{".gitignore", "*.log\n!keep.log\n"}},
         ""},
        {"negation order", {"a.log", "keep.log"}, {{".gitignore", "!keep.log\n*.log\n"}}, ""},
        {"anchoring",
         {"build", "x/build/f", "doc/a.txt", "doc/x/a.txt", "x/doc/a.txt", "foo", "x/y/foo"},
         {{".gitignore", "/build\ndoc/*.txt\nfoo\n"}},
         ""},
        {"double stars",
         {"foo", "a/foo", "a/b/foo", "q/z", "q/x/y", "m/n", "m/x/n", "m/x/y/n", "m/x/y/o"},
         {{".gitignore", "**/foo\nq/**\nm/**/n\n***/o\n"}},
         ""},
        {"trailing slash",
         {"build/f", "x/build/f", "y/build", "z/out/g", "out"},
         {{".gitignore", "build/\nout/\n"}},
         ""},
        {"character classes",
         {"]", "a", "b", "c", "d1", "d2", "d-", "e!", "x[y"},
         {{".gitignore", "[]a]\n[!a-c]?\n[^xyz]!\n"}},
         ""},
        {"escapes and spaces",
         {"#x", "foo ", "foo", "bar", "a*b", "axb", "!y", "tab\t"},
         {{".gitignore", "\\#x\nfoo\\ \nbar   \na\\*b\n\\!y\ntab\t\n#bar\n"}},
         ""},
        {"carriage returns and byte order mark",
         {"a", "b", "c"},
         {{".gitignore",
           "\xEF\xBB\xBF"
           "a\r\nb\r\n"}},
         ""},
        {"nested rule files and precedence",
         {"a.log", "sub/keep.log", "sub/b.log", "sub/deep/keep.log", "sub/deep/x/anchored",
          "sub/deep/anchored", "sub/sub", "t.tmp", "keep.tmp", "sub/t.tmp"},
         {{".gitignore", "!keep.tmp\n"},
          {".git/info/exclude", "*.tmp\n"},
          {"sub/.gitignore", "!keep.log\nsub\n!t.tmp\n"},
          {"sub/deep/.gitignore", "*.log\n/anchored\n"}},
         "*.log\n"},
        {"excludes file and info exclude",
         {"a.o", "b.o", "c.o", "d/e.o"},
         {{".git/info/exclude", "!b.o\n"}, {"d/.gitignore", "!e.o\n"}},
         "*.o\n!c.o\n"},
        {"file sets the application excludes",
         {"node_modules/x/y.js", "src/node_modules", ".idea/ws.xml", "cmake-build-debug/a",
          "build_log/b", "buildx/c", "src/build/d"},
         {},
         ".git/\n.idea/\n.vs/\n.claude/\n.codex/\nbuild/\nbuild_log/\nnode_modules/\n"
         "cmake-build-debug/\ncmake-build-release/\n"},
    };
    GitRepo repo;
    // A count of 0 would mean that the fixture tested nothing.
    for (const Fixture& f : fixtures) EXPECT_GT(compare_with_git(repo, f), 0) << f.name;
}

// Constructs the rules and git read differently on purpose; generated fixtures avoid them.
TEST(IgnoreRulesGit, IntendedDifferences) {
    struct Difference {
        const char* rule;
        const char* path;
        bool ours;
        const char* reason;
    };
    const std::vector<Difference> differences = {
        {"[a-", "[a-", true, "an unterminated class is ordinary text here; git never matches it"},
        {"ab\\", "ab\\", true, "a final backslash is an ordinary character; git never matches it"},
    };
    // Without git our own verdicts are still checked; just the comparison is left out.
    const bool have_git = git_available();
    GitRepo repo;
    for (const Difference& d : differences) {
        auto rule = parse_ignore_rule(d.rule);
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(d.ours, rule->matches(d.path, false, false)) << d.rule << ": " << d.reason;
        if (!have_git || !repo.ok()) continue;
        Fixture f{d.rule, {d.path}, {{".gitignore", std::string(d.rule) + "\n"}}, ""};
        repo.load(f);
        auto git = repo.git_verdicts(false);
        // Fails once git gives our verdict, as the entry would then no longer be a difference.
        EXPECT_NE(d.ours, git[d.path].ignored) << d.rule << ": git now agrees; " << d.reason;
    }
    // Not compared at all: "[[:alpha:]]" classes (git only), symbolic links, nested repositories,
    // rule files over 1 MiB or holding a NUL byte (read partly or not at all here), and paths
    // below an excluded folder (git reports the folder's rule; a walk never reaches them).
}

// Rule lines from a small grammar over names that the generated trees use.
class RuleGenerator {
  public:
    explicit RuleGenerator(uint32_t seed) : rng_(seed) {}

    std::string name() {
        // Some names hold characters that are special in rules, and some differ only in case, so
        // escapes and folding both have something to act on.
        static const std::vector<std::string> names = {
            "a",    "b",     "ab",       "a.log", "b.txt", "x",   "x.o", ".hid", "A",
            "ab c", "B.TXT", "\xC3\x89", "#n",    "!m",    "a*b", "[x]", "d-1"};
        return names[pick(names.size())];
    }

    // Mostly names of the tree, whole or with wildcards put in, so that rules often match.
    std::string segment() {
        // Of ten draws four give a plain name, three a name with a wildcard put in, and three a
        // string of tokens.
        size_t mode = pick(10);
        if (mode < 4) return name();
        if (mode < 7) {
            std::string s = name();
            static const std::vector<std::string> wild = {"*", "?", "[a-c]", "[!x]", "**"};
            size_t at = pick(s.size() + 1);
            // Half the time the wildcard replaces a byte instead of being added: "a.log" at
            // position 1 becomes "a*log" or "a*.log".
            if (at < s.size() && pick(2) == 0) s.erase(at, 1);
            s.insert(std::min(at, s.size()), wild[pick(wild.size())]);
            return s;
        }
        // Every backslash comes with the character it escapes and every class is closed, so
        // joining tokens in any order creates neither of the intended differences.
        static const std::vector<std::string> tokens = {
            "a",    "b",    "x",     ".",    "log",  "txt", "o",       "*",   "?",
            "[ab]", "[!a]", "[a-c]", "[]x]", "\\*",  "\\#", "\\!",     "\\[", "\\ ",
            "hid",  "A",    "-",     "1",    "\\\\", "TXT", "\xC3\xA9"};
        std::string s;
        size_t n = 1 + pick(3);
        for (size_t i = 0; i < n; ++i) s += tokens[pick(tokens.size())];
        return s;
    }

    // Builds the line from left to right, since "!" counts only in front of the anchoring slash.
    // The "#" is put on last and turns the finished line into a comment.
    std::string line() {
        std::string s;
        if (pick(5) == 0) s += "!";
        if (pick(4) == 0) s += "/";
        size_t parts = 1 + pick(3);
        for (size_t i = 0; i < parts; ++i) {
            if (i > 0) s += "/";
            // Here "**" fills a whole part between slashes, where it can span folders; inside a
            // segment it acts like single stars.
            s += pick(6) == 0 ? "**" : segment();
        }
        if (pick(4) == 0) s += "/";
        if (pick(6) == 0) s += "  ";
        if (pick(10) == 0) s = "#" + s;
        return s;
    }

    std::string rules_text() {
        std::string text;
        size_t n = 1 + pick(6);
        for (size_t i = 0; i < n; ++i) text += line() + "\n";
        return text;
    }

    std::string path() {
        std::string p;
        size_t depth = 1 + pick(4);
        for (size_t i = 0; i < depth; ++i) {
            if (i > 0) p += "/";
            p += name();
        }
        return p;
    }

    // Public because the test draws its own choices from the same sequence, which makes a seed fix
    // the whole fixture. n must be above 0.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  private:
    std::mt19937 rng_;
};

// With case folding, git's core.ignoreCase is the reference; names and rules are ASCII apart from
// one pair that must stay distinct, and folder names on disk keep the case the rules were read in.
class IgnoreRulesGitGenerated : public ::testing::TestWithParam<bool> {};

TEST_P(IgnoreRulesGitGenerated, Fixtures) {
    if (!git_available()) GTEST_SKIP() << "git is not installed";
    const bool ignore_case = GetParam();
    GitRepo repo;
    int compared = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The two parameters use separate seeds, 1 to 40 and 1001 to 1040, and so get different
        // fixtures.
        RuleGenerator gen(seed + (ignore_case ? 1000 : 0));
        Fixture f;
        f.name = "generated seed " + std::to_string(seed);
        std::set<std::string> files;
        for (int i = 0; i < 30; ++i) files.insert(gen.path());
        // A name cannot be both a file and a folder: keep the deepest paths only.
        for (const auto& p : files) {
            bool is_prefix = false;
            for (const auto& q : files) {
                // The slash test tells a folder from a mere common beginning: "a" is dropped for
                // "a/b" but not for "ab".
                if (q.size() > p.size() && q.compare(0, p.size(), p) == 0 && q[p.size()] == '/') {
                    is_prefix = true;
                }
            }
            if (!is_prefix) f.files.push_back(p);
        }
        f.rule_files[".gitignore"] = gen.rules_text();
        if (gen.pick(2) == 0) f.rule_files[".git/info/exclude"] = gen.rules_text();
        f.excludes = gen.rules_text();
        for (const auto& p : f.files) {
            size_t slash = p.rfind('/');
            if (slash != std::string::npos && gen.pick(3) == 0) {
                // Files in the same folder share this key, so a later draw replaces the earlier
                // rules.
                f.rule_files[p.substr(0, slash) + "/.gitignore"] = gen.rules_text();
            }
        }
        // A rule file cannot sit where the tree has a folder of that name.
        std::erase_if(f.files, [&](const std::string& p) { return f.rule_files.count(p) > 0; });
        compared += compare_with_git(repo, f, ignore_case);
    }
    // Excluded folders hide their contents from the comparison. This floor, an average of more
    // than ten paths for each of the 40 fixtures, catches rules that hide nearly everything.
    EXPECT_GT(compared, 400);
}

INSTANTIATE_TEST_SUITE_P(IgnoreRulesGit, IgnoreRulesGitGenerated, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FoldingCase" : "ExactCase"; });

}  // namespace
}  // namespace editor
