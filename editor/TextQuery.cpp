#include "editor/TextQuery.h"

#include <algorithm>

#include <re2/re2.h>

#include "editor/CaseFolding.h"
#include "editor/LineEndings.h"

namespace editor {
namespace {

unsigned char ascii_lower(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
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
    }
    return query;
}

std::unique_ptr<re2::RE2> compile_regex(std::string_view pattern, bool match_case) {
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
    return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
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
