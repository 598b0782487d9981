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

}  // namespace

bool SingleByteDecoder::handles(TextEncoding encoding) {
    return encoding::single_byte_table(encoding) != nullptr;
}

SingleByteDecoder::SingleByteDecoder(TextEncoding encoding) {
    const auto* table = encoding::single_byte_table(encoding);
    if (table == nullptr) table = encoding::single_byte_table(TextEncoding::Windows1252);
    for (uint32_t b = 0; b < 256; ++b) {
        char* end = encoding::write_utf8((*table)[b], forms_[b].bytes);
        forms_[b].length = static_cast<uint32_t>(end - forms_[b].bytes);
        max_length_ = std::max(max_length_, forms_[b].length);
    }
}

void SingleByteDecoder::feed(std::string_view part, std::string& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(part.data());
    for (size_t pos = 0; pos < part.size(); pos += kStepBytes) {
        const size_t n = std::min(kStepBytes, part.size() - pos);
        const size_t old = out.size();
        out.resize(old + n * max_length_ + kSlackBytes);
        const char* end = decode(in + pos, n, out.data() + old);
        out.resize(static_cast<size_t>(end - out.data()));
    }
}

EolKind SingleByteDecoder::finish() {
    if (pending_cr_) ++counts_.cr;
    pending_cr_ = false;
    const EolKind kind = majority_eol(counts_);
    counts_ = {};
    return kind;
}

char* SingleByteDecoder::decode(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    if (pending_cr_ && n > 0) {
        pending_cr_ = false;
        if (in[0] == '\n') {
            ++counts_.crlf;
            i = 1;
        } else {
            ++counts_.cr;
        }
    }
    uint64_t lf = 0;
    while (i < n) {
#ifdef __SSE2__
        // Sixteen ASCII bytes without a CR are copied as they are, their LFs counted.
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const int cr = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            if ((_mm_movemask_epi8(v) | cr) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                const int nl = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
                lf += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(nl)));
                out += 16;
                i += 16;
                continue;
            }
        }
#endif
        const size_t stop = std::min(n, i + 16);
        while (i < stop) {
            const unsigned char b = in[i++];
            if (b == '\r') {
                *out++ = '\n';
                if (i == n) {
                    pending_cr_ = true;
                } else if (in[i] == '\n') {
                    ++counts_.crlf;
                    ++i;
                } else {
                    ++counts_.cr;
                }
                continue;
            }
            // A fixed four-byte store is one instruction; the length says how much of it counts.
            const Form& f = forms_[b];
            std::memcpy(out, f.bytes, 4);
            out += f.length;
            lf += b == '\n';
        }
    }
    counts_.lf += lf;
    return out;
}

}  // namespace editor
