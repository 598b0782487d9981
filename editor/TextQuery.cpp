#include "editor/TextQuery.h"

#include <algorithm>
#include <cstring>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "editor/CaseFolding.h"
#include "editor/LineEndings.h"

namespace editor {
namespace {

unsigned char ascii_lower(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

constexpr int kMinScreenLength = 3;
constexpr size_t kMaxScreens = 6;

RE2::Options regex_options(bool match_case) {
    RE2::Options options;
    options.set_max_mem(8 * 1024 * 1024);
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(match_case);
    options.set_posix_syntax(false);
    options.set_longest_match(false);
    options.set_log_errors(false);
    options.set_literal(false);
    options.set_never_nl(false);
    options.set_dot_nl(false);
    options.set_never_capture(false);
    options.set_perl_classes(false);
    options.set_word_boundary(false);
    options.set_one_line(false);
    return options;
}

// The literals every match must hold at least one of, from RE2's own analysis of the pattern.
// When one literal is needed by every match on its own, that one alone: of several, the one whose
// rarest byte is rarest (fewest lines to run the program on), then the longest. Nothing when some
// match may hold none of them, or a literal is not plain ASCII.
std::vector<std::string> required_literals(const std::string& pattern, bool match_case) {
    re2::FilteredRE2 filter(kMinScreenLength);
    int id = 0;
    if (filter.Add(pattern, regex_options(match_case), &id) != RE2::NoError) return {};
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    std::vector<int> potentials;
    filter.AllPotentials({}, &potentials);
    if (atoms.empty() || !potentials.empty()) return {};
    for (const std::string& atom : atoms) {
        for (const char c : atom) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80 || b == '\n' || b == '\r') return {};
        }
    }
    int needed = -1;
    std::vector<int> others;
    for (size_t i = 0; i < atoms.size(); ++i) {
        others.clear();
        for (size_t j = 0; j < atoms.size(); ++j) {
            if (j != i) others.push_back(static_cast<int>(j));
        }
        potentials.clear();
        filter.AllPotentials(others, &potentials);
        if (!potentials.empty()) continue;
        if (needed < 0) {
            needed = static_cast<int>(i);
            continue;
        }
        // Atoms are matched case-blind.
        const std::string& best = atoms[static_cast<size_t>(needed)];
        const uint32_t score = rarest_byte_score(atoms[i], true);
        const uint32_t best_score = rarest_byte_score(best, true);
        if (score < best_score || (score == best_score && atoms[i].size() > best.size())) {
            needed = static_cast<int>(i);
        }
    }
    if (needed >= 0) return {atoms[static_cast<size_t>(needed)]};
    if (atoms.size() > kMaxScreens) return {};
    return atoms;
}

// The start of the line holding `pos`, not before `floor`.
uint64_t line_start_of(std::string_view text, uint64_t pos, uint64_t floor) {
    if (pos <= floor) return floor;
    const void* lf = ::memrchr(text.data() + floor, '\n', pos - floor);
    return lf == nullptr ? floor
                         : static_cast<uint64_t>(static_cast<const char*>(lf) - text.data()) + 1;
}

uint64_t line_end_of(std::string_view text, uint64_t pos) {
    if (pos >= text.size()) return text.size();
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return lf == nullptr ? text.size()
                         : static_cast<uint64_t>(static_cast<const char*>(lf) - text.data());
}

// The earliest screen hit at or after `from`; `next` caches each screen's next hit (or npos), so
// every screen reads each byte once.
uint64_t next_screen_hit(const TextQuery& query, std::string_view text, uint64_t from,
                         std::vector<uint64_t>& next) {
    constexpr uint64_t kNone = ~uint64_t{0};
    uint64_t best = kNone;
    for (size_t i = 0; i < query.screens.size(); ++i) {
        if (next[i] != kNone && next[i] < from) {
            const auto hit = query.screens[i].find(text, from);
            next[i] = hit ? *hit : kNone;
        }
        best = std::min(best, next[i]);
    }
    return best;
}

}  // namespace

TextQuery::~TextQuery() = default;

bool TextQuery::is_usable() const {
    if (pattern.empty()) return false;
    if (regex) return program != nullptr && program->ok();
    return true;
}

uint64_t TextQuery::literal_length() const {
    return regex ? 0 : pattern.size();
}

uint32_t TextQuery::line_breaks() const {
    if (regex) return 0;
    std::string normalized = pattern;
    normalize_line_endings(normalized);
    return static_cast<uint32_t>(std::count(normalized.begin(), normalized.end(), '\n'));
}

bool TextQuery::may_match(std::string_view text) const {
    if (screened()) {
        return std::any_of(screens.begin(), screens.end(),
                           [&](const LiteralMatcher& m) { return m.find(text, 0).has_value(); });
    }
    if (!ascii_literal) return true;
    // For an ASCII pattern the matcher's case folding is exactly A-Z to a-z.
    return matcher.find(text, 0).has_value();
}

std::unique_ptr<TextQuery> make_text_query(std::string_view pattern, QueryFlags flags) {
    auto query = std::make_unique<TextQuery>();
    query->pattern.assign(pattern);
    query->match_case = flags.match_case != 0;
    query->whole_word = flags.whole_word != 0;
    query->regex = flags.regex != 0;
    query->matcher = LiteralMatcher(query->pattern, query->match_case);
    bool ascii = !query->regex && !query->pattern.empty();
    for (char c : query->pattern) {
        const auto b = static_cast<unsigned char>(c);
        ascii = ascii && b < 0x80 && b != '\n' && b != '\r';
    }
    query->ascii_literal = ascii;
    if (ascii && !query->match_case) {
        query->folded.reserve(query->pattern.size());
        for (char c : query->pattern) {
            query->folded.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
        }
    }
    if (query->regex && !query->pattern.empty()) {
        query->program = compile_regex(query->pattern, query->match_case);
        if (query->program->ok()) {
            query->screen_literals = required_literals(query->pattern, query->match_case);
            // Case-blind, RE2 lets the Kelvin sign match k and the long s match s; a line with
            // either is screened in as well.
            bool k_or_s = false;
            for (const std::string& s : query->screen_literals) {
                k_or_s = k_or_s || s.find_first_of("ks") != std::string::npos;
            }
            if (k_or_s) {
                query->screen_literals.push_back("\xE2\x84\xAA");
                query->screen_literals.push_back("\xC5\xBF");
            }
            if (query->screen_literals.empty() && query->pattern.find("\\A") == std::string::npos &&
                query->pattern.find("\\z") == std::string::npos &&
                query->pattern.find("(?") == std::string::npos) {
                auto scanner = compile_regex("(?m)" + query->pattern, query->match_case);
                if (scanner->ok()) query->scanner = std::move(scanner);
            }
            const size_t folded = query->screen_literals.size() - (k_or_s ? 2 : 0);
            query->screens.reserve(query->screen_literals.size());
            for (size_t i = 0; i < query->screen_literals.size(); ++i) {
                query->screens.emplace_back(query->screen_literals[i], i >= folded);
            }
        }
    }
    return query;
}

std::unique_ptr<TextQuery> copy_text_query(const TextQuery& query) {
    return make_text_query(query.pattern, QueryFlags{static_cast<uint8_t>(query.match_case ? 1 : 0),
                                                     static_cast<uint8_t>(query.whole_word ? 1 : 0),
                                                     static_cast<uint8_t>(query.regex ? 1 : 0)});
}

std::unique_ptr<re2::RE2> compile_regex(std::string_view pattern, bool match_case) {
    return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                      regex_options(match_case));
}

std::optional<MatchSpan> next_regex_match(const re2::RE2& program, std::string_view line,
                                          uint64_t from) {
    const re2::StringPiece text(line.data(), line.size());
    re2::StringPiece match;
    uint64_t pos = from;
    while (pos <= line.size()) {
        if (!program.Match(text, pos, line.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
        const auto begin = static_cast<uint64_t>(match.data() - line.data());
        const uint64_t end = begin + match.size();
        if (end > begin) return MatchSpan{begin, end};
        pos = begin + 1;
    }
    return std::nullopt;
}

bool is_whole_word(std::string_view text, uint64_t begin, uint64_t end) {
    if (begin > 0 && is_word_byte(static_cast<unsigned char>(text[begin - 1]))) return false;
    if (end < text.size() && is_word_byte(static_cast<unsigned char>(text[end]))) return false;
    return true;
}

std::vector<MatchSpan> match_ranges(const TextQuery& query, std::string_view text, uint64_t start) {
    std::vector<MatchSpan> out;
    if (!query.is_usable() || text.size() < start) return out;
    if (!query.regex) {
        const uint64_t n = query.pattern.size();
        uint64_t pos = start;
        while (auto hit = query.matcher.find(text, pos)) {
            if (query.whole_word && !is_whole_word(text, *hit, *hit + n)) {
                pos = *hit + 1;
                continue;
            }
            out.push_back({*hit, *hit + n});
            pos = *hit + n;
        }
        return out;
    }
    const size_t before = start == 0 ? std::string_view::npos : text.rfind('\n', start - 1);
    uint64_t line_begin = before == std::string_view::npos ? 0 : before + 1;
    uint64_t column = start - line_begin;
    if (query.screened()) {
        // Only the lines holding a screen literal are run, each whole as below.
        std::vector<uint64_t> next(query.screens.size());
        for (size_t i = 0; i < next.size(); ++i) {
            next[i] = query.screens[i].find(text, start).value_or(~uint64_t{0});
        }
        uint64_t floor = line_begin;  // lines before it are done
        for (uint64_t hit = next_screen_hit(query, text, start, next); hit < text.size();
             hit = next_screen_hit(query, text, floor, next)) {
            const uint64_t begin = line_start_of(text, hit, floor);
            const uint64_t end = line_end_of(text, hit);
            const std::string_view line = text.substr(begin, end - begin);
            uint64_t from = begin == line_begin ? column : 0;
            while (auto m = next_regex_match(*query.program, line, from)) {
                out.push_back({begin + m->begin, begin + m->end});
                from = m->end;
            }
            floor = end + 1;
        }
        return out;
    }
    if (query.scanner) {
        // A match of one line is a match of the whole text in multi-line form, so the line
        // holding the scanner's next match is never past the next line with a match.
        const re2::StringPiece whole(text.data(), text.size());
        re2::StringPiece found;
        uint64_t pos = line_begin;
        while (pos <= text.size() &&
               query.scanner->Match(whole, pos, text.size(), RE2::UNANCHORED, &found, 1)) {
            const auto at = static_cast<uint64_t>(found.data() - text.data());
            const uint64_t begin = line_start_of(text, at, pos);
            const uint64_t end = line_end_of(text, at);
            const std::string_view line = text.substr(begin, end - begin);
            uint64_t from = begin == line_begin ? column : 0;
            while (auto m = next_regex_match(*query.program, line, from)) {
                out.push_back({begin + m->begin, begin + m->end});
                from = m->end;
            }
            pos = end + 1;
        }
        return out;
    }
    while (line_begin <= text.size()) {
        const size_t lf = text.find('\n', line_begin);
        const uint64_t line_end = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = text.substr(line_begin, line_end - line_begin);
        while (auto hit = next_regex_match(*query.program, line, column)) {
            out.push_back({line_begin + hit->begin, line_begin + hit->end});
            column = hit->end;
        }
        if (lf == std::string_view::npos) break;
        line_begin = line_end + 1;
        column = 0;
    }
    return out;
}

std::optional<std::string> check_pattern(std::string_view pattern, QueryFlags flags) {
    if (flags.regex == 0) return std::nullopt;
    const auto program = compile_regex(pattern, flags.match_case != 0);
    if (program->ok()) return std::nullopt;
    return program->error();
}

}  // namespace editor
