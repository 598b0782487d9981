// A small rule-based highlighter for the languages opened most: C and C++ (with preprocessor
// lines), Python, JavaScript, JSON, shell, CMake, HTML, XML, YAML and Markdown. Its classes follow
// what Pygments gives the same text, which a test checks on real files. Fold ranges: bracket
// pairs, indentation in Python and YAML, elements in HTML and XML, sections in Markdown.
// Every session owns its state, so tabs may call it at once from different threads.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"

namespace {

// Bytes of text between two questions to the cancel callback. Out::poll compares offsets against
// it, so a scan of 200,000 bytes asks about four times instead of once per token.
constexpr uint64_t kPollEvery = 64 * 1024;

enum class Lang { C, Cpp, JavaScript, Json, Python, Shell, CMake, Html, Xml, Yaml, Markdown };

// A pair is appended when its opening bracket is met and completed in place when the closing one
// comes. Its index therefore stays valid for the whole scan, and a parent has a smaller index than
// its children. The closing offset and line mean nothing until closed is set.
struct Pair {
    uint64_t open = 0, close = 0;  // offsets of the brackets
    uint64_t open_line = 0, close_line = 0;
    int64_t parent = -1;  // the enclosing bracket, by index
    bool closed = false;
};

// The object behind the opaque pointer of th_create. th_highlight replaces text and everything
// found in it; th_folds and th_chains then read those results, so they answer for the text
// highlighted last. Offsets and lines in here count from the start of text, not from the start of
// the caller's document.
struct Session {
    Lang lang = Lang::Cpp;
    std::string text;
    // Offset of text[0] in the caller's document. th_chains subtracts it from incoming points and
    // adds it to outgoing ranges; the tokens and folds are handed out without it.
    uint64_t start = 0;
    std::vector<EditorToken> tokens;
    // Sorted without a sort, since the scan moves forward and appends a pair at its opening
    // bracket. The binary search in th_chains depends on that order.
    std::vector<Pair> pairs;                            // by opening offset
    std::vector<std::pair<uint64_t, uint64_t>> blocks;  // line ranges of tags and sections
    // embed gives an inner session the outer depth plus one and refuses to go further at 8.
    int depth = 0;  // of embedded texts: fences, scripts, fields, kept small for the stack
};

// Bytes from 0x80 up count as word characters, so a UTF-8 letter is not cut in two: both bytes of
// C3 A9 pass. The parameter is unsigned because isalnum is undefined for negative values.
bool is_word(unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c >= 0x80;
}

// The stricter test, for places where a non-ASCII byte has to end the word: directive names,
// numbers, shell words and CMake names.
bool is_ascii_word(unsigned char c) {
    return std::isalnum(c) != 0 || c == '_';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Unlike strchr, never true for a NUL byte of the text.
bool one_of(char c, std::string_view set) {
    // A view knows its length, so the search covers just the listed characters and not a
    // terminator.
    return set.find(c) != std::string_view::npos;
}

using WordSet = std::unordered_set<std::string_view>;

// The set holds views and copies no characters, so the words passed in must live as long as the
// set. String literals do.
WordSet words(std::initializer_list<const char*> list) {
    WordSet out;
    for (const char* w : list) out.insert(w);
    return out;
}

const WordSet& c_keywords() {
    // Built at the first call. Initialisation of a local static is thread-safe, so sessions on
    // several threads may arrive here together; afterwards the set is only read.
    static const WordSet set = words(
        {"asm",       "auto",         "break",      "case",          "const",        "constexpr",
         "continue",  "default",      "do",         "else",          "enum",         "extern",
         "for",       "goto",         "if",         "register",      "restrict",     "return",
         "sizeof",    "struct",       "static",     "switch",        "typedef",      "typeof",
         "volatile",  "while",        "union",      "inline",        "_inline",      "__inline",
         "alignas",   "alignof",      "_Pragma",    "static_assert", "true",         "false",
         "nullptr",   "thread_local", "__int8",     "__int16",       "__int32",      "__int64",
         "__wchar_t", "__asm",        "__restrict", "__attribute__", "__extension__"});
    return set;
}

const WordSet& cpp_keywords() {
    // Starts from a copy of the C set, so a keyword added there becomes one for C++ too.
    static const WordSet set = [] {
        WordSet s = c_keywords();
        for (const char* w : {"catch",     "class",       "concept",  "const_cast",
                              "consteval", "constinit",   "co_await", "co_return",
                              "co_yield",  "decltype",    "delete",   "dynamic_cast",
                              "explicit",  "export",      "final",    "friend",
                              "import",    "module",      "mutable",  "namespace",
                              "new",       "noexcept",    "operator", "override",
                              "private",   "protected",   "public",   "reinterpret_cast",
                              "requires",  "static_cast", "template", "this",
                              "throw",     "try",         "typeid",   "typename",
                              "using",     "virtual",     "and",      "and_eq",
                              "bitand",    "bitor",       "compl",    "not",
                              "not_eq",    "or",          "or_eq",    "xor",
                              "xor_eq"})
            s.insert(w);
        return s;
    }();
    return set;
}

const WordSet& c_types() {
    static const WordSet set = words({"bool",           "int",
                                      "long",           "float",
                                      "short",          "double",
                                      "char",           "unsigned",
                                      "signed",         "void",
                                      "_BitInt",        "__int128",
                                      "char8_t",        "char16_t",
                                      "char32_t",       "size_t",
                                      "ssize_t",        "off_t",
                                      "wchar_t",        "ptrdiff_t",
                                      "sig_atomic_t",   "fpos_t",
                                      "clock_t",        "time_t",
                                      "va_list",        "jmp_buf",
                                      "FILE",           "DIR",
                                      "div_t",          "ldiv_t",
                                      "mbstate_t",      "wctrans_t",
                                      "wint_t",         "wctype_t",
                                      "int8_t",         "int16_t",
                                      "int32_t",        "int64_t",
                                      "uint8_t",        "uint16_t",
                                      "uint32_t",       "uint64_t",
                                      "int_least8_t",   "int_least16_t",
                                      "int_least32_t",  "int_least64_t",
                                      "uint_least8_t",  "uint_least16_t",
                                      "uint_least32_t", "uint_least64_t",
                                      "int_fast8_t",    "int_fast16_t",
                                      "int_fast32_t",   "int_fast64_t",
                                      "uint_fast8_t",   "uint_fast16_t",
                                      "uint_fast32_t",  "uint_fast64_t",
                                      "intptr_t",       "uintptr_t",
                                      "intmax_t",       "uintmax_t",
                                      "clockid_t",      "cpu_set_t",
                                      "cpumask_t",      "dev_t",
                                      "gid_t",          "id_t",
                                      "ino_t",          "key_t",
                                      "mode_t",         "nfds_t",
                                      "pid_t",          "rlim_t",
                                      "sig_t",          "sighandler_t",
                                      "siginfo_t",      "sigset_t",
                                      "sigval_t",       "socklen_t",
                                      "timer_t",        "uid_t"});
    return set;
}

const WordSet& js_keywords() {
    // Type names such as "int" and "double" are in this list as well: word_class looks up no type
    // set for JavaScript, so they come out as keywords.
    static const WordSet set =
        words({"for",          "in",       "while",       "do",        "break",      "return",
               "continue",     "switch",   "case",        "default",   "if",         "else",
               "throw",        "try",      "catch",       "finally",   "yield",      "await",
               "async",        "this",     "of",          "static",    "export",     "import",
               "debugger",     "extends",  "super",       "var",       "let",        "const",
               "with",         "function", "class",       "typeof",    "instanceof", "void",
               "delete",       "new",      "constructor", "from",      "as",         "abstract",
               "boolean",      "byte",     "char",        "double",    "enum",       "final",
               "float",        "goto",     "implements",  "int",       "interface",  "long",
               "native",       "package",  "private",     "protected", "public",     "short",
               "synchronized", "throws",   "transient",   "volatile",  "true",       "false",
               "null",         "NaN",      "Infinity",    "undefined"});
    return set;
}

const WordSet& py_keywords() {
    static const WordSet set = words(
        {"assert",  "async", "await",  "break", "continue", "del",  "elif",  "else",     "except",
         "finally", "for",   "global", "if",    "lambda",   "pass", "raise", "nonlocal", "return",
         "try",     "while", "yield",  "as",    "with",     "True", "False", "None",     "def",
         "class",   "from",  "import", "and",   "or",       "not",  "in",    "is"});
    return set;
}

const WordSet& sh_keywords() {
    static const WordSet set =
        words({"if", "fi", "else", "while", "in", "do", "done", "for", "then", "return", "function",
               "case", "select", "continue", "until", "esac", "elif"});
    return set;
}

// The class of a word of a C-like language or Python: keyword, type, or 0 for a name.
uint32_t word_class(Lang lang, std::string_view w) {
    // Keywords are looked up before types, so a word in both sets would be a keyword. The result
    // is a token kind: 2 for a keyword, 3 for a type. On 0 scan_code decides between a called name
    // and a plain one.
    switch (lang) {
        case Lang::C:
            return c_keywords().count(w) != 0 ? 2 : c_types().count(w) != 0 ? 3 : 0;
        case Lang::Cpp:
            return cpp_keywords().count(w) != 0 ? 2 : c_types().count(w) != 0 ? 3 : 0;
        case Lang::JavaScript:
            return js_keywords().count(w) != 0 ? 2 : 0;
        case Lang::Python:
            return py_keywords().count(w) != 0 ? 2 : 0;
        case Lang::Json:
            return w == "true" || w == "false" || w == "null" ? 2 : 0;
        default:
            return 0;
    }
}

// The output of one scan: tokens in offset order, bracket pairs, line count, cancel polling.
struct Out {
    // The session is borrowed, t is an alias of its text and n the length at construction. The
    // text must not change while an Out works on it, or n and the remembered offsets go stale.
    Session& s;
    const std::string& t;
    const uint64_t n;
    EditorIsCancelledFn cancelled;
    void* ctx;
    // line is the zero-based line of the scan position. Whoever steps over a line feed has to
    // count it exactly once, directly or through count_lines, because pairs and blocks take their
    // lines from here. next_poll starts at 0, so the first poll asks at once.
    uint64_t line = 0, next_poll = 0;
    // Brackets still open, innermost last: the opening character and the index of its pair in the
    // session.
    std::vector<std::pair<char, std::size_t>> stack;

    Out(Session& session, EditorIsCancelledFn c, void* x)
        : s(session), t(session.text), n(session.text.size()), cancelled(c), ctx(x) {}

    // False once the caller asks to stop.
    bool poll(uint64_t at) {
        // Most calls end at this comparison, so scanners can poll once per loop turn. A null
        // callback means the scan cannot be cancelled; a nonzero answer from the callback stops
        // it.
        if (at < next_poll) return true;
        next_poll = at + kPollEvery;
        return cancelled == nullptr || cancelled(ctx) == 0;
    }
    void add(uint64_t from, uint64_t to, uint32_t kind) {
        // Empty ranges are dropped here, so callers can pass whatever their search gave without
        // testing it first.
        if (to > from) s.tokens.push_back({from, to - from, kind});
    }
    // memchr: a long comment or string is mostly without line feeds.
    void count_lines(uint64_t from, uint64_t to) {
        // p moves one past each feed found. When it reaches the end, memchr is given length zero
        // and returns null, which ends the loop.
        const char* p = t.data() + from;
        const char* const end = t.data() + to;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
               nullptr) {
            ++line;
            ++p;
        }
    }
    // A token that may hold line feeds.
    void add_lines(uint64_t from, uint64_t to, uint32_t kind) {
        count_lines(from, to);
        add(from, to, kind);
    }
    // The first ch in [from, to), or to.
    uint64_t find(char ch, uint64_t from, uint64_t to) const {
        // Without this test to - from would wrap to a huge unsigned length when from lies past to.
        if (from >= to) return to;
        const void* p = std::memchr(t.data() + from, ch, static_cast<size_t>(to - from));
        return p == nullptr ? to : static_cast<uint64_t>(static_cast<const char*>(p) - t.data());
    }
    uint64_t find(char ch, uint64_t from) const { return find(ch, from, n); }
    // The next ch at or after from, remembered per byte value: strings, the text between tags and
    // Markdown's spans ask for the same characters over and over, and a text without them would
    // otherwise be searched to its end each time.
    uint64_t find_remembered(char ch, uint64_t from) {
        // The stored pair says that a search from searched_from found its first hit at found, so
        // nothing lies between them. If a search for '&' from 10 found 500, requests from 11 to
        // 500 are answered without searching and 501 searches again. When there is no hit, found
        // is n and later requests up to the end cost nothing.
        auto& [searched_from, found] = remembered[static_cast<unsigned char>(ch)];
        if (searched_from <= from && from <= found) return found;
        searched_from = from;
        found = find(ch, from);
        return found;
    }
    // The first ch in [from, to), or to.
    uint64_t find_remembered(char ch, uint64_t from, uint64_t to) {
        // The unbounded answer is remembered and clamped afterwards. A hit beyond this range is
        // then ready for the next line or range that asks for the same character.
        return from >= to ? to : std::min(find_remembered(ch, from), to);
    }
    std::array<std::pair<uint64_t, uint64_t>, 256> remembered = [] {
        std::array<std::pair<uint64_t, uint64_t>, 256> all;
        // A start of UINT64_MAX is above any real offset, so the first request for a character
        // fails the range test and searches.
        all.fill({UINT64_MAX, 0});
        return all;
    }();
    uint64_t line_end(uint64_t from) const { return find('\n', from); }
    bool at(uint64_t i, std::string_view w) const {
        // The length test comes first because string::compare throws when its start lies beyond
        // the end of the text. Callers may thus ask about offsets past the end and get false.
        return i + w.size() <= n && t.compare(i, w.size(), w) == 0;
    }
    void open(uint64_t i, char c) {
        // The pair is stored before its closer is known. Its parent is the innermost bracket open
        // at this moment, or -1 at the outermost level.
        Pair opened;
        opened.open = i;
        opened.open_line = line;
        opened.parent = stack.empty() ? -1 : static_cast<int64_t>(stack.back().second);
        stack.push_back({c, s.pairs.size()});
        s.pairs.push_back(opened);
    }
    void close(uint64_t i, char c) {
        const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
        // A closer that does not fit the innermost open bracket is ignored. In "([)" the
        // parenthesis meets '[' on top of the stack, so both openers stay unclosed and give
        // neither folds nor selection ranges.
        if (stack.empty() || stack.back().first != want) return;
        Pair& closing = s.pairs[stack.back().second];
        closing.close = i;
        closing.close_line = line;
        closing.closed = true;
        stack.pop_back();
    }
    // A bracket token, kept for folds and selection chains.
    void bracket(uint64_t i, uint32_t kind) {
        // The character at i must be a bracket; whatever is not an opener is treated as a closer.
        const char c = t[i];
        if (c == '(' || c == '[' || c == '{')
            open(i, c);
        else
            close(i, c);
        add(i, i + 1, kind);
    }
};

bool is_bracket(char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

void scan_into(Session& s, Lang lang, EditorIsCancelledFn cancelled, void* ctx, bool& ok);

// Highlights t[from, to) as another language and adds its tokens; brackets there do not fold.
void embed(Out& o, Lang lang, uint64_t from, uint64_t to) {
    if (to <= from) return;
    // Text nested this deep gets no tokens, but its lines still count, or the folds after it would
    // move up.
    if (o.s.depth >= 8) {
        o.count_lines(from, to);
        return;
    }
    Session inner;
    inner.lang = lang;
    inner.depth = o.s.depth + 1;
    // The piece is copied, so the inner scanner sees the end of the piece as the end of its text
    // and cannot run an unclosed string or comment into the outer text.
    inner.text = o.t.substr(from, to - from);
    bool ok = true;  // a cancel shows at the caller's next poll
    scan_into(inner, lang, o.cancelled, o.ctx, ok);
    // Inner offsets start at 0 and are shifted by from. With a piece at 100, an inner token at 7
    // lands at 107. The inner pairs and blocks are dropped with the inner session.
    for (EditorToken tok : inner.tokens) {
        tok.offset += from;
        o.s.tokens.push_back(tok);
    }
    // The inner scan counted lines in its own Out, so the outer count is advanced here. Callers
    // must not count [from, to) a second time.
    o.count_lines(from, to);
}

// Letters that may stand before a quote and belong to the string.
bool is_string_prefix(std::string_view w, Lang lang, bool& raw, bool& format) {
    // Both flags have a meaning only when the result is true. For the C++ word "FooR" raw is set,
    // but "Foo" is no prefix and the result is false.
    raw = false;
    format = false;
    if (lang == Lang::Python) {
        // The longest Python prefixes have two letters, so longer words are refused before a
        // lower-case copy is made.
        if (w.size() > 2) return false;
        std::string lower;
        for (char ch : w)
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        raw = lower.find('r') != std::string::npos;
        format = lower.find('f') != std::string::npos;
        return lower == "r" || lower == "u" || lower == "b" || lower == "f" || lower == "br" ||
               lower == "rb" || lower == "fr" || lower == "rf";
    }
    if (lang != Lang::C && lang != Lang::Cpp) return false;
    // The R comes last in C and C++ prefixes. "u8R" loses it, leaves "u8" and is accepted as raw;
    // "R" alone leaves an empty word, which is accepted too.
    if (!w.empty() && w.back() == 'R') {
        raw = true;
        w.remove_suffix(1);
    }
    return w.empty() || w == "L" || w == "u" || w == "U" || w == "u8";
}

// The end of a number that starts at i: digits, letters, separators, a fraction and an exponent
// with its sign.
uint64_t number_end(const Out& o, uint64_t i, bool separators) {
    const std::string& t = o.t;
    // Decides which letter is an exponent. In "0x1e+5" the e is a hex digit, so the number ends
    // before the plus, while "1e+5" and "0x1p-3" are taken whole. The sign needs a digit after it,
    // so "1e+x" ends after the e.
    const bool hex = i + 1 < o.n && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X');
    while (i < o.n) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (is_ascii_word(c) || c == '.') {
            ++i;
            const bool exponent = hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E');
            if (exponent && i + 1 < o.n && (t[i] == '+' || t[i] == '-') &&
                std::isdigit(static_cast<unsigned char>(t[i + 1])) != 0)
                ++i;
        } else if (separators && c == '\'' && i + 1 < o.n &&
                   std::isalnum(static_cast<unsigned char>(t[i + 1])) != 0) {
            // A quote joins the number only when a letter or digit follows, as in 1'000. Otherwise
            // it is left to start a character literal.
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// The end of the quoted text whose quote stands at q; raw C++ strings end at )delimiter".
uint64_t string_end(Out& o, Lang lang, uint64_t q, bool raw) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    const char quote = t[q];
    const bool python = lang == Lang::Python;
    if (raw && !python) {
        // The delimiter is the text between the quote and the parenthesis, at most 16 characters.
        // For R"ab(x)ab" the search is for )ab" and backslashes mean nothing. With no parenthesis
        // in reach the text is read by the ordinary rules below.
        const size_t paren = t.find('(', q + 1);
        if (paren != std::string::npos && paren - q - 1 <= 16) {
            const std::string close = ")" + t.substr(q + 1, paren - q - 1) + "\"";
            const size_t end = t.find(close, paren + 1);
            return end == std::string::npos ? n : end + close.size();
        }
    }
    // Three equal quotes open a Python string that ends at three of the same kind. An empty string
    // has just two and goes the ordinary way.
    const bool triple = python && q + 2 < n && t[q + 1] == quote && t[q + 2] == quote;
    // Ordinary strings stop at the line feed, so an unclosed quote colours the rest of its line
    // and not the rest of the text. Templates in backticks and triple-quoted strings may span
    // lines.
    const bool one_line = !triple && quote != '`';
    // The next quote, line feed and backslash, each looked up again only once passed, so a long
    // string costs a few memchr passes and never a rescan.
    uint64_t next_quote = 0, next_feed = 0, next_escape = 0;
    uint64_t k = q + (triple ? 3 : 1);
    while (k < n) {
        // An offset below k is used up and looked up again; the starting zeros force the first
        // lookup. The nearest of the candidates decides what happens next.
        if (next_quote < k) next_quote = o.find(quote, k);
        uint64_t stop = next_quote;
        if (one_line) {
            if (next_feed < k) next_feed = o.find_remembered('\n', k);
            stop = std::min(stop, next_feed);
        }
        if (next_escape < k) next_escape = o.find_remembered('\\', k);
        stop = std::min(stop, next_escape);
        if (stop >= n) return n;
        if (t[stop] == '\\') {
            // The escaped character is skipped unseen, be it a quote or a line feed, so a
            // backslash at the end of a line carries the string on. This may put k one past the
            // end, which the loop test and the final min allow for.
            k = stop + 2;
        } else if (t[stop] == '\n' && one_line) {
            // The feed itself is not part of the string. It is left for the caller, which counts
            // the line there.
            return stop;
        } else if (!triple) {
            return stop + 1;
        } else if (stop + 2 < n && t[stop + 1] == quote && t[stop + 2] == quote) {
            return stop + 3;
        } else {
            // A single quote inside a triple-quoted string is text, so the search goes on one
            // character later.
            k = stop + 1;
        }
    }
    // Reached when a trailing backslash pushed k to the end or beyond it.
    return std::min(k, n);
}

// A string [from, to) whose fields, {...} in Python f-strings and ${...} in JavaScript templates,
// are code. A Python field's braces and format belong to the string; a template's braces do not.
void add_string_with_fields(Out& o, uint64_t from, uint64_t to, bool dollar) {
    const std::string& t = o.t;
    // Start of the string text that has no token yet. The loop cuts the string at its fields and
    // passes on the parts between them.
    uint64_t piece = from;
    for (uint64_t k = from; k < to; ++k) {
        // In a template a backslash hides the next character, so \${ opens no field.
        if (t[k] == '\\' && dollar) {
            ++k;
            continue;
        }
        const bool field = dollar ? t[k] == '$' && k + 1 < to && t[k + 1] == '{' : t[k] == '{';
        if (!field) continue;
        if (!dollar && k + 1 < to && t[k + 1] == '{') {
            ++k;  // {{ is a brace of the text
            continue;
        }
        const uint64_t code = k + (dollar ? 2 : 1);
        // e runs to the bracket that closes the field, and stop marks where its code ends. In
        // f"{a[1:2]:>4}" the first colon stands at depth 1 and is skipped; the second is at depth
        // 0, so the code is a[1:2] and :>4 is the format. "!=" is a comparison and does not end
        // the code.
        uint64_t e = code, stop = to;
        for (int depth = 0; e < to; ++e) {
            const char c = t[e];
            if (c == '{' || c == '(' || c == '[') ++depth;
            if ((c == '}' || c == ')' || c == ']') && depth-- == 0) break;
            if (!dollar && depth == 0 && stop == to &&
                (c == ':' || (c == '!' && e + 1 < to && t[e + 1] != '=')))
                stop = e;
        }
        // Without a format the code runs to the closing brace, or to the end of the string when no
        // brace closes the field.
        stop = std::min(stop, e);
        if (dollar) {
            // The "${" and "}" get no token of their own. k is set one back because the for loop
            // steps forward before the next test.
            o.add_lines(piece, k, 4);
            embed(o, Lang::JavaScript, code, e);
            piece = std::min(e + 1, to);
            k = piece - 1;
        } else {
            // The opening brace goes with the string before the code, and the next piece starts at
            // the format. Each part is counted for line feeds once: string parts by add_lines, the
            // code by embed.
            o.add_lines(piece, code, 4);
            embed(o, Lang::Python, code, stop);
            piece = stop;
            k = e;  // the format and the closing brace stay in the string
        }
    }
    o.add_lines(piece, to, 4);
}

// A preprocessor line at t[i] == '#': the directive is a keyword, its comments stay comments and
// an included file is a string. "#if 0" turns the lines up to its #else or #endif into a comment.
uint64_t scan_directive(Out& o, uint64_t i) {
    // The result is the offset of the line feed that ends the directive, or the end of the text.
    // The feed is not consumed, so scan_code counts it and notices the new line.
    const std::string& t = o.t;
    const uint64_t n = o.n;
    // Blanks around a piece of the directive stay out of the keyword.
    auto keyword = [&](uint64_t from, uint64_t to) {
        while (from < to && is_blank(t[from])) ++from;
        while (to > from && is_blank(t[to - 1])) --to;
        o.add(from, to, 2);
    };
    uint64_t k = i + 1;
    while (k < n && is_blank(t[k])) ++k;
    uint64_t w = k;
    while (w < n && is_ascii_word(static_cast<unsigned char>(t[w]))) ++w;
    const std::string_view name(t.data() + k, w - k);
    if (name == "if") {
        uint64_t z = w;
        while (z < n && is_blank(t[z])) ++z;
        // The zero needs a blank before it and no word character after it, so "#if 0x10" and "#if
        // 00" are ordinary conditions.
        if (z > w && z < n && t[z] == '0' &&
            (z + 1 >= n || !is_ascii_word(static_cast<unsigned char>(t[z + 1])))) {
            o.add(i, z + 1, 2);
            uint64_t end = o.line_end(z + 1);
            o.add(z + 1, end, 1);
            int depth = 1;
            while (end < n && depth > 0) {
                const uint64_t a = end + 1;
                // Counts the feed at the end of the previous line; scan_code does not see the
                // lines skipped here.
                ++o.line;
                end = o.line_end(a);
                uint64_t b = a;
                while (b < end && is_blank(t[b])) ++b;
                if (b < end && t[b] == '#') {
                    // Prefixes are compared, so "if" also covers ifdef and ifndef, and "el" covers
                    // else and elif.
                    if (o.at(b + 1, "if"))
                        ++depth;
                    else if (o.at(b + 1, "el") || o.at(b + 1, "endif"))
                        --depth;
                    else {
                        // Other directives inside the disabled part are comment like the code
                        // around them.
                        o.add(b, end, 1);
                        continue;
                    }
                    o.add(b, end, 2);
                } else {
                    o.add(b, end, 1);
                }
            }
            // end is the line feed after the directive that ended the part, so normal scanning
            // resumes on the following line.
            return end;
        }
    }
    // Start of the directive text without a token yet. Comments and an included file name
    // interrupt the keyword, which then goes on behind them.
    uint64_t piece = i;
    if (name == "include" || name == "include_next" || name == "import") {
        uint64_t f = w;
        while (f < n && is_blank(t[f])) ++f;
        if (f < n && (t[f] == '<' || t[f] == '"')) {
            const uint64_t close = o.find(t[f] == '<' ? '>' : '"', f + 1);
            const uint64_t feed = o.line_end(f);
            // The closing mark has to be on the same line. An unfinished name stays part of the
            // keyword, and the loop below still finds comments after a complete one.
            if (close < feed) {
                o.add(i, w, 2);
                o.add(f, close + 1, 4);
                piece = close + 1;
            }
        }
    }
    k = piece;
    while (k < n) {
        if (t[k] == '\n') {
            // A backslash before the feed continues the directive on the next line. The line is
            // counted here, which is why the keyword helper calls add and not add_lines.
            if (k > 0 && t[k - 1] == '\\') {
                ++o.line;
                ++k;
                continue;
            }
            break;
        }
        // Strings and brackets stay in the keyword; brackets still pair for folds.
        if (t[k] == '"' || t[k] == '\'') {
            // Jumping over the string keeps brackets and comment marks inside it from being taken
            // for real ones.
            const uint64_t e = string_end(o, Lang::C, k, false);
            o.count_lines(k, e);
            k = e;
            continue;
        }
        if (is_bracket(t[k])) {
            if (t[k] == '(' || t[k] == '[' || t[k] == '{')
                o.open(k, t[k]);
            else
                o.close(k, t[k]);
        }
        if (t[k] == '/' && k + 1 < n && (t[k + 1] == '/' || t[k + 1] == '*')) {
            keyword(piece, k);
            uint64_t e;
            if (t[k + 1] == '/') {
                e = o.line_end(k);
            } else {
                // A block comment may end on a later line; the directive then goes on behind it.
                const size_t close = t.find("*/", k + 2);
                e = close == std::string::npos ? n : close + 2;
            }
            o.add_lines(k, e, 1);
            piece = k = e;
            continue;
        }
        ++k;
    }
    keyword(piece, k);
    return k;
}

constexpr std::string_view kOperators = "+-*/%=<>!&|^~?:";

// C, C++, JavaScript, JSON and Python.
bool scan_code(Out& o, Lang lang) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    const bool python = lang == Lang::Python;
    const bool c_family = lang == Lang::C || lang == Lang::Cpp;
    const bool js = lang == Lang::JavaScript;
    const bool json = lang == Lang::Json;
    const bool slashes = !python && !json;
    // True while the current line has held nothing but blanks or a block comment that began there.
    // A '#' opens a directive only in that state.
    bool line_start = true;
    bool regex_ok = true;  // JavaScript: a slash here starts a regular expression
    uint64_t i = 0;
    while (i < n) {
        if (!o.poll(i)) return false;
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const uint64_t from = i;
        // Feeds between tokens are counted here. Those inside a token are counted by add_lines or
        // by the helper that reads the token.
        if (c == '\n') {
            ++o.line;
            ++i;
            line_start = true;
            if (js) regex_ok = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Taken before the flag is cleared, because a block comment has to give the old value
        // back.
        const bool was_line_start = line_start;
        line_start = false;
        bool regex_next = false;
        if (python && c == '#') {
            i = o.line_end(i);
            o.add(from, i, 1);
        } else if (c_family && c == '#' && was_line_start) {
            i = scan_directive(o, i);
        } else if (slashes && c == '/' && i + 1 < n && t[i + 1] == '/') {
            // In C a backslash at the end of the line carries the comment on.
            do {
                // i stands on the first slash or on a joined feed, so starting at i + 1 moves it
                // forward in each round.
                i = o.line_end(i + 1);
            } while (i < n && c_family && t[i - 1] == '\\');
            o.add_lines(from, i, 1);
            // A comment does not change what a following slash means, so the old value is handed
            // on.
            regex_next = regex_ok;
        } else if (slashes && c == '/' && i + 1 < n && t[i + 1] == '*') {
            const size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            o.add_lines(from, i, 1);
            regex_next = regex_ok;
            line_start = was_line_start;
        } else if (js && c == '/' && regex_ok) {
            // A regular expression runs to the next unescaped slash outside a class, on its line.
            uint64_t k = i + 1;
            // In /[/]x/g the slash inside the class is an ordinary character. The expression ends
            // at the next slash outside it, and the letters after that slash are its flags.
            bool in_class = false;
            while (k < n && t[k] != '\n' && (in_class || t[k] != '/')) {
                if (t[k] == '\\')
                    ++k;
                else if (t[k] == '[')
                    in_class = true;
                else if (t[k] == ']')
                    in_class = false;
                ++k;
            }
            if (k < n && t[k] == '/' && k > i + 1) {
                ++k;
                while (k < n && std::isalpha(static_cast<unsigned char>(t[k])) != 0) ++k;
                i = k;
                o.add(from, i, 4);
            } else {
                // No closing slash on this line, so the slash is a division sign and an expression
                // may follow it.
                ++i;
                o.add(from, i, 6);
                regex_next = true;
            }
        } else if (c == '"' || c == '\'' || (c == '`' && js)) {
            i = string_end(o, lang, i, false);
            uint32_t kind = 4;
            if (json) {
                // A JSON string is a key when a colon follows, even after blanks or on a later
                // line. The look ahead uses its own offset, so the lines it passes are counted
                // later by the main loop.
                uint64_t k = i;
                while (k < n && (is_blank(t[k]) || t[k] == '\n')) ++k;
                if (k < n && t[k] == ':') kind = 2;  // a key
            }
            // Template text is split at its ${...} fields. Other strings are a single token, with
            // feeds possible in triple-quoted or continued ones.
            if (c == '`')
                add_string_with_fields(o, from, i, true);
            else
                o.add_lines(from, i, kind);
        } else if (std::isdigit(c) != 0 ||
                   (c == '.' && !json && i + 1 < n &&
                    std::isdigit(static_cast<unsigned char>(t[i + 1])) != 0) ||
                   ((c_family || json) && c == '-' && i + 1 < n &&
                    std::isdigit(static_cast<unsigned char>(t[i + 1])) != 0)) {
            // In C, C++ and JSON a minus directly before a digit belongs to the number; number_end
            // knows no leading sign, so it starts behind the minus. Digit separators are accepted
            // for C and C++.
            i = number_end(o, c == '-' ? i + 1 : i, c_family);
            o.add(from, i, 5);
        } else if (is_word(c) || (js && c == '$')) {
            while (i < n && (is_word(static_cast<unsigned char>(t[i])) || (js && t[i] == '$'))) ++i;
            const std::string_view w(t.data() + from, i - from);
            bool raw = false, format = false;
            // A word touching a quote may be a string prefix, and the token then begins at the
            // prefix. R before a single quote is not a raw string, so there the word is an
            // ordinary name.
            if (i < n && (t[i] == '"' || t[i] == '\'') && is_string_prefix(w, lang, raw, format) &&
                !(raw && c_family && t[i] == '\'')) {
                const uint64_t end = string_end(o, lang, i, raw);
                if (format)
                    add_string_with_fields(o, from, end, false);
                else
                    o.add_lines(from, end, 4);
                i = end;
                // This skips the regex_ok update at the end of the loop. Nothing is lost:
                // is_string_prefix refuses every word of JavaScript, the one language that reads
                // the flag.
                continue;
            }
            uint32_t kind = word_class(lang, w);
            // A name directly before '(' counts as called: f(x) gives 7, while f (x) with a blank
            // gives 8.
            if (kind == 0) kind = i < n && t[i] == '(' ? 7 : 8;
            o.add(from, i, kind);
            // After "return" a slash starts a regular expression. After a name, "this" or "super"
            // it divides.
            regex_next = js && kind == 2 && w != "this" && w != "super";
        } else if (is_bracket(static_cast<char>(c))) {
            o.bracket(i++, 9);
            // An expression can start after an opening bracket but not after a closing one, so the
            // slash in (a) / b is a division.
            regex_next = c == '(' || c == '[' || c == '{';
        } else if (c == ',' || c == ';' || c == '.') {
            ++i;
            o.add(from, i, 9);
            regex_next = c != '.';
        } else if (kOperators.find(static_cast<char>(c)) != std::string_view::npos) {
            // A comment may follow an operator at once, as in "</* a */"; a minus before a digit
            // starts a number in C.
            while (i < n && kOperators.find(t[i]) != std::string_view::npos &&
                   !(i > from && slashes && t[i] == '/' && i + 1 < n &&
                     (t[i + 1] == '/' || t[i + 1] == '*')) &&
                   !(i > from && c_family && t[i] == '-' && i + 1 < n &&
                     std::isdigit(static_cast<unsigned char>(t[i + 1])) != 0))
                ++i;
            // A run of operator characters is one token, so "<<=" is not split. JSON has no
            // operators; its colon is punctuation.
            o.add(from, i, json ? 9 : 6);
            regex_next = true;
        } else {
            // Bytes no rule knows get no token. Stepping over one keeps the loop moving.
            ++i;
        }
        if (js) regex_ok = regex_next;
    }
    return true;
}

// POSIX shell and bash: words are plain, variables and expansions are variables, keywords only
// where a word starts; $( ... ) and $(( ... )) are code, also inside double quotes.
struct Shell {
    // The methods call each other recursively: code reads tokens, token enters quoted, dollar or a
    // backtick, and dollar enters code or curly again. Each takes an offset and returns the one to
    // go on from. A result of n + 1 means cancelled and has to reach scan_shell unchanged.
    Out& o;
    const std::string& t;
    const uint64_t n;
    int depth = 0;  // nested $( ... ), kept small so the stack stays small

    static bool ends_word(char c) { return one_of(c, " \t\r\n=[]{}()$\"'`\\<&|;"); }
    uint64_t word_end(uint64_t k) const {
        while (k < n && is_ascii_word(static_cast<unsigned char>(t[k]))) ++k;
        return k;
    }
    // Runs over plain text such as file names and options, up to the first character that has a
    // meaning of its own.
    uint64_t text_end(uint64_t k) const {
        while (k < n && !ends_word(t[k])) ++k;
        return k;
    }

    // Code from i up to its closer: 0 the end of the text, ')' of "$(", 'm' the "))" of "$((",
    // '`' a backtick. Returns the offset after the closer; a cancel shows as the end.
    uint64_t code(uint64_t i, char closer) {
        // The closers are tested before token is called, because token would take ')' for a
        // bracket of the script and '`' for a new command.
        while (i < n) {
            if (!o.poll(i)) return n + 1;
            const char c = t[i];
            if (closer == ')' && c == ')') {
                o.add(i, i + 1, 2);
                return i + 1;
            }
            if (closer == 'm' && o.at(i, "))")) {
                o.add(i, i + 2, 2);
                return i + 2;
            }
            if (closer == '`' && c == '`') {
                o.add(i, i + 1, 4);
                return i + 1;
            }
            // These signs are operators inside $(( )) only; elsewhere a '-' or '/' is part of a
            // plain word.
            if (closer == 'm' && one_of(c, "-+*/%^|&")) {
                o.add(i, i + 1, 6);
                ++i;
                continue;
            }
            if (closer == 'm' && std::isdigit(static_cast<unsigned char>(c)) != 0) {
                uint64_t k = i;
                while (k < n && std::isdigit(static_cast<unsigned char>(t[k])) != 0) ++k;
                o.add(i, k, 5);
                i = k;
                continue;
            }
            i = token(i);
        }
        return i;
    }

    // $..., at t[i] == '$'.
    uint64_t dollar(uint64_t i) {
        // At this depth the dollar sign passes as plain text, which bounds the recursion on input
        // like a long row of "$(".
        if (depth >= 64) return i + 1;
        if (o.at(i, "$(") || o.at(i, "${")) {
            ++depth;
            uint64_t e;
            if (o.at(i, "${")) {
                e = curly(i);
            } else {
                // "$((" also begins with "$(", so the longer form is checked to choose both the
                // token length and the closer.
                const bool math = o.at(i, "$((");
                o.add(i, i + (math ? 3 : 2), 2);
                e = code(i + (math ? 3 : 2), math ? 'm' : ')');
            }
            --depth;
            return e;
        }
        if (i + 1 < n) {
            const char d = t[i + 1];
            if (std::isalpha(static_cast<unsigned char>(d)) != 0 || d == '_') {
                const uint64_t e = word_end(i + 1);
                o.add(i, e, 8);
                return e;
            }
            if (std::isdigit(static_cast<unsigned char>(d)) != 0) {
                uint64_t e = i + 1;
                while (e < n && std::isdigit(static_cast<unsigned char>(t[e])) != 0) ++e;
                o.add(i, e, 8);
                return e;
            }
            // Special parameters such as $? and $@ are the sign and one character.
            if (one_of(d, "#$?!_*@-")) {
                o.add(i, i + 2, 8);
                return i + 2;
            }
        }
        // A lone dollar sign is plain text.
        return i + 1;
    }

    // ${...}: names are variables, ":-" a keyword, other marks punctuation.
    uint64_t curly(uint64_t i) {
        // In ${#name} the '#' asks for the length and is joined to the opening token, so it is not
        // read as a mark between names.
        uint64_t k = i + 2 + (i + 2 < n && t[i + 2] == '#' ? 1 : 0);
        o.add(i, k, 8);
        while (k < n) {
            if (!o.poll(k)) return n + 1;
            const char c = t[k];
            if (c == '}') {
                o.add(k, k + 1, 8);
                return k + 1;
            }
            // Tested before the single colon further down, which would otherwise take its first
            // half.
            if (o.at(k, ":-")) {
                o.add(k, k + 2, 2);
                k += 2;
            } else if (is_ascii_word(static_cast<unsigned char>(c))) {
                const uint64_t e = word_end(k);
                o.add(k, e, 8);
                k = e;
            } else if (!one_of(c, "}:\"'`$\\")) {
                // Collects a run of marks: in ${f%%.*} the name f is followed by the single token
                // "%%.*". The run stops before quotes, '$', '`' and backslashes, which token has
                // to read. It may hold a line feed, hence add_lines.
                uint64_t e = k;
                while (e < n && !one_of(t[e], "}:\"'`$\\") &&
                       !is_ascii_word(static_cast<unsigned char>(t[e])))
                    ++e;
                o.add_lines(k, e, 9);
                k = e;
            } else if (c == ':') {
                o.add(k, k + 1, 9);
                ++k;
            } else {
                // Quotes, backslashes and nested expansions follow the same rules as outside the
                // braces.
                k = token(k);
            }
        }
        return k;
    }

    // "...": the text is a string, expansions inside are code.
    uint64_t quoted(uint64_t i) {
        // piece is the start of string text without a token. An expansion ends it, and a new piece
        // starts behind the expansion.
        uint64_t k = i + 1, piece = i;
        while (k < n && t[k] != '"') {
            if (t[k] == '\\') {
                k += 2;
            } else if (t[k] == '$') {
                o.add_lines(piece, k, 4);
                const uint64_t e = dollar(k);
                // The cancel mark has to leave before the min below, which would turn n + 1 into
                // an ordinary end.
                if (e > n) return e;
                piece = k = e;
            } else {
                ++k;
            }
        }
        // Steps over the closing quote. An unclosed string, or one that ends in a backslash, is
        // cut at the end of the text.
        k = std::min(n, k + 1);
        o.add_lines(piece, k, 4);
        return k;
    }

    // One token at i, which is not a closer; returns the offset after it.
    uint64_t token(uint64_t i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '\n') {
            ++o.line;
            return i + 1;
        }
        if (c == ' ' || c == '\t' || c == '\r') return i + 1;
        // A '#' in the middle of a plain word does not get here: for a#b text_end has already run
        // over it.
        if (c == '#') {
            const uint64_t e = o.line_end(i);
            o.add(i, e, 1);
            return e;
        }
        if (c == '\\') {
            const uint64_t e = std::min(n, i + 2);
            o.add_lines(i, e, 4);
            return e;
        }
        if (c == '\'') {
            // Nothing escapes inside single quotes, so the next one ends the string.
            const uint64_t q = o.find('\'', i + 1);
            const uint64_t e = q >= n ? n : q + 1;
            o.add_lines(i, e, 4);
            return e;
        }
        if (c == '"') return quoted(i);
        if (c == '`') {
            o.add(i, i + 1, 4);
            return code(i + 1, '`');
        }
        if (c == '$') return dollar(i);
        if (o.at(i, "<<") && !o.at(i, "<<<")) {
            // A here-document runs to the next occurrence of its word.
            uint64_t k = i + 2;
            // Steps over what may stand between "<<" and the word: a dash, blanks, a quote or a
            // backslash. <<-'EOF' thus yields EOF.
            if (k < n && t[k] == '-') ++k;
            while (k < n && std::isspace(static_cast<unsigned char>(t[k])) != 0) ++k;
            if (k < n && t[k] == '\'') ++k;
            if (k < n && t[k] == '\\') ++k;
            const uint64_t w = word_end(k);
            if (w > k) {
                // The search starts behind the word so that it does not find itself. Without a
                // second occurrence the document runs to the end of the text; with no word at all
                // the '<' is treated as plain below.
                const size_t end = t.find(t.substr(k, w - k), w + 1);
                const uint64_t e = end == std::string::npos ? n : end + (w - k);
                o.add_lines(i, e, 4);
                return e;
            }
        }
        if (o.at(i, "<<<") || o.at(i, "&&") || o.at(i, "||")) {
            const uint64_t e = i + (t[i] == '<' ? 3 : 2);
            o.add(i, e, 6);
            return e;
        }
        if (c == '&' || c == '|' || c == ';') {
            o.add(i, i + 1, 9);
            return i + 1;
        }
        // Brackets are operators here but still go through Out::bracket, so functions and groups
        // in braces fold.
        if (is_bracket(static_cast<char>(c)) || c == '=') {
            if (c == '=')
                o.add(i, i + 1, 6);
            else
                o.bracket(i, 6);
            return i + 1;
        }
        if (c == '<') return i + 1;
        if (std::isdigit(c) != 0) {
            uint64_t k = i;
            while (k < n && std::isdigit(static_cast<unsigned char>(t[k])) != 0) ++k;
            // Digits are a number only as a complete word. "2nd" goes on to the word rules.
            if (k >= n || !is_ascii_word(static_cast<unsigned char>(t[k]))) {
                o.add(i, k, 5);
                return k;
            }
        }
        if (is_ascii_word(c)) {
            const uint64_t e = word_end(i);
            const std::string_view w(t.data() + i, e - i);
            if (sh_keywords().count(w) != 0) {
                o.add(i, e, 2);
                return e;
            }
            // A name before '=' or "+=" is being assigned, also with blanks between them. The
            // blanks are skipped together, so their feeds are counted here, and the sign becomes
            // the next token.
            uint64_t after = e;
            while (after < n && std::isspace(static_cast<unsigned char>(t[after])) != 0) ++after;
            if (after < n && (t[after] == '=' || o.at(after, "+="))) {
                o.add(i, e, 8);
                o.count_lines(e, after);
                return after;
            }
        }
        // Returning i itself would leave the loop in code standing still, so at least one byte is
        // consumed.
        const uint64_t e = text_end(i);
        return e == i ? i + 1 : e;
    }
};

bool scan_shell(Out& o) {
    Shell sh{o, o.t, o.n};
    // Closer 0 matches no test in code, so the scan runs to the end of the text. An offset above n
    // is the sign of a cancel.
    return sh.code(0, 0) <= o.n;
}

// CMake: command names are functions, quoted and bracket arguments strings, ${...} variables.
bool scan_cmake(Out& o) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    // The end of a bracket [=*[ ... ]=*] opening at k, or 0 when none opens there.
    auto bracket_end = [&](uint64_t k) -> uint64_t {
        // The closing mark needs as many equals signs as the opening one: after [==[ the text runs
        // to ]==] and a plain ]] is content. 0 can stand for "none" because a real end lies behind
        // k.
        uint64_t e = k + 1;
        while (e < n && t[e] == '=') ++e;
        if (e >= n || t[e] != '[') return 0;
        const std::string close = "]" + std::string(e - k - 1, '=') + "]";
        const size_t end = t.find(close, e + 1);
        return end == std::string::npos ? n : end + close.size();
    };
    // Open parentheses. Above zero the scan is among the arguments of a command, where variables
    // and bracket arguments are recognised and names are not.
    int depth = 0;
    uint64_t i = 0;
    while (i < n) {
        if (!o.poll(i)) return false;
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const uint64_t from = i;
        if (c == '\n') {
            ++o.line;
            ++i;
        } else if (c == '#') {
            // "#[[" or "#[=[" starts a comment that may span lines; any other '#' reaches to the
            // end of its line.
            const uint64_t b = i + 1 < n && t[i + 1] == '[' ? bracket_end(i + 1) : 0;
            i = b != 0 ? b : o.line_end(i);
            o.add_lines(from, i, 1);
        } else if (c == '"') {
            uint64_t k = i + 1;
            while (k < n && t[k] != '"') k += t[k] == '\\' ? 2 : 1;
            // An escape as the last character can move k past the end, and an unclosed string
            // stops at the end, so the result is clamped.
            i = std::min(n, k + 1);
            o.add_lines(from, i, 4);
        } else if (c == '[' && depth > 0 && bracket_end(i) != 0) {
            i = bracket_end(i);
            o.add_lines(from, i, 4);
        } else if (c == '(' || c == ')') {
            // A stray ')' leaves the depth at zero; a negative value would make the next command's
            // arguments look like the outermost level.
            depth += c == '(' ? 1 : depth > 0 ? -1 : 0;
            o.bracket(i++, 9);
        } else if (depth > 0 && c == '$' && (o.at(i, "${") || o.at(i, "$<") || o.at(i, "$ENV{"))) {
            // open is the first character of the name, behind "$ENV{" or a two-character opener.
            // The character before it tells which closer to look for, and the closer has to be on
            // the same line.
            const uint64_t open = o.at(i, "$ENV{") ? i + 5 : i + 2;
            const uint64_t close = o.find(t[open - 1] == '<' ? '>' : '}', open);
            if (close < o.line_end(open)) {
                o.add(from, open, 6);
                o.add(open, close, 8);
                o.add(close, close + 1, 6);
                i = close + 1;
            } else {
                ++i;
            }
        } else if (is_ascii_word(c)) {
            static const WordSet kPlatforms =
                words({"WIN32", "UNIX", "APPLE", "CYGWIN", "BORLAND", "MINGW", "MSVC", "MSVC_IDE",
                       "MSVC60", "MSVC70", "MSVC71", "MSVC80", "MSVC90"});
            uint64_t k = i;
            while (k < n && is_ascii_word(static_cast<unsigned char>(t[k]))) ++k;
            // Blanks are allowed between a command name and its parenthesis. Words that are
            // neither commands nor platform names get no token.
            uint64_t p = k;
            while (p < n && is_blank(t[p])) ++p;
            // Platform names are keywords outside commands only; inside they are arguments.
            if (depth == 0 && kPlatforms.count(std::string_view(t.data() + from, k - from)) != 0)
                o.add(from, k, 2);
            else if (depth == 0 && p < n && t[p] == '(')
                o.add(from, k, 7);
            i = k;
        } else {
            ++i;
        }
    }
    return true;
}

// HTML and XML: tags are keywords, attribute names variables, their values strings. In HTML the
// angle brackets are punctuation and scripts are JavaScript; in XML the brackets belong to the
// tag. Every element that spans lines is a block.
bool scan_markup(Out& o, bool html) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    // Elements waiting for their end tag, innermost last. Those never closed make no block.
    std::vector<std::pair<std::string, uint64_t>> open;  // element name, line
    // Names may hold colons, dots and dashes, as in xlink:href or data-id.
    auto name_end = [&](uint64_t k) {
        while (k < n && (is_word(static_cast<unsigned char>(t[k])) || t[k] == ':' || t[k] == '.' ||
                         t[k] == '-'))
            ++k;
        return k;
    };
    auto skip_space = [&](uint64_t k) {
        while (k < n && std::isspace(static_cast<unsigned char>(t[k])) != 0) {
            // Blanks inside a tag may include line feeds, so this helper counts them as it passes.
            if (t[k] == '\n') ++o.line;
            ++k;
        }
        return k;
    };
    auto to_after = [&](uint64_t k, std::string_view end) -> uint64_t {
        const size_t e = t.find(end, k);
        return e == std::string::npos ? n : e + end.size();
    };
    uint64_t i = 0;
    while (i < n) {
        if (!o.poll(i)) return false;
        const char c = t[i];
        const uint64_t from = i;
        if (c == '\n') {
            ++o.line;
            ++i;
            continue;
        }
        if (c == '&') {
            // A character reference such as &amp; is stepped over without a token. If a blank or
            // the end comes before a semicolon, just the '&' is skipped.
            uint64_t k = i + 1;
            while (k < n && t[k] != ';' && std::isspace(static_cast<unsigned char>(t[k])) == 0) ++k;
            i = k < n && t[k] == ';' ? k + 1 : i + 1;
            continue;
        }
        if (c != '<') {
            // Text between tags is jumped over in one step. '&' is looked up with memory, since a
            // page with few of them would be searched far ahead at each piece of text. c is
            // neither character here, so the jump moves at least one byte.
            const uint64_t lt = o.find('<', i), amp = o.find_remembered('&', i);
            const uint64_t e = std::min(lt, amp);
            o.count_lines(i, e);
            i = e;
            continue;
        }
        // Comments and CDATA sections also begin with "<!", so they are tested before the general
        // form, which would end at the first '>'.
        if (o.at(i, "<!--")) {
            i = to_after(i + 4, "-->");
            o.add_lines(from, i, 1);
        } else if (o.at(i, "<![CDATA[")) {
            i = to_after(i + 9, "]]>");
            o.add_lines(from, i, 2);
        } else if (o.at(i, "<?")) {
            i = to_after(i + 2, "?>");
            o.add_lines(from, i, 2);
        } else if (o.at(i, "<!")) {
            i = to_after(i + 2, ">");
            o.add_lines(from, i, 2);
        } else {
            uint64_t k = skip_space(i + 1);
            const bool closing = k < n && t[k] == '/';
            if (closing) k = skip_space(k + 1);
            const uint64_t ne = name_end(k);
            if (ne == k) {
                // A '<' without a name behind it is text.
                ++i;
                continue;
            }
            const std::string name = t.substr(k, ne - k);
            if (closing) {
                const uint64_t gt = skip_space(ne);
                if (html) {
                    o.add(from, from + 1, 9);
                    o.add(k - 1, k, 9);
                    o.add(k, ne, 2);
                    if (gt < n && t[gt] == '>') o.add(gt, gt + 1, 9);
                } else {
                    o.add(from, gt < n && t[gt] == '>' ? gt + 1 : ne, 2);
                }
                i = gt < n && t[gt] == '>' ? gt + 1 : ne;
                // Looks for the innermost open element of this name and drops everything above it.
                // In <ul><li></ul> the li goes without a block and ul is closed. An end tag that
                // matches nothing leaves the stack alone.
                for (std::size_t d = open.size(); d-- > 0;) {
                    if (open[d].first != name) continue;
                    // An element on a single line is nothing to fold.
                    if (o.line > open[d].second) o.s.blocks.emplace_back(open[d].second, o.line);
                    open.resize(d);
                    break;
                }
                continue;
            }
            // Kept before the attributes are read, as they may run over several lines and advance
            // the count.
            const uint64_t open_line = o.line;
            if (html) {
                o.add(from, from + 1, 9);
                o.add(k, ne, 2);
            } else {
                o.add(from, ne, 2);
            }
            // Attributes up to the end of the tag.
            k = ne;
            bool empty = false;
            // Each turn reads one attribute, steps over one unexpected character or leaves at the
            // end of the tag, so it cannot stand still.
            while (true) {
                k = skip_space(k);
                if (k >= n) break;
                if (t[k] == '>' || (t[k] == '/' && k + 1 < n && t[k + 1] == '>')) {
                    empty = t[k] == '/';
                    const uint64_t e = k + (empty ? 2 : 1);
                    if (html) {
                        if (empty) o.add(k, k + 1, 9);
                        o.add(e - 1, e, 9);
                    } else {
                        o.add(k, e, 2);
                    }
                    k = e;
                    break;
                }
                const uint64_t an = name_end(k);
                if (an == k) {
                    ++k;
                    continue;
                }
                uint64_t eq = an;
                while (eq < n && is_blank(t[eq])) ++eq;
                if (eq < n && t[eq] == '=') {
                    // In XML the equals sign and the blanks before it belong to the attribute
                    // token; in HTML the sign is an operator of its own.
                    o.add(k, html ? an : eq + 1, 8);
                    if (html) o.add(eq, eq + 1, 6);
                    uint64_t v = skip_space(eq + 1);
                    uint64_t ve = v;
                    if (v < n && (t[v] == '"' || t[v] == '\'')) {
                        // A quoted value ends at the same kind of quote and may hold the other
                        // kind, '>' and line feeds. An unquoted one ends at a blank or '>'.
                        const uint64_t q = o.find(t[v], v + 1);
                        ve = q >= n ? n : q + 1;
                    } else {
                        while (ve < n && std::isspace(static_cast<unsigned char>(t[ve])) == 0 &&
                               t[ve] != '>')
                            ++ve;
                    }
                    o.add_lines(v, ve, 4);
                    k = ve;
                } else {
                    o.add(k, an, 8);
                    k = an;
                }
            }
            i = k;
            // An element closed by its own tag has no content, so it is not put on the stack.
            if (empty) continue;
            std::string lower = name;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (html && (lower == "script" || lower == "style")) {
                // The element's text up to its end tag, highlighted as JavaScript or left plain.
                uint64_t e = i;
                while (e < n) {
                    e = o.find('<', e);
                    if (e >= n) break;
                    uint64_t q = e + 1;
                    while (q < n && is_blank(t[q])) ++q;
                    if (q < n && t[q] == '/') {
                        q = skip_space(q + 1);
                        // The end tag is compared without regard to case. substr gives fewer
                        // characters near the end of the text, which simply does not match.
                        std::string tail = t.substr(q, lower.size());
                        for (char& ch : tail)
                            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                        if (tail == lower) break;
                    }
                    ++e;
                }
                if (lower == "script")
                    embed(o, Lang::JavaScript, i, e);
                else
                    o.count_lines(i, e);
                // e stands on the '<' of the end tag, so the main loop reads that tag as usual and
                // closes the element.
                i = e;
            }
            // HTML elements without an end tag. On the stack they would wait for a closer that
            // does not come. XML has no such names, so there they open like others.
            static const char* const kVoid[] = {"br",    "hr",     "img",   "input", "meta",
                                                "link",  "area",   "base",  "col",   "embed",
                                                "param", "source", "track", "wbr",   nullptr};
            bool is_void = false;
            if (html)
                for (const char* const* v = kVoid; *v != nullptr; ++v) is_void |= lower == *v;
            if (!is_void) open.emplace_back(name, open_line);
        }
    }
    return true;
}

// YAML: keys are keywords, quoted scalars strings, tags types, indicators punctuation; plain
// scalars stay plain. Flow collections ([...], {...}) may span lines.
bool scan_yaml(Out& o) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    // Kept across lines: while it is above zero, commas, colons and closing brackets are
    // indicators and plain scalars end at them.
    int flow = 0;               // open flow collections
    int64_t block_indent = -1;  // the indentation above a literal or folded block, while in one
    auto space_or_end = [&](uint64_t k, uint64_t end) {
        return k >= end || t[k] == ' ' || t[k] == '\t' || t[k] == '\r';
    };
    uint64_t i = 0;
    while (i < n) {
        if (!o.poll(i)) return false;
        const uint64_t end = o.line_end(i);
        uint64_t k = i;
        while (k < end && (t[k] == ' ' || t[k] == '\t')) ++k;
        const int64_t indent = static_cast<int64_t>(k - i);
        // For "a: |" at indentation 0 the following line "  text" has 2, which is deeper, so it is
        // content and gets no token. "b: 1" at 0 ends the block and is then read as a normal line.
        // Blank lines do not end it.
        if (block_indent >= 0) {
            if (k == end || t[k] == '\r' || indent > block_indent) {
                i = end + 1;
                ++o.line;
                continue;
            }
            block_indent = -1;
        }
        if (k == i && k < end && t[k] == '%') {
            // A directive: its name, then the version of %YAML or the handle and prefix of %TAG.
            uint64_t e = k;
            while (!space_or_end(e, end)) ++e;
            o.add(k, e, 2);
            // The version after %YAML is shown as a number; the words after other directives are
            // shown as types.
            const bool yaml = o.at(k, "%YAML");
            while (e < end) {
                while (e < end && space_or_end(e, end)) ++e;
                uint64_t w = e;
                while (!space_or_end(w, end)) ++w;
                o.add(e, w, yaml ? 5 : 3);
                e = w;
            }
            i = end + 1;
            ++o.line;
            continue;
        }
        // The markers between documents count only in the first column and before a blank or the
        // line end. They are skipped without a token.
        if (k == i && (o.at(k, "---") || o.at(k, "...")) && space_or_end(k + 3, end)) k += 3;
        bool value_start = true;  // where a key, a block scalar or a flow collection may start
        while (k < end) {
            const char c = t[k];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++k;
                continue;
            }
            // A '#' inside a word, as in a#b, is no comment. The first test also keeps t[k - 1]
            // from being read at the start of the text.
            if (c == '#' && (k == i || std::isspace(static_cast<unsigned char>(t[k - 1])) != 0)) {
                o.add(k, end, 1);
                break;
            }
            // The blank behind the sign matters: "- 1" is a list entry, "-1" is a plain scalar.
            if ((c == '-' || c == '?' || c == ':') && space_or_end(k + 1, end)) {
                o.add(k, k + 1, 9);
                ++k;
                value_start = true;
                continue;
            }
            if ((c == '[' || c == '{') && (flow > 0 || value_start)) {
                ++flow;
                o.add(k, k + 1, 9);
                ++k;
                value_start = true;
                continue;
            }
            if (flow > 0 && (c == ']' || c == '}' || c == ',' || c == ':')) {
                // The test on flow above keeps the count from going below zero on a stray closer.
                if (c == ']' || c == '}') --flow;
                o.add(k, k + 1, 9);
                ++k;
                value_start = c == ',';
                continue;
            }
            if (c == '!') {
                uint64_t e = k;
                while (!space_or_end(e, end)) ++e;
                o.add(k, e, 3);
                k = e;
                continue;
            }
            // Anchors and aliases are skipped with value_start unchanged, so a block or a flow
            // collection may still follow, as in "&a [1, 2]".
            if (c == '&' || c == '*') {
                while (!space_or_end(k, end)) ++k;
                continue;
            }
            if ((c == '|' || c == '>') && value_start && flow == 0) {
                // The mark may carry an indentation digit and a sign, as in "|2-". The indentation
                // of this line is stored, and the lines below are measured against it.
                uint64_t e = k + 1;
                while (e < end && (t[e] == '+' || t[e] == '-' ||
                                   std::isdigit(static_cast<unsigned char>(t[e])) != 0))
                    ++e;
                o.add(k, e, 9);
                block_indent = indent;
                k = e;
                continue;
            }
            uint64_t e = k;
            const bool quoted = c == '"' || c == '\'';
            if (quoted) {
                // May span lines; '' is an escaped quote, \ escapes in double quotes.
                e = k + 1;
                // Runs to the end of the text and not of the line, because a quoted scalar may go
                // on over several lines.
                while (e < n) {
                    if (c == '"' && t[e] == '\\') {
                        e += 2;
                        continue;
                    }
                    if (t[e] == c) {
                        if (c == '\'' && e + 1 < n && t[e + 1] == '\'') {
                            e += 2;
                            continue;
                        }
                        ++e;
                        break;
                    }
                    ++e;
                }
                e = std::min(e, n);
            } else {
                // A plain scalar: up to ": ", " #" or the end of the line, in a flow collection
                // also up to an indicator.
                while (e < end &&
                       !(t[e] == ':' &&
                         (space_or_end(e + 1, end) || (flow > 0 && one_of(t[e + 1], ",]}")))) &&
                       !(t[e] == ' ' && e + 1 < end && t[e + 1] == '#') &&
                       !(flow > 0 && one_of(t[e], ",[]{}")))
                    ++e;
            }
            if (e == k) e = k + 1;  // never stand still
            uint64_t after = e;
            while (after < end && (t[after] == ' ' || t[after] == '\t')) ++after;
            // A key needs a colon behind it, with blanks allowed in between. Outside flow
            // collections a blank or the line end must follow, so "a:b" is one plain scalar;
            // inside them {"a":1} is accepted too.
            const bool key =
                after < end && t[after] == ':' && (space_or_end(after + 1, end) || flow > 0);
            // Blanks before the colon or the line end stay out of the token.
            uint64_t stop = e;
            while (stop > k && std::isspace(static_cast<unsigned char>(t[stop - 1])) != 0) --stop;
            if (quoted)
                o.add_lines(k, stop, 4);
            else if (key)
                o.add(k, stop, 2);
            k = e;
            value_start = false;
            if (k > end) break;  // a quoted scalar over lines: its last line goes on after it
        }
        if (k > end) {
            // The scalar went past the feed of this line, and add_lines has counted its feeds. The
            // rest of its last line is read from k, without counting again.
            i = k;
            continue;
        }
        i = end + 1;
        ++o.line;
    }
    return true;
}

// The language of an extension or of a fence's name; false when none fits.
bool language_of(std::string_view name, Lang& lang);

// Markdown: headings, emphasis, strong text, code spans and fences, links and list markers. A
// fence that names a language this highlighter knows is highlighted as that language. Every
// heading opens a section up to the next heading of its level or higher.
bool scan_markdown(Out& o) {
    const std::string& t = o.t;
    const uint64_t n = o.n;
    // The open headings. Their levels rise from bottom to top, because a new heading first removes
    // those of its own level and deeper.
    std::vector<std::pair<int, uint64_t>> sections;  // level, line
    uint64_t unclosed_from = UINT64_MAX;             // no fence closes after this offset
    auto heading = [&](int level) {
        while (!sections.empty() && sections.back().first >= level) {
            if (o.line > sections.back().second + 1)
                o.s.blocks.emplace_back(sections.back().second, o.line - 1);
            sections.pop_back();
        }
        sections.emplace_back(level, o.line);
    };
    // A code span (`), strong text (** or __) or emphasis (* or _) that starts exactly at p
    // and ends before b: its end, or 0.
    auto span_at = [&](uint64_t p, uint64_t b, int rule, uint32_t& kind) -> uint64_t {
        static const char kDelims[] = {'`', '*', '_', '*', '_', '~'};
        const char d = kDelims[rule];
        // Rules 1, 2 and 5 need the delimiter doubled: **, __ and ~~. The doubled star and
        // underscore come before the single ones in the table.
        const bool twice = rule == 1 || rule == 2 || rule == 5;
        if (p >= b || t[p] != d || (twice && (p + 1 >= b || t[p + 1] != d))) return 0;
        const uint64_t body = p + (twice ? 2 : 1);
        // The delimiter must touch its text, so "* item" and "a * b" start no emphasis. Code spans
        // may begin with a blank.
        if (body >= b || t[body] == d || (rule != 0 && t[body] == ' ')) return 0;
        // The search starts one character into the body, so a span is not empty. Just the first
        // delimiter found counts: in **a*b** it is a single star, and the strong rule gives 0.
        const uint64_t e = o.find_remembered(d, body + 1, b);
        if (e >= b || (twice && (e + 1 >= b || t[e + 1] != d))) return 0;
        // Kind 0 marks struck text: the span is stepped over as a whole, but no token is added for
        // it.
        kind = rule == 0 ? 14 : twice ? (rule == 5 ? 0 : 13) : 12;
        return e + (twice ? 2 : 1);
    };
    // Spans inside one line [a, b): each starts where a word starts or one character later.
    auto inline_spans = [&](uint64_t a, uint64_t b) {
        static const char kDelims[] = {'`', '*', '_', '*', '_', '~'};
        uint64_t k = a;
        while (k < b) {
            const char c = t[k];
            if (c == '\\') {
                k += 2;
                continue;
            }
            uint64_t end = 0;
            uint32_t kind = 0;
            for (int rule = 0; rule < 6 && end == 0; ++rule) {
                // The second place is tried first, so in "(*a*)" the emphasis is found behind the
                // parenthesis. When c itself is the delimiter the span starts at k.
                uint64_t p = k + 1;
                if (c == kDelims[rule] || (end = span_at(p, b, rule, kind)) == 0)
                    end = span_at(p = k, b, rule, kind);
                if (end != 0 && kind != 0) o.add(p, end, kind);
            }
            if (end == 0 && (c == '[' || (c == '!' && k + 1 < b && t[k + 1] == '['))) {
                const uint64_t open = c == '!' ? k + 1 : k;
                // Accepts [text](target) and [text][name], with '!' in front for an image. The
                // text gets a token, the target only in the round form. An empty target is refused
                // for "()" and accepted for "[]".
                const uint64_t close = o.find_remembered(']', open + 1, b);
                if (close < b && close > open + 1 && close + 1 < b &&
                    (t[close + 1] == '(' || t[close + 1] == '[')) {
                    const char want = t[close + 1] == '(' ? ')' : ']';
                    const uint64_t last = o.find_remembered(want, close + 2, b);
                    if (last < b && (last > close + 2 || want == ']')) {
                        o.add(open + 1, close, 11);
                        if (want == ')') o.add(close + 2, last, 11);
                        end = last + 1;
                    }
                }
            }
            if (end != 0) {
                // Skips the whole span, so nothing inside it is read as another span.
                k = end;
            } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                ++k;
            } else {
                // The rest of the word is plain.
                while (k < b && std::isspace(static_cast<unsigned char>(t[k])) == 0 && t[k] != '\\')
                    ++k;
            }
        }
    };
    uint64_t i = 0;
    while (i < n) {
        if (!o.poll(i)) return false;
        const uint64_t end = o.line_end(i);
        uint64_t k = i;
        while (k < end && (t[k] == ' ' || t[k] == '\t')) ++k;
        const uint64_t next = end < n ? end + 1 : n;
        const uint64_t next_end = o.line_end(next);
        auto underline = [&](char ch) {
            // The line below must be complete, not empty and made of ch alone to turn this line
            // into a heading.
            if (next >= n || next_end >= n || next_end == next) return false;
            for (uint64_t q = next; q < next_end; ++q)
                if (t[q] != ch) return false;
            return true;
        };
        if (end < n && t[i] == '#') {
            uint64_t level = 0;
            while (i + level < end && t[i + level] == '#') ++level;
            // At most six hashes, followed by at least two characters on the line.
            if (level <= 6 && end >= i + level + 2) {
                heading(static_cast<int>(level));
                o.add(i, end, 10);
                i = end + 1;
                ++o.line;
                continue;
            }
        }
        if (end > i && end < n && (underline('=') || underline('-'))) {
            // heading is called before the line count moves, so the section starts at the title
            // and not at its underline.
            heading(underline('=') ? 1 : 2);
            o.add(i, end, 10);
            o.add(next, next_end, 10);
            o.line += 2;
            i = next_end + 1;
            continue;
        }
        if (o.at(k, "```")) {
            // A fence: up to a line that holds only ``` after blanks.
            uint64_t info = k + 3;
            uint64_t info_end = info;
            while (info_end < end &&
                   (is_word(static_cast<unsigned char>(t[info_end])) || t[info_end] == '-'))
                ++info_end;
            uint64_t body = end < n ? end + 1 : n;
            uint64_t close = body, close_end = body;
            bool found = false;
            // Once no closing line follows some line, none follows a later one either.
            if (body >= unclosed_from) close = n;
            while (close < n) {
                // The closing line holds just the three backticks after optional blanks, and it
                // must end in a line feed.
                close_end = o.line_end(close);
                uint64_t q = close;
                while (q < close_end && std::isspace(static_cast<unsigned char>(t[q])) != 0) ++q;
                if (o.at(q, "```") && q + 3 == close_end && close_end < n) {
                    found = true;
                    break;
                }
                close = close_end + 1;
            }
            // Remembers that the search from here failed. Later fences are then given up at once,
            // so a text with many unclosed ones is not read to its end for each.
            if (!found) unclosed_from = std::min(unclosed_from, body);
            uint64_t info_stop = end;
            while (info_stop > info_end &&
                   std::isspace(static_cast<unsigned char>(t[info_stop - 1])) != 0)
                --info_stop;
            // Text behind the backticks that does not begin with a name, as in "``` {x}", makes
            // this no fence. The line is then read as ordinary text.
            if (info_end == info && info_stop != info) found = false;
            if (found) {
                Lang lang = Lang::Cpp;
                const std::string_view name(t.data() + info, info_end - info);
                o.add(k, info_end, 14);
                // Counts the feed of the opening line. The body is counted by embed, or by
                // add_lines and count_lines together, and the closing line further down.
                ++o.line;
                if (!name.empty() && language_of(name, lang))
                    embed(o, lang, body, close);
                else {
                    uint64_t stop = close;
                    while (stop > body &&
                           std::isspace(static_cast<unsigned char>(t[stop - 1])) != 0)
                        --stop;
                    o.add_lines(body, stop, 14);
                    o.count_lines(stop, close);
                }
                // The loop needs no bound, since found says that backticks follow on this line.
                uint64_t q = close;
                while (t[q] != '`') ++q;
                o.add(q, close_end, 14);
                ++o.line;
                i = close_end + 1;
                continue;
            }
        }
        uint64_t rest = k;
        // Inline spans start behind the marker; otherwise the star of a list entry could be tried
        // as emphasis.
        if (k < end && (t[k] == '*' || t[k] == '-') && k + 2 < end && t[k + 1] == ' ') {
            o.add(k, k + 1, 2);
            rest = k + 2;
        } else if (k < end && std::isdigit(static_cast<unsigned char>(t[k])) != 0) {
            uint64_t d = k;
            while (d < end && std::isdigit(static_cast<unsigned char>(t[d])) != 0) ++d;
            // In "12. text" the digits and the dot are the marker.
            if (d + 2 < end && t[d] == '.' && t[d + 1] == ' ') {
                o.add(k, d + 1, 2);
                rest = d + 1;
            }
        } else if (k < end && t[k] == '>' && k + 2 < end && t[k + 1] == ' ' && end < n) {
            o.add(k, k + 1, 2);
            o.add(k + 2, end, 12);
            i = end + 1;
            ++o.line;
            continue;
        }
        inline_spans(rest, end);
        i = end + 1;
        ++o.line;
    }
    while (!sections.empty()) {
        if (o.line > sections.back().second + 1)
            o.s.blocks.emplace_back(sections.back().second, o.line - 1);
        sections.pop_back();
    }
    return true;
}

void scan_into(Session& s, Lang lang, EditorIsCancelledFn cancelled, void* ctx, bool& ok) {
    // Results of the previous text are cleared first, since a session is used again for each new
    // version. The text itself must already be in place, because Out takes its length on
    // construction.
    s.tokens.clear();
    s.pairs.clear();
    s.blocks.clear();
    Out o(s, cancelled, ctx);
    switch (lang) {
        case Lang::Shell:
            ok = scan_shell(o);
            break;
        case Lang::CMake:
            ok = scan_cmake(o);
            break;
        case Lang::Html:
        case Lang::Xml:
            ok = scan_markup(o, lang == Lang::Html);
            break;
        case Lang::Yaml:
            ok = scan_yaml(o);
            break;
        case Lang::Markdown:
            ok = scan_markdown(o);
            break;
        // The five languages of scan_code end up here; the others have scanners of their own.
        default:
            ok = scan_code(o, lang);
            break;
    }
}

// Returns false when cancelled.
bool scan(Session& s, EditorIsCancelledFn cancelled, void* ctx) {
    bool ok = true;
    scan_into(s, s.lang, cancelled, ctx, ok);
    return ok;
}

// A lower-case name and the language it selects.
struct Extension {
    const char* name;
    Lang lang;
};

// This table is also what extension_list publishes, so a name added here is both offered to the
// editor and understood by language_of.
const Extension kLanguages[] = {
    {"c", Lang::C},
    {"h", Lang::Cpp},
    {"cc", Lang::Cpp},
    {"cpp", Lang::Cpp},
    {"cxx", Lang::Cpp},
    {"hpp", Lang::Cpp},
    {"hxx", Lang::Cpp},
    {"hh", Lang::Cpp},
    {"ipp", Lang::Cpp},
    {"js", Lang::JavaScript},
    {"mjs", Lang::JavaScript},
    {"cjs", Lang::JavaScript},
    {"jsx", Lang::JavaScript},
    {"ts", Lang::JavaScript},
    {"json", Lang::Json},
    {"py", Lang::Python},
    {"pyw", Lang::Python},
    {"sh", Lang::Shell},
    {"bash", Lang::Shell},
    {"cmake", Lang::CMake},
    {"html", Lang::Html},
    {"htm", Lang::Html},
    {"xhtml", Lang::Html},
    {"xml", Lang::Xml},
    {"svg", Lang::Xml},
    {"xsd", Lang::Xml},
    {"xsl", Lang::Xml},
    {"ui", Lang::Xml},
    {"qrc", Lang::Xml},
    {"yaml", Lang::Yaml},
    {"yml", Lang::Yaml},
    {"md", Lang::Markdown},
    {"markdown", Lang::Markdown},
};

// Extensions, and the names fences give: "c++", "python", "shell", "javascript".
bool language_of(std::string_view name, Lang& lang) {
    std::string lower(name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Kept apart from the table above because these are names of languages and must not be
    // published as file extensions.
    static const Extension kNames[] = {
        {"c++", Lang::Cpp},     {"python", Lang::Python},         {"python3", Lang::Python},
        {"shell", Lang::Shell}, {"javascript", Lang::JavaScript},
    };
    for (const Extension& e : kLanguages)
        if (lower == e.name) {
            lang = e.lang;
            return true;
        }
    for (const Extension& e : kNames)
        if (lower == e.name) {
            lang = e.lang;
            return true;
        }
    // lang is left as it was, so callers can preset a default.
    return false;
}

void* th_create(const char* language) {
    // The function is called through a plain function pointer, so a failed allocation is reported
    // as null and not as an exception. A null or unknown language gives a session for C++.
    try {
        auto* s = new Session;
        Lang lang = Lang::Cpp;
        if (language != nullptr && language_of(language, lang)) s->lang = lang;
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
    // The outputs are cleared before the checks, each after its own null test, so a caller that
    // gets an error finds no stale pointer or count.
    if (out != nullptr) *out = nullptr;
    if (count != nullptr) *count = 0;
    if (session == nullptr || out == nullptr || count == nullptr ||
        (text == nullptr && length != 0))
        return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        auto* s = static_cast<Session*>(session);
        // The text is copied into the session, so th_folds and th_chains can work after the
        // caller's buffer is gone.
        s->text.assign(text != nullptr ? text : "", static_cast<size_t>(length));
        s->start = start;
        // After a cancel nothing is handed out, while the session keeps the part found so far
        // until the next call.
        if (!scan(*s, cancelled, ctx)) return EDITOR_ERR_CANCELLED;
        // At least one element is requested, because malloc(0) may return null and an empty result
        // would look like a lack of memory. The array then belongs to the caller, who returns it
        // through th_free.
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
    // Has to stay free, matching the malloc in th_highlight; null is allowed.
    std::free(tokens);
}

int32_t th_folds(void* session, EditorSyntaxNode** items, uint64_t* count) {
    if (items != nullptr) *items = nullptr;
    if (count != nullptr) *count = 0;
    if (session == nullptr || items == nullptr || count == nullptr) return EDITOR_ERR_INVALID;
    // Reads what the last th_highlight left behind and does not scan for tokens again.
    const auto* s = static_cast<const Session*>(session);
    std::vector<EditorSyntaxNode> nodes;
    for (const Pair& p : s->pairs)
        if (p.closed && p.close_line > p.open_line)
            nodes.push_back({0, 0, p.open_line, p.close_line, -1, 0, nullptr});
    for (const auto& [first, last] : s->blocks)
        nodes.push_back({0, 0, first, last, -1, 0, nullptr});
    if (s->lang == Lang::Python || s->lang == Lang::Yaml) {
        // A line opens a block when the next non-blank lines are indented deeper.
        std::vector<std::pair<uint64_t, uint64_t>> open;  // indent, line
        uint64_t line = 0, last = 0;
        auto close_to = [&](uint64_t indent) {
            while (!open.empty() && open.back().first >= indent) {
                // last is the latest line with content, so blank and comment lines at the end of a
                // block stay outside the fold.
                if (last > open.back().second)
                    nodes.push_back({0, 0, open.back().second, last, -1, 0, nullptr});
                open.pop_back();
            }
        };
        // The test includes the end of the text, so an empty last line is visited as well. at then
        // becomes size + 1 and the loop ends.
        for (std::size_t at = 0; at <= s->text.size();) {
            std::size_t end = s->text.find('\n', at);
            if (end == std::string::npos) end = s->text.size();
            const std::size_t first = s->text.find_first_not_of(" \t\r", at);
            if (first != std::string::npos && first < end && s->text[first] != '#') {
                // Indentation is counted in bytes, so a tab weighs as much as one blank.
                const uint64_t indent = first - at;
                close_to(indent);
                open.push_back({indent, line});
                last = line;
            }
            at = end + 1;
            ++line;
        }
        // Zero is not above any indentation, so this closes whatever is still open at the end.
        close_to(0);
    }
    // By first line, and of two folds that start together the longer one first, so an outer fold
    // comes before the inner.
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
    // The count is not needed, since the nodes were allocated as one block by th_folds.
    std::free(items);
}

int32_t th_chains(void* session, const uint64_t* points, uint64_t point_count, uint64_t max_depth,
                  EditorRange* out, uint64_t* counts) {
    // With no points the three arrays may be null, as nothing is read or written then.
    if (session == nullptr ||
        (point_count != 0 && (points == nullptr || out == nullptr || counts == nullptr)))
        return EDITOR_ERR_INVALID;
    const auto* s = static_cast<const Session*>(session);
    const uint64_t end = s->start + s->text.size();
    for (uint64_t k = 0; k < point_count; ++k) {
        counts[k] = 0;
        const uint64_t p = points[k];
        // A point outside the highlighted text keeps its count of 0. The end itself is allowed, so
        // a cursor behind the last character gets a chain.
        if (p < s->start || p > end) continue;
        const uint64_t at = p - s->start;
        std::vector<std::pair<uint64_t, uint64_t>> chain;
        auto push = [&](uint64_t a, uint64_t b) {
            // Ranges grow outwards: a new one must contain the last and be larger, so a repeated
            // or crossing range is dropped and each step of the selection changes something.
            if (chain.empty() || (a <= chain.back().first && b >= chain.back().second &&
                                  b - a > chain.back().second - chain.back().first))
                chain.emplace_back(a, b);
        };
        // The token at or before the point: a word, or a string or comment to look into.
        const auto tok =
            std::upper_bound(s->tokens.begin(), s->tokens.end(), at,
                             [](uint64_t v, const EditorToken& t) { return v < t.offset; });
        // The search finds the first token that starts behind the point, so the one before it is
        // the candidate. This relies on tokens being in offset order.
        const EditorToken* t = tok == s->tokens.begin() ? nullptr : &*(tok - 1);
        // A point directly behind a token still belongs to it, so a cursor after a word selects
        // that word.
        if (t != nullptr && at > t->offset + t->length) t = nullptr;
        if (t != nullptr && t->kind != 1 && t->kind != 4) {
            // Keywords, types, numbers and names are selected whole. Operators and punctuation add
            // nothing, and the chain then starts at the brackets.
            if (t->kind == 2 || t->kind == 3 || t->kind == 5 || t->kind == 7 || t->kind == 8)
                push(t->offset, t->offset + t->length);
        } else if (t != nullptr && at < t->offset + t->length) {
            // Inside a comment or string the word around the point comes first, limited to the
            // token. A string adds itself as the next step; a comment does not.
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
        // The last bracket opened strictly before the point, or -1. It may already be closed, in
        // which case the loop passes on to its parent.
        int64_t idx = pr == s->pairs.begin() ? -1 : static_cast<int64_t>(pr - s->pairs.begin()) - 1;
        while (idx >= 0 && chain.size() < max_depth) {
            const Pair& q = s->pairs[static_cast<std::size_t>(idx)];
            // In "(a [b] c)" with the point at 7, before c, the square bracket closed at 5 and is
            // passed over. The chain is 7 to 8, then 1 to 8 for the contents and 0 to 9 with the
            // parentheses. A point right before the closer still counts as inside.
            if (q.closed && at <= q.close) {
                push(q.open + 1, q.close);
                push(q.open, q.close + 1);
            }
            idx = q.parent;
        }
        for (const auto& r : chain) {
            // One bracket adds up to two ranges, so the chain may have grown past the limit by
            // now. The outermost ranges are the ones left out.
            if (counts[k] >= max_depth) break;
            // Each point owns max_depth places in out, so point 2 with a limit of 10 writes from
            // index 20. The caller has to provide point_count times max_depth ranges.
            out[k * max_depth + counts[k]++] = {r.first + s->start, r.second + s->start};
        }
    }
    return EDITOR_OK;
}

const char* const* extension_list() {
    // The static vector owns the array whose address is published, so the pointer stays valid
    // after the call. A null entry marks its end.
    static const auto list = [] {
        std::vector<const char*> out;
        for (const Extension& e : kLanguages) out.push_back(e.name);
        out.push_back(nullptr);
        return out;
    }();
    return list.data();
}

EditorPluginInfo make_info() {
    // Value-initialised, so entries this plugin does not set keep their empty defaults.
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "org.qel.tree_highlight";
    info.name = "Tree highlighter";
    info.capabilities = EDITOR_CAP_HIGHLIGHTER | EDITOR_CAP_SYNTAX_TREE;
    info.highlight_extensions = extension_list();
    info.highlight_create = &th_create;
    info.highlight_destroy = &th_destroy;
    info.highlight = &th_highlight;
    // The two free functions belong to their producers: this one takes the tokens of th_highlight,
    // syntax_free the nodes of th_folds.
    info.highlight_free = &th_free;
    info.syntax_folds = &th_folds;
    info.syntax_free = &th_syntax_free;
    info.syntax_selection_chains = &th_chains;
    return info;
}

// Filled during static initialisation and then constant, so each registration call returns the
// same address.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
