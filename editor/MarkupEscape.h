#pragma once

// The one escaper of markup text: "&", "<" and ">" always become references, the double quote
// and the apostrophe where the caller asks (attribute values, XML that must survive any quoting).
// No other character is touched: no other entity is ever produced. A template over the code unit,
// so UTF-8 text and UTF-16 text (the Qt plug-ins') share the loop; standard library only.

#include <cstddef>
#include <string>
#include <string_view>

namespace editor {

// Which quotes become references besides "&", "<" and ">"; flags to combine.
enum MarkupQuotes : unsigned {
    kEscapeNoQuotes = 0,
    kEscapeDoubleQuote = 1,  // "&quot;"
    kEscapeApostrophe = 2,   // "&apos;"
};

// The reference that stands for `c`, or null when `c` is written as it is.
template <class Char>
constexpr const char* markup_reference(Char c, unsigned quotes) {
    switch (c) {
        case Char('&'):
            return "&amp;";
        case Char('<'):
            return "&lt;";
        case Char('>'):
            return "&gt;";
        case Char('"'):
            return (quotes & kEscapeDoubleQuote) != 0 ? "&quot;" : nullptr;
        case Char('\''):
            return (quotes & kEscapeApostrophe) != 0 ? "&apos;" : nullptr;
        default:
            return nullptr;
    }
}

// Walks `text` in order, handing each stretch that needs no escaping to `plain(pointer, length)`
// (whole, never one unit at a time) and each reference to `reference(const char*)`.
template <class Char, class Plain, class Reference>
void escape_markup(std::basic_string_view<Char> text, unsigned quotes, Plain&& plain,
                   Reference&& reference) {
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = markup_reference(text[i], quotes);
        if (entity == nullptr) continue;
        if (i > copied) plain(text.data() + copied, i - copied);
        reference(entity);
        copied = i + 1;
    }
    if (text.size() > copied) plain(text.data() + copied, text.size() - copied);
}

// Appends `text` to `out` escaped.
inline void append_escaped(std::string& out, std::string_view text, unsigned quotes) {
    escape_markup(
        text, quotes, [&](const char* p, size_t n) { out.append(p, n); },
        [&](const char* entity) { out += entity; });
}

}  // namespace editor
