/*
 * Converts a stream of UTF-8 slices, which may be cut inside a character, into bytes of a target
 * encoding appended to the caller's string. Targets with a reverse table take a bulk path that
 * writes one byte per character, UTF-8 is copied through, and the rest go one code point at a
 * time. Between calls the encoder holds the unfinished sequence, the count of bytes taken so far
 * and the first error, whose offset is counted from the start of the stream. Slices must be fed in
 * order and followed by finish, since only finish can tell that a cut sequence will never be
 * completed.
 */
#include "editor/Encoder.h"

#include <array>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace editor::encoding {
namespace {

// Byte for every BMP code point of a single-byte target; 0 where it has none (U+0000 is ASCII and
// never looked up). Nothing above the BMP is in any of the tables.
using DirectTable = std::array<uint8_t, 0x10000>;

// Inverts the upper half of the byte-to-code-point table, so Windows-1251 byte 0xCF, which is
// U+041F, gives t[0x41F] = 0xCF. The encoding must have such a table, as the pointer is
// dereferenced unchecked. If two bytes share a code point, the higher one wins.
std::unique_ptr<DirectTable> make_direct(TextEncoding encoding) {
    auto t = std::make_unique<DirectTable>();
    t->fill(0);
    const auto& forward = *single_byte_table(encoding);
    for (uint32_t b = 0x80; b < 256; ++b) (*t)[forward[b]] = static_cast<uint8_t>(b);
    return t;
}

// Each 64 KiB table is built on first use and then kept; initialisation of a function-local static
// is thread-safe. Null sends feed to its general loop.
const DirectTable* direct_table(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1251: {
            static const auto t = make_direct(encoding);
            return t.get();
        }
        case TextEncoding::Cp866: {
            static const auto t = make_direct(encoding);
            return t.get();
        }
        case TextEncoding::Windows1252: {
            static const auto t = make_direct(encoding);
            return t.get();
        }
        default:
            return nullptr;
    }
}

// On an error or a cut, `read` stops before the offending sequence, and at most one of the two is
// set.
struct SingleByteResult {
    uint64_t read = 0;     // bytes of `text` taken
    uint64_t written = 0;  // bytes stored at `dst`
    bool cut_off = false;  // stopped at a sequence the text ends inside
    std::optional<EncodeError> error;
};

// Every sequence gives one byte, so `dst` needs room for text.size() bytes only. Offsets in errors
// are relative to `text`.
SingleByteResult encode_single_byte(std::string_view text, const DirectTable& table, char* dst) {
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const uint64_t n = text.size();
    char* const begin = dst;
    uint64_t pos = 0;
    SingleByteResult r;
    while (pos < n) {
        const uint8_t lead = src[pos];
        if (lead < 0x80) {
#ifdef __SSE2__
            // dst never runs ahead of pos, so a full 16-byte store stays inside the room given.
            if (pos + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pos));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
                const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(v));
                // The lowest set bit marks the first non-ASCII byte: with four ASCII bytes before
                // it, run is 4. The store copied all 16 bytes, but those past the run are
                // overwritten later or trimmed by the caller. The lead is ASCII, so run is at
                // least 1 and the loop advances.
                const uint32_t run = mask == 0 ? 16 : static_cast<uint32_t>(__builtin_ctz(mask));
                dst += run;
                pos += run;
                continue;
            }
#endif
            *dst++ = static_cast<char>(lead);
            ++pos;
            continue;
        }
        // Shortcut for two-byte sequences: D0 9F gives (0x10 << 6) | 0x1F = 0x41F. Leads C0 and C1
        // are left out because they could only be overlong forms; a missing or wrong second byte
        // falls through to read_code_point, which tells cut from invalid.
        if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < n && (src[pos + 1] & 0xC0) == 0x80) {
            const uint32_t cp = ((lead & 0x1Fu) << 6) | (src[pos + 1] & 0x3Fu);
            const uint8_t byte = table[cp];
            if (byte == 0) {
                r.error = EncodeError{pos, cp, false};
                break;
            }
            *dst++ = static_cast<char>(byte);
            pos += 2;
            continue;
        }
        const Utf8Step step = read_code_point(text, pos);
        if (step.status == Utf8Step::kOk) {
            // The bound keeps code points above the BMP from indexing past the table.
            const uint8_t byte = step.code_point < 0x10000 ? table[step.code_point] : 0;
            if (byte == 0) {
                r.error = EncodeError{pos, step.code_point, false};
                break;
            }
            *dst++ = static_cast<char>(byte);
            pos += step.length;
        } else if (step.status == Utf8Step::kInvalid) {
            r.error = EncodeError{pos, lead, true};
            break;
        } else {
            r.cut_off = true;
            break;
        }
    }
    r.read = pos;
    r.written = static_cast<uint64_t>(dst - begin);
    return r;
}

}  // namespace

bool Encoder::feed(std::string_view slice, std::string& out) {
    if (error) return false;
    if (!bom_written) {
        out.append(bom(encoding));
        bom_written = true;
    }
    // Copied without validation, so nothing becomes pending and malformed input raises no error
    // here.
    if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Bom) {
        out.append(slice);
        consumed += slice.size();
        return true;
    }

    // Offset in the whole stream of the first byte of `text`.
    uint64_t base = consumed - pending.size();
    consumed += slice.size();

    if (const DirectTable* table = direct_table(encoding)) {
        std::string_view text = slice;
        if (!pending.empty()) {
            // Finish the cut sequence from the head of the slice instead of copying all of it.
            std::string head = pending;
            head.append(slice.substr(0, 4 - pending.size()));
            const Utf8Step step = read_code_point(head, 0);
            if (step.status == Utf8Step::kCutOff) {
                // The slice was too short to complete the sequence, so head already holds all of
                // it.
                pending = head;
                return true;
            }
            if (step.status == Utf8Step::kInvalid) {
                error = EncodeError{base, static_cast<unsigned char>(head[0]), true};
                pending.clear();
                return false;
            }
            const uint64_t taken = step.length;
            // With D0 pending and a slice starting 9F, taken is 2 and one byte comes from the
            // slice.
            const size_t from_slice = taken - pending.size();
            text = std::string_view(head).substr(0, taken);
            const size_t start = out.size();
            out.resize(start + text.size());
            const SingleByteResult r = encode_single_byte(text, *table, out.data() + start);
            out.resize(start + r.written);
            pending.clear();
            if (r.error) {
                error = EncodeError{base + r.error->offset, r.error->value, r.error->invalid_input};
                return false;
            }
            base += taken;
            text = slice.substr(from_slice);
        }
        const size_t start = out.size();
        // Sized for the worst case of one output byte per input byte, then trimmed to what was
        // written.
        out.resize(start + text.size());
        const SingleByteResult r = encode_single_byte(text, *table, out.data() + start);
        out.resize(start + r.written);
        if (r.error) {
            error = EncodeError{base + r.error->offset, r.error->value, r.error->invalid_input};
            return false;
        }
        if (r.cut_off) pending.assign(text.substr(r.read));
        return true;
    }

    std::string joined;
    std::string_view text = slice;
    if (!pending.empty()) {
        joined = pending;
        joined.append(slice);
        pending.clear();
        text = joined;
    }

    const bool utf16 = encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
    // ASCII is the worst case for UTF-16, doubling in size; longer sequences grow less or not at
    // all.
    out.reserve(out.size() + text.size() * (utf16 ? 2 : 1));
    uint64_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80 && !utf16) {
            // ASCII is the same byte in every single-byte table.
            out.push_back(static_cast<char>(lead));
            ++pos;
            continue;
        }
        const Utf8Step step = read_code_point(text, pos);
        if (step.status == Utf8Step::kOk) {
            if (!encode_code_point(encoding, step.code_point, out)) {
                error = EncodeError{base + pos, step.code_point, false};
                return false;
            }
            pos += step.length;
        } else if (step.status == Utf8Step::kInvalid) {
            error = EncodeError{base + pos, lead, true};
            return false;
        } else {
            pending.assign(text.substr(pos));
            return true;
        }
    }
    return true;
}

// Also writes the BOM when no slice was ever fed. Bytes still pending are a truncated character,
// reported at its first byte: 5 consumed with 2 pending gives offset 3.
bool Encoder::finish(std::string& out) {
    if (error) return false;
    if (!bom_written) {
        out.append(bom(encoding));
        bom_written = true;
    }
    if (pending.empty()) return true;
    error = EncodeError{consumed - pending.size(), static_cast<unsigned char>(pending[0]), true};
    return false;
}

}  // namespace editor::encoding
