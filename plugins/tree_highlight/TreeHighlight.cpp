// A small rule-based highlighter: comments, strings, numbers, keywords, operators and brackets.
// Every session owns its state, so tabs may call it at once from different threads.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"

namespace {

constexpr uint64_t kPollEvery = 64 * 1024;

struct Pair {
    uint64_t open = 0, close = 0;  // offsets of the brackets
    uint64_t open_line = 0, close_line = 0;
    int64_t parent = -1;  // the enclosing bracket, by index
    bool closed = false;
};

struct Session {
    bool hash_comments = false;
    bool python = false;
    bool c_comments = true;
    bool c_family = false;   // prefixed and raw strings, digit separators
    bool backticks = false;  // template strings
    std::string text;
    uint64_t start = 0;
    std::vector<EditorToken> tokens;
    std::vector<Pair> pairs;  // by opening offset
};

bool is_word(unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c >= 0x80;
}

bool in_list(std::string_view w, const char* const* list) {
    for (; *list != nullptr; ++list)
        if (w == *list) return true;
    return false;
}

const char* const kCKeywords[] = {"if",        "else",  "for",      "while",  "return", "switch",
                                  "case",      "break", "class",    "struct", "const",  "static",
                                  "namespace", "new",   "function", "let",    "var",    "import",
                                  "export",    "true",  "false",    "null",   nullptr};
const char* const kPyKeywords[] = {"def",   "class",  "if",     "elif", "else",  "for",
                                   "while", "return", "import", "from", "in",    "not",
                                   "and",   "or",     "None",   "True", "False", nullptr};
const char* const kShKeywords[] = {"if",   "then", "else", "fi",    "for",  "do",
                                   "done", "case", "esac", "while", nullptr};
const char* const kTypes[] = {"int",   "char",     "void", "bool",   "float",  "double", "long",
                              "short", "unsigned", "auto", "string", "number", nullptr};

// Letters that may stand before a quote and belong to the string.
bool is_string_prefix(std::string_view w, const Session& s, bool& raw) {
    raw = false;
    if (s.python) {
        if (w.size() > 2) return false;
        std::string lower;
        for (char ch : w)
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        raw = lower.find('r') != std::string::npos;
        return lower == "r" || lower == "u" || lower == "b" || lower == "f" || lower == "br" ||
               lower == "rb" || lower == "fr" || lower == "rf";
    }
    if (!s.c_family) return false;
    if (!w.empty() && w.back() == 'R') {
        raw = true;
        w.remove_suffix(1);
    }
    return w.empty() || w == "L" || w == "u" || w == "U" || w == "u8";
}

// Returns false when cancelled.
bool scan(Session& s, EditorIsCancelledFn cancelled, void* ctx) {
    const std::string& t = s.text;
    const uint64_t n = t.size();
    s.tokens.clear();
    s.pairs.clear();
    std::vector<std::pair<char, std::size_t>> stack;
    uint64_t line = 0, next_poll = 0;
    auto add = [&](uint64_t from, uint64_t to, uint32_t kind) {
        if (to > from) s.tokens.push_back({from, to - from, kind});
    };
    // memchr: a long comment or string is mostly without line feeds.
    auto count_lines = [&](uint64_t from, uint64_t to) {
        const char* p = t.data() + from;
        const char* const end = t.data() + to;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
               nullptr) {
            ++line;
            ++p;
        }
    };
    const char* const* keywords = s.python          ? kPyKeywords
                                  : s.hash_comments ? kShKeywords
                                                    : kCKeywords;
    // The end of the string whose quote stands at q; raw C++ strings end at )delimiter".
    auto string_end = [&](uint64_t q, bool raw) -> uint64_t {
        const char quote = t[q];
        if (raw && !s.python) {
            const size_t paren = t.find('(', q + 1);
            if (paren != std::string::npos && paren - q - 1 <= 16) {
                const std::string close = ")" + t.substr(q + 1, paren - q - 1) + "\"";
                const size_t end = t.find(close, paren + 1);
                return end == std::string::npos ? n : end + close.size();
            }
        }
        const bool triple = s.python && q + 2 < n && t[q + 1] == quote && t[q + 2] == quote;
        const bool escapes = !(s.hash_comments && !s.python && quote == '\'');
        const bool one_line = !triple && quote != '`';
        // The next quote, line feed and backslash, each looked up again only once passed, so a
        // long string costs a few memchr passes and never a rescan.
        uint64_t next_quote = 0, next_feed = 0, next_escape = 0;
        auto find = [&](char ch, uint64_t from) -> uint64_t {
            const void* p = std::memchr(t.data() + from, ch, static_cast<size_t>(n - from));
            return p == nullptr ? n : static_cast<uint64_t>(static_cast<const char*>(p) - t.data());
        };
        uint64_t k = q + (triple ? 3 : 1);
        while (k < n) {
            if (next_quote < k) next_quote = find(quote, k);
            uint64_t stop = next_quote;
            if (one_line) {
                if (next_feed < k) next_feed = find('\n', k);
                stop = std::min(stop, next_feed);
            }
            if (escapes) {
                if (next_escape < k) next_escape = find('\\', k);
                stop = std::min(stop, next_escape);
            }
            if (stop >= n) return n;
            if (t[stop] == '\\' && escapes) {
                k = stop + 2;
            } else if (t[stop] == '\n' && one_line) {
                return stop;
            } else if (!triple) {
                return stop + 1;
            } else if (stop + 2 < n && t[stop + 1] == quote && t[stop + 2] == quote) {
                return stop + 3;
            } else {
                k = stop + 1;
            }
        }
        return std::min(k, n);
    };
    uint64_t i = 0;
    while (i < n) {
        if (i >= next_poll) {
            next_poll = i + kPollEvery;
            if (cancelled != nullptr && cancelled(ctx) != 0) return false;
        }
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const uint64_t from = i;
        if (c == '\n') {
            ++line;
            ++i;
        } else if ((s.hash_comments && c == '#') ||
                   (s.c_comments && c == '/' && i + 1 < n && t[i + 1] == '/')) {
            // In C a backslash at the end of the line carries the comment on.
            do {
                const size_t feed = t.find('\n', i + 1);
                i = feed == std::string::npos ? n : feed;
            } while (i < n && s.c_comments && t[i - 1] == '\\');
            count_lines(from, i);
            add(from, i, 1);
        } else if (s.c_comments && c == '/' && i + 1 < n && t[i + 1] == '*') {
            const size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            count_lines(from, i);
            add(from, i, 1);
        } else if (c == '"' || c == '\'' || (c == '`' && s.backticks)) {
            i = string_end(i, false);
            count_lines(from, i);
            add(from, i, 4);
        } else if (std::isdigit(c) != 0) {
            while (i < n && (is_word(static_cast<unsigned char>(t[i])) || t[i] == '.' ||
                             (s.c_family && t[i] == '\'' && i + 1 < n &&
                              std::isalnum(static_cast<unsigned char>(t[i + 1])) != 0)))
                ++i;
            add(from, i, 5);
        } else if (is_word(c)) {
            while (i < n && is_word(static_cast<unsigned char>(t[i]))) ++i;
            const std::string_view w(t.data() + from, i - from);
            bool raw = false;
            if (i < n && (t[i] == '"' || t[i] == '\'') && is_string_prefix(w, s, raw) &&
                !(raw && s.c_family && t[i] == '\'')) {
                i = string_end(i, raw);
                count_lines(from, i);
                add(from, i, 4);
                continue;
            }
            uint32_t kind = 8;
            if (in_list(w, keywords))
                kind = 2;
            else if (in_list(w, kTypes))
                kind = 3;
            else if (i < n && t[i] == '(')
                kind = 7;
            add(from, i, kind);
        } else if (std::strchr("([{", c) != nullptr) {
            Pair opened;
            opened.open = i;
            opened.open_line = line;
            opened.parent = stack.empty() ? -1 : static_cast<int64_t>(stack.back().second);
            stack.push_back({static_cast<char>(c), s.pairs.size()});
            s.pairs.push_back(opened);
            add(from, ++i, 9);
        } else if (std::strchr(")]}", c) != nullptr) {
            const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (!stack.empty() && stack.back().first == open) {
                Pair& closing = s.pairs[stack.back().second];
                closing.close = i;
                closing.close_line = line;
                closing.closed = true;
                stack.pop_back();
            }
            add(from, ++i, 9);
        } else if (std::strchr(",;.", c) != nullptr) {
            add(from, ++i, 9);
        } else if (std::strchr("+-*/%=<>!&|^~?:", c) != nullptr) {
            // A comment may follow an operator at once, as in "</* a */".
            while (i < n && std::strchr("+-*/%=<>!&|^~?:", t[i]) != nullptr && t[i] != '\0' &&
                   !(i > from && s.c_comments && t[i] == '/' && i + 1 < n &&
                     (t[i + 1] == '/' || t[i + 1] == '*')))
                ++i;
            add(from, i, 6);
        } else {
            ++i;
        }
    }
    return true;
}

void* th_create(const char* language) {
    try {
        auto* s = new Session;
        const std::string_view lang = language != nullptr ? language : "";
        s->python = lang == "py";
        s->hash_comments = s->python || lang == "sh";
        s->c_comments = !s->hash_comments && lang != "json";
        s->backticks = lang == "js" || lang == "mjs" || lang == "ts";
        s->c_family = s->c_comments && !s->backticks;
        return s;
    } catch (...) {
        return nullptr;
    }
}

void th_destroy(void* session) {
    delete static_cast<Session*>(session);
}

int32_t th_highlight(void* session, const char* text, uint64_t length, uint64_t start,
                     EditorIsCancelledFn cancelled, void* ctx, EditorToken** out, uint64_t* count) {
    if (out != nullptr) *out = nullptr;
    if (count != nullptr) *count = 0;
    if (session == nullptr || out == nullptr || count == nullptr ||
        (text == nullptr && length != 0))
        return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        auto* s = static_cast<Session*>(session);
        s->text.assign(text != nullptr ? text : "", static_cast<size_t>(length));
        s->start = start;
        if (!scan(*s, cancelled, ctx)) return EDITOR_ERR_CANCELLED;
        auto* a = static_cast<EditorToken*>(
            std::malloc(sizeof(EditorToken) * std::max<size_t>(s->tokens.size(), 1)));
        if (a == nullptr) return EDITOR_ERR_NO_MEMORY;
        std::copy(s->tokens.begin(), s->tokens.end(), a);
        *out = a;
        *count = s->tokens.size();
        return EDITOR_OK;
    });
}

void th_free(EditorToken* tokens) {
    std::free(tokens);
}

int32_t th_folds(void* session, EditorSyntaxNode** items, uint64_t* count) {
    if (items != nullptr) *items = nullptr;
    if (count != nullptr) *count = 0;
    if (session == nullptr || items == nullptr || count == nullptr) return EDITOR_ERR_INVALID;
    const auto* s = static_cast<const Session*>(session);
    std::vector<EditorSyntaxNode> nodes;
    for (const Pair& p : s->pairs)
        if (p.closed && p.close_line > p.open_line)
            nodes.push_back({0, 0, p.open_line, p.close_line, -1, 0, nullptr});
    if (s->python) {
        // A line opens a block when the next non-blank lines are indented deeper.
        std::vector<std::pair<uint64_t, uint64_t>> open;  // indent, line
        uint64_t line = 0, last = 0;
        auto close_to = [&](uint64_t indent) {
            while (!open.empty() && open.back().first >= indent) {
                if (last > open.back().second)
                    nodes.push_back({0, 0, open.back().second, last, -1, 0, nullptr});
                open.pop_back();
            }
        };
        for (std::size_t at = 0; at <= s->text.size();) {
            std::size_t end = s->text.find('\n', at);
            if (end == std::string::npos) end = s->text.size();
            const std::size_t first = s->text.find_first_not_of(" \t\r", at);
            if (first != std::string::npos && first < end && s->text[first] != '#') {
                const uint64_t indent = first - at;
                close_to(indent);
                open.push_back({indent, line});
                last = line;
            }
            at = end + 1;
            ++line;
        }
        close_to(0);
    }
    std::sort(nodes.begin(), nodes.end(), [](const EditorSyntaxNode& a, const EditorSyntaxNode& b) {
        return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
    });
    auto* a = static_cast<EditorSyntaxNode*>(
        std::malloc(sizeof(EditorSyntaxNode) * std::max<size_t>(nodes.size(), 1)));
    if (a == nullptr) return EDITOR_ERR_NO_MEMORY;
    std::copy(nodes.begin(), nodes.end(), a);
    *items = a;
    *count = nodes.size();
    return EDITOR_OK;
}

void th_syntax_free(EditorSyntaxNode* items, uint64_t) {
    std::free(items);
}

int32_t th_chains(void* session, const uint64_t* points, uint64_t point_count, uint64_t max_depth,
                  EditorRange* out, uint64_t* counts) {
    if (session == nullptr ||
        (point_count != 0 && (points == nullptr || out == nullptr || counts == nullptr)))
        return EDITOR_ERR_INVALID;
    const auto* s = static_cast<const Session*>(session);
    const uint64_t end = s->start + s->text.size();
    for (uint64_t k = 0; k < point_count; ++k) {
        counts[k] = 0;
        const uint64_t p = points[k];
        if (p < s->start || p > end) continue;
        const uint64_t at = p - s->start;
        std::vector<std::pair<uint64_t, uint64_t>> chain;
        auto push = [&](uint64_t a, uint64_t b) {
            if (chain.empty() || (a <= chain.back().first && b >= chain.back().second &&
                                  b - a > chain.back().second - chain.back().first))
                chain.emplace_back(a, b);
        };
        // The token at or before the point: a word, or a string or comment to look into.
        const auto tok =
            std::upper_bound(s->tokens.begin(), s->tokens.end(), at,
                             [](uint64_t v, const EditorToken& t) { return v < t.offset; });
        const EditorToken* t = tok == s->tokens.begin() ? nullptr : &*(tok - 1);
        if (t != nullptr && at > t->offset + t->length) t = nullptr;
        if (t != nullptr && t->kind != 1 && t->kind != 4) {
            if (t->kind == 2 || t->kind == 3 || t->kind == 5 || t->kind == 7 || t->kind == 8)
                push(t->offset, t->offset + t->length);
        } else if (t != nullptr && at < t->offset + t->length) {
            uint64_t a = at, b = at;
            while (a > t->offset && is_word(static_cast<unsigned char>(s->text[a - 1]))) --a;
            while (b < t->offset + t->length && is_word(static_cast<unsigned char>(s->text[b])))
                ++b;
            if (b > a) push(a, b);
            if (t->kind == 4) push(t->offset, t->offset + t->length);
        }
        // Enclosing brackets: up the parents of the last bracket opened before the point.
        auto pr = std::lower_bound(s->pairs.begin(), s->pairs.end(), at,
                                   [](const Pair& q, uint64_t v) { return q.open < v; });
        int64_t idx = pr == s->pairs.begin() ? -1 : static_cast<int64_t>(pr - s->pairs.begin()) - 1;
        while (idx >= 0 && chain.size() < max_depth) {
            const Pair& q = s->pairs[static_cast<std::size_t>(idx)];
            if (q.closed && at <= q.close) {
                push(q.open + 1, q.close);
                push(q.open, q.close + 1);
            }
            idx = q.parent;
        }
        for (const auto& r : chain) {
            if (counts[k] >= max_depth) break;
            out[k * max_depth + counts[k]++] = {r.first + s->start, r.second + s->start};
        }
    }
    return EDITOR_OK;
}

const char* const kExtensions[] = {"c",  "h",   "cc", "cpp",  "cxx", "hpp", "hxx",
                                   "js", "mjs", "ts", "json", "py",  "sh",  nullptr};

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "org.qel.tree_highlight";
    info.name = "Tree highlighter";
    info.capabilities = EDITOR_CAP_HIGHLIGHTER | EDITOR_CAP_SYNTAX_TREE;
    info.highlight_extensions = kExtensions;
    info.highlight_create = &th_create;
    info.highlight_destroy = &th_destroy;
    info.highlight = &th_highlight;
    info.highlight_free = &th_free;
    info.syntax_folds = &th_folds;
    info.syntax_free = &th_syntax_free;
    info.syntax_selection_chains = &th_chains;
    return info;
}

const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
