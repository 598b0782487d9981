#pragma once

// One compiled search: a pattern with the flags match case, whole word and regular expression,
// and the search of such a query in text already in memory (a line, a part of a file). Find in
// files shares one query among its workers; it is immutable once made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/LiteralMatcher.h"

namespace re2 {
class RE2;
}

namespace editor {

struct QueryFlags {
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;

    friend bool operator==(const QueryFlags&, const QueryFlags&) = default;
};

struct MatchSpan {
    uint64_t begin = 0;
    uint64_t end = 0;  // exclusive

    friend bool operator==(const MatchSpan&, const MatchSpan&) = default;
};

struct TextQuery {
    TextQuery() = default;
    // The matcher views `pattern`, so a query stays where it was made.
    TextQuery(const TextQuery&) = delete;
    TextQuery& operator=(const TextQuery&) = delete;
    ~TextQuery();

    // False for an empty pattern and for a regular expression that did not compile; callers do
    // nothing with such a query.
    bool is_usable() const;
    // 0 for a regular expression.
    uint64_t literal_length() const;
    // How many line breaks a literal match spans; 0 for a regular expression.
    uint32_t line_breaks() const;
    // False only when no match can occur in the text (an ASCII literal, a regular expression
    // none of whose required literals occur, or a line-anchored one no line of which begins a
    // match, CRs counted as line breaks); lets a whole small file be skipped with one scan.
    bool may_match(std::string_view text) const;
    // The same test, with where the search may start: for a line-anchored query the first line
    // that may begin a match (exact when the text holds no CR), else 0.
    std::optional<uint64_t> may_match_from(std::string_view text) const;
    // A regular expression whose every match holds one of `screens`' literals: only lines with
    // such a literal are handed to the program.
    bool screened() const { return !screens.empty(); }

    std::string pattern;
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    LiteralMatcher matcher;
    bool ascii_literal = false;
    std::string folded;
    std::unique_ptr<re2::RE2> program;
    // ASCII literals, at least one of which every match of the program contains (case-blind);
    // `screens` views them, so neither changes once made.
    std::vector<std::string> screen_literals;
    std::vector<LiteralMatcher> screens;
    // Without screens: the program in multi-line form, run over the whole text to find the next
    // line worth running line by line. Absent when the pattern could tell a line from the text
    // (\A, \z, flag groups).
    std::unique_ptr<re2::RE2> scanner;

    // A regular expression whose every match begins at a line start with `line_prefix` (plain
    // ASCII; case-blind, without k and s, which RE2 also matches with the Kelvin sign and the
    // long s): its lines are found by the vector scan for a line feed and the prefix, and no
    // other line is looked at. Such a query has neither screens nor scanner.
    bool line_anchored() const { return !line_prefix.empty(); }
    // A set of ASCII bytes, taken once, at most once, or as often as the text's bytes are in it.
    struct ByteStep {
        uint64_t bits[2] = {0, 0};
        bool optional = false;
        bool repeated = false;
    };

    std::string line_prefix;      // in lower case when case-blind
    uint32_t prefix_rare_at = 0;  // the prefix's rarest byte, which the scan for lines looks for
    LiteralMatcher prefix_matcher;
    // When what follows the prefix is a run of such steps (then perhaps `$`) in which no step
    // that may take fewer bytes is followed by an optional one or one that shares a byte with it,
    // the one way a line can match is found byte by byte, as the program would find it.
    bool line_by_steps = false;
    std::vector<ByteStep> line_steps;
    bool line_steps_to_end = false;
    // Else the program confirms each line; first it must hold one of these literals (looked for
    // as the screens are), when there are any that the prefix does not already hold.
    std::vector<std::string> line_literals;
    std::vector<LiteralMatcher> line_screens;
};

std::unique_ptr<TextQuery> make_text_query(std::string_view pattern, QueryFlags flags);

// The same query compiled again, for a thread of its own: a compiled program shared by threads
// serialises them on its cache lock.
std::unique_ptr<TextQuery> copy_text_query(const TextQuery& query);

// The matches in `text` that begin at or after `start`, not overlapping, in order. Regular
// expressions run one line at a time, each line handed without its line feed, so `^` and `$` match
// at every line's start and end and no match crosses a line end.
std::vector<MatchSpan> match_ranges(const TextQuery& query, std::string_view text,
                                    uint64_t start = 0);

// RE2's error text when `flags.regex` is set and the pattern does not compile; else nothing.
std::optional<std::string> check_pattern(std::string_view pattern, QueryFlags flags);

// The compiled form every regular-expression search uses (the program may hold an error).
std::unique_ptr<re2::RE2> compile_regex(std::string_view pattern, bool match_case);

// The next non-empty match of `program` in one line (without its line feed) at or after `from`;
// empty matches are stepped over one byte at a time.
std::optional<MatchSpan> next_regex_match(const re2::RE2& program, std::string_view line,
                                          uint64_t from);

// Whole-word test on a text whose ends count as non-word.
bool is_whole_word(std::string_view text, uint64_t begin, uint64_t end);

}  // namespace editor
