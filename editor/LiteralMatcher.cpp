#include "editor/LiteralMatcher.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/CaseFolding.h"

namespace editor {
namespace {

bool is_ascii_letter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

unsigned char ascii_lower(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

// One character for case-blind comparison: a complete 2-, 3- or 4-byte sequence inside [p, end),
// else a single byte of its own (left unfolded when 0x80 or more).
struct Char {
    uint32_t cp;
    uint32_t length;
};

Char read_char(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = *p;
    uint32_t more = 0;
    uint32_t cp = b;
    if (b >= 0xC0 && b <= 0xDF) {
        more = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF7) {
        more = 3;
        cp = b & 0x07;
    }
    if (more == 0) return {b < 0x80 ? fold_code_point(b) : b, 1};
    if (static_cast<uint64_t>(end - p) <= more) return {b, 1};
    for (uint32_t i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {b, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return {fold_code_point(cp), more + 1};
}

}  // namespace

LiteralMatcher::LiteralMatcher(std::string_view pattern, bool case_sensitive)
    : pattern_(pattern), case_sensitive_(case_sensitive) {
    if (pattern_.empty()) return;
    bool ascii = true;
    for (char c : pattern_) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    use_prefilter_ = pattern_.size() >= 2 && (case_sensitive_ || ascii);
    const auto f = static_cast<unsigned char>(pattern_.front());
    const auto l = static_cast<unsigned char>(pattern_.back());
    first_mask_ = (!case_sensitive_ && is_ascii_letter(f)) ? 0x20 : 0;
    last_mask_ = (!case_sensitive_ && is_ascii_letter(l)) ? 0x20 : 0;
    first_ = f | first_mask_;
    last_ = l | last_mask_;
    if (use_prefilter_) return;
    auto add_start = [this](unsigned char b) {
        for (uint8_t i = 0; i < start_count_; ++i) {
            if (starts_[i] == b) return;
        }
        starts_[start_count_++] = b;
    };
    add_start(f);
    if (case_sensitive_) return;
    if (f < 0x80) {
        if (is_ascii_letter(f)) add_start(static_cast<unsigned char>(f ^ 0x20));
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pattern_.data());
    const Char first = read_char(p, p + pattern_.size());
    if (first.length == 1) return;
    // Folds keep the UTF-8 length, so each code point folding to the same one has a lead byte
    // of the same form: 0xC0 | high bits for 2 bytes, 0xE0 | ... for 3, 0xF0 | ... for 4.
    for (const uint32_t delta : {0u, 0x20u, 0x50u}) {
        if (first.cp < delta || fold_code_point(first.cp - delta) != first.cp) continue;
        const uint32_t cp = first.cp - delta;
        const unsigned shift = 6 * (first.length - 1);
        const unsigned char marker = first.length == 2 ? 0xC0 : first.length == 3 ? 0xE0 : 0xF0;
        add_start(static_cast<unsigned char>(marker | (cp >> shift)));
    }
}

bool LiteralMatcher::verify(const unsigned char* text, uint64_t pos, uint64_t size) const {
    const auto* pat = reinterpret_cast<const unsigned char*>(pattern_.data());
    const uint64_t n = pattern_.size();
    if (case_sensitive_) return std::memcmp(text + pos, pat, n) == 0;
    const unsigned char* t = text + pos;
    const unsigned char* text_end = text + size;
    const unsigned char* p = pat;
    const unsigned char* pat_end = pat + n;
    while (p < pat_end) {
        if (*p < 0x80 && *t < 0x80) {
            if (ascii_lower(*p) != ascii_lower(*t)) return false;
            ++p;
            ++t;
            continue;
        }
        const Char pc = read_char(p, pat_end);
        const Char tc = read_char(t, text_end);
        if (pc.length != tc.length || pc.cp != tc.cp) return false;
        p += pc.length;
        t += tc.length;
    }
    return true;
}

std::optional<uint64_t> LiteralMatcher::find_prefiltered(const unsigned char* text, uint64_t from,
                                                         uint64_t last) const {
    const uint64_t n = pattern_.size();
    uint64_t p = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
    const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
    const __m128i last_v = _mm_set1_epi8(static_cast<char>(last_));
    const __m128i last_mask = _mm_set1_epi8(static_cast<char>(last_mask_));
    // Sixteen candidate positions per step, all at or before `last`.
    while (p <= last && last - p >= 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + n - 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first),
                                          _mm_cmpeq_epi8(_mm_or_si128(b, last_mask), last_v));
        auto bits = static_cast<uint32_t>(_mm_movemask_epi8(hit));
        while (bits != 0) {
            const uint64_t candidate = p + static_cast<uint64_t>(__builtin_ctz(bits));
            if (verify(text, candidate, last + n)) return candidate;
            bits &= bits - 1;
        }
        p += 16;
    }
#endif
    for (; p <= last; ++p) {
        if ((text[p] | first_mask_) == first_ && (text[p + n - 1] | last_mask_) == last_ &&
            verify(text, p, last + n)) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> LiteralMatcher::find_by_first_byte(const unsigned char* text, uint64_t from,
                                                           uint64_t last, uint64_t size) const {
    const unsigned char* end = text + last + 1;
    auto next = [&](unsigned char b, const unsigned char* at) -> const unsigned char* {
        if (at >= end) return end;
        const void* hit = std::memchr(at, b, static_cast<size_t>(end - at));
        return hit != nullptr ? static_cast<const unsigned char*>(hit) : end;
    };
    // The next hit of each start byte is kept, so each byte is searched once per start byte.
    const unsigned char* hits[3] = {end, end, end};
    for (uint8_t i = 0; i < start_count_; ++i) hits[i] = next(starts_[i], text + from);
    while (true) {
        const unsigned char* hit = end;
        for (uint8_t i = 0; i < start_count_; ++i) hit = std::min(hit, hits[i]);
        if (hit >= end) return std::nullopt;
        const auto pos = static_cast<uint64_t>(hit - text);
        if (verify(text, pos, size)) return pos;
        for (uint8_t i = 0; i < start_count_; ++i) {
            if (hits[i] == hit) hits[i] = next(starts_[i], hit + 1);
        }
    }
}

std::optional<uint64_t> LiteralMatcher::find(std::string_view text, uint64_t start) const {
    const uint64_t n = pattern_.size();
    const uint64_t size = text.size();
    if (n == 0 || size < n || start > size - n) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const uint64_t last = size - n;
    if (use_prefilter_) return find_prefiltered(bytes, start, last);
    return find_by_first_byte(bytes, start, last, size);
}

}  // namespace editor
