/*
 * Turns the bytes of a content stream into operators and operand objects, one per call of next().
 * Tokens come from qpdf's tokenizer, and containers grow on the open_ stack until their closing
 * token arrives, when they move into their parent or into operands_. Operands pile up across calls
 * until the caller runs clear_operands(), which also restarts the object count. Whenever next()
 * returns, open_ is empty, so no half-built container survives a call. Once ended_ is set, each
 * further call returns Step::end. The tokenizer and the inline image skip share the position of
 * source_.
 */
#include "ContentReader.h"

#include <charconv>

namespace pdfimport {

namespace {

bool is_white(uint8_t c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool is_delimiter(uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// std::from_chars takes no leading plus sign, so one is stepped over first: "+1.5" gives 1.5. Text
// that does not parse, or a magnitude a double cannot hold, gives 0.
double parse_real(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc()) return 0;
    return value;
}

// Text is tried as a 64-bit integer first. 9223372036854775807 still fits; 9223372036854775808
// does not, so it becomes a real of about 9.22e18, and readers of the object must check kind
// before using int_value.
void set_integer(ContentObject& object, const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    int64_t value = 0;
    if (std::from_chars(first, last, value).ec == std::errc()) {
        object.kind = ContentObject::integer;
        object.int_value = value;
    } else {
        // Too many digits for 64 bits: keep the magnitude.
        object.kind = ContentObject::real;
        object.real_value = parse_real(text);
    }
}

const std::string kContext = "content stream";

}  // namespace

ContentReader::ContentReader(ChunkedBytes bytes)
    : source_(std::make_shared<ContentSource>(std::move(bytes))) {
    // With this set, qpdf reports the end of the data as a token type of its own instead of an
    // error, and next() handles it in its default case.
    tokenizer_.allowEOF();
}

// Both must be reset together, since pending_ counts the objects held in operands_, nested ones
// included. Without the reset of pending_ a long stream of small operators would reach the limit.
void ContentReader::clear_operands() {
    operands_.clear();
    pending_ = 0;
}

// The object that brings the count to exactly kMaxPendingObjects is still accepted; the one after
// it is refused.
bool ContentReader::count_object() {
    return ++pending_ <= kMaxPendingObjects;
}

ContentReader::Step ContentReader::next() {
    if (ended_) return Step::end;
    for (;;) {
        // The true argument makes qpdf hand back a bad token instead of throwing, and 0 sets no
        // limit on the token length.
        QPDFTokenizer::Token token = tokenizer_.readToken(source_, kContext, true, 0);
        ContentObject value;
        switch (token.getType()) {
            case QPDFTokenizer::tt_word:
                // A word is an operator just at the top level. Inside an open array or dictionary
                // it is kept as a keyword item, so an unclosed bracket swallows the operators
                // behind it.
                if (open_.empty()) {
                    op_ = token.getValue();
                    return Step::op;
                }
                value.kind = ContentObject::keyword;
                value.bytes = token.getValue();
                break;
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open:
                // The container counts when it opens, before its items, so the limit also holds
                // for one that is never closed: [1 [2 3]] counts five objects. With 64 containers
                // open, the next opening token gives too_many.
                if (open_.size() >= kMaxNesting || !count_object()) {
                    ended_ = true;
                    open_.clear();
                    return Step::too_many;
                }
                open_.emplace_back();
                open_.back().kind = token.getType() == QPDFTokenizer::tt_array_open
                                        ? ContentObject::array
                                        : ContentObject::dictionary;
                continue;
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close: {
                const auto want = token.getType() == QPDFTokenizer::tt_array_close
                                      ? ContentObject::array
                                      : ContentObject::dictionary;
                // A closing token must match the innermost container, so a stray ] or a >> that
                // meets an open array ends the stream.
                bool good = !open_.empty() && open_.back().kind == want;
                if (good && want == ContentObject::dictionary) {
                    const std::vector<ContentObject>& items = open_.back().items;
                    // Dictionary items lie flat as key, value, key, value. << /A 1 /B >> has three
                    // items and fails here, and the loop below requires a name at each even index.
                    good = items.size() % 2 == 0;
                    for (size_t i = 0; good && i < items.size(); i += 2) {
                        good = items[i].kind == ContentObject::name;
                    }
                }
                if (!good) {
                    ended_ = true;
                    open_.clear();
                    return Step::end;
                }
                // The container is moved out before pop_back() destroys its slot. After the pop,
                // open_.back() is the parent that receives it.
                value = std::move(open_.back());
                open_.pop_back();
                // Counted when opened.
                if (open_.empty()) {
                    operands_.push_back(std::move(value));
                    return Step::operand;
                }
                open_.back().items.push_back(std::move(value));
                continue;
            }
            case QPDFTokenizer::tt_integer:
                set_integer(value, token.getValue());
                break;
            case QPDFTokenizer::tt_real:
                value.kind = ContentObject::real;
                value.real_value = parse_real(token.getValue());
                break;
            case QPDFTokenizer::tt_string:
                value.kind = ContentObject::string;
                value.bytes = token.getValue();
                break;
            case QPDFTokenizer::tt_name:
                value.kind = ContentObject::name;
                // The token's value begins with the slash, which is dropped here.
                value.bytes = token.getValue().substr(1);
                break;
            case QPDFTokenizer::tt_bool:
                value.kind = ContentObject::boolean;
                value.flag = token.getValue() == "true";
                break;
            case QPDFTokenizer::tt_null:
            case QPDFTokenizer::tt_brace_open:
            case QPDFTokenizer::tt_brace_close:
                // Braces belong to PostScript functions, never to page content: read as null.
                break;
            case QPDFTokenizer::tt_space:
            case QPDFTokenizer::tt_comment:
                continue;
            default:  // end of data, a bad token
                // Containers still open are thrown away, while operands returned earlier stay in
                // operands_ until the caller clears them.
                ended_ = true;
                open_.clear();
                return Step::end;
        }
        // Scalars are counted here, after they are built. The one past the limit is dropped, not
        // stored.
        if (!count_object()) {
            ended_ = true;
            open_.clear();
            return Step::too_many;
        }
        if (open_.empty()) {
            operands_.push_back(std::move(value));
            return Step::operand;
        }
        open_.back().items.push_back(std::move(value));
    }
}

// Slides a window of three bytes over the data, looking for white space, E, I. With " ab EI Q"
// left after ID, the window matches at bytes 3 to 5, byte 6 is white, and reading resumes at byte
// 7, the Q. The white space right after ID can itself open the match, as in image data of no
// length. With fewer than three bytes left, or no match, the source moves to the end.
void ContentReader::skip_inline_image_data() {
    const ChunkedBytes& bytes = source_->bytes();
    const uint64_t size = bytes.size();
    uint64_t pos = position();
    uint64_t end = size;
    if (size - pos >= 3) {
        uint8_t prev2 = bytes.at(pos);
        uint8_t prev1 = bytes.at(pos + 1);
        uint8_t current = bytes.at(pos + 2);
        pos += 3;
        for (;;) {
            if (is_white(prev2) && prev1 == 'E' && current == 'I') {
                if (pos >= size) break;
                const uint8_t after = bytes.at(pos++);
                if (is_white(after)) {
                    end = pos;
                    break;
                }
                if (is_delimiter(after)) {
                    end = pos - 1;  // it starts the next token
                    break;
                }
                // What followed was ordinary data, as in " EIx", so the window moves on by one
                // byte and the search continues.
                prev2 = 'E';
                prev1 = 'I';
                current = after;
                continue;
            }
            if (pos >= size) break;
            prev2 = prev1;
            prev1 = current;
            current = bytes.at(pos++);
        }
    }
    // The tokenizer reads from this same source, so the following next() starts at the new
    // position.
    source_->seek(static_cast<qpdf_offset_t>(end), SEEK_SET);
}

}  // namespace pdfimport
