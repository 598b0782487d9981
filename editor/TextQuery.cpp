#include "editor/TextQuery.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QEL_X86 1
#endif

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
std::vector<std::string> required_literals(const std::string& pattern, bool match_case,
                                           int min_length) {
    re2::FilteredRE2 filter(min_length);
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

// Case-blind, RE2 lets the Kelvin sign match k and the long s match s: when a literal holds
// either, both signs join the literals (matched with case), so a line with them is looked at too.
// How many literals are matched case-blind.
size_t add_folded_signs(std::vector<std::string>& literals) {
    const size_t folded = literals.size();
    const bool k_or_s = std::any_of(literals.begin(), literals.end(), [](const std::string& s) {
        return s.find_first_of("ks") != std::string::npos;
    });
    if (k_or_s) {
        literals.push_back("\xE2\x84\xAA");
        literals.push_back("\xC5\xBF");
    }
    return folded;
}

std::vector<LiteralMatcher> matchers_of(const std::vector<std::string>& literals, size_t folded) {
    std::vector<LiteralMatcher> out;
    out.reserve(literals.size());
    for (size_t i = 0; i < literals.size(); ++i) out.emplace_back(literals[i], i >= folded);
    return out;
}

// The `]` closing the character class that opens at `at`, or npos.
size_t class_end(std::string_view p, size_t at) {
    size_t j = at + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;  // a literal `]`
    while (j < p.size()) {
        if (p[j] == '\\') {
            j += 2;
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const size_t close = p.find(":]", j + 2);
            if (close == std::string_view::npos) return close;
            j = close + 2;
        } else if (p[j] == ']') {
            return j;
        } else {
            ++j;
        }
    }
    return std::string_view::npos;
}

// Whether every match of the (compiled) pattern begins where its line does: a leading `^` that
// no repetition applies to, and no alternation outside a group. Quoted text (\Q) is not read.
bool starts_at_line_start(std::string_view p) {
    if (p.size() < 2 || p[0] != '^' || std::string_view("*+?{").find(p[1]) != p.npos) {
        return false;
    }
    int depth = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        switch (p[i]) {
            case '\\':
                if (i + 1 < p.size() && p[i + 1] == 'Q') return false;
                ++i;
                break;
            case '[':
                i = class_end(p, i);
                if (i == std::string_view::npos) return false;
                break;
            case '(':
                ++depth;
                break;
            case ')':
                --depth;
                break;
            case '|':
                if (depth == 0) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

constexpr std::string_view kRegexSyntax = ".+*?()|[]{}^$\\";

// The plain ASCII the pattern's matches all begin with after its `^` (escaped syntax included),
// and where the rest of the pattern starts. Case-blind, it stops before k and s.
std::pair<std::string, size_t> literal_after_caret(std::string_view p, bool match_case) {
    std::string prefix;
    size_t i = 1;
    size_t last = i;  // where the last character of the prefix is written
    while (i < p.size()) {
        char c = p[i];
        size_t length = 1;
        if (c == '\\') {
            if (i + 1 >= p.size() || kRegexSyntax.find(p[i + 1]) == std::string_view::npos) break;
            c = p[i + 1];
            length = 2;
        } else if (c != '}' && c != ']' &&
                   (kRegexSyntax.find(c) != std::string_view::npos ||
                    ((c < 0x20 || c > 0x7E) && c != '\t'))) {
            break;  // `}` and `]` are plain outside a repetition and a class
        }
        if (!match_case && std::string_view("kKsS").find(c) != std::string_view::npos) break;
        prefix.push_back(c);
        last = i;
        i += length;
    }
    // A repetition applies to the last character only, which then belongs to the rest.
    if (i < p.size() && std::string_view("*+?{").find(p[i]) != std::string_view::npos &&
        !prefix.empty()) {
        prefix.pop_back();
        i = last;
    }
    return {prefix, i};
}

bool contains_folded(std::string_view text, std::string_view literal) {
    if (literal.size() > text.size()) return false;
    for (size_t at = 0; at + literal.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < literal.size() && ascii_lower(static_cast<unsigned char>(text[at + k])) ==
                                         ascii_lower(static_cast<unsigned char>(literal[k]))) {
            ++k;
        }
        if (k == literal.size()) return true;
    }
    return false;
}

using ByteStep = TextQuery::ByteStep;

void add_byte(ByteStep& step, unsigned char b) {
    step.bits[b >> 6] |= uint64_t{1} << (b & 63);
}

void add_range(ByteStep& step, unsigned char lo, unsigned char hi) {
    for (unsigned b = lo; b <= hi; ++b) add_byte(step, static_cast<unsigned char>(b));
}

bool has_byte(const ByteStep& step, unsigned char b) {
    return b < 0x80 && ((step.bits[b >> 6] >> (b & 63)) & 1) != 0;
}

bool is_plain_byte(char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
}

// The bytes of an escape (the byte after a backslash) that stands for ASCII bytes only; false
// for any other (classes that hold non-ASCII text, assertions, code points).
bool add_escape(ByteStep& step, char e) {
    switch (e) {
        case 't':
            add_byte(step, '\t');
            return true;
        case 's':  // RE2's \s: tab, line feed, form feed, CR and space
            for (const char c : {'\t', '\n', '\f', '\r', ' '})
                add_byte(step, static_cast<unsigned char>(c));
            return true;
        case 'd':
            add_range(step, '0', '9');
            return true;
        case 'w':
            add_range(step, '0', '9');
            add_range(step, 'A', 'Z');
            add_range(step, 'a', 'z');
            add_byte(step, '_');
            return true;
        default:
            break;
    }
    // Escaped punctuation stands for itself.
    if (e >= 0x21 && e <= 0x7E && !std::isalnum(static_cast<unsigned char>(e))) {
        add_byte(step, static_cast<unsigned char>(e));
        return true;
    }
    return false;
}

// A class of single ASCII bytes, ranges and the escapes above, not negated; `i` on its `[`,
// left on its `]`.
bool parse_class(std::string_view p, size_t& i, ByteStep& step) {
    size_t j = i + 1;
    if (j >= p.size() || p[j] == '^') return false;
    bool first = true;
    while (j < p.size() && (p[j] != ']' || first)) {
        first = false;
        unsigned char lo = 0;
        if (p[j] == '\\') {
            if (j + 1 >= p.size()) return false;
            const char e = p[j + 1];
            j += 2;
            if (std::isalnum(static_cast<unsigned char>(e)) && e != 't') {
                if (!add_escape(step, e)) return false;
                if (j < p.size() && p[j] == '-' && j + 1 < p.size() && p[j + 1] != ']')
                    return false;
                continue;
            }
            lo = e == 't' ? '\t' : static_cast<unsigned char>(e);
        } else if (p[j] == '[' || !is_plain_byte(p[j])) {
            return false;
        } else {
            lo = static_cast<unsigned char>(p[j++]);
        }
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
            const char h = p[j + 1];
            if (h == '\\' || h == '[' || !is_plain_byte(h) || static_cast<unsigned char>(h) < lo) {
                return false;
            }
            add_range(step, lo, static_cast<unsigned char>(h));
            j += 2;
        } else {
            add_byte(step, lo);
        }
    }
    if (j >= p.size()) return false;
    i = j;
    return true;
}

// What follows a line-anchored pattern's prefix as byte steps, when it takes that form.
bool parse_steps(std::string_view p, bool match_case, std::vector<ByteStep>& steps, bool& to_end) {
    steps.clear();
    to_end = false;
    for (size_t i = 0; i < p.size(); ++i) {
        ByteStep step;
        const char c = p[i];
        if (c == '$') {
            if (i + 1 != p.size()) return false;
            to_end = true;
            break;
        }
        if (c == '\\') {
            if (i + 1 >= p.size() || !add_escape(step, p[++i])) return false;
        } else if (c == '[') {
            if (!parse_class(p, i, step)) return false;
        } else if (c == '}' || c == ']' ||
                   (is_plain_byte(c) && kRegexSyntax.find(c) == std::string_view::npos)) {
            add_byte(step, static_cast<unsigned char>(c));
        } else {
            return false;
        }
        if (i + 1 < p.size()) {
            const char q = p[i + 1];
            if (q == '*' || q == '+' || q == '?') {
                step.optional = q != '+';
                step.repeated = q != '?';
                ++i;
                // Lazy or counted repetition is left to the program.
                if (i + 1 < p.size() && (p[i + 1] == '?' || p[i + 1] == '+')) return false;
            } else if (q == '{') {
                return false;
            }
        }
        step.bits[0] &= ~(uint64_t{1} << '\n');  // lines hold none
        if (!match_case) {
            // RE2 folds the Kelvin sign to k and the long s to s: those are left to the program.
            for (const char l : {'k', 's'}) {
                if (has_byte(step, static_cast<unsigned char>(l)) ||
                    has_byte(step, static_cast<unsigned char>(l - 0x20))) {
                    return false;
                }
            }
            for (unsigned char l = 'a'; l <= 'z'; ++l) {
                if (has_byte(step, l) || has_byte(step, static_cast<unsigned char>(l - 0x20))) {
                    add_byte(step, l);
                    add_byte(step, static_cast<unsigned char>(l - 0x20));
                }
            }
        }
        steps.push_back(step);
    }
    // Only one way through: a step that may take fewer bytes is followed by a step that must take
    // one and shares no byte with it, so the steps never need to give bytes back.
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        const ByteStep& s = steps[k];
        const ByteStep& next = steps[k + 1];
        if (!s.optional && !s.repeated) continue;
        if (next.optional || (s.bits[0] & next.bits[0]) != 0 || (s.bits[1] & next.bits[1]) != 0) {
            return false;
        }
    }
    return true;
}

// Where the steps' one match from `at` ends, or npos.
uint64_t match_steps(const TextQuery& query, std::string_view text, uint64_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (const ByteStep& step : query.line_steps) {
        const uint64_t from = at;
        while (at < text.size() && has_byte(step, bytes[at])) {
            ++at;
            if (!step.repeated) break;
        }
        if (at == from && !step.optional) return std::string_view::npos;
    }
    if (query.line_steps_to_end && at < text.size() && bytes[at] != '\n') {
        return std::string_view::npos;
    }
    return at;
}

// Whether the line prefix begins at `at` (which leaves room for it).
bool prefix_at(const TextQuery& query, const unsigned char* p, uint64_t at) {
    const std::string& want = query.line_prefix;
    if (query.match_case) return std::memcmp(p + at, want.data(), want.size()) == 0;
    for (size_t k = 0; k < want.size(); ++k) {
        if (ascii_lower(p[at + k]) != static_cast<unsigned char>(want[k])) return false;
    }
    return true;
}

constexpr uint64_t kStopScan = ~uint64_t{0};

// Calls `visit` with each line start after a line feed at `from` or later whose line begins with
// the prefix, in order. `visit` answers where the scan for the next line feed goes on (past the
// line start it was given), or kStopScan. Many lines may begin with a short prefix (`#`, `}`):
// the candidates of a whole block come from one vector compare, with no call per line.
template <typename Visit>
void scan_line_starts_bytes(const TextQuery& query, std::string_view text, uint64_t from,
                            Visit& visit) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const uint64_t n = query.line_prefix.size();
    uint64_t i = from;
    while (i + n < text.size()) {
        const void* lf = std::memchr(p + i, '\n', text.size() - n - i);
        if (lf == nullptr) return;
        const auto at = static_cast<uint64_t>(static_cast<const unsigned char*>(lf) - p);
        i = at + 1;
        if (!prefix_at(query, p, at + 1)) continue;
        const uint64_t next = visit(at + 1);
        if (next == kStopScan) return;
        i = next;
    }
}

#if defined(QEL_X86)
template <typename Visit>
__attribute__((target("avx2"))) void scan_line_starts_avx2(const TextQuery& query,
                                                           std::string_view text, uint64_t from,
                                                           Visit& visit) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const uint64_t size = text.size();
    const uint64_t n = query.line_prefix.size();
    // Screened on the line feed and the prefix's rarest byte, 32 line feed positions per compare;
    // a case-blind letter is compared with bit 5 set.
    const uint64_t r = query.prefix_rare_at;
    const auto rare = static_cast<unsigned char>(query.line_prefix[r]);
    const char fold = !query.match_case && rare >= 'a' && rare <= 'z' ? 0x20 : 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i want = _mm256_set1_epi8(static_cast<char>(rare));
    const __m256i mask = _mm256_set1_epi8(fold);
    const unsigned char* rare_bytes = p + 1 + r;
    // A macro, not a lambda: a lambda would not inherit the function's target.
#define QEL_LINE_SCREEN(at)                                                                     \
    _mm256_and_si256(                                                                           \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (at))), lf),  \
        _mm256_cmpeq_epi8(                                                                      \
            _mm256_or_si256(                                                                    \
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rare_bytes + (at))), mask), \
            want))
    uint64_t i = from;
    // Where the scan goes on after the candidates in `bits` (line feeds from `at`); kStopScan
    // when the visit stops it.
    auto visit_bits = [&](uint64_t at, uint32_t bits, uint64_t block_end) -> uint64_t {
        while (bits != 0) {
            const uint64_t start = at + static_cast<uint64_t>(__builtin_ctz(bits)) + 1;
            bits &= bits - 1;
            if (n > 1 && !prefix_at(query, p, start)) continue;
            const uint64_t next = visit(start);
            if (next == kStopScan || next >= block_end) return next;
            // Line feeds before `next` lie inside what the visit took.
            bits &= ~uint32_t{0} << (next - at);
        }
        return block_end;
    };
    // Sixty-four line feed positions per step while no candidate shows, then thirty-two.
    while (i + n + 64 <= size) {
        const __m256i h0 = QEL_LINE_SCREEN(i);
        const __m256i h1 = QEL_LINE_SCREEN(i + 32);
        const __m256i any = _mm256_or_si256(h0, h1);
        if (_mm256_testz_si256(any, any) != 0) {
            i += 64;
            continue;
        }
        const auto b0 = static_cast<uint32_t>(_mm256_movemask_epi8(h0));
        const auto b1 = static_cast<uint32_t>(_mm256_movemask_epi8(h1));
        uint64_t next = visit_bits(i, b0, i + 32);
        if (next == kStopScan) return;
        if (next < i + 64) {
            const uint32_t later = next > i + 32 ? b1 & (~uint32_t{0} << (next - i - 32)) : b1;
            next = visit_bits(i + 32, later, i + 64);
            if (next == kStopScan) return;
        }
        i = next;
    }
    while (i + n + 32 <= size) {
        const uint64_t next =
            visit_bits(i, static_cast<uint32_t>(_mm256_movemask_epi8(QEL_LINE_SCREEN(i))), i + 32);
        if (next == kStopScan) return;
        i = next;
    }
#undef QEL_LINE_SCREEN
    scan_line_starts_bytes(query, text, i, visit);
}
#endif

template <typename Visit>
void scan_line_starts(const TextQuery& query, std::string_view text, uint64_t from, Visit&& visit) {
#if defined(QEL_X86)
    if (current_scan_path() == ScanPath::Avx2) {
        scan_line_starts_avx2(query, text, from, visit);
        return;
    }
#endif
    scan_line_starts_bytes(query, text, from, visit);
}

// Where the first line of `text` that may begin a match starts, its line breaks not normalised
// yet: exact for a text without CRs (after a UTF-8 byte order mark), else 0 wherever the prefix
// occurs; nothing when no line may.
std::optional<uint64_t> line_start_may_match(const TextQuery& query, std::string_view text) {
    const uint64_t n = query.line_prefix.size();
    auto matches_at = [&](uint64_t begin) {
        return !query.line_by_steps ||
               match_steps(query, text, begin + n) != std::string_view::npos;
    };
    const uint64_t first = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (query.prefix_matcher.find(text.substr(first, n), 0).has_value() && matches_at(first)) {
        return 0;
    }
    std::optional<uint64_t> found;
    scan_line_starts(query, text, first, [&](uint64_t begin) {
        if (!matches_at(begin)) return begin;
        found = begin;
        return kStopScan;
    });
    if (found) return found;
    // A lone CR begins a line too, and a CR before a line feed ends one.
    if (std::memchr(text.data(), '\r', text.size()) != nullptr &&
        query.prefix_matcher.find(text, 0).has_value()) {
        return 0;
    }
    return std::nullopt;
}

// Sets the line-start road up when the pattern takes it.
void set_line_anchor(TextQuery& query) {
    const std::string& p = query.pattern;
    if (!starts_at_line_start(p)) return;
    auto [prefix, rest] = literal_after_caret(p, query.match_case);
    if (prefix.empty()) return;
    if (!query.match_case) {
        for (char& c : prefix) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    }
    query.line_prefix = std::move(prefix);
    query.prefix_matcher = LiteralMatcher(query.line_prefix, query.match_case);
    for (uint32_t k = 1; k < query.line_prefix.size(); ++k) {
        const auto score = [&](uint32_t at) {
            return rarest_byte_score(std::string_view(query.line_prefix).substr(at, 1),
                                     !query.match_case);
        };
        if (score(k) < score(query.prefix_rare_at)) query.prefix_rare_at = k;
    }
    query.line_by_steps = parse_steps(std::string_view(p).substr(rest), query.match_case,
                                      query.line_steps, query.line_steps_to_end);
    if (query.line_by_steps) return;
    // Two bytes are enough in a line already found.
    query.line_literals = required_literals(p, query.match_case, 2);
    if (std::all_of(query.line_literals.begin(), query.line_literals.end(),
                    [&](const std::string& s) { return contains_folded(query.line_prefix, s); })) {
        query.line_literals.clear();  // the prefix holds them: they tell nothing
    }
    const size_t folded = add_folded_signs(query.line_literals);
    query.line_screens = matchers_of(query.line_literals, folded);
}

// The match of a line-anchored query in the line that begins at `begin`; where the scan for the
// next line start goes on (within this line or at its line feed).
uint64_t match_line_start(const TextQuery& query, std::string_view text, uint64_t begin,
                          std::vector<MatchSpan>& out) {
    const uint64_t n = query.line_prefix.size();
    if (query.line_by_steps) {
        const uint64_t end = match_steps(query, text, begin + n);
        if (end == std::string_view::npos) return begin + n;
        out.push_back({begin, end});
        return end;
    }
    const uint64_t end = line_end_of(text, begin + n);
    const std::string_view line = text.substr(begin, end - begin);
    if (!query.line_screens.empty() &&
        std::none_of(query.line_screens.begin(), query.line_screens.end(),
                     [&](const LiteralMatcher& m) { return m.find(line, 0).has_value(); })) {
        return end;
    }
    // Every match begins at the line start, so one anchored run finds the line's only one.
    const re2::StringPiece piece(line.data(), line.size());
    re2::StringPiece match;
    if (query.program->Match(piece, 0, line.size(), RE2::ANCHOR_START, &match, 1) &&
        !match.empty()) {
        out.push_back({begin, begin + match.size()});
    }
    return end;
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
    if (line_anchored()) return line_start_may_match(*this, text).has_value();
    if (screened()) {
        return std::any_of(screens.begin(), screens.end(),
                           [&](const LiteralMatcher& m) { return m.find(text, 0).has_value(); });
    }
    if (!ascii_literal) return true;
    // For an ASCII pattern the matcher's case folding is exactly A-Z to a-z.
    return matcher.find(text, 0).has_value();
}

std::optional<uint64_t> TextQuery::may_match_from(std::string_view text) const {
    if (line_anchored()) return line_start_may_match(*this, text);
    return may_match(text) ? std::optional<uint64_t>(0) : std::nullopt;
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
        if (query->program->ok()) set_line_anchor(*query);
        if (query->program->ok() && !query->line_anchored()) {
            query->screen_literals =
                required_literals(query->pattern, query->match_case, kMinScreenLength);
            const size_t folded = add_folded_signs(query->screen_literals);
            if (query->screen_literals.empty() && query->pattern.find("\\A") == std::string::npos &&
                query->pattern.find("\\z") == std::string::npos &&
                query->pattern.find("(?") == std::string::npos) {
                auto scanner = compile_regex("(?m)" + query->pattern, query->match_case);
                if (scanner->ok()) query->scanner = std::move(scanner);
            }
            query->screens = matchers_of(query->screen_literals, folded);
        }
    }
    return query;
}

std::unique_ptr<TextQuery> copy_text_query(const TextQuery& query) {
    return make_text_query(query.pattern,
                           QueryFlags{query.match_case, query.whole_word, query.regex});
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
    if (query.line_anchored()) {
        // Line starts are the text's start and the bytes after its line feeds.
        const uint64_t n = query.line_prefix.size();
        uint64_t pos = start == 0 ? 0 : start - 1;
        if (start == 0 && query.prefix_matcher.find(text.substr(0, n), 0).has_value()) {
            pos = match_line_start(query, text, 0, out);
        }
        scan_line_starts(query, text, pos,
                         [&](uint64_t begin) { return match_line_start(query, text, begin, out); });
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
