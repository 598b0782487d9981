#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdfimport {

class PDFParser;

// The encoding a Type 1 font program carries in its clear-text part (`/Encoding StandardEncoding
// def`, or `/Encoding 256 array` filled by `dup code /name put`): what a simple font's codes
// name when its dictionary gives no encoding of its own, or Differences without a base.
struct FontProgramEncoding {
    enum class Kind { none, standard, custom };
    Kind kind = Kind::none;
    std::array<std::string, 256> names;  // custom only; "" where the program names nothing
};

// The clear text read at most: encodings stand near the start of a program.
inline constexpr uint64_t kMaxFontProgramHead = 65536;

FontProgramEncoding parse_font_program_encoding(std::string_view clear_text);

// The built-in encoding of the embedded Type 1 program of a font dictionary (its descriptor's
// FontFile); none for other programs, for fonts without one and for a program that cannot be read.
FontProgramEncoding read_font_program_encoding(PDFParser& parser, QPDFObjectHandle font);

}  // namespace pdfimport
