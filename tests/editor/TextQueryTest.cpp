#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "editor/CaseFolding.h"
#include "editor/LiteralMatcher.h"
#include "editor/TextQuery.h"
#include "tests/editor/GrepMatches.h"
#include "tests/editor/MatchSpanPrinter.h"

namespace editor {
namespace {

std::vector<MatchSpan> ranges(std::string_view pattern, QueryFlags flags, std::string_view text,
                              uint64_t start = 0) {
    auto query = make_text_query(pattern, flags);
    return match_ranges(*query, text, start);
}

std::vector<uint64_t> begins_text_query(const std::vector<MatchSpan>& spans) {
    std::vector<uint64_t> out;
    for (const auto& s : spans) out.push_back(s.begin);
    return out;
}

constexpr QueryFlags kTextQueryCase{1, 0, 0};
constexpr QueryFlags kTextQueryNoCase{0, 0, 0};
constexpr QueryFlags kTextQueryWord{1, 1, 0};
constexpr QueryFlags kTextQueryRegex{1, 0, 1};

TEST(CaseFolding, FoldsTheListedRangesOnly) {
    EXPECT_EQ(U'a', fold_code_point(U'A'));
    EXPECT_EQ(U'z', fold_code_point(U'Z'));
    EXPECT_EQ(U'[', fold_code_point(U'['));
    EXPECT_EQ(0xE0u, fold_code_point(0xC0));
    EXPECT_EQ(0xFEu, fold_code_point(0xDE));
    EXPECT_EQ(0xD7u, fold_code_point(0xD7));    // multiplication sign
    EXPECT_EQ(0xDFu, fold_code_point(0xDF));    // sharp s has no simple capital here
    EXPECT_EQ(0x3B1u, fold_code_point(0x391));  // Alpha
    EXPECT_EQ(0x3A2u, fold_code_point(0x3A2));  // unassigned
    EXPECT_EQ(0x3C9u, fold_code_point(0x3A9));  // Omega
    EXPECT_EQ(0x430u, fold_code_point(0x410));  // А
    EXPECT_EQ(0x44Fu, fold_code_point(0x42F));  // Я
    EXPECT_EQ(0x450u, fold_code_point(0x400));  // Ѐ
    EXPECT_EQ(0x45Fu, fold_code_point(0x40F));  // Џ
    EXPECT_EQ(0x430u, fold_code_point(0x430));
}

// Every path of the matcher (vector prefilter, its scalar tail, first-byte search, per-position
// verification) against a plain search, on a text long enough for several 16-byte steps.
TEST(LiteralMatcher, AgreesWithAPlainSearchOnEveryPath) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "xx abcab ABCAB aab_" + std::to_string(i) + " ";
    const std::vector<std::string> patterns = {"a", "ab", "abc", "cab", "b_3", "x", "3 x", "zz"};
    for (const auto& p : patterns) {
        LiteralMatcher m(p, true);
        for (uint64_t start = 0; start <= text.size(); start += 7) {
            const size_t want = text.find(p, start);
            const auto got = m.find(text, start);
            if (want == std::string::npos) {
                EXPECT_FALSE(got.has_value()) << p << " from " << start;
            } else {
                ASSERT_TRUE(got.has_value()) << p << " from " << start;
                EXPECT_EQ(want, *got) << p << " from " << start;
            }
        }
    }
}

TEST(LiteralMatcher, IgnoresCaseAcrossScripts) {
    struct Case {
        std::string pattern, text;
        std::optional<uint64_t> at;
    };
    const std::vector<Case> cases = {
        {"ABC", "xx abc", 3},
        {"A", "bbbaB", 3},
        {"b", "aaaB", 3},
        {"ПРИВЕТ", "ну привет", 5},              // Cyrillic capitals find small letters
        {"ЁЖ", "ёж", 0},                         // U+0401 folds by + 0x50
        {"ΑΒΓ", "x αβγ", 2},                     // Greek
        {"ÉCOLE", "une école", 4},               // Latin-1 capital
        {"×", "÷×", 2},                          // U+00D7 stays itself
        {"\xC3\x97", "\xC3\xB7", std::nullopt},  // and does not find U+00F7
        {"a\xFF", "A\xFF", 0},                   // a lone high byte compares as itself
        {"\xC3", "\xC3\xA9", std::nullopt},      // a lone lead does not match half a character
    };
    for (const auto& c : cases) {
        LiteralMatcher m(c.pattern, false);
        EXPECT_EQ(c.at, m.find(c.text, 0)) << c.pattern;
    }
}

// Case-blind search against a brute-force reference that compares code points position by
// position, on random texts mixing ASCII, Latin-1, Cyrillic and broken UTF-8.
TEST(LiteralMatcher, CaseBlindAgreesWithBruteForce) {
    const std::vector<std::string> alphabet = {
        "a",        "A",        "b",        "_",        " ",    "\xC3\xA9", "\xC3\x89",
        "\xD0\x9F", "\xD0\xBF", "\xD0\x81", "\xD1\x91", "\xFF", "\xC3",     "\xD0"};
    auto fold_at = [](const std::string& s, size_t i, size_t end, uint32_t& cp) -> size_t {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = b >= 0xC0 && b <= 0xDF   ? 2
                     : b >= 0xE0 && b <= 0xEF ? 3
                     : b >= 0xF0 && b <= 0xF7 ? 4
                                              : 1;
        if (len > 1) {
            bool ok = i + len <= end;
            for (size_t k = 1; ok && k < len; ++k)
                ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (!ok) len = 1;
        }
        if (len == 1) {
            cp = b < 0x80 ? fold_code_point(b) : b;
            return 1;
        }
        cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        cp = fold_code_point(cp);
        return len;
    };
    auto brute = [&](const std::string& pat, const std::string& text,
                     size_t start) -> std::optional<uint64_t> {
        for (size_t p = start; p + pat.size() <= text.size(); ++p) {
            size_t i = 0, j = p;
            bool ok = true;
            while (ok && i < pat.size()) {
                uint32_t a = 0, b = 0;
                const size_t la = fold_at(pat, i, pat.size(), a);
                const size_t lb = fold_at(text, j, text.size(), b);
                ok = la == lb && a == b;
                i += la;
                j += lb;
            }
            if (ok) return p;
        }
        return std::nullopt;
    };
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 400; ++round) {
        std::string text, pat;
        const int text_len = static_cast<int>(next() % 60);
        for (int i = 0; i < text_len; ++i) text += alphabet[next() % alphabet.size()];
        const int pat_len = 1 + static_cast<int>(next() % 3);
        for (int i = 0; i < pat_len; ++i) pat += alphabet[next() % alphabet.size()];
        const LiteralMatcher m(pat, false);
        for (size_t start = 0; start <= text.size(); start += 5) {
            ASSERT_EQ(brute(pat, text, start), m.find(text, start)) << "round " << round;
        }
    }
}

TEST(TextQuery, LiteralRangesDoNotOverlapAndRespectWholeWords) {
    EXPECT_EQ((std::vector<uint64_t>{0}), begins_text_query(ranges("aa", kTextQueryCase, "aaa")));
    EXPECT_EQ((std::vector<uint64_t>{2, 5, 7}),
              begins_text_query(ranges("aa", kTextQueryCase, "b aa aaaa", 1)));
    struct Case {
        std::string text;
        std::vector<uint64_t> at;
    };
    const std::vector<Case> words = {
        {"foo", {0}},
        {"foo,foo foo", {0, 4, 8}},
        {"foobar foo_ 1foo", {}},
        {"xfoo foo", {5}},
        {"é"
         "foo foo",
         {6}},
        {"foo"
         "é",
         {}},
    };
    for (const auto& c : words)
        EXPECT_EQ(c.at, begins_text_query(ranges("foo", kTextQueryWord, c.text))) << c.text;
}

TEST(TextQuery, RegexAnchorsMatchOnEveryLine) {
    const std::string text = "ab\nxa\nxb a\n";
    EXPECT_EQ((std::vector<uint64_t>{3, 6}),
              begins_text_query(ranges("^x", kTextQueryRegex, text)));
    EXPECT_EQ((std::vector<uint64_t>{4, 9}),
              begins_text_query(ranges("a$", kTextQueryRegex, text)));
    // From inside the middle line: its anchor lies before the start, the later ones count.
    EXPECT_EQ((std::vector<uint64_t>{6}),
              begins_text_query(ranges("^x", kTextQueryRegex, text, 4)));
    EXPECT_EQ((std::vector<MatchSpan>{{3, 5}}), ranges("^xa$", kTextQueryRegex, text));
    // No match crosses a line end.
    EXPECT_TRUE(ranges("b.x", kTextQueryRegex, text).empty());
    EXPECT_TRUE(ranges("b\\nx", kTextQueryRegex, text).empty());
}

TEST(TextQuery, RegexSkipsEmptyMatchesWithoutStalling) {
    EXPECT_EQ((std::vector<MatchSpan>{{1, 3}, {5, 6}}), ranges("b*", kTextQueryRegex, "abbaab"));
    EXPECT_TRUE(ranges("x*", kTextQueryRegex, "abc\n\n").empty());
    auto nocase = make_text_query("HELLO", {0, 0, 1});
    EXPECT_EQ((std::vector<MatchSpan>{{2, 7}}), match_ranges(*nocase, "o hello"));
    // Whole word does not apply to regular expressions.
    EXPECT_EQ(1u, ranges("oo", {1, 1, 1}, "foo").size());
}

TEST(TextQuery, Properties) {
    auto lit = make_text_query("a\r\nb", kTextQueryCase);
    EXPECT_EQ(1u, lit->line_breaks());
    EXPECT_EQ(4u, lit->literal_length());
    EXPECT_EQ(2u, make_text_query("a\rb\nc", kTextQueryCase)->line_breaks());
    auto re = make_text_query("a\\nb", kTextQueryRegex);
    EXPECT_EQ(0u, re->line_breaks());
    EXPECT_EQ(0u, re->literal_length());
    EXPECT_TRUE(re->is_usable());
    EXPECT_FALSE(make_text_query("", kTextQueryCase)->is_usable());
    EXPECT_FALSE(make_text_query("(", kTextQueryRegex)->is_usable());
    EXPECT_TRUE(match_ranges(*make_text_query("(", kTextQueryRegex), "(((").empty());
    EXPECT_TRUE(match_ranges(*make_text_query("", kTextQueryCase), "abc").empty());
    EXPECT_TRUE(match_ranges(*make_text_query("a", kTextQueryCase), "abc", 4).empty());
}

TEST(TextQuery, MayMatchTestsOnlyAsciiLiterals) {
    EXPECT_TRUE(make_text_query("é", kTextQueryCase)->may_match("nothing"));
    EXPECT_TRUE(make_text_query("x+", kTextQueryRegex)->may_match("nothing"));
    EXPECT_TRUE(make_text_query("a\nb", kTextQueryCase)->may_match("nothing"));
    EXPECT_TRUE(make_text_query("needle", kTextQueryNoCase)->may_match("a NEEDLE here"));
    EXPECT_FALSE(make_text_query("needle", kTextQueryCase)->may_match("a NEEDLE here"));
    EXPECT_FALSE(make_text_query("needle", kTextQueryNoCase)->may_match("need"));
    EXPECT_FALSE(make_text_query("ne+dle|pin", kTextQueryRegex)->may_match("a pi ne dl"));
    EXPECT_TRUE(make_text_query("ne+dle|pin", kTextQueryRegex)->may_match("a pin"));
    EXPECT_EQ("needle", make_text_query("NeeDle", kTextQueryNoCase)->folded);
    EXPECT_TRUE(make_text_query("NeeDle", kTextQueryCase)->folded.empty());
}

// A file's bytes are tested before its line breaks are normalised: a CR may end the line a
// line-anchored match needs, or begin it. The search starts at the first line that may match
// (0 where CRs leave that open).
TEST(TextQuery, LineAnchoredMayMatchSeesLinesBeforeNormalising) {
    struct Case {
        const char* pattern;
        std::string text;
        std::optional<uint64_t> from;
    };
    std::vector<Case> cases = {
        {"^}$", "a\n}\n", 2},
        {"^}$", "}", 0},
        {"^}$", "\xEF\xBB\xBF}\nx", 0},
        {"^}$", "\xEF\xBB\xBFx\n}\n", 5},
        {"^}$", "a\n }\n};\n", std::nullopt},
        {"^}$", "a\r\n}\r\n", 0},
        {"^}$", "a\r}", 0},
        {"^#[ \t]*if", "#include x\n#define y\n#endif\n", std::nullopt},
        {"^#[ \t]*if", "#include x\n# if y\n", 11},
        {"^#[ \t]*if", "x\r#if", 0},
        {"^#.*x", "#define y\n", 0},  // left to the program
        {"^#.*x", "y\n#define y\n", 2},
    };
    // Long enough for the vector scan, on every scan path.
    std::string pad;
    for (int i = 0; i < 50; ++i) pad += "x\n";
    cases.push_back({"^static inline bool", pad + "a\rstatic inline bool", 0});
    cases.push_back({"^static inline bool", pad + "static inline bool", 100});
    cases.push_back({"^static inline bool", pad + "\r\nstatic inline bool\r\n", 102});
    cases.push_back({"^static inline bool", pad + "xstatic inline bool\r\n", 0});
    cases.push_back({"^#.*x", pad + "\r#x" + pad, 0});
    cases.push_back({"^}$", pad + "}\r\n" + pad, 0});
    cases.push_back({"^}$", pad + "};" + pad + "}", 202});
    for (const ScanPath path : {widest_scan_path(), ScanPath::Bytes}) {
        force_scan_path(path);
        for (const Case& c : cases) {
            const auto query = make_text_query(c.pattern, kTextQueryRegex);
            EXPECT_EQ(c.from.has_value(), query->may_match(c.text)) << c.pattern;
            EXPECT_EQ(c.from, query->may_match_from(c.text)) << c.pattern << " in " << c.text;
        }
    }
    force_scan_path(widest_scan_path());
}

// A regular expression screened by its required literals, led by the multi-line scanner, or
// confirmed only on the lines that begin with its literal prefix finds exactly what running it on
// every line finds, also from inside a line, on a last line without a line feed and where RE2
// folds a non-ASCII letter to an ASCII one; line starts are found alike with and without vectors,
// at every offset of a vector block and in a text's last bytes.
TEST(TextQuery, ScreenedRegexFindsWhatEveryLineFinds) {
    struct Case {
        std::string pattern;
        QueryFlags flags;
        // 's' screened, 'm' led by the scanner, 'l' every line; line-anchored: 'b' matched byte
        // by byte, 'a' confirmed by the program
        char way;
    };
    const std::vector<Case> cases = {
        {"needle", kTextQueryRegex, 's'},
        {"ne+dle_\\w+", kTextQueryRegex, 's'},
        {"(?i)kelvin", kTextQueryRegex, 's'},
        {"SPLIT", {0, 0, 1}, 's'},
        {"^abc|xyz$", kTextQueryRegex, 's'},
        {"foo\\d+|barbaz|qux.*quux", kTextQueryRegex, 's'},
        {"[a-z]+_ops \\{", kTextQueryRegex, 's'},
        {"struct [a-z_]+_ops \\{", kTextQueryRegex, 's'},
        {"\\w+", kTextQueryRegex, 'm'},
        {"a|bcd", kTextQueryRegex, 'm'},
        // Run by the multi-line scanner, whose matches may cross lines or anchor differently.
        {"^x|z$", kTextQueryRegex, 'm'},
        {"b\\s+c|[^a]{40}", kTextQueryRegex, 'm'},
        {"\\bab?\\b", kTextQueryRegex, 'm'},
        {"(?i)k", kTextQueryRegex, 'l'},
        {"\\Aab|\\z", kTextQueryRegex, 'l'},
        {"x*", kTextQueryRegex, 'm'},
        {"^#[ \t]*if", kTextQueryRegex, 'b'},
        {"^}$", kTextQueryRegex, 'b'},
        {"^static inline bool", kTextQueryRegex, 'b'},
        {"^abc", kTextQueryRegex, 'b'},
        {"^xyz$", kTextQueryRegex, 'b'},
        {"^ab?c", kTextQueryRegex, 'b'},
        {"^ab*", kTextQueryRegex, 'b'},
        {"^\\}\\s*$", kTextQueryRegex, 'b'},
        {"^}\\s+", kTextQueryRegex, 'b'},
        {"^#\\s*[a-z_]+ [A-Z]", kTextQueryRegex, 'b'},
        {"^my_ops \\{ s", kTextQueryRegex, 'b'},
        {"^a[|]b", kTextQueryRegex, 'b'},
        {"^a[b-c\\]]+", kTextQueryRegex, 'b'},
        {"^x\\d*$", kTextQueryRegex, 'b'},
        {"^ABC", {0, 0, 1}, 'b'},
        {"^#[ \t]*IF", {0, 0, 1}, 'b'},
        // Steps that would have to give bytes back, and what byte steps do not read.
        {"^a[a-c]*c", kTextQueryRegex, 'a'},
        {"^ab?b", kTextQueryRegex, 'a'},
        {"^#[ ]?[\t]?if", kTextQueryRegex, 'a'},
        {"^a[^b]", kTextQueryRegex, 'a'},
        {"^#\\S+", kTextQueryRegex, 'a'},
        {"^}.$", kTextQueryRegex, 'a'},
        {"^xa{2}", kTextQueryRegex, 'a'},
        {"^ab*?", kTextQueryRegex, 'a'},
        {"^last needle_e.d$", kTextQueryRegex, 'a'},
        {"^#IF\\b", {0, 0, 1}, 'a'},
        // Case-blind, the prefix stops before k and s: the Kelvin sign and long s match them.
        {"^foo12 K", {0, 0, 1}, 'a'},
        {"^x[a-z]", {0, 0, 1}, 'a'},
        {"^x(?i)K", kTextQueryRegex, 'a'},
        {"^SPLIT", {0, 0, 1}, 's'},
        // Not anchored: a repeated `^`, an alternative outside a group, no literal after `^`.
        {"^a[|]bc|", kTextQueryRegex, 'm'},
        {"^*x", kTextQueryRegex, 'm'},
        {"^}|x", kTextQueryRegex, 'm'},
        {"^(}|x)", kTextQueryRegex, 'm'},
        {"^(?i)abc", kTextQueryRegex, 's'},
    };
    std::vector<std::string> texts = {
        "needle_1 neeedle_x needle\nabc xyz\n\xE2\x84\xAA"
        "elvin KELVIN\nfoo12 qux ab quux\n"
        "\xC5\xBFplit sPlIt barbaz\nmy_ops { struct x_ops {\nabc\nxyz\n\nlast needle_end",
        "}\n#if A\n# ifdef B\n#\tif C\n#endif\n #if D\n}x\n}\n"
        "\tstatic inline bool a;\nstatic inline bool b;\n"
        "foo12 \xE2\x84\xAA\nx\xE2\x84\xAA\nx\xC5\xBF\nSPLIT\nabc\nab\nac\nabbb\naac\nabc]bx\nxyz\n"
        "a|b\n} \n}\t\n#If x\n#  define X_Y Z\n#define x y\nx\nx12\nx1a\naa\nabb\n} x\n}"};
    std::string blocks;
    for (int k = 0; k < 70; ++k) {
        blocks += std::string(static_cast<size_t>(k % 37), k % 2 != 0 ? ' ' : 'x');
        blocks += k % 3 != 0 ? "\n}\n#IF A\n" : "\n# if\nSTATIC inline bool\n}\n}}\nAbC";
    }
    texts.push_back(blocks + "\n}");
    texts.push_back(blocks + "\n#\tif");
    for (const ScanPath path : {widest_scan_path(), ScanPath::Bytes}) {
        force_scan_path(path);
        for (const auto& c : cases) {
            const auto query = make_text_query(c.pattern, c.flags);
            EXPECT_EQ(c.way == 's', query->screened()) << c.pattern;
            EXPECT_EQ(c.way == 'm', query->scanner != nullptr) << c.pattern;
            EXPECT_EQ(c.way == 'a' || c.way == 'b', query->line_anchored()) << c.pattern;
            EXPECT_EQ(c.way == 'b', query->line_by_steps) << c.pattern;
            const auto program = compile_regex(c.pattern, c.flags.match_case != 0);
            for (const std::string& text : texts) {
                for (const uint64_t start :
                     {uint64_t{0}, uint64_t{2}, uint64_t{3}, uint64_t{30}, uint64_t{58}}) {
                    std::vector<MatchSpan> want;
                    uint64_t begin = 0;
                    while (begin <= text.size()) {
                        const size_t lf = text.find('\n', begin);
                        const uint64_t end = lf == std::string::npos ? text.size() : lf;
                        const std::string_view line =
                            std::string_view(text).substr(begin, end - begin);
                        uint64_t from =
                            start > begin ? std::min<uint64_t>(start - begin, line.size() + 1) : 0;
                        while (from <= line.size()) {
                            const auto m = next_regex_match(*program, line, from);
                            if (!m) break;
                            want.push_back({begin + m->begin, begin + m->end});
                            from = m->end;
                        }
                        if (lf == std::string::npos) break;
                        begin = end + 1;
                    }
                    EXPECT_EQ(want, match_ranges(*query, text, start))
                        << c.pattern << " from " << start;
                    EXPECT_TRUE(want.empty() || query->may_match(text.substr(start))) << c.pattern;
                }
            }
        }
    }
    force_scan_path(widest_scan_path());
}

// Of several literals each needed by every match, the screen is the one with the rarest byte: a
// common word like "struct " would send most lines of a header to the program.
TEST(TextQuery, ScreenIsTheNeededLiteralWithTheRarestByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"struct [a-z_]+_ops \\{", "_ops {"},
        {"the [0-9]+ zebras", " zebras"},
        {"inline [a-z]+ static", " static"},
        {"#define [A-Z]+ 1", "#define "},
    };
    for (const auto& [pattern, want] : cases) {
        const auto query = make_text_query(pattern, kTextQueryRegex);
        ASSERT_FALSE(query->screen_literals.empty()) << pattern;
        // After it, only the two letters RE2 folds to k and s, when the literal holds either.
        EXPECT_EQ(want, query->screen_literals.front()) << pattern;
        EXPECT_LE(query->screen_literals.size(), 3u) << pattern;
    }
}

TEST(TextQuery, CheckPatternReportsRegexErrorsOnly) {
    const auto error = check_pattern("(", {1, 0, 1});
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(std::string::npos, error->find("missing )")) << *error;
    EXPECT_FALSE(check_pattern("(", {1, 0, 0}).has_value());
    EXPECT_FALSE(check_pattern("a(b)", {0, 0, 1}).has_value());
}

// Real text from the system, compared with grep: byte offsets of literal matches with and without
// case and whole word, and regular expressions of the subset RE2 and PCRE share.
class GrepComparison : public ::testing::Test {
  protected:
    void SetUp() override {
        text_ = test::real_text();
        if (text_.empty() || !test::have_grep()) GTEST_SKIP() << "no text or no grep";
    }

    std::vector<MatchSpan> grep(const std::string& options, const std::string& pattern) {
        const auto spans = test::grep_matches(options, pattern, text_);
        EXPECT_TRUE(spans.has_value()) << options << " " << pattern;
        return spans.value_or(std::vector<MatchSpan>{});
    }

    std::string text_;
};

TEST_F(GrepComparison, LiteralsMatchGrepFixedStrings) {
    struct Case {
        std::string pattern;
        QueryFlags flags;
        std::string options;
    };
    const std::vector<Case> cases = {
        {"the", kTextQueryCase, "-F"},      {"License", kTextQueryCase, "-F"},
        {"e", kTextQueryCase, "-F"},        {"program", kTextQueryNoCase, "-F -i"},
        {"GNU", kTextQueryNoCase, "-F -i"}, {"you", kTextQueryWord, "-F -w"},
        {"a", kTextQueryWord, "-F -w"},     {"work", kTextQueryWord, "-F -w"},
        {"or", {0, 1, 0}, "-F -w -i"},
    };
    for (const auto& c : cases) {
        const auto want = grep(c.options, c.pattern);
        EXPECT_FALSE(want.empty()) << c.pattern;
        EXPECT_EQ(want, ranges(c.pattern, c.flags, text_)) << c.pattern << " " << c.options;
    }
}

TEST_F(GrepComparison, RegexMatchesGrepPerl) {
    if (!test::grep_has_perl()) GTEST_SKIP() << "grep lacks -P";
    const std::vector<std::string> patterns = {
        "[A-Z][a-z]+",    "\\d+",       "\\bwork\\w*", "^\\s+\\S+",  "\\.$",
        "(?i)licen[sc]e", "of|to|the",  "^$",          "\\w+ing\\b", "[^ ]+ $",
        "^[0-9]+\\.",     "\"[^\"]*\"", "G(NU|PL)",    "\\s{2,}\\w",
    };
    for (const auto& p : patterns) {
        const auto want = grep("-P", p);
        EXPECT_EQ(want, ranges(p, kTextQueryRegex, text_)) << p;
    }
}

}  // namespace
}  // namespace editor
