#include "editor/SingleByteDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace editor {
namespace {

using encoding::TextEncoding;

// Input decoded per step of feed(): the zero-filled room past the text stays this small.
constexpr size_t kStepBytes = 64 * 1024;
// Room for the fixed four-byte store of the last byte.
constexpr size_t kSlackBytes = 16;

// Stores a form whole, one store, and steps over the bytes of it that count (none for a byte
// that is dropped). The length is the form's fourth byte in memory.
inline char* put(char* out, uint32_t form, bool kept = true) {
    std::memcpy(out, &form, 4);
    const uint32_t length = std::endian::native == std::endian::little ? form >> 24 : form & 0xFF;
    return out + (kept ? length : 0);
}

// Sixteen bytes through the table, four to a step so the loop costs little per byte; a bit of
// `kept` clear drops its byte.
inline char* put16(char* out, const unsigned char* in, const std::array<uint32_t, 256>& forms,
                   unsigned kept = 0xFFFF) {
    for (unsigned k = 0; k < 16; k += 4) {
        out = put(out, forms[in[k]], ((kept >> k) & 1u) != 0);
        out = put(out, forms[in[k + 1]], ((kept >> (k + 1)) & 1u) != 0);
        out = put(out, forms[in[k + 2]], ((kept >> (k + 2)) & 1u) != 0);
        out = put(out, forms[in[k + 3]], ((kept >> (k + 3)) & 1u) != 0);
    }
    return out;
}

}  // namespace

bool SingleByteDecoder::handles(TextEncoding encoding) {
    return encoding::single_byte_table(encoding) != nullptr;
}

SingleByteDecoder::SingleByteDecoder(TextEncoding encoding, bool keep_breaks)
    : keep_breaks_(keep_breaks) {
    const auto* table = encoding::single_byte_table(encoding);
    if (table == nullptr) table = encoding::single_byte_table(TextEncoding::Windows1252);
    for (uint32_t b = 0; b < 256; ++b) {
        char form[4] = {};
        const char* end = encoding::write_utf8(std::min<uint32_t>((*table)[b], 0xFFFF), form);
        form[3] = static_cast<char>(end - form);
        std::memcpy(&forms_[b], form, 4);
    }
    if (keep_breaks_) return;
    // Every CR becomes an LF; the LF of a CRLF is dropped where it is read.
    const char lf[4] = {'\n', 0, 0, 1};
    std::memcpy(&forms_['\r'], lf, 4);
}

void SingleByteDecoder::feed(std::string_view part, std::string& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(part.data());
    for (size_t pos = 0; pos < part.size(); pos += kStepBytes) {
        const size_t n = std::min(kStepBytes, part.size() - pos);
        const size_t old = out.size();
        out.resize(old + n * 3 + kSlackBytes);
        const char* end = decode(in + pos, n, out.data() + old);
        out.resize(static_cast<size_t>(end - out.data()));
    }
}

LineBreakCounts SingleByteDecoder::breaks() const {
    LineBreakCounts counts;
    counts.crlf = crlf_;
    counts.cr = all_cr_ - crlf_;
    counts.lf = all_lf_ - crlf_;
    return counts;
}

EolKind SingleByteDecoder::finish() {
    const LineBreakCounts counts = breaks();
    all_cr_ = all_lf_ = crlf_ = 0;
    after_cr_ = false;
    return majority_eol(counts);
}

char* SingleByteDecoder::decode(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    uint64_t cr = 0;
    uint64_t lf = 0;
    uint64_t crlf = 0;
    unsigned after_cr = after_cr_ ? 1u : 0u;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i cr_bytes = _mm_set1_epi8('\r');
    const __m128i lf_bytes = _mm_set1_epi8('\n');
    __m128i cr_sums = zero;  // two 64-bit sums each
    __m128i lf_sums = zero;
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i is_cr = _mm_cmpeq_epi8(v, cr_bytes);
        const __m128i is_lf = _mm_cmpeq_epi8(v, lf_bytes);
        cr_sums = _mm_add_epi64(cr_sums, _mm_sad_epu8(_mm_sub_epi8(zero, is_cr), zero));
        lf_sums = _mm_add_epi64(lf_sums, _mm_sad_epu8(_mm_sub_epi8(zero, is_lf), zero));
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(is_cr));
        // The LFs right after a CR, the previous block's last byte included.
        const unsigned pairs =
            ((crs << 1) | after_cr) & static_cast<unsigned>(_mm_movemask_epi8(is_lf));
        unsigned dropped = keep_breaks_ ? 0u : pairs;
        after_cr = crs >> 15;
        if (pairs != 0) crlf += static_cast<uint64_t>(std::popcount(pairs));
        if (dropped == 0) {
            if ((static_cast<unsigned>(_mm_movemask_epi8(v)) | crs) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                out += 16;
            } else {
                // A CR is written by the table, so no byte needs a test.
                out = put16(out, in + i, forms_);
            }
            continue;
        }
        out = put16(out, in + i, forms_, ~dropped);
    }
    cr += static_cast<uint64_t>(_mm_cvtsi128_si64(cr_sums)) +
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(cr_sums, cr_sums)));
    lf += static_cast<uint64_t>(_mm_cvtsi128_si64(lf_sums)) +
          static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lf_sums, lf_sums)));
#endif
    for (; i < n; ++i) {
        const unsigned char b = in[i];
        const bool is_lf = b == '\n';
        const bool pair = is_lf && after_cr != 0;
        after_cr = b == '\r' ? 1u : 0u;
        cr += after_cr;
        lf += is_lf ? 1u : 0u;
        crlf += pair ? 1u : 0u;
        out = put(out, forms_[b], !pair || keep_breaks_);
    }
    after_cr_ = after_cr != 0;
    all_cr_ += cr;
    all_lf_ += lf;
    crlf_ += crlf;
    return out;
}

}  // namespace editor
