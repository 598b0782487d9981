#include "editor/Encoder.h"

namespace editor::encoding {

bool Encoder::feed(std::string_view slice, std::string& out) {
    if (error) return false;
    if (!bom_written) {
        out.append(bom(encoding));
        bom_written = true;
    }
    if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Bom) {
        out.append(slice);
        consumed += slice.size();
        return true;
    }

    // Offset in the whole stream of the first byte of `text`.
    const uint64_t base = consumed - pending.size();
    std::string joined;
    std::string_view text = slice;
    if (!pending.empty()) {
        joined = pending;
        joined.append(slice);
        pending.clear();
        text = joined;
    }
    consumed += slice.size();

    const bool utf16 = encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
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
