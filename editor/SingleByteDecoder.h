#pragma once

// Decoding a text in a single-byte encoding to UTF-8 with its line breaks turned into LF, in one
// pass and part by part as the file is read: the result is byte for byte what decoding the whole
// text and then normalising its line endings gives, without holding the raw bytes whole or
// reading the decoded text again. A decoder that keeps breaks writes CR and CRLF as they are.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/Encoding.h"
#include "editor/LineEndings.h"

namespace editor {

class SingleByteDecoder {
  public:
    // The encodings with a single-byte table: windows-1251, cp866, windows-1252.
    static bool handles(encoding::TextEncoding encoding);

    // `encoding` is one handles() accepts; any other decodes as windows-1252.
    explicit SingleByteDecoder(encoding::TextEncoding encoding, bool keep_breaks = false);

    // Appends `part` decoded to `out`, each CRLF and lone CR written as LF unless breaks are kept.
    // A CR that ends the part is written at once; the next part's first byte says whether it was
    // half of a CRLF.
    void feed(std::string_view part, std::string& out);
    // The breaks of each kind fed so far.
    LineBreakCounts breaks() const;
    // Ends the text: the majority kind of its line breaks, as detect_eol counts them.
    EolKind finish();

  private:
    char* decode(const unsigned char* in, size_t n, char* out);

    // Each byte's UTF-8 form in its first three bytes in memory and the length in the fourth:
    // the tables hold only code points below U+10000, so three bytes always suffice.
    std::array<uint32_t, 256> forms_{};
    // Breaks so far: CR bytes, LF bytes, and LFs read right after a CR (dropped as CRLF halves).
    uint64_t all_cr_ = 0;
    uint64_t all_lf_ = 0;
    uint64_t crlf_ = 0;
    bool after_cr_ = false;  // the last byte fed was a CR
    bool keep_breaks_ = false;
};

}  // namespace editor
