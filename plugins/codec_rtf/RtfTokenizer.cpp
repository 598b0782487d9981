#include "RtfTokenizer.h"

#include <algorithm>
#include <limits>

namespace qel_app {

namespace {

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void RtfTokenizer::skip_fallback() {
    for (int32_t skipped = 0; skipped < fallback_ && !at_end(); ++skipped) {
        const unsigned char c = peek();
        if (c == '{' || c == '}') return;
        if (c == '\\') {
            if (pos_ + 1 < bytes_.size() && peek(1) == '\'') {
                pos_ = std::min(pos_ + 4, bytes_.size());
                continue;
            }
            return;
        }
        ++pos_;
    }
}

RtfToken RtfTokenizer::next() {
    RtfToken token;
    while (!at_end()) {
        const unsigned char c = peek();
        ++pos_;
        if (c == '\r' || c == '\n') continue;
        if (c == '{') {
            token.kind = RtfToken::open;
            return token;
        }
        if (c == '}') {
            token.kind = RtfToken::close;
            return token;
        }
        if (c != '\\') {
            token.kind = RtfToken::text;
            token.character = c;
            return token;
        }
        if (at_end()) break;
        const unsigned char e = peek();
        if (is_letter(e)) {
            const qsizetype start = pos_;
            while (!at_end() && is_letter(peek())) ++pos_;
            token.name.assign(bytes_.data() + start, size_t(pos_ - start));
            bool negative = false;
            if (!at_end() && peek() == '-') {
                negative = true;
                ++pos_;
            }
            int64_t value = 0;
            while (!at_end() && peek() >= '0' && peek() <= '9') {
                // Further digits are consumed but no longer added, so a long number cannot
                // overflow 64 bits before the clamps below.
                if (value < 1'000'000'000'000) value = value * 10 + (peek() - '0');
                token.has_value = true;
                ++pos_;
            }
            if (negative) value = -value;
            token.value = int32_t(std::clamp<int64_t>(value, -32767, 32767));
            token.value32 = int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
            // One space belongs to the control word as its delimiter; a second one is text.
            if (!at_end() && peek() == ' ') ++pos_;
            token.kind = RtfToken::word;
            if (token.name == "uc" && token.has_value) {
                fallback_ = std::max(token.value32, 0);
            } else if (token.name == "u" && token.has_value) {
                token.kind = RtfToken::text;
                token.character = uint16_t(token.value);
                skip_fallback();
            }
            return token;
        }
        ++pos_;
        if (e == '\'') {
            token.kind = RtfToken::hex;
            int value = 0;
            for (qsizetype i = 0; i < 2 && pos_ + i < bytes_.size(); ++i) {
                const int digit = hex_value(peek(i));
                if (digit < 0) break;
                value = value * 16 + digit;
            }
            // Both digit positions are passed even when one is not hexadecimal, and the end of the
            // bytes bounds the move. \'e9 gives 14 * 16 + 9 = 233.
            pos_ = std::min(pos_ + 2, bytes_.size());
            token.character = uint16_t(value);
            return token;
        }
        if (e == '*') {
            token.kind = RtfToken::word;
            token.name = "*";
            return token;
        }
        // Other control symbols produce no token, and the loop goes on after them.
        if (e == '\\' || e == '{' || e == '}') {
            token.kind = RtfToken::text;
            token.character = e;
            return token;
        }
    }
    return token;
}

}  // namespace qel_app
