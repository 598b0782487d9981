// Detection, decoding and encoding of arbitrary bytes: nothing may crash, and every strict decode
// must encode back to the same bytes. The first byte picks how the input is cut into slices.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "editor/Encoder.h"
#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/TextReader.h"

namespace {

using editor::encoding::TextEncoding;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t cut = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    editor::encoding::detect_text(bytes);
    editor::encoding::detect_prefix(bytes);
    // Detection picks UTF-16 only when the bytes decode as such, so a detected decode never fails.
    check(editor::encoding::decode(bytes).has_value());

    for (uint32_t v = 0; v < editor::encoding::kEncodingCount; ++v) {
        const auto e = static_cast<TextEncoding>(v);
        const auto text = editor::encoding::decode_as(bytes, e);
        if (text && v >= 2) {
            editor::encoding::Encoder enc(e);
            std::string back;
            const size_t at = std::min(cut, text->size());
            check(enc.feed(std::string_view(*text).substr(0, at), back));
            check(enc.feed(std::string_view(*text).substr(at), back));
            check(enc.finish(back));
            check(back == bytes);
        }
        // Arbitrary bytes as UTF-8 input to the encoder: may fail, never crash.
        editor::encoding::Encoder enc(e);
        std::string out;
        const size_t at = std::min(cut, bytes.size());
        if (enc.feed(bytes.substr(0, at), out) && enc.feed(bytes.substr(at), out)) enc.finish(out);
    }

    std::string text(bytes);
    const editor::EolKind kind = editor::detect_eol(text);
    check(editor::normalize_line_endings(text) == kind);
    check(text.find('\r') == std::string::npos);

    std::istringstream in{std::string(bytes)};
    std::string buffer;
    editor::read_parts(in, buffer, 1 + cut % 16, [](const editor::TextPart&) { return true; });
    return 0;
}
