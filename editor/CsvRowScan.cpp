#include "editor/CsvRowScan.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#define QEL_CSV_SCAN_X86 1
#include <immintrin.h>
#endif

namespace editor {
namespace {

size_t scan_portable(const unsigned char* p, size_t n, bool& in_quotes, uint32_t* out) {
    bool quoted = in_quotes;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n' && !quoted)
            out[count++] = static_cast<uint32_t>(i);
    }
    in_quotes = quoted;
    return count;
}

#if defined(QEL_CSV_SCAN_X86)

// Bit i of the result is the XOR of bits 0..i: set where an odd number of quotes stand at or
// before i, that is inside a quoted stretch (a line feed is never a quote, so "at or before" and
// "before" agree on it).
[[gnu::always_inline]] inline uint64_t prefix_xor(uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The same as one carry-less multiply by all ones.
[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline uint64_t prefix_xor_clmul(uint64_t x) {
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<int64_t>(x)),
                                                 _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
}

// The row ends of one 64-byte step from the prefix XOR of its quote bits and its line-feed bits;
// `carry` is all ones when the step starts inside quotes and becomes the same for its end.
[[gnu::always_inline]] inline uint64_t row_ends_of(uint64_t inside, uint64_t feeds,
                                                   uint64_t& carry) {
    inside ^= carry;
    carry = 0 - (inside >> 63);
    return feeds & ~inside;
}

// Writes the positions of the bits, plus `base`, to `out`. Four are written whatever the count
// (a step seldom has more), so the common step takes no branch on it.
[[gnu::always_inline]] inline uint32_t* emit(uint64_t bits, uint32_t base, uint32_t* out) {
    const int count = std::popcount(bits);
    out[0] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    out[1] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    out[2] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    out[3] = base + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    for (int k = 4; k < count; ++k) {
        out[k] = base + static_cast<uint32_t>(std::countr_zero(bits));
        bits &= bits - 1;
    }
    return out + count;
}

[[gnu::always_inline]] inline uint64_t mask16x4(const unsigned char* p, __m128i needle) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const auto part = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + k), needle)));
        m |= uint64_t{part} << (16 * k);
    }
    return m;
}

size_t scan_sse2(const unsigned char* p, size_t n, uint64_t& state, uint32_t*& out) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i feed = _mm_set1_epi8('\n');
    uint64_t carry = state;
    uint32_t* at = out;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const uint64_t quotes = mask16x4(p + i, quote);
        const uint64_t feeds = mask16x4(p + i, feed);
        at = emit(row_ends_of(prefix_xor(quotes), feeds, carry), static_cast<uint32_t>(i), at);
    }
    state = carry;
    out = at;
    return i;
}

[[gnu::target("avx2,bmi,popcnt,pclmul")]] size_t scan_avx2(const unsigned char* p, size_t n,
                                                           uint64_t& state, uint32_t*& out) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i feed = _mm256_set1_epi8('\n');
    uint64_t carry = state;
    uint32_t* at = out;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i a = _mm256_loadu_si256(v);
        const __m256i b = _mm256_loadu_si256(v + 1);
        const uint64_t quotes =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, quote))) |
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, quote)))}
                << 32;
        const uint64_t feeds =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, feed))) |
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, feed)))} << 32;
        at =
            emit(row_ends_of(prefix_xor_clmul(quotes), feeds, carry), static_cast<uint32_t>(i), at);
    }
    state = carry;
    out = at;
    return i;
}

bool cpu_has_clmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul");
    }();
    return has;
}

#endif

}  // namespace

size_t csv_row_ends_into(NewlineScanPath path, std::span<const unsigned char> bytes,
                         bool& in_quotes, uint32_t* out) {
    const unsigned char* p = bytes.data();
    const size_t n = bytes.size();
#if defined(QEL_CSV_SCAN_X86)
    if (path != NewlineScanPath::Portable) {
        uint64_t carry = in_quotes ? ~uint64_t{0} : 0;
        uint32_t* at = out;
        // The row scan's widest loop is its AVX2 one.
        const bool wide = path == NewlineScanPath::Avx2 || path == NewlineScanPath::Avx512;
        const size_t body =
            wide && cpu_has_clmul() ? scan_avx2(p, n, carry, at) : scan_sse2(p, n, carry, at);
        in_quotes = carry != 0;
        const auto before = static_cast<size_t>(at - out);
        const size_t tail = scan_portable(p + body, n - body, in_quotes, at);
        for (size_t k = 0; k < tail; ++k) at[k] += static_cast<uint32_t>(body);
        return before + tail;
    }
#else
    (void)path;
#endif
    return scan_portable(p, n, in_quotes, out);
}

void csv_row_ends_with(NewlineScanPath path, std::span<const unsigned char> bytes, bool& in_quotes,
                       std::vector<uint32_t>& out) {
    // Pieces keep the scratch room small whatever the span.
    constexpr size_t kPiece = 64 * 1024;
    std::vector<uint32_t> room(csv_row_ends_room(std::min(kPiece, bytes.size())));
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const auto piece = bytes.subspan(at, std::min(kPiece, bytes.size() - at));
        const size_t count = csv_row_ends_into(path, piece, in_quotes, room.data());
        for (size_t k = 0; k < count; ++k) out.push_back(static_cast<uint32_t>(at) + room[k]);
    }
}

NewlineScanPath best_csv_row_scan_path() {
    static const NewlineScanPath path = best_newline_scan_path();
    return path;
}

void csv_row_ends(std::span<const unsigned char> bytes, bool& in_quotes,
                  std::vector<uint32_t>& out) {
    csv_row_ends_with(best_csv_row_scan_path(), bytes, in_quotes, out);
}

}  // namespace editor
