#include "editor/IgnoreRule.h"

#include <array>

namespace editor {
namespace {

constexpr std::array<unsigned char, 256> make_fold_table() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    }
    return table;
}

constexpr std::array<unsigned char, 256> kFold = make_fold_table();

inline unsigned char fold(char c) {
    return kFold[static_cast<unsigned char>(c)];
}

inline bool same_char(char a, char b, bool ci) {
    return a == b || (ci && fold(a) == fold(b));
}

bool same_bytes(std::string_view a, std::string_view b, bool ci) {
    if (a.size() != b.size()) return false;
    if (!ci) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

inline bool is_meta(char c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

struct Bracket {
    bool well_formed = false;
    bool matched = false;
    size_t end = 0;  // index just past the closing "]"
};

bool in_range(unsigned char ch, unsigned char lo, unsigned char hi, bool ci) {
    if (lo <= ch && ch <= hi) return true;
    if (!ci) return false;
    unsigned char lower = kFold[ch];
    unsigned char upper =
        (ch >= 'a' && ch <= 'z') ? static_cast<unsigned char>(ch - ('a' - 'A')) : ch;
    return (lo <= lower && lower <= hi) || (lo <= upper && upper <= hi);
}

// `p` indexes the "[".
Bracket match_bracket(std::string_view pat, size_t p, char text_char, bool ci) {
    Bracket result;
    const size_t n = pat.size();
    const auto ch = static_cast<unsigned char>(text_char);
    size_t q = p + 1;
    bool negated = false;
    if (q < n && (pat[q] == '!' || pat[q] == '^')) {
        negated = true;
        ++q;
    }
    bool matched = false;
    bool first = true;
    while (true) {
        if (q >= n) return result;  // not well formed: "[" is then an ordinary character
        char c = pat[q];
        if (c == ']' && !first) break;
        first = false;
        if (c == '\\' && q + 1 < n) {
            c = pat[q + 1];
            q += 2;
        } else {
            q += 1;
        }
        char upper = c;
        if (q + 1 < n && pat[q] == '-' && pat[q + 1] != ']') {
            upper = pat[q + 1];
            q += 2;
            if (upper == '\\' && q < n) {
                upper = pat[q];
                ++q;
            }
        }
        if (in_range(ch, static_cast<unsigned char>(c), static_cast<unsigned char>(upper), ci)) {
            matched = true;
        }
    }
    result.well_formed = true;
    result.matched = matched != negated;
    result.end = q + 1;
    return result;
}

}  // namespace

// The matcher keeps two resume points instead of recursing: the latest single-star run (retried one
// character further on a mismatch) and the latest "**/" (retried after the next "/" when a single
// star meets a "/"). A star whose rest reaches another star can never report a plain mismatch, so
// older resume points are final once a newer star is reached; each text position is thus revisited
// at most once per resume point and the work stays O(pattern × text), never exponential.
GlobResult glob_match(std::string_view pat, std::string_view text, bool ci) {
    const size_t np = pat.size();
    const size_t nt = text.size();
    if (np == 0) return nt == 0 ? GlobResult::kGlobMatch : GlobResult::kGlobNoMatch;

    size_t p = 0;
    size_t t = 0;
    bool have_star = false;  // a single-star run is the latest resume point
    size_t star_p = 0;       // pattern index after the run
    size_t star_t = 0;       // text index of its current try
    bool have_dstar = false;
    size_t dstar_p = 0;  // pattern index after "**/"
    size_t dstar_t = 0;  // text index of its current try

    while (true) {
        GlobResult outcome = GlobResult::kGlobMatch;  // set to a failure code to resume or end
        if (p == np) {
            if (t == nt) return GlobResult::kGlobMatch;
            outcome = GlobResult::kGlobNoMatch;
        } else if (pat[p] == '*') {
            size_t q = p;
            while (q < np && pat[q] == '*') ++q;
            if (q - p >= 2 && (p == 0 || pat[p - 1] == '/')) {
                if (q == np) return GlobResult::kGlobMatch;
                if (pat[q] == '/') {
                    have_dstar = true;
                    have_star = false;
                    dstar_p = q + 1;
                    dstar_t = t;
                    p = dstar_p;
                    continue;
                }
            }
            have_star = true;
            star_p = q;
            star_t = t;
            p = q;
            continue;
        } else if (t == nt) {
            return GlobResult::kGlobStopped;
        } else {
            const char c = pat[p];
            if (c == '?') {
                if (text[t] == '/') {
                    outcome = GlobResult::kGlobNoMatch;
                } else {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                size_t next_p = p + 1;
                bool ok = false;
                bool handled = false;
                if (c == '[') {
                    Bracket b = match_bracket(pat, p, text[t], ci);
                    if (b.well_formed) {
                        handled = true;
                        ok = text[t] != '/' && b.matched;
                        next_p = b.end;
                    }
                }
                if (!handled) {
                    char lit = c;
                    if (c == '\\' && p + 1 < np) {
                        lit = pat[p + 1];
                        next_p = p + 2;
                    }
                    ok = same_char(lit, text[t], ci);
                }
                if (ok) {
                    p = next_p;
                    ++t;
                    continue;
                }
                outcome = GlobResult::kGlobNoMatch;
            }
        }

        // A try failed with `outcome`: resume at the latest point that goes on after it.
        if (outcome == GlobResult::kGlobNoMatch && have_star) {
            if (star_t == nt) return GlobResult::kGlobStopped;
            if (text[star_t] == '/') {
                outcome = GlobResult::kGlobStoppedAtSlash;
            } else {
                ++star_t;
                p = star_p;
                t = star_t;
                continue;
            }
        }
        if (have_dstar) {
            // Both a mismatch and a single star stopped at "/" move "**/" to the next folder.
            have_star = false;
            size_t slash = dstar_t < nt ? text.find('/', dstar_t) : std::string_view::npos;
            if (slash == std::string_view::npos) return GlobResult::kGlobStopped;
            dstar_t = slash + 1;
            p = dstar_p;
            t = dstar_t;
            continue;
        }
        return outcome;
    }
}

bool IgnoreRule::matches_subject(std::string_view subject, bool ci) const {
    switch (kind) {
        case Kind::Exact:
            return same_bytes(subject, literal, ci);
        case Kind::Any:
            return true;
        case Kind::Prefix:
            return subject.size() >= literal.size() &&
                   same_bytes(subject.substr(0, literal.size()), literal, ci);
        case Kind::Suffix:
            return subject.size() >= literal.size() &&
                   same_bytes(subject.substr(subject.size() - literal.size()), literal, ci);
        case Kind::Glob:
            return subject.size() >= literal.size() + tail.size() &&
                   same_bytes(subject.substr(0, literal.size()), literal, ci) &&
                   same_bytes(subject.substr(subject.size() - tail.size()), tail, ci) &&
                   glob_match(pattern, subject, ci) == GlobResult::kGlobMatch;
    }
    return false;
}

bool IgnoreRule::matches(std::string_view path, bool is_dir, bool ci) const {
    if (dir_only && !is_dir) return false;
    std::string_view subject = path;
    if (!anchored) {
        size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) subject = path.substr(slash + 1);
    }
    return matches_subject(subject, ci);
}

std::optional<IgnoreRule> parse_ignore_rule(std::string_view line) {
    if (line.empty()) return std::nullopt;
    if (line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    if (line.front() == '#') return std::nullopt;

    while (!line.empty() && line.back() == ' ') {
        size_t backslashes = 0;
        size_t i = line.size() - 1;
        while (i > 0 && line[i - 1] == '\\') {
            ++backslashes;
            --i;
        }
        if (backslashes % 2 == 1) break;  // an escaped space stays with its backslash
        line.remove_suffix(1);
    }
    if (line.empty()) return std::nullopt;

    IgnoreRule rule;
    rule.text = std::string(line);
    std::string_view pat = line;
    if (pat.front() == '!') {
        rule.negated = true;
        pat.remove_prefix(1);
        if (pat.empty()) return std::nullopt;
    }
    if (pat.back() == '/') {
        rule.dir_only = true;
        pat.remove_suffix(1);
        if (pat.empty()) return std::nullopt;
    }
    if (pat.front() == '/') {
        rule.anchored = true;
        pat.remove_prefix(1);
        if (pat.empty()) return std::nullopt;
    }
    if (pat.find('/') != std::string_view::npos) rule.anchored = true;
    rule.pattern = std::string(pat);

    size_t h = 0;
    while (h < pat.size() && !is_meta(pat[h])) ++h;
    if (h == pat.size()) {
        rule.kind = IgnoreRule::Kind::Exact;
        rule.literal = rule.pattern;
        return rule;
    }
    rule.literal = std::string(pat.substr(0, h));
    // Past the last metacharacter or "]" (which may close a class) every character is ordinary.
    // The tail stops at a "/" too, which "**/" may stand for without consuming it.
    size_t last_special = pat.find_last_of("*?[\\]/");
    std::string tail(pat.substr(last_special + 1));
    if (rule.anchored) {
        rule.tail = std::move(tail);
        rule.kind = IgnoreRule::Kind::Glob;
        return rule;
    }
    size_t s = pat.find_first_not_of('*');
    if (s == std::string_view::npos) {
        rule.kind = IgnoreRule::Kind::Any;
        rule.literal.clear();
        return rule;
    }
    size_t e = pat.find_last_not_of('*');
    if (pat.front() != '*') {
        rule.kind = h == e + 1 ? IgnoreRule::Kind::Prefix : IgnoreRule::Kind::Glob;
        if (rule.kind == IgnoreRule::Kind::Glob) rule.tail = std::move(tail);
        return rule;
    }
    bool meta_after = false;
    for (size_t i = s; i < pat.size(); ++i) {
        if (is_meta(pat[i])) {
            meta_after = true;
            break;
        }
    }
    if (meta_after) {
        rule.kind = IgnoreRule::Kind::Glob;
        rule.literal.clear();
        rule.tail = std::move(tail);
    } else {
        rule.kind = IgnoreRule::Kind::Suffix;
        rule.literal = std::string(pat.substr(s));
    }
    return rule;
}

}  // namespace editor
