#pragma once

#include <string>
#include <string_view>

namespace pdfimport {

class PdfFont;

// What a run shows of its font: the name without a subset prefix, bold, italic, and whether its
// codes map to Unicode at all.
struct FontStyle {
    std::string name;
    bool bold = false;
    bool italic = false;
    bool unicode_mappable = false;
};

// The name after "ABCDEF+" (six capitals and a plus sign), else the whole name.
std::string_view strip_subset_prefix(std::string_view name);
FontStyle font_weight_from_name(const PdfFont& font);
// The style of a font nobody has described: empty name, every flag false.
const FontStyle& default_font_style();

}  // namespace pdfimport
