/*
 * Turns a PDF font dictionary into what text extraction needs: how a string splits into codes,
 * what text each code gives and how wide it is. The constructor reads the font once, and the const
 * string methods then work from the stored maps without going back to the document. Reading order
 * matters: names come before built-in widths, which may be looked up by name, and the space width
 * comes last because it draws on everything before it. A ToUnicode map outranks glyph names, and
 * raw codes are the last resort. The encoding, glyph and standard font tables are built once and
 * shared by all fonts.
 */
#include "PdfFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "CodeSpaceReader.h"
#include "FontProgramEncoding.h"
#include "FontTables.h"
#include "PDFInterpreter.h"
#include "UnicodeMapReader.h"

namespace pdfimport {

namespace {

using EncodingTable = std::array<const char*, 256>;

// The string_view keys point at the names in font_tables and do not own them, so those names must
// live as long as this struct.
struct Tables {
    EncodingTable standard{}, mac_roman{}, win_ansi{}, mac_expert{}, symbol{};
    std::map<std::string_view, std::vector<uint32_t>> glyphs;
    std::map<std::string_view, Standard14Metrics> standard14;
};

// Entries may be null where a code has no glyph, so readers test a slot before making a string of
// it.
EncodingTable copy_table(const char* const (&from)[256]) {
    EncodingTable table{};
    std::copy(std::begin(from), std::end(from), table.begin());
    return table;
}

// The function-local static is built on first use, under the language's guarantee that concurrent
// first callers wait for one initialisation. It is never changed afterwards, so pointers and
// references into it stay valid until the program ends.
const Tables& tables() {
    static const Tables built = [] {
        namespace t = font_tables;
        Tables out;
        out.standard = copy_table(t::kStandardEncoding);
        out.mac_roman = copy_table(t::kMacRomanEncoding);
        out.win_ansi = copy_table(t::kWinAnsiEncoding);
        out.mac_expert = copy_table(t::kMacExpertEncoding);
        out.symbol = copy_table(t::kSymbolEncoding);
        for (size_t i = 0; i < t::kGlyphListSize; ++i) {
            const t::GlyphListEntry& entry = t::kGlyphList[i];
            // emplace keeps the first entry when a glyph name occurs twice in the list; the widths
            // below are filled the same way.
            out.glyphs.emplace(entry.name,
                               std::vector<uint32_t>(entry.points, entry.points + entry.count));
        }
        for (size_t i = 0; i < t::kStandard14Size; ++i) {
            const t::Standard14Font& font = t::kStandard14[i];
            Standard14Metrics metrics;
            metrics.ascent = font.ascent;
            metrics.descent = font.descent;
            metrics.fixed_pitch = font.fixed_pitch;
            metrics.fixed_width = font.fixed_width;
            for (size_t k = 0; k < font.width_count; ++k) {
                metrics.widths.emplace(font.widths[k].code, font.widths[k].width);
            }
            for (size_t k = 0; k < font.name_count; ++k) {
                metrics.widths_by_name.emplace(font.names[k].name, font.names[k].width);
            }
            out.standard14.emplace(font.name, std::move(metrics));
        }
        return out;
    }();
    return built;
}

// The name of a Subtype entry as stored: a reference is not followed.
std::string stored_name(QPDFObjectHandle dict, const std::string& key) {
    if (!dict.isDictionary() || !dict.hasKey(key)) return {};
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect() || !value.isName()) return {};
    return value.getName().substr(1);
}

// Accepts 0 to 65535 only and leaves `code` untouched on failure, so callers must look at the
// result before using it.
bool is_integer_code(QPDFObjectHandle value, uint32_t& code) {
    if (!value.isInteger()) return false;
    const long long v = value.getIntValue();
    if (v < 0 || v > 65535) return false;
    code = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// ---- helpers ---------------------------------------------------------------------------------

double number_entry(QPDFObjectHandle dict, const std::string& key) {
    // A missing key reads as a null object in qpdf, so absent and non-numeric entries both give 0.
    // Callers that must tell absent from zero ask hasKey first.
    if (!dict.isDictionary()) return 0;
    QPDFObjectHandle value = dict.getKey(key);
    return value.isNumber() ? value.getNumericValue() : 0.0;
}

// Takes either a name, without its leading slash, or a string's bytes. Missing entries and other
// types give an empty string.
std::string string_entry(QPDFObjectHandle dict, const std::string& key) {
    if (!dict.isDictionary()) return {};
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isName()) return value.getName().substr(1);
    if (value.isString()) return value.getStringValue();
    return {};
}

int64_t integer_of(QPDFObjectHandle value) {
    if (value.isInteger()) return value.getIntValue();
    if (value.isReal()) {
        const double v = value.getNumericValue();
        if (!std::isfinite(v)) return 0;
        // Converting a double outside the int64_t range is undefined behaviour. The limit sits
        // just under 2^63 (about 9.223e18), so such values are clamped before the cast, and NaN
        // and infinities have already given 0.
        if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(v);
    }
    return 0;
}

// Returns null for an unknown name, which read_encoding takes as "no base given" and resolves
// through the font's own program or the default table.
const EncodingTable* base_encoding_table(std::string_view name) {
    const Tables& t = tables();
    if (name == "StandardEncoding") return &t.standard;
    if (name == "MacRomanEncoding") return &t.mac_roman;
    if (name == "WinAnsiEncoding") return &t.win_ansi;
    if (name == "MacExpertEncoding") return &t.mac_expert;
    return nullptr;
}

const EncodingTable& symbol_encoding_table() {
    return tables().symbol;
}

// Value 4 in the descriptor's Flags marks a symbolic font. Flags of 36 (32 + 4) therefore select
// the symbol table, while 32 alone, or no descriptor, gives the standard one.
const EncodingTable& default_encoding_table(QPDFObjectHandle font) {
    if (font.isDictionary()) {
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        if (descriptor.isDictionary()) {
            QPDFObjectHandle flags = descriptor.getKey("/Flags");
            if (flags.isNumber() && (integer_of(flags) & 4) != 0) return tables().symbol;
        }
    }
    return tables().standard;
}

const std::vector<uint32_t>* glyph_code_points(std::string_view name) {
    const auto& glyphs = tables().glyphs;
    auto it = glyphs.find(name);
    return it == glyphs.end() ? nullptr : &it->second;
}

size_t glyph_name_count() {
    return tables().glyphs.size();
}

// Gives the UTF-8 text of a glyph name, or an empty string when the name is unknown. The ligature
// test must come before the list lookup, otherwise the list's own entry for such a name would be
// used.
std::string glyph_name_text(std::string_view name) {
    std::string out;
    // The Latin ligatures give their letters, as text extraction wants them.
    if (name == "ff" || name == "fi" || name == "fl" || name == "ffi" || name == "ffl") {
        out = name;
        return out;
    }
    if (const std::vector<uint32_t>* points = glyph_code_points(name)) {
        for (uint32_t p : *points) append_utf8(out, p);
        return out;
    }
    // A ligature named by its parts joined with underscores (f_f_i, T_h): each part's text.
    if (name.find('_') == std::string_view::npos) return out;
    // For f_f_i the parts start at 0, 2 and 4, and `from` then becomes 6, past the size of 5,
    // which ends the loop. Using <= means a trailing underscore still yields an empty last part
    // that is looked up too.
    size_t from = 0;
    while (from <= name.size()) {
        size_t end = name.find('_', from);
        if (end == std::string_view::npos) end = name.size();
        const std::vector<uint32_t>* points = glyph_code_points(name.substr(from, end - from));
        // One unknown part discards the whole result, including parts already appended, so a name
        // never gives half its text.
        if (!points) return {};
        for (uint32_t p : *points) append_utf8(out, p);
        from = end + 1;
    }
    return out;
}

const Standard14Metrics* find_standard14(std::string_view name) {
    const auto& fonts = tables().standard14;
    auto it = fonts.find(name);
    return it == fonts.end() ? nullptr : &it->second;
}

bool is_standard14_font(QPDFObjectHandle font) {
    return find_standard14(string_entry(font, "/BaseFont")) != nullptr;
}

// Values above the Unicode range become U+FFFD. As an example of the three-byte form, 0x20AC gives
// E2 82 AC: the top 4 bits, then two groups of 6.
void append_utf8(std::string& out, uint32_t p) {
    if (p > 0x10FFFF) p = 0xFFFD;
    if (p < 0x80) {
        out.push_back(static_cast<char>(p));
    } else if (p < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (p >> 6)));
        out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    } else if (p < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (p >> 12)));
        out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (p >> 18)));
        out.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    }
}

// ---- widths ----------------------------------------------------------------------------------

bool WidthTable::set(uint32_t code, double width) {
    // The budget counts calls, not distinct codes, so a font that sets the same codes again and
    // again is stopped as well. Callers must end their loops when this returns false.
    if (assignments_ >= kMaxAssignments) return false;
    ++assignments_;
    if (code < kDenseCodes) {
        if (code >= dense_.size()) {
            // Grow in steps so a rising run of codes does not reallocate at every code.
            const size_t size = std::min<size_t>(kDenseCodes, std::max<size_t>(code + 1, 256) * 2);
            dense_.resize(size, 0.0);
            present_.resize(size, false);
        }
        // count_ tracks distinct codes, so it rises only when the code had no width yet; a
        // repeated code just replaces its width.
        if (!present_[code]) ++count_;
        present_[code] = true;
        dense_[code] = width;
    } else {
        auto [it, fresh] = high_.insert_or_assign(code, width);
        (void)it;
        if (fresh) ++count_;
    }
    return true;
}

// Null means no width was given, which differs from a stored 0. The pointer is into the table's
// own storage, so a later set or clear can invalidate it. A low code beyond the dense part falls
// through to high_, which never holds it.
const double* WidthTable::find(uint32_t code) const {
    if (code < dense_.size()) return present_[code] ? &dense_[code] : nullptr;
    if (high_.empty()) return nullptr;
    auto it = high_.find(code);
    return it == high_.end() ? nullptr : &it->second;
}

void WidthTable::scale(double factor) {
    for (size_t i = 0; i < dense_.size(); ++i) {
        if (present_[i]) dense_[i] *= factor;
    }
    for (auto& [code, width] : high_) width *= factor;
}

// assignments_ is left as it is, so the budget covers the table's whole life and not one filling.
void WidthTable::clear() {
    dense_.clear();
    present_.clear();
    high_.clear();
    count_ = 0;
}

uint64_t WidthTable::memory_bytes() const {
    // An estimate: 48 bytes stand for one entry of high_ with its node overhead.
    return dense_.capacity() * (sizeof(double) + 1) + high_.size() * 48;
}

// ---- reading ---------------------------------------------------------------------------------

PdfFont::PdfFont(PDFParser& parser, QPDFObjectHandle font) {
    // A damaged object can make qpdf throw while it is resolved: the font keeps what was read.
    try {
        if (font.isDictionary()) read_font(parser, font);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
}

void PdfFont::read_font(PDFParser& parser, QPDFObjectHandle font) {
    // A missing, indirect or unknown Subtype counts as simple, which means one byte per code.
    simple = stored_name(font, "/Subtype") != "Type0";
    font_name = string_entry(font, "/BaseFont");
    if (!simple) read_cmap_codespace(parser, font);
    QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
    if (to_unicode.isStream()) {
        // Set before the map is read, so a map that turns out empty or damaged still makes the
        // font one with ToUnicode.
        has_to_unicode = true;
        read_to_unicode(unicode_map, parser, to_unicode);
    }
    if (simple) {
        // Also beside a ToUnicode map: it names the glyphs of the codes the map leaves out.
        read_encoding(parser, font);
        read_simple_font_widths(font);
    } else {
        read_type0_widths(font);
    }
    // Must stay last: it looks at the Unicode map, the glyph names, the widths and the fixed
    // pitch.
    read_space(font);
}

// Fills `codespace`, the code lengths that split_codes cuts strings by. An embedded CMap's own
// ranges come first, and the CMap it builds on is considered only if it declares none. Names other
// than the two Identity ones leave the list empty, and split_codes then uses another rule.
void PdfFont::read_cmap_codespace(PDFParser& parser, QPDFObjectHandle font) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    std::string cmap_name;
    if (encoding.isName()) {
        cmap_name = encoding.getName().substr(1);
    } else if (encoding.isStream()) {
        CodeSpaceReader reader(codespace);
        PDFInterpreter().interpret_stream(parser, encoding, reader);
        if (codespace.empty()) {
            QPDFObjectHandle use = encoding.getDict().getKey("/UseCMap");
            if (use.isName()) cmap_name = use.getName().substr(1);
        }
    }
    if (codespace.empty() && (cmap_name == "Identity-H" || cmap_name == "Identity-V")) {
        // The Identity CMaps use two-byte codes, so a single range with both upper bytes at FF
        // takes any pair.
        CodespaceRange range;
        range.length = 2;
        range.high[0] = range.high[1] = 0xFF;
        codespace.push_back(range);
    }
}

// Works in layers: pick a base, fill glyph_names from it or from the font program, overlay
// Differences, then turn the names into text. The early returns leave has_glyph_names false, which
// makes decoding treat codes as code points.
void PdfFont::read_encoding(PDFParser& parser, QPDFObjectHandle font) {
    const bool present = font.hasKey("/Encoding");
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    const EncodingTable* base = nullptr;
    // Without an encoding, or Differences without a base, an embedded Type 1 program's own
    // encoding names the codes.
    bool own_base = false;
    if (encoding.isName()) {
        base = base_encoding_table(encoding.getName().substr(1));
    } else if (encoding.isDictionary()) {
        QPDFObjectHandle name = encoding.getKey("/BaseEncoding");
        if (name.isName()) base = base_encoding_table(name.getName().substr(1));
        own_base = base == nullptr;
    } else if (present) {
        // An Encoding that is neither a name nor a dictionary gives no names at all, not even the
        // default ones.
        return;
    } else {
        own_base = true;
    }
    FontProgramEncoding program;
    if (own_base) program = read_font_program_encoding(parser, font);
    // With neither an Encoding nor a usable font program there is nothing to name the codes by, so
    // no default table is assumed.
    if (!present && program.kind == FontProgramEncoding::Kind::none) return;
    if (program.kind == FontProgramEncoding::Kind::custom) {
        // A custom program encoding is used alone: codes it leaves unnamed stay unnamed and are
        // not filled from a standard table.
        for (size_t c = 0; c < 256; ++c) {
            if (!program.names[c].empty()) glyph_names[static_cast<uint8_t>(c)] = program.names[c];
        }
    } else {
        if (program.kind == FontProgramEncoding::Kind::standard) base = &tables().standard;
        const EncodingTable& start = base ? *base : default_encoding_table(font);
        for (int c = 0; c < 256; ++c) {
            if (start[static_cast<size_t>(c)]) glyph_names[static_cast<uint8_t>(c)] = start[static_cast<size_t>(c)];
        }
    }
    if (encoding.isDictionary()) {
        QPDFObjectHandle differences = encoding.getKey("/Differences");
        if (differences.isArray()) {
            // A number sets the code and each name takes the current code and moves on: [65 /A /B
            // 200 /C] names 65, 66 and 200. The 8-bit type wraps from 255 to 0, and numbers keep
            // their low byte, so 321 means 65.
            uint8_t code = 0;
            for (QPDFObjectHandle item : differences.aitems()) {
                if (item.isName()) {
                    glyph_names[code] = item.getName().substr(1);
                    code = static_cast<uint8_t>(code + 1);
                } else {
                    code = static_cast<uint8_t>(integer_of(item) & 0xFF);
                }
            }
        }
    }
    has_glyph_names = true;
    // The text is worked out once per code, after Differences has replaced its names, so decoding
    // is a plain array lookup.
    for (const auto& [code, name] : glyph_names) glyph_text_[code] = glyph_name_text(name);
}

// Uses the font's own Widths if FirstChar and LastChar are there too, otherwise the built-in
// metrics of a standard font. has_glyph_names must be settled by now, as it decides whether those
// metrics are found by name or by code.
void PdfFont::read_simple_font_widths(QPDFObjectHandle font) {
    QPDFObjectHandle array = font.getKey("/Widths");
    if (font.hasKey("/FirstChar") && font.hasKey("/LastChar") && array.isArray()) {
        const uint32_t first = static_cast<uint32_t>(integer_of(font.getKey("/FirstChar")));
        const uint32_t last = static_cast<uint32_t>(integer_of(font.getKey("/LastChar")));
        if (last >= first) {
            const int n = array.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                // The sum is taken in 64 bits so that it cannot wrap past LastChar. With FirstChar
                // 32 and LastChar 34, an array of five widths sets codes 32 to 34 and the rest is
                // ignored.
                const uint64_t code = static_cast<uint64_t>(first) + static_cast<uint64_t>(i);
                if (code > last) break;
                QPDFObjectHandle w = array.getArrayItem(i);
                // A non-numeric item is stored as a real 0, unlike a code without an item, which
                // gets default_width.
                if (!widths.set(static_cast<uint32_t>(code), w.isNumber() ? w.getNumericValue() : 0)) {
                    break;
                }
            }
        }
    } else if (const Standard14Metrics* metrics = find_standard14(font_name)) {
        ascent = metrics->ascent;
        descent = metrics->descent;
        fixed_pitch = metrics->fixed_pitch;
        fixed_width = metrics->fixed_width;
        if (has_glyph_names) {
            // The encoding names each code's glyph; its metrics are the glyph's.
            for (const auto& [code, glyph] : glyph_names) {
                // A glyph the metrics do not list gets no entry, so its code falls back to
                // default_width.
                auto it = metrics->widths_by_name.find(glyph);
                if (it != metrics->widths_by_name.end()) widths.set(code, it->second);
            }
        } else {
            for (const auto& [code, width] : metrics->widths) widths.set(code, width);
        }
    }
    // Comes after the standard metrics so that the descriptor's own entries override them, and
    // before the Type 3 scaling so that MissingWidth is scaled too.
    read_font_descriptor(font);
    if (stored_name(font, "/Subtype") == "Type3") {
        QPDFObjectHandle matrix = font.getKey("/FontMatrix");
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
            auto number = [&](int i) {
                QPDFObjectHandle item = matrix.getArrayItem(i);
                return item.isNumber() ? item.getNumericValue() : 0.0;
            };
            // Type 3 widths are in the font's own glyph space, and the rest of the code expects
            // thousandths. A matrix starting with 0.01 gives k = 10, so a width of 50 becomes 500;
            // the usual 0.001 changes nothing. The absolute value keeps mirrored fonts positive,
            // and zero or extreme factors are ignored.
            const double k = std::fabs(number(0) * 1000);
            const double v = std::fabs(number(3) * 1000);
            if (k > 0 && k < 1000000) {
                widths.scale(k);
                default_width *= k;
                fixed_width *= k;
            }
            if (v > 0 && v < 1000000) {
                ascent *= v;
                descent *= v;
            }
        }
    }
}

void PdfFont::read_type0_widths(QPDFObjectHandle font) {
    // Set before the checks below, so a font without a usable descendant still has a default
    // width.
    default_width = 1000;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
    QPDFObjectHandle descendant = descendants.getArrayItem(0);
    if (!descendant.isDictionary()) return;
    const std::string name = string_entry(descendant, "/BaseFont");
    if (!name.empty()) font_name = name;
    if (descendant.hasKey("/DW")) default_width = number_entry(descendant, "/DW");
    QPDFObjectHandle w = descendant.getKey("/W");
    if (w.isArray()) {
        const int n = w.getArrayNItems();
        int i = 0;
        bool full = false;
        // Two forms may be mixed: a first code with an array of widths, or a first code, a last
        // code and one width. [1 [500 600] 10 12 250] gives 1 = 500, 2 = 600 and 10 to 12 = 250. A
        // group cut off by the end of the array is dropped.
        while (i < n && !full) {
            uint32_t first = 0;
            const bool first_valid = is_integer_code(w.getArrayItem(i++), first);
            if (i >= n) break;
            QPDFObjectHandle next = w.getArrayItem(i);
            if (next.isArray()) {
                ++i;
                // The index has already moved past the array, so an invalid first code costs only
                // its own group and the following ones stay aligned.
                if (!first_valid) continue;
                const int count = next.getArrayNItems();
                for (int k = 0; k < count; ++k) {
                    const uint64_t code = static_cast<uint64_t>(first) + static_cast<uint64_t>(k);
                    if (code > 65535) break;
                    QPDFObjectHandle width = next.getArrayItem(k);
                    if (!widths.set(static_cast<uint32_t>(code),
                                    width.isNumber() ? width.getNumericValue() : 0)) {
                        // Ends the outer loop as well, since the table would refuse further widths
                        // anyway.
                        full = true;
                        break;
                    }
                }
            } else {
                uint32_t last = 0;
                const bool last_valid = is_integer_code(w.getArrayItem(i++), last);
                if (i >= n) break;
                QPDFObjectHandle width = w.getArrayItem(i++);
                if (!first_valid || !last_valid) continue;
                const double value = width.isNumber() ? width.getNumericValue() : 0;
                // is_integer_code keeps both ends at or below 65535, so the counter cannot wrap. A
                // range whose last code is below its first sets nothing.
                for (uint32_t code = first; code <= last; ++code) {
                    if (!widths.set(code, value)) {
                        full = true;
                        break;
                    }
                }
            }
        }
    }
    // The descriptor belongs to the descendant font, not to the Type 0 dictionary around it.
    read_font_descriptor(descendant);
}

void PdfFont::read_font_descriptor(QPDFObjectHandle font) {
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) return;
    flags = number_entry(descriptor, "/Flags");
    font_weight = number_entry(descriptor, "/FontWeight");
    italic_angle = number_entry(descriptor, "/ItalicAngle");
    // hasKey guards these two so that a descriptor without them does not wipe out the standard
    // font's values with 0.
    if (descriptor.hasKey("/Descent")) descent = number_entry(descriptor, "/Descent");
    if (descriptor.hasKey("/Ascent")) ascent = number_entry(descriptor, "/Ascent");
    // Zero counts as unknown. The box is [left bottom right top], so items 1 and 3 are the
    // vertical ends, used only when they lie on the expected side of the baseline. CapHeight is
    // the last substitute, for the ascent alone.
    if (ascent == 0 || descent == 0) {
        QPDFObjectHandle box = descriptor.getKey("/FontBBox");
        if (box.isArray() && box.getArrayNItems() >= 4) {
            auto number = [&](int i) {
                QPDFObjectHandle item = box.getArrayItem(i);
                return item.isNumber() ? item.getNumericValue() : 0.0;
            };
            const double lower = number(1);
            const double upper = number(3);
            if (ascent == 0 && upper > 0) ascent = upper;
            if (descent == 0 && lower < 0) descent = lower;
        }
        if (ascent == 0) {
            QPDFObjectHandle cap = descriptor.getKey("/CapHeight");
            if (cap.isNumber() && cap.getNumericValue() > 0) ascent = cap.getNumericValue();
        }
    }
    // Limited to simple fonts, because a Type 0 font has already taken its default from DW.
    if (simple && descriptor.hasKey("/MissingWidth")) {
        default_width = number_entry(descriptor, "/MissingWidth");
    }
}

// Returns the code that stands for a space and whether one was found. With a ToUnicode map the
// order is a space with a positive width, a tab with a positive width, then a space without one.
// Only after that are the glyph names searched, and a font with neither source is taken to use
// code 32.
std::pair<uint32_t, bool> PdfFont::space_code() const {
    if (has_to_unicode) {
        const UnicodeMap::Found space = unicode_map.find_code(0x20);
        // Code 0 only maps to a space when no other code does.
        const bool s_exists = space.found || space.code_zero;
        const uint32_t s = space.found ? space.code : 0;
        if (s_exists && has_positive_width(s)) return {s, true};
        const UnicodeMap::Found tab = unicode_map.find_code(0x09);
        if (tab.found && has_positive_width(tab.code)) return {tab.code, true};
        if (s_exists) return {s, true};
        if (!has_glyph_names) return {0, false};
    }
    if (has_glyph_names) {
        for (const auto& [code, name] : glyph_names) {
            if (name == "space") return {code, true};
        }
        return {0, false};
    }
    return {32, true};
}

void PdfFont::read_space(QPDFObjectHandle font) {
    const auto [code, found] = space_code();
    // When no space code was found, code 32 still supplies a width for the estimate, but
    // space_width_known below stays false unless the pitch is fixed.
    double width = code_width(found ? code : 32);
    if (fixed_pitch) {
        width = fixed_width;
    } else if (width == 0) {
        // A space of zero width would be no use as a measure, so the width of code 77 takes its
        // place.
        width = code_width(77);
    }
    space_width = width / 1000;
    // True only when the width comes from the font or its standard metrics. A Type 0 font without
    // ToUnicode gets code 32 from space_code, yet its width stays unknown because nothing ties
    // that code to a space.
    space_width_known =
        (fixed_pitch && fixed_width > 0) ||
        (found && (has_to_unicode || has_glyph_names || (simple && is_standard14_font(font))) &&
         has_positive_width(code));
}

// ---- strings ---------------------------------------------------------------------------------

double PdfFont::code_width(uint32_t code) const {
    const double* width = widths.find(code);
    return width ? *width : default_width;
}

// default_width does not count here: the code must have a width of its own.
bool PdfFont::has_positive_width(uint32_t code) const {
    const double* width = widths.find(code);
    return width && *width > 0;
}

// Cuts a string into codes and hands each to `emit` in order. It tries four rules in turn: single
// bytes for simple fonts, the codespace ranges, the codes known to the ToUnicode map, and finally
// two-byte pairs.
template <typename Emit>
void PdfFont::split_codes(std::string_view bytes, Emit&& emit) const {
    const size_t n = bytes.size();
    auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (simple) {
        for (size_t i = 0; i < n; ++i) emit(static_cast<uint32_t>(byte(i)));
    } else if (!codespace.empty()) {
        size_t i = 0;
        while (i < n) {
            const uint64_t length = match_codespace(codespace, bytes.substr(i));
            // Bytes that fit no range end the split, and the rest of the string is dropped. Going
            // on would also loop forever, since a zero length does not advance.
            if (length == 0) break;
            emit(bytes_to_code(bytes.substr(i, static_cast<size_t>(length))));
            i += static_cast<size_t>(length);
        }
    } else if (has_to_unicode) {
        size_t i = 0;
        while (i < n) {
            uint32_t code = byte(i++);
            while (i < n) {
                const uint32_t longer = code * 256 + byte(i);
                // Takes the longest code it can reach while the map still knows it. If the map
                // holds 41 and 4142, the bytes 41 42 43 give 4142, because 414243 is unknown, and
                // then 43. An unknown start keeps absorbing bytes until it becomes a known code or
                // the string ends.
                if (unicode_map.contains(code) && !unicode_map.contains(longer)) break;
                code = longer;
                ++i;
            }
            emit(code);
        }
    } else {
        // The condition i + 1 < n drops an odd last byte: 00 41 05 gives only code 0041.
        for (size_t i = 0; i + 1 < n; i += 2) emit(static_cast<uint32_t>(byte(i) << 8 | byte(i + 1)));
    }
}

void PdfFont::glyph_codes(std::string_view bytes,
                          std::vector<std::pair<uint32_t, double>>& out) const {
    // Clearing keeps the vector's capacity, so a caller can pass the same one for many strings
    // without a new allocation each time.
    out.clear();
    split_codes(bytes, [&](uint32_t code) {
        // A fixed pitch outranks the width table. Widths leave here as fractions of the font size,
        // so 500 becomes 0.5.
        out.emplace_back(code, (fixed_pitch ? fixed_width : code_width(code)) / 1000);
    });
}

std::vector<std::pair<uint32_t, double>> PdfFont::glyph_codes(std::string_view bytes) const {
    std::vector<std::pair<uint32_t, double>> out;
    glyph_codes(bytes, out);
    return out;
}

// Appends the text of one code, or nothing if it has none. `points` is scratch space that the
// caller keeps between calls to save allocations; its contents do not matter on entry.
void PdfFont::append_code_text(uint32_t code, std::string& out,
                               std::vector<uint32_t>& points) const {
    if (has_to_unicode) {
        points.clear();
        if (unicode_map.lookup(code, points)) {
            // Glyph names only fill in for codes the map lacks. The test against 256 keeps wide
            // codes from indexing past the texts, which exist for single bytes.
            for (uint32_t p : points) append_utf8(out, p);
        } else if (has_glyph_names && code < 256) {
            out += glyph_text_[code];
        }
    } else if (has_glyph_names) {
        if (code < 256) out += glyph_text_[code];
    } else {
        append_utf8(out, code);
    }
}

std::string PdfFont::decode_text(std::string_view bytes) const {
    std::string out;
    if (has_to_unicode) {
        std::vector<uint32_t> points;
        split_codes(bytes, [&](uint32_t code) { append_code_text(code, out, points); });
    } else if (has_glyph_names) {
        // The cast matters where char is signed: a byte such as 0xE9 would otherwise become a
        // negative index.
        for (const char c : bytes) out += glyph_text_[static_cast<uint8_t>(c)];
    } else {
        for (const char c : bytes) append_utf8(out, static_cast<uint8_t>(c));
    }
    return out;
}

// Puts a space between neighbouring glyphs unless one is there already: A, B, blank, C gives "A B
// C", as the blank itself separates B from C. Composite fonts without a ToUnicode map are decoded
// without added spaces.
std::string PdfFont::decode_text_spaced(std::string_view bytes) const {
    if (!simple && !has_to_unicode) return decode_text(bytes);
    std::string out, glyph;
    std::vector<uint32_t> points;
    bool open = false;  // the text so far ends in a glyph that a space may follow
    split_codes(bytes, [&](uint32_t code) {
        glyph.clear();
        append_code_text(code, glyph, points);
        // A code without text leaves `open` alone, so the glyphs on either side of it are still
        // separated once.
        if (glyph.empty()) return;
        const bool blank = glyph.find_first_not_of(" \t\r\n") == std::string::npos;
        if (open && !blank) out += ' ';
        out += glyph;
        open = !blank;
    });
    return out;
}

// Estimates the font's footprint from flat per-entry overheads plus the sizes of variable parts,
// so the total is not exact.
uint64_t PdfFont::memory_bytes() const {
    uint64_t bytes = sizeof(PdfFont) + widths.memory_bytes() + font_name.size() +
                     codespace.capacity() * sizeof(CodespaceRange);
    for (const auto& [code, name] : glyph_names) bytes += 48 + name.size();
    // Strings of up to 15 characters are assumed to sit inside the string object, so only longer
    // ones add heap memory.
    for (const std::string& text : glyph_text_) bytes += text.capacity() > 15 ? text.capacity() : 0;
    for (const auto& [code, points] : unicode_map.singles()) bytes += 64 + points.capacity() * 4;
    for (const auto& [code, range] : unicode_map.ranges()) bytes += 72 + range.points.capacity() * 4;
    return bytes;
}

}  // namespace pdfimport
