/*
 * Pins down how root rules turn into canonical text, a fingerprint, a filter on file names and
 * chains of ignore lists. A typical case fills RootRules::Inputs, builds a RootRules from it and
 * queries the result. Cases about rule files first write them into a temporary folder, then ask
 * chain_for for a folder's node, passing one IgnoreChainCache through all calls of the case.
 * Expected texts and verdicts are spelled out by hand, so a change in normalisation or precedence
 * shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/IgnoreChain.h"
#include "editor/RootRules.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

// A separate FNV-1a, so the fingerprint is checked against the algorithm and not against the code
// under test. The xor comes before the multiplication, which wraps modulo 2^64. Reading through
// unsigned char keeps bytes from 0x80 up from being sign-extended.
uint64_t published_fnv1a64(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

TEST(RootRules, DefaultRulesCanonicalTextByteForByte) {
    const RootRules& rules = default_root_rules();
    // The hash below covers these exact bytes, including the newline after the last line, so
    // reordering or reformatting anything here changes the fingerprint.
    const std::string expected =
        "qel-rules 1\n"
        "ci=1 gi=0 wl=0 ne=0\n"
        "x .git/\n"
        "x .idea/\n"
        "x .vs/\n"
        "x .claude/\n"
        "x .codex/\n"
        "x build/\n"
        "x build_log/\n"
        "x node_modules/\n"
        "x cmake-build-debug/\n"
        "x cmake-build-release/\n";
    EXPECT_EQ(expected, rules.canonical_text());
    EXPECT_EQ(published_fnv1a64(expected), rules.fingerprint);
    EXPECT_EQ(rules.fingerprint, rules.compute_fingerprint());
    // Both calls must return the same object, not two equal ones.
    EXPECT_EQ(&rules, &default_root_rules());
    // ci=1 lets node_modules/ match other casing. The trailing slash limits the rule to folders,
    // so a file of the same name is kept.
    EXPECT_TRUE(rules.root_chain->ignored("a/Node_Modules", true));
    EXPECT_FALSE(rules.root_chain->ignored("a/node_modules", false));
    EXPECT_EQ(nullptr, rules.root_chain->overrides);
}

TEST(RootRules, CanonicalTextWithOnlyPatternsAndOverrides) {
    RootRules::Inputs in;
    // The comment and the blank line vanish from the canonical text, while the negated line keeps
    // its place after the rule it modifies.
    in.exclude_lines = {"# c", "*.o", "", "!keep.o"};
    // The empty middle group writes no line but is still counted: n is 3 and the labels go from
    // ov0 to ov2.
    in.override_lines = {{"a"}, {}, {"!b", "c/"}};
    // These are trimmed, lowercased, sorted and stripped of duplicates, so three entries leave two
    // `w` lines.
    in.only_patterns = {"*.H", " *.cpp", "*.h"};
    in.no_extension = true;
    in.use_gitignore = true;
    RootRules rules(std::move(in));
    EXPECT_EQ(
        "qel-rules 1\n"
        "ci=0 gi=1 wl=1 ne=1\n"
        "x *.o\n"
        "x !keep.o\n"
        "w *.cpp\n"
        "w *.h\n"
        "ov n=3\n"
        "ov0=a\n"
        "ov2=!b\n"
        "ov2=c/\n",
        rules.canonical_text());
}

// Each variation either keeps the fingerprint of `base` or changes it.
TEST(RootRules, FingerprintChangesExactlyWhenRulesChange) {
    // Builds fresh inputs for each use, so one variation cannot leak into the next.
    auto make = [] {
        RootRules::Inputs in;
        in.exclude_lines = {"*.o", "build/"};
        in.override_lines = {{"x"}};
        in.only_patterns = {"*.c", "*.h"};
        in.use_gitignore = true;
        return in;
    };
    const uint64_t base = RootRules(make()).fingerprint;
    // apply can be a plain function pointer because the lambdas capture nothing; name labels the
    // row when its expectation fails.
    struct Variation {
        const char* name;
        void (*apply)(RootRules::Inputs&);
        bool changes;
    };
    // Rows marked false touch only what normalisation removes. Exclusion lines keep their order
    // because a later match overrides an earlier one, whereas the only-list behaves as a set. The
    // empty override group counts because it raises n from 1 to 2.
    const std::vector<Variation> variations = {
        {"comment added", [](RootRules::Inputs& in) { in.exclude_lines.push_back("# note"); },
         false},
        {"blank added",
         [](RootRules::Inputs& in) { in.exclude_lines.insert(in.exclude_lines.begin(), "  "); },
         false},
        {"trailing spaces", [](RootRules::Inputs& in) { in.exclude_lines[0] += "  "; }, false},
        {"only order",
         [](RootRules::Inputs& in) { std::swap(in.only_patterns[0], in.only_patterns[1]); }, false},
        {"only case and blanks", [](RootRules::Inputs& in) { in.only_patterns[0] = " *.C\t"; },
         false},
        {"only duplicate", [](RootRules::Inputs& in) { in.only_patterns.push_back("*.h"); }, false},
        {"empty override group", [](RootRules::Inputs& in) { in.override_lines.push_back({}); },
         true},
        {"exclude order",
         [](RootRules::Inputs& in) { std::swap(in.exclude_lines[0], in.exclude_lines[1]); }, true},
        {"exclude added", [](RootRules::Inputs& in) { in.exclude_lines.push_back("*.a"); }, true},
        {"negation", [](RootRules::Inputs& in) { in.exclude_lines[0] = "!*.o"; }, true},
        {"override moved",
         [](RootRules::Inputs& in) {
             in.override_lines = {{}, {"x"}};
         },
         true},
        {"override gone", [](RootRules::Inputs& in) { in.override_lines.clear(); }, true},
        {"only pattern", [](RootRules::Inputs& in) { in.only_patterns.push_back("*.txt"); }, true},
        {"case flag", [](RootRules::Inputs& in) { in.case_insensitive = true; }, true},
        {"gitignore flag", [](RootRules::Inputs& in) { in.use_gitignore = false; }, true},
        {"no extension", [](RootRules::Inputs& in) { in.no_extension = true; }, true},
    };
    for (const Variation& v : variations) {
        RootRules::Inputs in = make();
        v.apply(in);
        EXPECT_EQ(v.changes, RootRules(std::move(in)).fingerprint != base) << v.name;
    }
    // An only-list that holds nothing but a folder pattern still counts as an only-list.
    RootRules::Inputs a = make();
    // Neither list leaves a usable name pattern, so the two differ only in the wl flag: 0 here, 1
    // for the folder pattern.
    a.only_patterns = {};
    RootRules::Inputs b = make();
    b.only_patterns = {"src/*.h"};
    EXPECT_NE(RootRules(std::move(a)).fingerprint, RootRules(std::move(b)).fingerprint);
}

TEST(RootRules, OnlyPatterns) {
    RootRules::Inputs in;
    // Each entry meets a different fate: the first is trimmed and lowercased, the one with a slash
    // is left out of only_patterns, and the blank one is dropped.
    in.only_patterns = {" *.CPP ", "src/*.h", "   "};
    // Copied instead of moved, because the same inputs are extended and used again below.
    RootRules rules(in);
    EXPECT_TRUE(rules.only);
    EXPECT_EQ(std::vector<std::string>{"*.cpp"}, rules.only_patterns);
    EXPECT_TRUE(rules.name_allowed("Main.Cpp"));
    EXPECT_FALSE(rules.name_allowed("main.h"));
    EXPECT_FALSE(rules.name_allowed("Makefile"));

    in.no_extension = true;
    RootRules with_bare(in);
    // A dot in first position does not start an extension, so `.gitignore` and `.` count as bare
    // names. `x.cpp` still passes through its pattern. In `..x` the last dot is not the first
    // character, so that name has an extension and is rejected further down.
    for (const char* name : {"Makefile", ".gitignore", "a", ".", "x.cpp"}) {
        EXPECT_TRUE(with_bare.name_allowed(name)) << name;
    }
    EXPECT_FALSE(with_bare.name_allowed("a.h"));
    EXPECT_FALSE(with_bare.name_allowed("..x"));

    RootRules::Inputs folders_only;
    // The list stays in force with nothing left to match, so even a .h file is turned away.
    folders_only.only_patterns = {"src/*.h"};
    RootRules nothing_kept(folders_only);
    EXPECT_TRUE(nothing_kept.only);
    EXPECT_FALSE(nothing_kept.name_allowed("a.h"));

    RootRules::Inputs blank_only;
    // Blank entries do not make a list, so names go unrestricted, unlike with the folder pattern
    // above.
    blank_only.only_patterns = {" ", "\t"};
    RootRules no_only(blank_only);
    EXPECT_FALSE(no_only.only);
    EXPECT_TRUE(no_only.name_allowed("anything.bin"));
}

TEST(RootRules, OverrideListsLayOverTheChain) {
    RootRules::Inputs in;
    in.exclude_lines = {"*.log"};
    // Within a list the last matching rule decides. Across lists, one exclusion is enough to
    // exclude, but lifting an exclusion of the chain takes a re-inclusion from every list.
    in.override_lines = {{"*.tmp", "!*.log", "!a.*"}, {"!*.log", "b.txt"}};
    RootRules rules(std::move(in));
    const auto& chain = *rules.root_chain;
    ASSERT_NE(nullptr, chain.overrides);
    EXPECT_FALSE(chain.ignored("x.log", false));  // re-included by both lists
    EXPECT_TRUE(chain.ignored("x.tmp", false));   // the first list excludes it
    EXPECT_TRUE(chain.ignored("b.txt", false));   // the second list excludes it
    EXPECT_FALSE(chain.ignored("a.txt", false));  // no list excludes, chain keeps
    EXPECT_FALSE(chain.ignored("a.tmp", false));  // the last match in the first list is "!a.*"

    // A list without rules leaves every path the chain excludes excluded.
    RootRules::Inputs with_empty;
    with_empty.exclude_lines = {"*.log"};
    with_empty.override_lines = {{"!*.log"}, {}};
    EXPECT_TRUE(RootRules(std::move(with_empty)).root_chain->ignored("x.log", false));

    RootRules::Inputs partial;
    partial.exclude_lines = {"*.log"};
    partial.override_lines = {{"!*.log"}, {"other"}};
    RootRules half(std::move(partial));
    EXPECT_TRUE(half.root_chain->ignored("x.log", false));  // the second list has no matching rule

    RootRules::Inputs empty_groups;
    // A comment yields no rule, so both groups are empty. The overrides object still exists, but
    // the chain gets a null pointer and has nothing extra to consult.
    empty_groups.override_lines = {{}, {"# only a comment"}};
    RootRules none(std::move(empty_groups));
    EXPECT_TRUE(none.overrides->empty());
    EXPECT_EQ(nullptr, none.root_chain->overrides);
}

TEST(RootRules, NestedRuleFilesAndPrecedence) {
    test::TempDir dir;
    // Sources rank from low to high: exclusion lines, .git/info/exclude, the root .gitignore,
    // sub/.gitignore, sub/deep/.gitignore. keep.log shows the climb: `*.log` excludes it, sub
    // re-includes it, and sub/deep excludes it again.
    dir.write(".git/info/exclude", "*.tmp\n!keep.bak\n");
    dir.write(".gitignore", "*.bak\n/top\n");
    dir.write("sub/.gitignore", "!keep.log\n!x.tmp\nsub\n");
    dir.write("sub/deep/.gitignore", "*.log\n/anchored\n");
    RootRules::Inputs in;
    in.exclude_lines = {"*.log"};
    in.use_gitignore = true;
    RootRules rules(std::move(in));
    IgnoreChainCache cache;
    auto root = rules.chain_for(dir.path(), "", cache);
    auto sub = rules.chain_for(dir.path(), "sub", cache);
    auto deep = rules.chain_for(dir.path(), "sub/deep", cache);
    auto plain = rules.chain_for(dir.path(), "sub/deep/plain", cache);
    EXPECT_EQ(deep, plain);  // a folder without a rule file shares its parent's node
    // Four folders were asked for, so there are four entries: sharing a node does not merge the
    // cache entries.
    EXPECT_EQ(4u, cache.size());

    EXPECT_TRUE(root->ignored("a.log", false));     // the root's exclusion lines
    EXPECT_TRUE(root->ignored("a.tmp", false));     // .git/info/exclude
    EXPECT_TRUE(root->ignored("keep.bak", false));  // .gitignore outranks info/exclude
    EXPECT_TRUE(root->ignored("top", true));
    EXPECT_FALSE(root->ignored("sub", true));           // sub/.gitignore never judges "sub"
    EXPECT_FALSE(sub->ignored("sub/keep.log", false));  // re-included over the exclusion lines
    EXPECT_TRUE(sub->ignored("sub/other.log", false));
    // A nested file can also lift a rule that came from .git/info/exclude.
    EXPECT_FALSE(sub->ignored("sub/x.tmp", false));
    EXPECT_TRUE(sub->ignored("sub/sub", false));
    EXPECT_FALSE(sub->ignored("sub/top", true));             // "/top" is anchored to the root
    EXPECT_TRUE(deep->ignored("sub/deep/keep.log", false));  // the nearest file wins
    EXPECT_TRUE(deep->ignored("sub/deep/anchored", false));
    // The leading slash ties the pattern to sub/deep itself, so the same name one folder further
    // down is kept.
    EXPECT_FALSE(deep->ignored("sub/deep/x/anchored", false));
    EXPECT_FALSE(deep->ignored("subx", false));  // a node's base must be followed by "/"
    // The unanchored `sub` line would match this last name, but the path lies outside the node's
    // base.
    EXPECT_FALSE(sub->ignored("subx/sub", false));
}

TEST(RootRules, RuleFileLimits) {
    test::TempDir dir;
    // The limit is 1'048'576 bytes. Resizing to seven bytes below it and adding the seven bytes of
    // "\nfirst\n" lands exactly on it, so "second" lies wholly beyond. The padding consists of
    // comments and adds no rules of its own.
    std::string big;
    while (big.size() < 1'048'576 - 10) big += "# padding line\n";
    big.resize(1'048'576 - 7, '#');
    big += "\nfirst\n";  // ends exactly at the limit
    big += "second\n";
    big.resize(2 * 1'048'576, '\n');
    dir.write("big/.gitignore", big);
    // The explicit length carries the NUL into the string; without it the constructor would stop
    // after "a\n". One NUL voids the whole file, so even the `a` line before it gives no rule.
    dir.write("nul/.gitignore", std::string("a\n\0b\n", 5));
    dir.write("empty/.gitignore", "");
    IgnoreList list = read_ignore_file(dir.path() / "big/.gitignore", false);
    ASSERT_EQ(1u, list.rules.size());
    EXPECT_EQ("first", list.rules[0].text);
    EXPECT_TRUE(read_ignore_file(dir.path() / "nul/.gitignore", false).empty());
    EXPECT_TRUE(read_ignore_file(dir.path() / "empty/.gitignore", false).empty());
    EXPECT_TRUE(read_ignore_file(dir.path() / "missing/.gitignore", false).empty());
    EXPECT_TRUE(read_ignore_file(dir.path(), false).empty());  // a folder is not a rule file

    RootRules::Inputs in;
    in.use_gitignore = true;
    RootRules rules(std::move(in));
    IgnoreChainCache cache;
    // A rule file that yields no rules adds no node, so the root chain itself comes back; the one
    // rule read from `big` is enough to create a new node.
    EXPECT_EQ(rules.root_chain, rules.chain_for(dir.path(), "nul", cache));
    EXPECT_NE(rules.root_chain, rules.chain_for(dir.path(), "big", cache));
}

// Default inputs leave use_gitignore off. Both files hold `*`, which would exclude everything if
// they were read, so a stray read cannot go unnoticed.
TEST(RootRules, WithoutGitignoreEveryFolderGetsTheRootChain) {
    test::TempDir dir;
    dir.write(".gitignore", "*\n");
    dir.write("a/.gitignore", "*\n");
    RootRules rules(RootRules::Inputs{});
    IgnoreChainCache cache;
    // `a/b` is not on disk and still gets the root chain.
    for (const char* folder : {"", "a", "a/b"}) {
        EXPECT_EQ(rules.root_chain, rules.chain_for(dir.path(), folder, cache)) << folder;
    }
    EXPECT_FALSE(rules.root_chain->ignored("a/x", false));
}

TEST(RootRules, NewNodesCarryTheOverrides) {
    test::TempDir dir;
    // This file re-includes what the override excludes. The last expectation holds only if the new
    // node consults the overrides and they outrank the folder's own rules.
    dir.write("a/.gitignore", "!*.log\n");
    RootRules::Inputs in;
    in.use_gitignore = true;
    in.override_lines = {{"*.log"}};
    RootRules rules(std::move(in));
    IgnoreChainCache cache;
    auto chain = rules.chain_for(dir.path(), "a", cache);
    EXPECT_NE(rules.root_chain, chain);
    // The node points at the same overrides object instead of holding an equal one.
    EXPECT_EQ(rules.overrides, chain->overrides);
    EXPECT_TRUE(chain->ignored("a/x.log", false));
}

// Paths are relative to the root and compared as a whole, so the same names inside a subfolder are
// refused. The second argument makes the comparison ignore case.
TEST(RuleFilePaths, RecognisedNames) {
    EXPECT_TRUE(is_git_info_exclude(".git/info/exclude", false));
    EXPECT_FALSE(is_git_info_exclude(".git/info/Exclude", false));
    EXPECT_TRUE(is_git_info_exclude(".GIT/info/Exclude", true));
    EXPECT_FALSE(is_git_info_exclude("a/.git/info/exclude", true));
    EXPECT_TRUE(is_gitignore_path(".gitignore", false));
    EXPECT_TRUE(is_gitignore_path(".GitIgnore", true));
    EXPECT_FALSE(is_gitignore_path(".GitIgnore", false));
    EXPECT_FALSE(is_gitignore_path("sub/.gitignore", false));
}

}  // namespace
}  // namespace editor
