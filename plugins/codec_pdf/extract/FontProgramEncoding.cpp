/*
 * Finds the built-in encoding of a Type 1 font program by scanning its clear text, without running
 * any PostScript. The stream's head is read up to a limit, cut before the encrypted part and split
 * into tokens. The scan then looks for /Encoding and either notes the standard encoding or gathers
 * the code and name pairs. Whatever is missing or unreadable leaves the result at its default.
 */
#include "FontProgramEncoding.h"

#include <algorithm>
#include <cstdlib>

#include "ChunkedBytes.h"
#include "PDFParser.h"

namespace pdfimport {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// PostScript tokens of the clear text: names keep their slash, a brace or bracket is a token of
// its own, comments and strings are stepped over.
class Tokens {
  public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // Returns a view into the text, and an empty view at the end. The loop first steps over white
    // space, comments and strings in whatever order they come.
    std::string_view next() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (is_space(c)) {
                ++at_;
            } else if (c == '%') {
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else if (c == '(') {
                // Parentheses nest, so (a(b)c) ends at the last one. A backslash hides the
                // character after it from the count, and a string that never closes runs to the
                // end of the text.
                int depth = 0;
                for (; at_ < text_.size(); ++at_) {
                    if (text_[at_] == '\\') {
                        ++at_;
                    } else if (text_[at_] == '(') {
                        ++depth;
                    } else if (text_[at_] == ')' && --depth == 0) {
                        ++at_;
                        break;
                    }
                }
            } else {
                break;
            }
        }
        if (at_ >= text_.size()) return {};
        const size_t start = at_;
        const char c = text_[at_++];
        // A slash starts a name instead of standing alone, so /A/B gives two tokens, while <<
        // gives two single ones.
        if (c != '/' && is_delimiter(c)) return text_.substr(start, 1);
        while (at_ < text_.size() && !is_space(text_[at_]) && !is_delimiter(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// Accepts one to three decimal digits up to 255, so 065 gives 65 while 256 and 8#101 are refused.
// The range matters because the code becomes an index into names.
bool code_of(std::string_view token, int& code) {
    if (token.empty() || token.size() > 3) return false;
    int value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    code = value;
    return true;
}

}  // namespace

FontProgramEncoding parse_font_program_encoding(std::string_view text) {
    FontProgramEncoding out;
    // A program kept in segments (PFB) starts with a segment header.
    if (text.size() >= 6 && static_cast<uint8_t>(text[0]) == 0x80 && text[1] == 1) {
        // The header is six bytes: the 0x80 mark, the type 1 for clear text and a four-byte
        // length.
        text.remove_prefix(6);
    }
    // The encoding lies in the clear text, before the encrypted part starts.
    const size_t eexec = text.find("eexec");
    if (eexec != std::string_view::npos) text = text.substr(0, eexec);
    Tokens tokens(text);
    for (std::string_view token = tokens.next();; token = tokens.next()) {
        if (token.empty()) return out;
        if (token != "/Encoding") continue;
        const std::string_view value = tokens.next();
        if (value == "StandardEncoding") {
            out.kind = FontProgramEncoding::Kind::standard;
            return out;
        }
        // Just a count followed by the word array, as in /Encoding 256 array, leads on to the
        // pairs. Any other form, such as an array in brackets, is passed over and the search goes
        // on.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (tokens.next() == "array") break;
    }
    // `dup code /name put` until the array is defined.
    bool named = false;
    // The last three tokens, oldest first, so that a put can be judged by what stood before it.
    std::string_view previous[3];
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
        // Stops at the end of the array's definition, so a later dup and put in the program is not
        // taken for an encoding entry.
        if (token == "def" || token == "readonly") break;
        int code = 0;
        // At the put of "dup 65 /A put" the window holds dup, 65 and /A, so names[65] becomes A.
        // The usual loop that fills the array with /.notdef has no dup in that place and is
        // ignored. If a code comes twice, the later name wins.
        if (token == "put" && previous[0] == "dup" && code_of(previous[1], code) &&
            previous[2].size() > 1 && previous[2][0] == '/') {
            out.names[static_cast<size_t>(code)] = std::string(previous[2].substr(1));
            named = true;
        }
        previous[0] = previous[1];
        previous[1] = previous[2];
        previous[2] = token;
    }
    // An array without a single readable pair does not count as a custom encoding.
    if (named) out.kind = FontProgramEncoding::Kind::custom;
    return out;
}

FontProgramEncoding read_font_program_encoding(PDFParser& parser, QPDFObjectHandle font) {
    if (!font.isDictionary()) return {};
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) return {};
    QPDFObjectHandle program = descriptor.getKey("/FontFile");
    if (!program.isStream()) return {};
    uint64_t limit = kMaxFontProgramHead;
    QPDFObjectHandle clear = program.getDict().getKey("/Length1");
    if (clear.isInteger() && clear.getIntValue() > 0) {
        // Length1 gives the length of the clear text, so nothing behind it needs decoding. A
        // missing, zero or negative value leaves the fixed limit in force.
        limit = std::min<uint64_t>(limit, static_cast<uint64_t>(clear.getIntValue()));
    }
    ChunkedBytes bytes;
    if (!parser.ReadStreamHead(program, limit, bytes)) return {};
    // The parser needs one contiguous block, and head must live until it returns, since its tokens
    // are views into these bytes. The names in the result are copies.
    const std::vector<uint8_t> head = bytes.to_vector();
    return parse_font_program_encoding(
        std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
}

}  // namespace pdfimport
