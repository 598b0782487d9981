#include "editor/CsvRowScan.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define QEL_CSV_SCAN_X86 1
#include <immintrin.h>
#endif

namespace editor {
namespace {

void scan_portable(const unsigned char* p, size_t n, bool& in_quotes, std::vector<uint32_t>& out) {
    bool quoted = in_quotes;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\n' && !quoted)
            out.push_back(static_cast<uint32_t>(i));
    }
    in_quotes = quoted;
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

// The row ends of one 64-byte step from its quote and line-feed bits.
[[gnu::always_inline]] inline uint64_t row_end_bits(uint64_t quotes, uint64_t feeds,
                                                    uint64_t& carry) {
    if (quotes == 0) return feeds & ~carry;
    const uint64_t inside = prefix_xor(quotes) ^ carry;
    // All ones when the step ends inside quotes.
    carry = 0 - (inside >> 63);
    return feeds & ~inside;
}

void emit(uint64_t bits, uint32_t base, std::vector<uint32_t>& out) {
    while (bits != 0) {
        out.push_back(base + static_cast<uint32_t>(__builtin_ctzll(bits)));
        bits &= bits - 1;
    }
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

size_t scan_sse2(const unsigned char* p, size_t n, uint64_t& carry, std::vector<uint32_t>& out) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i feed = _mm_set1_epi8('\n');
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const uint64_t bits = row_end_bits(mask16x4(p + i, quote), mask16x4(p + i, feed), carry);
        if (bits != 0) emit(bits, static_cast<uint32_t>(i), out);
    }
    return i;
}

[[gnu::target("avx2,bmi,popcnt")]] size_t scan_avx2(const unsigned char* p, size_t n,
                                                    uint64_t& carry, std::vector<uint32_t>& out) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i feed = _mm256_set1_epi8('\n');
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
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, feed)))}
                << 32;
        const uint64_t bits = row_end_bits(quotes, feeds, carry);
        if (bits != 0) emit(bits, static_cast<uint32_t>(i), out);
    }
    return i;
}

#endif

}  // namespace

void csv_row_ends_with(NewlineScanPath path, std::span<const unsigned char> bytes, bool& in_quotes,
                       std::vector<uint32_t>& out) {
    const unsigned char* p = bytes.data();
    const size_t n = bytes.size();
#if defined(QEL_CSV_SCAN_X86)
    if (path != NewlineScanPath::Portable) {
        uint64_t carry = in_quotes ? ~uint64_t{0} : 0;
        const size_t body = path == NewlineScanPath::Avx2 ? scan_avx2(p, n, carry, out)
                                                          : scan_sse2(p, n, carry, out);
        in_quotes = carry != 0;
        const size_t before = out.size();
        scan_portable(p + body, n - body, in_quotes, out);
        for (size_t k = before; k < out.size(); ++k) out[k] += static_cast<uint32_t>(body);
        return;
    }
#else
    (void)path;
#endif
    scan_portable(p, n, in_quotes, out);
}

void csv_row_ends(std::span<const unsigned char> bytes, bool& in_quotes,
                  std::vector<uint32_t>& out) {
    static const NewlineScanPath path = best_newline_scan_path();
    csv_row_ends_with(path, bytes, in_quotes, out);
}

}  // namespace editor
