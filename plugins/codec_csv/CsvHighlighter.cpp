/*
 * Turns CSV or TSV text into an array of coloured tokens in a single forward scan. The delimiter
 * is guessed from the start of the text and selects a 256-entry lookup table, which lets the scan
 * skip plain bytes quickly. Tokens come out in ascending offset order, and fields in even columns
 * below the header get none.
 */
#include "codec_csv/CsvHighlighter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace qel_plugin {

namespace {

// kPlain must stay 0: classes_for value-initialises its table and sets only three entries.
enum class ByteClass : uint8_t { kPlain = 0, kQuote, kDelimiter, kLineFeed };

constexpr std::array<ByteClass, 256> classes_for(char delimiter) {
    std::array<ByteClass, 256> table{};
    table[static_cast<unsigned char>('"')] = ByteClass::kQuote;
    table[static_cast<unsigned char>(delimiter)] = ByteClass::kDelimiter;
    table[static_cast<unsigned char>('\n')] = ByteClass::kLineFeed;
    return table;
}

constexpr std::array<ByteClass, 256> kCommaClasses = classes_for(',');
constexpr std::array<ByteClass, 256> kTabClasses = classes_for('\t');

bool grow(TokenArray& out, size_t wanted) {
    size_t capacity = std::max<size_t>(out.capacity, 64);
    while (capacity < wanted) capacity *= 2;
    // A failed realloc leaves the old block in out.data, so the caller can still free it.
    auto* data = static_cast<EditorToken*>(std::realloc(out.data, capacity * sizeof(EditorToken)));
    if (data == nullptr) return false;
    out.data = data;
    out.capacity = capacity;
    return true;
}

}  // namespace

char guess_delimiter(std::string_view text) {
    const size_t limit = std::min<size_t>(text.size(), 4096);
    bool in_quotes = false;
    size_t commas = 0;
    size_t tabs = 0;
    size_t line_feeds = 0;
    for (size_t i = 0; i < limit && line_feeds < 5; ++i) {
        const char c = text[i];
        if (c == '"') {
            // A doubled quote inside a field toggles twice and leaves the state unchanged.
            in_quotes = !in_quotes;
        } else if (!in_quotes) {
            if (c == ',') {
                ++commas;
            } else if (c == '\t') {
                ++tabs;
            } else if (c == '\n') {
                ++line_feeds;
            }
        }
    }
    // A tie, including text with neither character, gives a comma.
    return tabs > commas ? '\t' : ',';
}

// One pass that stops only at quotes, delimiters and line feeds; inside quotes it jumps to the
// closing quote. Tokens go straight into the array the host receives.
bool csv_tokens(std::string_view text, TokenArray& out) {
    const std::array<ByteClass, 256>& classes =
        guess_delimiter(text) == '\t' ? kTabClasses : kCommaClasses;
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    // About one token every three bytes in dense files; pages are touched only when written.
    if (!grow(out, text.size() / 3 + 16)) return false;
    bool header = true;
    bool odd_column = false;
    size_t field_start = 0;
    // Emits the field ending before `at`, skipping empty ones. For "a,b\n1,2" the header gives
    // tokens at 0 and 2, and the second row only the one at 6.
    const auto field = [&](size_t at) {
        if (at > field_start && (header || odd_column))
            out.data[out.size++] = {field_start, at - field_start,
                                    header ? kCsvHeaderClass : kCsvStringClass};
    };
    const unsigned char* p = begin;
    for (;;) {
        while (p != end && classes[*p] == ByteClass::kPlain) ++p;
        if (p == end) break;
        // A delimiter can add two tokens, its field and itself, so room for both is secured before
        // the switch.
        if (out.size + 2 > out.capacity && !grow(out, out.size + 2)) return false;
        const size_t at = static_cast<size_t>(p - begin);
        switch (classes[*p]) {
            case ByteClass::kQuote: {
                const void* close = std::memchr(p + 1, '"', static_cast<size_t>(end - p - 1));
                if (close == nullptr) return true;  // unclosed: the rest is one quoted field
                // field_start stays put, so the quotes belong to the field. In "a""b" the jump
                // lands on the third quote, which opens a new quoted stretch ending at the last.
                p = static_cast<const unsigned char*>(close) + 1;
                continue;
            }
            case ByteClass::kDelimiter:
                field(at);
                out.data[out.size++] = {at, 1, kCsvDelimiterClass};
                odd_column = !odd_column;
                break;
            default:  // line feed
                field(at);
                header = false;
                odd_column = false;
                break;
        }
        field_start = at + 1;
        ++p;
    }
    // The last field may have no line feed after it and still needs a slot.
    if (out.size + 1 > out.capacity && !grow(out, out.size + 1)) return false;
    field(text.size());
    return true;
}

}  // namespace qel_plugin
