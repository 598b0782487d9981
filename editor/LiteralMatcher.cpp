/*
 * Finds a fixed byte string in a text, with or without regard to case, and counts bytes with the
 * same choice of vector widths. The constructor picks one of two searches: a screen on two rare
 * bytes of the pattern, or memchr for the bytes a match can start with. Both only propose
 * positions, which verify then confirms, and both go from left to right, so find returns the first
 * match at or after its start. The scan path is one process-wide atomic, read at each call; it
 * changes the speed and not the results.
 */
#include "editor/LiteralMatcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QEL_X86 1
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
    // Folded, except that a lone byte of 0x80 or more keeps its raw value. Comparisons must look
    // at length too: a stray 0xE9 and the two-byte U+00E9 have the same cp.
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
    // A sequence cut off by the end, or one with a wrong continuation byte, counts as its first
    // byte alone, so nothing past end is read. A whole one gathers six bits per byte: E2 82 AC
    // starts with 2, becomes 0x82 and then 0x20AC, with length 3.
    if (static_cast<uint64_t>(end - p) <= more) return {b, 1};
    for (uint32_t i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {b, 1};
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return {fold_code_point(cp), more + 1};
}

// Bytes from the most to the least common in source code and prose; the rest are rarer still.
constexpr std::string_view kByCommonness =
    " etaonisrlcdhu\npmf_g.y,bw=();v\"*k-/"
    "x0>1:'<{}2#&\t[]EST3ACIRNDOLP4M5F6789+!|qj%z\\UBHGVWXKYJQZ"
    "$@?^~`";

// A higher score means a more common byte. Space is at index 0 and scores 300, 'e' scores 299, and
// the last listed byte still stays above 200, so unlisted bytes are always preferred as the rare
// ones.
constexpr uint32_t byte_score(unsigned char b) {
    const size_t at = kByCommonness.find(static_cast<char>(b));
    if (at != std::string_view::npos) return static_cast<uint32_t>(300 - at);
    return b >= 0x80 ? 60 : 1;  // UTF-8 text is common, control bytes are not
}

// A case-blind screen stops at both forms of a letter, so their scores add up: 'e' and 'E' give
// 299 + 250 = 549. As a single byte reaches 300 at most, a digit or sign in the pattern beats
// every letter there.
uint32_t score_of(unsigned char b, bool case_blind) {
    if (!case_blind || !is_ascii_letter(b)) return byte_score(b);
    return byte_score(static_cast<unsigned char>(b | 0x20)) +
           byte_score(static_cast<unsigned char>(b & ~0x20));
}

// AVX2 is asked of the running processor, because its functions are compiled for that target one
// by one. SSE2 is settled at compile time by the build's own flags.
ScanPath detect_scan_path() {
#if defined(QEL_X86)
    if (__builtin_cpu_supports("avx2")) return ScanPath::Avx2;
#if defined(__SSE2__)
    return ScanPath::Sse2;
#endif
#endif
    return ScanPath::Bytes;
}

std::atomic<ScanPath>& scan_path() {
    static std::atomic<ScanPath> path{detect_scan_path()};
    return path;
}

}  // namespace

// An empty literal gives the largest 32-bit value, as if its bytes were as common as can be.
uint32_t rarest_byte_score(std::string_view literal, bool case_blind) {
    uint32_t rarest = ~uint32_t{0};
    for (const char c : literal) {
        rarest = std::min(rarest, score_of(static_cast<unsigned char>(c), case_blind));
    }
    return rarest;
}

ScanPath widest_scan_path() {
    static const ScanPath widest = detect_scan_path();
    return widest;
}

// The request is capped at what the processor can run, since an AVX2 function on a machine without
// it would end in an illegal instruction. The cap relies on the ScanPath values rising with the
// width. Relaxed order is enough, as no other data is published through this value.
void force_scan_path(ScanPath path) {
    scan_path().store(std::min(path, widest_scan_path()), std::memory_order_relaxed);
}

ScanPath current_scan_path() {
    return scan_path().load(std::memory_order_relaxed);
}

namespace {

ByteCount count_bytes_scalar(const unsigned char* p, uint64_t n, unsigned char byte,
                             unsigned char other) {
    ByteCount out;
    for (uint64_t i = 0; i < n; ++i) {
        out.count += p[i] == byte ? 1 : 0;
        out.other_seen = out.other_seen || p[i] == other;
    }
    return out;
}

#if defined(QEL_X86) && defined(__SSE2__)
// The hardware prefetcher alone keeps too few lines in flight for a scan from memory this short
// per byte. A prefetch never faults, so the address may lie past the text; it is formed as an
// integer because such a pointer would not be valid.
constexpr uintptr_t kPrefetchAhead = 2048;

[[gnu::always_inline]] inline void prefetch_ahead(const unsigned char* at) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + kPrefetchAhead),
                 _MM_HINT_T0);
}

ByteCount count_bytes_sse2(const unsigned char* p, uint64_t n, unsigned char byte,
                           unsigned char other) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(byte));
    const __m128i w = _mm_set1_epi8(static_cast<char>(other));
    __m128i seen = _mm_setzero_si128();
    ByteCount out;
    uint64_t i = 0;
    while (n - i >= 16) {
        // Up to 255 steps add their -1s into byte lanes before the lanes are summed.
        __m128i lanes = _mm_setzero_si128();
        // A compare yields 0xFF, which is -1, in each equal lane, so subtracting it adds one. A
        // lane holds at most 255, and a 256th step could wrap it to 0 and lose 256 hits.
        for (uint32_t k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, v));
            seen = _mm_or_si128(seen, _mm_cmpeq_epi8(x, w));
        }
        // The sum of differences against zero adds the eight lanes of each half into a 64-bit
        // number, at most 8 * 255 = 2040, so nothing overflows before the halves are added.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        out.count += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    const ByteCount rest = count_bytes_scalar(p + i, n - i, byte, other);
    out.count += rest.count;
    out.other_seen = rest.other_seen || _mm_movemask_epi8(seen) != 0;
    return out;
}

__attribute__((target("avx2"))) ByteCount count_bytes_avx2(const unsigned char* p, uint64_t n,
                                                           unsigned char byte,
                                                           unsigned char other) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(byte));
    const __m256i w = _mm256_set1_epi8(static_cast<char>(other));
    __m256i seen = _mm256_setzero_si256();
    ByteCount out;
    uint64_t i = 0;
    if (byte == other) {
        // A plain count (line numbers): two steps at a time, nothing else seen.
        while (n - i >= 64) {
            __m256i lanes = _mm256_setzero_si256();
            // Each step can add two to a lane, so 127 steps reach 254; one more could reach 256
            // and wrap to 0.
            for (uint32_t k = 0; k < 127 && n - i >= 64; ++k, i += 64) {
                prefetch_ahead(p + i);
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
                const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
                lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(x, v));
                lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(y, v));
            }
            const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
            out.count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                         static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                         static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                         static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
        }
    }
    // After the loop above fewer than 64 bytes are left, so this runs at most once for a plain
    // count. When the two bytes differ, it does the main work and also gathers sightings of the
    // other one.
    while (n - i >= 32) {
        __m256i lanes = _mm256_setzero_si256();
        for (uint32_t k = 0; k < 255 && n - i >= 32; ++k, i += 32) {
            prefetch_ahead(p + i);
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(x, v));
            seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(x, w));
        }
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
        out.count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                     static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                     static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                     static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    out.other_seen = _mm256_movemask_epi8(seen) != 0;
    if (i < n && n >= 32) {
        // The last 32 bytes again, without the lanes already counted: no byte loop for the rest,
        // which line counts between nearby matches would run at every match.
        const uint64_t back = n - 32;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + back));
        // Between 1 and 31 bytes are left here, so the shift also stays between 1 and 31. With n =
        // 70 and i = 64, back is 38 and skip is 26: the shift drops bytes 38 to 63, which were
        // counted before, and keeps the six bits for bytes 64 to 69.
        const uint32_t skip = static_cast<uint32_t>(i - back);
        const uint32_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, v)));
        const uint32_t others =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, w)));
        out.count += static_cast<uint64_t>(__builtin_popcount(hits >> skip));
        out.other_seen = out.other_seen || (others >> skip) != 0;
    } else {
        // Reached with nothing left, or with a text shorter than 32 bytes, where stepping back
        // from the end would read before its start.
        const ByteCount rest = count_bytes_sse2(p + i, n - i, byte, other);
        out.count += rest.count;
        out.other_seen = out.other_seen || rest.other_seen;
    }
    // The counted byte is seen wherever it was counted, also in the steps that did not look.
    if (byte == other) out.other_seen = out.count != 0;
    return out;
}
#endif

}  // namespace

ByteCount count_byte_seeing(std::string_view text, char byte, char other) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto b = static_cast<unsigned char>(byte);
    const auto o = static_cast<unsigned char>(other);
#if defined(QEL_X86) && defined(__SSE2__)
    switch (current_scan_path()) {
        case ScanPath::Avx2:
            return count_bytes_avx2(p, text.size(), b, o);
        case ScanPath::Sse2:
            return count_bytes_sse2(p, text.size(), b, o);
        case ScanPath::Bytes:
            break;
    }
#endif
    return count_bytes_scalar(p, text.size(), b, o);
}

uint64_t count_byte(std::string_view text, char byte) {
    // Seeing the counted byte itself costs nothing extra.
    return count_byte_seeing(text, byte, byte).count;
}

// Sets up one of two searches. The two-byte screen needs two positions, and without regard to case
// it needs a pure ASCII pattern, because its 0x20 mask folds ASCII letters only. Other patterns
// get a short list of possible first bytes. An empty pattern sets up neither, and find turns it
// away.
LiteralMatcher::LiteralMatcher(std::string_view pattern, bool case_sensitive)
    : pattern_(pattern), case_sensitive_(case_sensitive) {
    if (pattern_.empty()) return;
    bool ascii = true;
    for (char c : pattern_) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    use_prefilter_ = pattern_.size() >= 2 && (case_sensitive_ || ascii);
    const auto f = static_cast<unsigned char>(pattern_.front());
    if (use_prefilter_) {
        const bool blind = !case_sensitive_;
        const auto* p = reinterpret_cast<const unsigned char*>(pattern_.data());
        const auto n = static_cast<uint32_t>(pattern_.size());
        uint32_t best = 0;
        for (uint32_t i = 1; i < n; ++i) {
            // Strictly less, so the earliest of equally rare bytes wins. In a case-sensitive "int
            // x" the scores are 294, 295, 298, 300 and 265, which puts the first screen on the x
            // at offset 4 and the second on the i at offset 0.
            if (score_of(p[i], blind) < score_of(p[best], blind)) best = i;
        }
        // The second screen is worth most on a different byte value.
        uint32_t second = best == 0 ? 1 : 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (i == best) continue;
            const bool differs = (p[i] | 0x20) != (p[best] | 0x20);
            const bool second_differs = (p[second] | 0x20) != (p[best] | 0x20);
            // A different value goes before a lower score: for "xx=" the first screen takes the x
            // at 0, and the second moves from the x at 1 (265) to the = at 2 (275). Letters that
            // differ only in case count as the same value.
            if ((differs && !second_differs) ||
                (differs == second_differs && score_of(p[i], blind) < score_of(p[second], blind))) {
                second = i;
            }
        }
        rare1_at_ = best;
        rare2_at_ = second;
        // Setting bit 0x20 maps 'K' (0x4B) and 'k' (0x6B) to 0x6B and no other byte to it. For
        // bytes that are not letters the mask must stay 0, or '[' and '{' would pass for each
        // other.
        rare1_mask_ = (blind && is_ascii_letter(p[best])) ? 0x20 : 0;
        rare2_mask_ = (blind && is_ascii_letter(p[second])) ? 0x20 : 0;
        rare1_ = p[best] | rare1_mask_;
        rare2_ = p[second] | rare2_mask_;
        return;
    }
    auto add_start = [this](unsigned char b) {
        // A byte listed twice would only make the search run memchr for it twice.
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
    // A malformed start is compared as a raw byte, so it has no other case and the byte added
    // above is enough.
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

// Tells whether the pattern matches at pos; the caller must ensure that pos plus the pattern's
// length does not pass size. The case-blind loop needs no bound for the text, since both sides
// advance by equal lengths. Characters of the text are read up to the end of the whole text, so a
// pattern ending in a cut sequence does not match the first byte of a complete one.
bool LiteralMatcher::verify(const unsigned char* text, uint64_t pos, uint64_t size) const {
    const auto* pat = reinterpret_cast<const unsigned char*>(pattern_.data());
    const uint64_t n = pattern_.size();
    if (case_sensitive_) return std::memcmp(text + pos, pat, n) == 0;
    const unsigned char* t = text + pos;
    const unsigned char* text_end = text + size;
    const unsigned char* p = pat;
    const unsigned char* pat_end = pat + n;
    while (p < pat_end) {
        // Two ASCII bytes are compared without decoding. If only one side is ASCII, the slow path
        // below turns it down by length or value.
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

// Tries start positions one by one up to and including last. Both offsets are below the pattern's
// length n, so the reads stay inside the text, whose size is last + n.
std::optional<uint64_t> LiteralMatcher::find_bytes(const unsigned char* text, uint64_t from,
                                                   uint64_t last) const {
    const uint64_t n = pattern_.size();
    for (uint64_t p = from; p <= last; ++p) {
        if ((text[p + rare1_at_] | rare1_mask_) == rare1_ &&
            (text[p + rare2_at_] | rare2_mask_) == rare2_ && verify(text, p, last + n)) {
            return p;
        }
    }
    return std::nullopt;
}

#if defined(QEL_X86) && defined(__SSE2__)
std::optional<uint64_t> LiteralMatcher::find_sse2(const unsigned char* text, uint64_t from,
                                                  uint64_t last) const {
    const uint64_t n = pattern_.size();
    const __m128i v1 = _mm_set1_epi8(static_cast<char>(rare1_));
    const __m128i m1 = _mm_set1_epi8(static_cast<char>(rare1_mask_));
    const __m128i v2 = _mm_set1_epi8(static_cast<char>(rare2_));
    const __m128i m2 = _mm_set1_epi8(static_cast<char>(rare2_mask_));
    const unsigned char* a = text + rare1_at_;
    const unsigned char* b = text + rare2_at_;
    uint64_t p = from;
    // Sixteen candidate positions per step, all at or before `last`.
    while (p <= last && last - p >= 15) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, m1), v1),
                                          _mm_cmpeq_epi8(_mm_or_si128(y, m2), v2));
        auto bits = static_cast<uint32_t>(_mm_movemask_epi8(hit));
        while (bits != 0) {
            // Bit k stands for position p + k, so taking the lowest set bit first returns the
            // leftmost match. Clearing it moves on to the next candidate when verify says no.
            const uint64_t candidate = p + static_cast<uint64_t>(__builtin_ctz(bits));
            if (verify(text, candidate, last + n)) return candidate;
            bits &= bits - 1;
        }
        p += 16;
    }
    // Fewer than 16 start positions are left, or none; with p at last + 1 the byte loop returns
    // empty at once.
    return find_bytes(text, p, last);
}

__attribute__((target("avx2"))) std::optional<uint64_t> LiteralMatcher::find_avx2(
    const unsigned char* text, uint64_t from, uint64_t last) const {
    const uint64_t n = pattern_.size();
    const __m256i v1 = _mm256_set1_epi8(static_cast<char>(rare1_));
    const __m256i m1 = _mm256_set1_epi8(static_cast<char>(rare1_mask_));
    const __m256i v2 = _mm256_set1_epi8(static_cast<char>(rare2_));
    const __m256i m2 = _mm256_set1_epi8(static_cast<char>(rare2_mask_));
    const unsigned char* a = text + rare1_at_;
    const unsigned char* b = text + rare2_at_;
    // A macro, not a lambda: a lambda would not inherit the function's target.
#define QEL_SCREEN(at)                                                                           \
    _mm256_and_si256(                                                                            \
        _mm256_cmpeq_epi8(                                                                       \
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + (at))), m1), \
            v1),                                                                                 \
        _mm256_cmpeq_epi8(                                                                       \
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + (at))), m2), \
            v2))
    // Confirms the candidates of one 32-bit mask from the lowest position up; an empty result
    // sends the caller on to later positions.
    auto verify_bits = [&](uint64_t at, uint32_t bits) -> std::optional<uint64_t> {
        while (bits != 0) {
            const uint64_t candidate = at + static_cast<uint64_t>(__builtin_ctz(bits));
            if (verify(text, candidate, last + n)) return candidate;
            bits &= bits - 1;
        }
        return std::nullopt;
    };
    uint64_t p = from;
    // Sixty-four positions per step while no candidate shows, then thirty-two.
    while (p <= last && last - p >= 63) {
        prefetch_ahead(a + p);
        const __m256i h0 = QEL_SCREEN(p);
        const __m256i h1 = QEL_SCREEN(p + 32);
        // testz gives 1 when all bits are zero, so one test passes over 64 positions without a
        // candidate. When there is one, h0 is checked before h1 to keep the leftmost match first.
        if (_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1)) == 0) {
            if (auto hit = verify_bits(p, static_cast<uint32_t>(_mm256_movemask_epi8(h0)))) {
                return hit;
            }
            if (auto hit = verify_bits(p + 32, static_cast<uint32_t>(_mm256_movemask_epi8(h1)))) {
                return hit;
            }
        }
        p += 64;
    }
    // Runs at most once, as fewer than 64 positions are left. The up to 31 that remain after it go
    // to the SSE2 search and from there to the byte loop.
    while (p <= last && last - p >= 31) {
        if (auto hit = verify_bits(p, static_cast<uint32_t>(_mm256_movemask_epi8(QEL_SCREEN(p))))) {
            return hit;
        }
        p += 32;
    }
#undef QEL_SCREEN
    return find_sse2(text, p, last);
}
#else
// Without SSE2 in the build both wide searches fall back to the byte loop, so the dispatch below
// needs no conditions of its own.
std::optional<uint64_t> LiteralMatcher::find_sse2(const unsigned char* text, uint64_t from,
                                                  uint64_t last) const {
    return find_bytes(text, from, last);
}

std::optional<uint64_t> LiteralMatcher::find_avx2(const unsigned char* text, uint64_t from,
                                                  uint64_t last) const {
    return find_bytes(text, from, last);
}
#endif

std::optional<uint64_t> LiteralMatcher::find_prefiltered(const unsigned char* text, uint64_t from,
                                                         uint64_t last) const {
    switch (current_scan_path()) {
        case ScanPath::Avx2:
            return find_avx2(text, from, last);
        case ScanPath::Sse2:
            return find_sse2(text, from, last);
        case ScanPath::Bytes:
            break;
    }
    return find_bytes(text, from, last);
}

// Looks for the nearest of the start bytes and verifies there. The end used here lies just after
// last, not at the end of the text, because a later start leaves no room for the pattern; verify
// gets the full size instead.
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
            // Only the list entries at the rejected position move on. The others still point to
            // their next hit, so a start byte that is rare or absent is not searched for again
            // after every failed candidate.
            if (hits[i] == hit) hits[i] = next(starts_[i], hit + 1);
        }
    }
}

std::optional<uint64_t> LiteralMatcher::find(std::string_view text, uint64_t start) const {
    const uint64_t n = pattern_.size();
    const uint64_t size = text.size();
    // The size is compared before the subtraction, which would wrap for a text shorter than the
    // pattern. With 10 bytes and a pattern of 3 the last start is 7, so a start of 8 finds
    // nothing.
    if (n == 0 || size < n || start > size - n) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const uint64_t last = size - n;
    if (use_prefilter_) return find_prefiltered(bytes, start, last);
    return find_by_first_byte(bytes, start, last, size);
}

}  // namespace editor
