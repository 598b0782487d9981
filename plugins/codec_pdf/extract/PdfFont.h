#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CharacterMaps.h"
#include "UnicodeMap.h"

namespace pdfimport {

class PDFParser;

// Glyph widths by code. Codes below 65536 sit in one table that grows to at most 65536 entries;
// higher codes (only a simple font with a huge FirstChar has them) in a map. A font assigns at
// most kMaxAssignments codes, so a W array of wide ranges costs bounded work.
class WidthTable {
  public:
    static constexpr uint64_t kMaxAssignments = 1048576;
    static constexpr uint32_t kDenseCodes = 65536;

    // False once the font has made all its assignments; the width is then not stored.
    bool set(uint32_t code, double width);
    // Null when the code has no width.
    const double* find(uint32_t code) const;
    void scale(double factor);
    void clear();
    bool empty() const { return count_ == 0; }
    uint64_t memory_bytes() const;

  private:
    std::vector<double> dense_;
    std::vector<bool> present_;
    std::map<uint32_t, double> high_;
    uint64_t assignments_ = 0;
    uint64_t count_ = 0;
};

// What the text layer knows of one font dictionary: codes, widths, vertical metrics, the space
// and the decoding to Unicode. Reading never fails; what is missing keeps its default.
class PdfFont {
  public:
    PdfFont(PDFParser& parser, QPDFObjectHandle font);

    double ascent = 0;
    double descent = 0;
    double space_width = 0;  // text space per unit font size
    bool space_width_known = false;
    std::string font_name;
    double flags = 0;
    double font_weight = 0;
    double italic_angle = 0;
    bool simple = true;
    bool has_to_unicode = false;
    bool has_glyph_names = false;
    UnicodeMap unicode_map;
    std::vector<CodespaceRange> codespace;
    std::map<uint8_t, std::string> glyph_names;
    bool fixed_pitch = false;
    double fixed_width = 0;
    WidthTable widths;
    double default_width = 0;

    std::string decode_text(std::string_view bytes) const;
    // The same with a space between the texts of two glyphs, for a string whose character
    // spacing parts every glyph from the next by a word gap.
    std::string decode_text_spaced(std::string_view bytes) const;
    // (code, width in text space per unit font size) for each code of the string.
    std::vector<std::pair<uint32_t, double>> glyph_codes(std::string_view bytes) const;
    // The same into a list the caller reuses.
    void glyph_codes(std::string_view bytes, std::vector<std::pair<uint32_t, double>>& out) const;
    double code_width(uint32_t code) const;
    bool has_positive_width(uint32_t code) const;
    // About how much memory the font holds, for the per-document bound.
    uint64_t memory_bytes() const;

  private:
    void read_font(PDFParser& parser, QPDFObjectHandle font);
    void read_cmap_codespace(PDFParser& parser, QPDFObjectHandle font);
    void read_encoding(PDFParser& parser, QPDFObjectHandle font);
    void read_simple_font_widths(QPDFObjectHandle font);
    void read_type0_widths(QPDFObjectHandle font);
    void read_font_descriptor(QPDFObjectHandle font);
    void read_space(QPDFObjectHandle font);
    std::pair<uint32_t, bool> space_code() const;
    // Calls emit(code) for each code of the string, split as glyph_codes splits it.
    template <typename Emit>
    void split_codes(std::string_view bytes, Emit&& emit) const;
    void append_code_text(uint32_t code, std::string& out, std::vector<uint32_t>& points) const;

    // The UTF-8 of each code's glyph name, filled with the glyph names.
    std::array<std::string, 256> glyph_text_;
};

// Dictionary helpers: a number as a double (0 when absent or not a number), a name's or a
// string's bytes ("" when absent), an integer (a real truncated toward zero, else 0).
double number_entry(QPDFObjectHandle dict, const std::string& key);
std::string string_entry(QPDFObjectHandle dict, const std::string& key);
int64_t integer_of(QPDFObjectHandle value);

// The static tables: one of the four named encodings, or null.
const std::array<const char*, 256>* base_encoding_table(std::string_view name);
// The Symbol font's built-in encoding for a symbolic font, StandardEncoding otherwise.
const std::array<const char*, 256>& default_encoding_table(QPDFObjectHandle font);
const std::array<const char*, 256>& symbol_encoding_table();
// The code points of a name of the Adobe Glyph List; null when the name is not in it.
const std::vector<uint32_t>* glyph_code_points(std::string_view name);
size_t glyph_name_count();
// The text of a glyph name: its code points in the list, the letters of a Latin ligature (fi,
// f_f_i), "" for a name the list does not hold.
std::string glyph_name_text(std::string_view name);

struct Standard14Metrics {
    double ascent = 0;
    double descent = 0;
    bool fixed_pitch = false;
    double fixed_width = 0;
    std::map<uint32_t, double> widths;
    std::map<std::string_view, double> widths_by_name;
};
const Standard14Metrics* find_standard14(std::string_view name);
bool is_standard14_font(QPDFObjectHandle font);

// Appends a code point as UTF-8; values past U+10FFFF become U+FFFD. Surrogates are kept.
void append_utf8(std::string& out, uint32_t point);

}  // namespace pdfimport
