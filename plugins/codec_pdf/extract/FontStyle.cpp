/*
 * Derives the display style of a font from facts a PdfFont already holds. The subset prefix is
 * stripped first, and the name tests run on what is left. Bold and italic each need just one sign:
 * a number, a flag bit or a word in the name.
 */
#include "FontStyle.h"

#include <cmath>
#include <limits>

#include "PdfFont.h"

namespace pdfimport {

std::string_view strip_subset_prefix(std::string_view name) {
    if (name.size() < 7 || name[6] != '+') return name;
    for (size_t i = 0; i < 6; ++i) {
        if (name[i] < 'A' || name[i] > 'Z') return name;
    }
    return name.substr(7);
}

namespace {

bool contains(std::string_view name, std::string_view word) {
    return name.find(word) != std::string_view::npos;
}

// "-Medi" as an abbreviation of a bold weight; "-Medium" is a regular one.
bool medi_bold(std::string_view name) {
    if (name.size() < 5) return false;
    for (size_t at = name.find("-Medi"); at != std::string_view::npos;
         at = name.find("-Medi", at + 1)) {
        // substr stops at the end of the name, so a final "-Medi" is compared as five characters
        // and counts as bold.
        if (name.substr(at, 7) != "-Medium") return true;
    }
    return false;
}

int64_t flag_bits(double flags) {
    // Casting NaN or a double outside the int64_t range is undefined, so such values read as no
    // flags set.
    if (!std::isfinite(flags) || std::fabs(flags) >= 9.2e18) return 0;
    return static_cast<int64_t>(flags);
}

}  // namespace

FontStyle font_weight_from_name(const PdfFont& font) {
    FontStyle style;
    const std::string_view name = strip_subset_prefix(font.font_name);
    style.name = std::string(name);
    const int64_t flags = flag_bits(font.flags);
    style.bold = font.font_weight >= 600.0 || (flags & 262144) != 0 || contains(name, "Bold") ||
                 contains(name, "Black") || contains(name, "Heavy") ||
                 contains(name, "Semibold") || contains(name, "Demi") ||
                 (name.size() >= 4 && name.substr(0, 4) == "CMBX") || medi_bold(name);
    style.italic = (flags & 64) != 0 || font.italic_angle != 0 || std::isnan(font.italic_angle) ||
                   contains(name, "Italic") || contains(name, "Oblique");
    style.unicode_mappable = font.simple || font.has_to_unicode;
    return style;
}

const FontStyle& default_font_style() {
    static const FontStyle style;
    return style;
}

}  // namespace pdfimport
