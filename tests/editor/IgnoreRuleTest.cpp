/*
 * Checks how one ignore line is parsed and matched, then the glob matcher and the list that
 * combines rules, all in memory. Tables send a line through parse_ignore_rule and compare either
 * the verdict of matches or the parsed fields. glob_match is called directly for its result codes
 * and for patterns that would make plain backtracking explode. The list tests cover line order,
 * splitting of text and, on random rules, agreement between a constructed list and one whose rules
 * were filled in by hand. No state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/IgnoreList.h"
#include "editor/IgnoreRule.h"

namespace editor {
namespace {

struct RuleCase {
    const char* line;
    const char* path;
    // Nothing is looked up on disk, so the case itself says whether the path is a folder. Rules
    // with a trailing slash depend on it.
    bool is_dir;
    bool ci;
    bool expected;
};

// One line, one path: does the rule match? Paths are relative to the rule file's folder.
TEST(IgnoreRule, MatchTable) {
    const std::vector<RuleCase> cases = {
        // comments and escapes
        {"\\#x", "#x", false, false, true},
        {"foo   ", "foo", false, false, true},
        {"foo\\ ", "foo ", false, false, true},
        {"foo\\ ", "foo", false, false, false},
        {"foo\\\\ ", "foo\\", false, false, true},  // escaped backslash: the space is trimmed
        {"foo\r", "foo", false, false, true},
        {"a\\*b", "a*b", false, false, true},
        {"a\\*b", "axb", false, false, false},
        {"\\!x", "!x", false, false, true},
        // trailing slash: folders only
        {"build/", "build", true, false, true},
        {"build/", "x/y/build", true, false, true},
        {"build/", "build", false, false, false},
        // anchoring
        {"/build", "build", false, false, true},
        {"/build", "build", true, false, true},
        {"/build", "x/build", false, false, false},
        {"doc/*.txt", "doc/a.txt", false, false, true},
        {"doc/*.txt", "doc/x/a.txt", false, false, false},
        {"doc/*.txt", "x/doc/a.txt", false, false, false},
        {"foo", "foo", false, false, true},
        {"foo", "x/y/foo", false, false, true},
        {"foo", "foo/x", false, false, false},
        // "**"
        {"**/foo", "foo", false, false, true},
        {"**/foo", "a/foo", false, false, true},
        {"**/foo", "a/b/foo", false, false, true},
        {"**/foo", "a/b/xfoo", false, false, false},
        {"a/**", "a/x", false, false, true},
        {"a/**", "a/x/y", false, false, true},
        {"a/**", "a", true, false, false},
        {"a/**/b", "a/b", false, false, true},
        {"a/**/b", "a/x/b", false, false, true},
        {"a/**/b", "a/x/y/b", false, false, true},
        {"a/**/b", "a/x/y/c", false, false, false},
        {"a**", "abc", false, false, true},
        {"x/a**b", "x/a/b", false, false, false},  // not at a folder boundary: single stars
        {"**x", "yyx", false, false, true},
        // stars and '?'
        {"a*b", "a/xb", false, false, false},
        {"a/*b", "a/xb", false, false, true},
        {"a/*b", "a/x/b", false, false, false},
        {"a/?", "a/b", false, false, true},
        {"a?b", "a/b", false, false, false},
        {"*", "anything", false, false, true},
        {"*.log", "x/y.log", false, false, true},
        {"*.log", "y.logx", false, false, false},
        {"build*", "buildx", false, false, true},
        {"build*", "xbuild", false, false, false},
        // character classes
        {"[]a]", "]", false, false, true},
        {"[]a]", "a", false, false, true},
        {"[]a]", "b", false, false, false},
        {"[!a]", "b", false, false, true},
        {"[^a]", "b", false, false, true},
        {"[!a]", "a", false, false, false},
        {"[a-c]x", "bx", false, false, true},
        {"[a-c]x", "dx", false, false, false},
        {"[a-]", "-", false, false, true},
        {"[\\]]", "]", false, false, true},
        {"[a-\\]]", "Z", false, false, false},
        {"[a-\\]]", "]", false, false, false},  // ']' sorts below 'a': an empty range
        {"[!]]", "x", false, false, true},
        {"a/[b]/c", "a/b/c", false, false, true},
        {"a[/]b", "a/b", false, false, false},
        {"[a-", "[a-", false, false, true},
        {"[a-", "a", false, false, false},
        // case folding: ASCII only
        {"*.LOG", "x.log", false, true, true},
        {"*.LOG", "x.log", false, false, false},
        {"README", "readme", false, true, true},
        {"Read*", "rEADME", false, true, true},
        {"[A-C]x", "bX", false, true, true},
        {"d/R?ad", "d/read", false, true, true},
        {"\xC3\x89", "\xC3\xA9", false, true, false},  // É and é
    };
    for (const RuleCase& c : cases) {
        auto rule = parse_ignore_rule(c.line);
        // An empty optional must not be dereferenced, so a line without a rule ends the test here,
        // while a wrong verdict below lets the other cases run.
        ASSERT_TRUE(rule.has_value()) << c.line;
        EXPECT_EQ(c.expected, rule->matches(c.path, c.is_dir, c.ci))
            << "rule '" << c.line << "' path '" << c.path << "' dir " << c.is_dir << " ci " << c.ci;
    }
}

// Besides comments, these are lines with nothing left to match once the "!", one leading and one
// trailing slash, the spaces and the carriage return are gone: "!//" loses all three characters.
TEST(IgnoreRule, LinesThatGiveNoRule) {
    for (const char* line : {"", "#x", "# comment", "!", "/", "//", "!/", "   ", "\r", "!//"}) {
        EXPECT_FALSE(parse_ignore_rule(line).has_value()) << "'" << line << "'";
    }
}

struct ParseCase {
    const char* line;
    const char* text;
    // What is left of text without the "!", the leading slash and one trailing slash. Escapes stay
    // in it unresolved.
    const char* pattern;
    // The fixed part of the pattern: all of it for Exact, the part beside the stars for Prefix and
    // Suffix, the run before the first wildcard or backslash for Glob, nothing for Any.
    const char* literal;
    IgnoreRule::Kind kind;
    bool negated;
    bool dir_only;
    bool anchored;
};

TEST(IgnoreRule, ParseFieldsAndKinds) {
    using K = IgnoreRule::Kind;
    // "!/a/b/  " is trimmed to the text "!/a/b/"; the "!" then sets negated, the last slash
    // dir_only and the first anchored, leaving "a/b". In "a//" only one slash goes, and the one
    // that remains in "a/" anchors the rule. An anchored "x*" stays a Glob, not a Prefix.
    const std::vector<ParseCase> cases = {
        {"foo", "foo", "foo", "foo", K::Exact, false, false, false},
        {"!/a/b/  ", "!/a/b/", "a/b", "a/b", K::Exact, true, true, true},
        {"*", "*", "*", "", K::Any, false, false, false},
        {"***", "***", "***", "", K::Any, false, false, false},
        {"build*", "build*", "build*", "build", K::Prefix, false, false, false},
        {"b*ld*", "b*ld*", "b*ld*", "b", K::Glob, false, false, false},
        {"*.log", "*.log", "*.log", ".log", K::Suffix, false, false, false},
        {"**.log", "**.log", "**.log", ".log", K::Suffix, false, false, false},
        {"*.l?g", "*.l?g", "*.l?g", "", K::Glob, false, false, false},
        {"a?c", "a?c", "a?c", "a", K::Glob, false, false, false},
        {"/x*", "/x*", "x*", "x", K::Glob, false, false, true},
        {"doc/*.txt", "doc/*.txt", "doc/*.txt", "doc/", K::Glob, false, false, true},
        {"\\#x", "\\#x", "\\#x", "", K::Glob, false, false, false},
        {"foo\\ ", "foo\\ ", "foo\\ ", "foo", K::Glob, false, false, false},
        {"a//", "a//", "a/", "a/", K::Exact, false, true, true},
    };
    for (const ParseCase& c : cases) {
        auto rule = parse_ignore_rule(c.line);
        ASSERT_TRUE(rule.has_value()) << c.line;
        EXPECT_EQ(c.text, rule->text) << c.line;
        EXPECT_EQ(c.pattern, rule->pattern) << c.line;
        EXPECT_EQ(c.literal, rule->literal) << c.line;
        // Compared as integers so that a mismatch prints two plain numbers.
        EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(rule->kind)) << c.line;
        EXPECT_EQ(c.negated, rule->negated) << c.line;
        EXPECT_EQ(c.dir_only, rule->dir_only) << c.line;
        EXPECT_EQ(c.anchored, rule->anchored) << c.line;
    }
}

// An odd run of backslashes before the trailing spaces escapes the first space, which stays while
// the others go. An even run is made of escaped backslashes, so every space is trimmed.
TEST(IgnoreRule, TrailingSpacesCountBackslashes) {
    EXPECT_EQ("foo\\ ", parse_ignore_rule("foo\\   ")->text);
    EXPECT_EQ("foo\\\\", parse_ignore_rule("foo\\\\   ")->text);
    EXPECT_EQ("foo\\\\\\ ", parse_ignore_rule("foo\\\\\\ ")->text);
    EXPECT_EQ("foo\t", parse_ignore_rule("foo\t")->text);  // tabs are never trimmed
}

// The failures differ in how they end. "ab" meets a wrong character in "ax", "abc" runs out of
// text in "ab", and the star of "*c" is halted by the slash in "ab/c".
TEST(GlobMatch, ResultCodes) {
    EXPECT_EQ(GlobResult::kGlobMatch, glob_match("", "", false));
    EXPECT_EQ(GlobResult::kGlobNoMatch, glob_match("", "a", false));
    EXPECT_EQ(GlobResult::kGlobNoMatch, glob_match("ab", "ax", false));
    EXPECT_EQ(GlobResult::kGlobStopped, glob_match("abc", "ab", false));
    EXPECT_EQ(GlobResult::kGlobStoppedAtSlash, glob_match("*c", "ab/c", false));
    EXPECT_EQ(GlobResult::kGlobStopped, glob_match("**/x", "a/b", false));
    EXPECT_EQ(GlobResult::kGlobMatch, glob_match("**", "a/b/c", false));
    EXPECT_EQ(GlobResult::kGlobMatch,
              glob_match("a\\", "a\\", false));  // a final backslash is ordinary
}

TEST(GlobMatch, PathologicalPatternsFinish) {
    // Backtracking over every star placement would take far longer than the test's time limit.
    std::string text(20000, 'a');
    // The text holds no "b", so this must fail, and whichever failure code comes back is accepted.
    EXPECT_NE(GlobResult::kGlobMatch, glob_match("*a*a*a*a*a*a*a*a*b", text, false));
    std::string path;
    // Five hundred folders named "a" can be shared out among the "**" parts in a huge number of
    // ways. The first pattern below must find that none of them works, the second that one does.
    for (int i = 0; i < 500; ++i) path += "a/";
    path += "c";
    EXPECT_NE(GlobResult::kGlobMatch, glob_match("**/a/**/a/**/a/**/*a*b", path, false));
    EXPECT_EQ(GlobResult::kGlobMatch, glob_match("**/a/**/a/**/c", path, false));
}

TEST(IgnoreList, LaterLinesOverride) {
    // The last matching line decides. Both lines match keep.log, so "!keep.log" wins here and
    // loses in the reversed list. kReincluded is kept apart from kNoMatch, which means that no
    // line matched.
    IgnoreList keep({"*.log", "!keep.log"}, false);
    EXPECT_EQ(IgnoreList::kReincluded, keep.match("keep.log", false));
    EXPECT_EQ(IgnoreList::kExcluded, keep.match("x/other.log", false));
    EXPECT_EQ(IgnoreList::kNoMatch, keep.match("a.txt", false));
    IgnoreList reversed({"!keep.log", "*.log"}, false);
    EXPECT_EQ(IgnoreList::kExcluded, reversed.match("keep.log", false));
    // Of the four lines only "a" gives a rule. The list folds case, so it also matches "A".
    IgnoreList dropped({"", "# c", "a", "!"}, true);
    ASSERT_EQ(1u, dropped.rules.size());
    EXPECT_EQ(IgnoreList::kExcluded, dropped.match("A", false));
}

TEST(IgnoreList, ParseTextSplitsLinesAndSkipsBom) {
    // The literal is split after the byte order mark because "\xBF" followed directly by "a" would
    // be read as one longer hex escape. The mark must not become part of the first rule, and the
    // last line counts without a newline.
    IgnoreList list = parse_ignore_text(
        "\xEF\xBB\xBF"
        "a\r\n#b\n\nc\\ \nd",
        false);
    // The indexing below needs three rules to exist.
    ASSERT_EQ(3u, list.rules.size());
    EXPECT_EQ("a", list.rules[0].text);
    EXPECT_EQ("c\\ ", list.rules[1].text);
    EXPECT_EQ("d", list.rules[2].text);
    EXPECT_TRUE(parse_ignore_text("", false).empty());
}

}  // namespace
}  // namespace editor

namespace editor {
namespace {

// The lookup tables must give the verdict of trying every rule from the last to the first.
TEST(IgnoreList, IndexedVerdictsEqualPlainScan) {
    // The fixed seed repeats the same rules and paths on each run with the same standard library.
    std::mt19937 rng(11);
    // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap around.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // Rules and paths are built from the same pieces, so they match often enough to exercise the
    // tables.
    const std::vector<std::string> pieces = {"a",     "B",  "ab", ".log", "x", "*", "?",
                                             "[a-c]", "**", "/",  "\\*",  "!", "o", "A"};
    auto random_text = [&](size_t max_pieces) {
        std::string s;
        size_t n = 1 + pick(max_pieces);
        for (size_t i = 0; i < n; ++i) s += pieces[pick(pieces.size())];
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines;
        for (size_t i = 0, n = 1 + pick(12); i < n; ++i) lines.push_back(random_text(4));
        // Odd rounds fold case, so both ways of comparing get 150 rounds.
        const bool ci = round % 2 == 1;
        IgnoreList indexed(lines, ci);
        IgnoreList scanned;  // filled by hand and never reindexed: tries every rule
        scanned.case_insensitive = ci;
        // Taking over the parsed rules leaves the way of looking them up as the only difference
        // between the lists.
        scanned.rules = indexed.rules;
        for (int k = 0; k < 40; ++k) {
            std::string path = random_text(5);
            for (bool is_dir : {false, true}) {
                ASSERT_EQ(scanned.match(path, is_dir), indexed.match(path, is_dir))
                    << "path '" << path << "' dir " << is_dir << " ci " << ci << " first rule '"
                    << lines[0] << "' of " << lines.size();
            }
        }
    }
}

}  // namespace
}  // namespace editor
