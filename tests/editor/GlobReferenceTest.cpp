// The glob engine resumes from saved points instead of recursing; this checks it against a plain
// recursive reading of the matching rules, result code for result code, on many small inputs.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "editor/IgnoreRule.h"

namespace editor {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII. A reversed range contains
// nothing.
bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return lo <= c && c <= hi;
}

// Returns -1 when the class is not well formed, else 1 or 0 for matched, with `end` past "]".
int ref_bracket(std::string_view pat, size_t p, char ch, bool ci, size_t& end) {
    // `p` is at the "[". The scan goes on after a hit, because a class that is never closed must
    // still return -1.
    size_t q = p + 1;
    bool neg = false;
    if (q < pat.size() && (pat[q] == '!' || pat[q] == '^')) neg = true, ++q;
    bool hit = false;
    for (bool first = true;; first = false) {
        if (q >= pat.size()) return -1;
        // A "]" in first place is an ordinary member, also after "!" or "^": "[]a]" matches "]" or
        // "a".
        if (pat[q] == ']' && !first) break;
        unsigned char lo = static_cast<unsigned char>(pat[q]);
        if (pat[q] == '\\' && q + 1 < pat.size()) lo = static_cast<unsigned char>(pat[++q]);
        ++q;
        unsigned char hi = lo;
        // A "-" right before the closing "]" makes no range, so "[a-]" holds "a" and "-".
        if (q + 1 < pat.size() && pat[q] == '-' && pat[q + 1] != ']') {
            q += 1;
            if (pat[q] == '\\' && q + 1 < pat.size()) ++q;
            hi = static_cast<unsigned char>(pat[q]);
            ++q;
        }
        auto u = static_cast<unsigned char>(ch);
        // The class itself is not folded, so both cases of the character are tried: "B" hits [a-c]
        // through "b".
        if (in(u, lo, hi) || (ci && (in(static_cast<unsigned char>(lower(ch)), lo, hi) ||
                                     in(static_cast<unsigned char>(upper(ch)), lo, hi)))) {
            hit = true;
        }
    }
    end = q + 1;
    return hit != neg ? 1 : 0;
}

// Returns 0 for a match, 1 for a mismatch, 2 when a single star is stopped by "/", and 3 when the
// text runs out first. The test compares these with GlobResult by number, so they must stay equal
// to its values.
int ref_glob(std::string_view pat, size_t p, std::string_view text, size_t t, bool ci) {
    while (true) {
        if (p == pat.size()) return t == text.size() ? 0 : 1;
        if (pat[p] == '*') {
            size_t q = p;
            while (q < pat.size() && pat[q] == '*') ++q;
            // Two or more stars are special only at the start or after "/", and only when the
            // pattern ends there or "/" follows. Otherwise they act as one star.
            if (q - p >= 2 && (p == 0 || pat[p - 1] == '/')) {
                if (q == pat.size()) return 0;
                if (pat[q] == '/') {
                    for (size_t u = t;;) {
                        int r = ref_glob(pat, q + 1, text, u, ci);
                        if (r == 0 || r == 3) return r;
                        size_t s = u < text.size() ? text.find('/', u) : std::string_view::npos;
                        if (s == std::string_view::npos) return 3;
                        u = s + 1;
                    }
                }
            }
            // The star takes one more character per round. A result other than a plain mismatch is
            // passed up at once, since a longer star could not improve it. "*b" on "a/b" gives 2.
            for (size_t u = t;; ++u) {
                int r = ref_glob(pat, q, text, u, ci);
                if (r != 1) return r;
                if (u == text.size()) return 3;
                if (text[u] == '/') return 2;
            }
        }
        if (t == text.size()) return 3;
        char c = pat[p];
        if (c == '?') {
            if (text[t] == '/') return 1;
            ++p, ++t;
            continue;
        }
        if (c == '[') {
            size_t end = 0;
            int r = ref_bracket(pat, p, text[t], ci, end);
            // A malformed class falls through and its "[" is compared as a plain character. A
            // well-formed one does not match "/", even when negated.
            if (r >= 0) {
                if (text[t] == '/' || r == 0) return 1;
                p = end, ++t;
                continue;
            }
        }
        // A backslash at the very end of the pattern stands for itself.
        if (c == '\\' && p + 1 < pat.size()) c = pat[++p];
        if (!(c == text[t] || (ci && lower(c) == lower(text[t])))) return 1;
        ++p, ++t;
    }
}

int reference(std::string_view pat, std::string_view text, bool ci) {
    if (pat.empty()) return text.empty() ? 0 : 1;
    return ref_glob(pat, 0, text, 0, ci);
}

TEST(GlobMatch, AgreesWithRecursiveReference) {
    // The fixed seed gives the same inputs on each run of a build, so a failure can be repeated.
    std::mt19937 rng(7);
    // Few letters and many special characters make matches and near misses frequent in short
    // strings; "A" brings case folding into play.
    const std::string pat_chars = "ab/*?[]!^-\\A";
    const std::string text_chars = "ab/]-!\\A";
    auto random_string = [&](const std::string& alphabet, size_t max_len) {
        size_t n = std::uniform_int_distribution<size_t>(0, max_len)(rng);
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            s += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        }
        return s;
    };
    int matches = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string pat = random_string(pat_chars, 9);
        std::string text = random_string(text_chars, 8);
        bool ci = (i & 1) != 0;
        int expected = reference(pat, text, ci);
        int got = static_cast<int>(glob_match(pat, text, ci));
        ASSERT_EQ(expected, got) << "pattern '" << pat << "' text '" << text << "' ci " << ci;
        matches += got == static_cast<int>(GlobResult::kGlobMatch);
    }
    // Agreement would mean little if nearly all pairs were mismatches, so a minimum number of real
    // matches is required.
    EXPECT_GT(matches, 1000);
}

}  // namespace
}  // namespace editor
