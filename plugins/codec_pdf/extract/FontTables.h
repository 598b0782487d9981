#pragma once

#include <cstddef>
#include <cstdint>

// The generated static font data (FontTables.cpp, written by gen/make_font_tables.py).
namespace pdfimport::font_tables {

struct GlyphListEntry {
    const char* name;
    uint8_t count;
    uint32_t points[4];
};

struct CodeWidth {
    uint16_t code;
    uint16_t width;
};

struct NameWidth {
    const char* name;
    uint16_t width;
};

struct Standard14Font {
    const char* name;
    int ascent;
    int descent;
    bool fixed_pitch;
    int fixed_width;
    const CodeWidth* widths;
    size_t width_count;
    const NameWidth* names;  // every glyph of the font, encoded or not
    size_t name_count;
};

// Code to glyph name, nullptr where a code has none.
extern const char* const kStandardEncoding[256];
extern const char* const kMacRomanEncoding[256];
extern const char* const kWinAnsiEncoding[256];
extern const char* const kMacExpertEncoding[256];
extern const char* const kSymbolEncoding[256];

// Sorted by name (byte order).
extern const GlyphListEntry kGlyphList[];
extern const size_t kGlyphListSize;

extern const Standard14Font kStandard14[];
extern const size_t kStandard14Size;

}  // namespace pdfimport::font_tables
