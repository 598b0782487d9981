// Fonts: encodings, widths, metrics, the space and decoding; the static tables; font styles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentFixture.h"
#include "extract/FontProgramEncoding.h"
#include "extract/FontStyle.h"
#include "extract/PdfFont.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// Reads object 30 of a file holding `font` as object 30 and `more` objects.
struct Loaded {
    // The font is built from this file's parser. Members are destroyed in reverse order, so the
    // font goes before the parser does.
    std::unique_ptr<pdftest::OpenPdf> open;
    std::unique_ptr<PdfFont> font;
};

// Each call builds a file of its own with one page. The font is fetched by its number 30 and needs
// no reference from the page. A stream is given as its number, its extra dictionary entries and
// its data.
Loaded load(const std::string& font, const std::map<int, std::string>& more = {},
            const std::map<int, std::pair<std::string, std::string>>& streams = {}) {
    PdfBuilder pdf;
    pdf.simple_pages(1);
    pdf.object(30, font);
    for (const auto& [n, body] : more) pdf.object(n, body);
    for (const auto& [n, s] : streams) pdf.stream(n, s.first, s.second);
    Loaded out;
    out.open = pdftest::open_pdf(pdf.build());
    // An ASSERT would need a function returning void, so a failed start is only recorded here.
    EXPECT_EQ(out.open->status, 0);
    out.font = std::make_unique<PdfFont>(out.open->parser, out.open->parser.ParseNewObject(30));
    return out;
}

// Wraps mappings in the frame of a CMap. The codespace stays at two bytes even where the mappings
// have one-byte keys such as <80>.
std::string to_unicode_stream(const std::string& body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
           "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
           body + " endcmap end end";
}

// Leaves out the widths that glyph_codes gives with each code, for tests that look only at how
// bytes are cut into codes.
std::vector<uint32_t> codes_of(const PdfFont& font, const std::string& bytes) {
    std::vector<uint32_t> codes;
    for (const auto& [code, width] : font.glyph_codes(bytes)) codes.push_back(code);
    return codes;
}

}  // namespace

TEST(PdfFontTables, HoldThePublishedCounts) {
    size_t counts[5] = {0, 0, 0, 0, 0};
    const std::array<const char*, 256>* tables[4] = {
        base_encoding_table("StandardEncoding"), base_encoding_table("MacRomanEncoding"),
        base_encoding_table("WinAnsiEncoding"), base_encoding_table("MacExpertEncoding")};
    for (int t = 0; t < 4; ++t) {
        ASSERT_NE(tables[t], nullptr);
        // The comparison gives 0 or 1, so this counts the codes that have a name.
        for (const char* name : *tables[t]) counts[t] += name != nullptr;
    }
    for (const char* name : symbol_encoding_table()) counts[4] += name != nullptr;
    EXPECT_EQ(counts[0], 149u);
    EXPECT_EQ(counts[1], 208u);
    EXPECT_EQ(counts[2], 218u);
    EXPECT_EQ(counts[3], 165u);
    EXPECT_EQ(counts[4], 189u);
    // Tables are found by their full PDF name only.
    EXPECT_EQ(base_encoding_table("Standard"), nullptr);
    const auto& win = *tables[2];
    // WinAnsiEncoding has the no-break space (160) and the soft hyphen (173) under the names of
    // the plain characters, while the six codes below have no name at all.
    EXPECT_STREQ(win[160], "space");
    EXPECT_STREQ(win[173], "hyphen");
    for (int unmapped : {127, 129, 141, 143, 144, 157}) EXPECT_EQ(win[unmapped], nullptr);
    EXPECT_STREQ((*tables[1])[202], "space");

    EXPECT_EQ(glyph_name_count(), 4281u);
    ASSERT_NE(glyph_code_points("dalethatafpatah"), nullptr);
    // One glyph name may stand for several code points, here a letter and its vowel mark.
    EXPECT_EQ(*glyph_code_points("dalethatafpatah"), (std::vector<uint32_t>{0x05D3, 0x05B2}));
    // Names that spell a code point are not in the list, which is why /uni0042 decodes to nothing
    // in the test below.
    EXPECT_EQ(glyph_code_points("uni0041"), nullptr);

    // Values are in thousandths of the font size. Code 65 is A, 667 wide in Helvetica and 722 in
    // the bold.
    struct Metric {
        const char* name;
        double ascent, descent;
        uint32_t code;
        double width;
    };
    const Metric metrics[] = {
        {"Helvetica", 718, -207, 65, 667},        {"Helvetica-Oblique", 718, -207, 65, 667},
        {"Helvetica-Bold", 718, -207, 65, 722},   {"Helvetica-BoldOblique", 718, -207, 65, 722},
        {"Helvetica", 718, -207, 77, 833},        {"Times-Roman", 683, -217, 32, 250},
        {"Times-Roman", 683, -217, 97, 444},      {"Courier-Bold", 629, -157, 65, 600},
        {"Symbol", 1010, -293, 32, 250},          {"ZapfDingbats", 820, -143, 32, 278},
    };
    for (const Metric& m : metrics) {
        const Standard14Metrics* found = find_standard14(m.name);
        ASSERT_NE(found, nullptr) << m.name;
        EXPECT_EQ(found->ascent, m.ascent) << m.name;
        EXPECT_EQ(found->descent, m.descent) << m.name;
        EXPECT_EQ(found->widths.at(m.code), m.width) << m.name << " " << m.code;
    }
    // The lookup is exact: it strips no subset prefix and minds the case.
    EXPECT_EQ(find_standard14("ABCDEF+Helvetica"), nullptr);
    EXPECT_EQ(find_standard14("helvetica"), nullptr);
}

TEST(PdfFont, DecodingThroughEncodingsAndGlyphNames) {
    // The bytes are what a content stream would show, the text is the UTF-8 expected for them.
    struct Case {
        const char* name;
        std::string font;
        std::string bytes;
        std::string text;
    };
    // Left open on purpose: each case adds its entries and the closing brackets.
    const std::string truetype = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial ";
    // In the wrapping case, Differences from 255 name the codes 255, 0 and 1, so FF 00 01 gives Ä,
    // nothing and B. In the ligature case the six codes give ffi, ffl, ffi, Th, nothing and fi: a
    // joined name with one unknown part yields no letters, not even its f. Strings holding a zero
    // byte need their length spelled out, and literals are split before an A so that it is not
    // read as part of the hex escape.
    const Case cases[] = {
        {"WinAnsi 0x80 is the euro, 0x81 nothing", truetype + "/Encoding /WinAnsiEncoding >>",
         "\x80\x81" "A", "\xE2\x82\xAC" "A"},
        {"Differences on StandardEncoding",
         truetype + "/Encoding << /BaseEncoding /StandardEncoding /Differences [24 /breve /caron] >> >>",
         "\x18\x19" "A", "\xCB\x98\xCB\x87" "A"},
        {"Differences wrap past 255 and a name spelling a code point is not read",
         truetype + "/Encoding << /Differences [255 /Adieresis /uni0042 /B] >> >>",
         std::string("\xFF\x00\x01", 3), "\xC3\x84" "B"},
        {"symbolic without Encoding decodes as Latin-1",
         truetype + "/FontDescriptor << /Flags 4 >> >>", "A\xE9", "A\xC3\xA9"},
        {"symbolic with MacRoman decodes through MacRoman",
         truetype + "/FontDescriptor << /Flags 4 >> /Encoding /MacRomanEncoding >>", "\x8E\xCA",
         "\xC3\xA9 "},
        {"symbolic with an unknown name takes the Symbol font's codes",
         truetype + "/FontDescriptor << /Flags 4 >> /Encoding /Foo >>", "a", "\xCE\xB1"},
        {"ToUnicode wins over Encoding",
         truetype + "/Encoding /WinAnsiEncoding /ToUnicode 40 0 R >>", "\x80", "Z"},
        {"a Type0 font without ToUnicode on an unknown CMap: byte pairs as Latin-1",
         "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniJIS-UCS2-H >>",
         std::string("\x00\x41\x00\x42\x43", 5), std::string("\x00" "A\x00" "BC", 5)},
        {"codes a ToUnicode map leaves out decode by the Differences",
         truetype + "/Encoding << /Differences [65 /A /B] >> /ToUnicode 42 0 R >>", "\x8C" "AB\x80",
         "fiAB"},
        {"ligature names give their letters",
         truetype + "/Encoding << /Differences [1 /ffi /ffl /f_f_i /T_h /f_notaglyph /fi] >> >>",
         "\x01\x02\x03\x04\x05\x06", "ffifflffiThfi"},
        {"without an Encoding the Type 1 program's own encoding names the codes",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FontDescriptor << /Flags 4 "
         "/FontFile 41 0 R >> >>",
         "\x0C" "A\x7B\x22", "fiA\xE2\x80\x93"},
        {"Differences without a base start from the program's encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Differences [66 /B] >> "
         "/FontDescriptor << /Flags 4 /FontFile 41 0 R >> >>",
         "\x0C" "AB", "fiAB"},
        {"a program on StandardEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /FontFile 43 0 R >> >>",
         "\x27" "A", "\xE2\x80\x99" "A"},
        {"a program without an encoding leaves Latin-1",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /FontFile 44 0 R >> >>",
         "\x27" "A", "'A"},
    };
    // A Type 1 program's clear text, its encoding as TeX's fonts write it, and its encrypted part.
    const std::string program =
        "%!PS-AdobeFont-1.1: CMR10 1.00B\n/FontName /CMR10 def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\ndup 65 /A put\n"
        "dup 123 /endash put\nreadonly def\ncurrentfile eexec\n";
    for (const Case& c : cases) {
        // Every case gets the streams 40 to 44, and its font refers to the ones it needs. Length1
        // of stream 41 ends with the clear text, and an entry for code 34 follows behind it. Byte
        // 22 (34) must therefore give nothing in the Type 1 case, where 0C, 41 and 7B give fi, A
        // and an en dash.
        const Loaded l = load(
            c.font, {},
            {{40, {"", to_unicode_stream("1 beginbfchar <80> <005A> endbfchar")}},
             {41, {"/Length1 " + std::to_string(program.size()), program + "\x8F\x01dup 34 /A put"}},
             {42, {"", to_unicode_stream("1 beginbfrange <8B> <8D> [<00660066> <00660069> "
                                         "<0066006C>] endbfrange")}},
             {43, {"", "/FontType 1 def /Encoding StandardEncoding def currentfile eexec"}},
             {44, {"", "/FontType 1 def /FontName /X def currentfile eexec"}}});
        EXPECT_EQ(l.font->decode_text(c.bytes), c.text) << c.name;
    }
}

TEST(FontProgramEncoding, ALongProgramIsReadByItsHeadAndCountsAsNoCutStream) {
    // No Length1: the head alone is read, and the rest of the program is no truncated stream.
    std::string program = "/Encoding 256 array dup 65 /B put readonly def currentfile eexec\n";
    // Three times the limit of the head, so reading has to stop within the padding, long after the
    // encoding.
    program += std::string(3 * kMaxFontProgramHead, 'x');
    const Loaded l = load("<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << "
                          "/FontFile 41 0 R >> >>",
                          {}, {{41, {"", program}}});
    EXPECT_EQ(l.font->decode_text("A"), "B");
    // Stopping at the head must not count among the streams cut short by the parser's cap.
    EXPECT_EQ(l.open->parser.truncated_streams(), 0);
}

TEST(FontProgramEncoding, FromTheClearText) {
    // Only the codes listed are checked, and an empty name means that the code must have none.
    struct Case {
        const char* name;
        std::string text;
        FontProgramEncoding::Kind kind;
        std::vector<std::pair<int, std::string>> names;
    };
    using Kind = FontProgramEncoding::Kind;
    // The second case sets traps: a six-byte binary segment header with zero bytes in it, a
    // comment naming StandardEncoding and a string holding a dup entry. Only the real array after
    // them may count. An array that is declared and never filled gives Kind::none, the same as a
    // program without an encoding.
    const Case cases[] = {
        {"dup code /name put", "/Encoding 256 array dup 12 /fi put dup 255 /ydieresis put readonly def",
         Kind::custom, {{12, "fi"}, {255, "ydieresis"}, {13, ""}}},
        {"a segment header, comments and strings stepped over",
         std::string("\x80\x01\x10\x00\x00\x00", 6) +
             "%/Encoding StandardEncoding\n/Notice (dup 1 /x put) def\n/Encoding 256 array\n"
             "dup 1 /one put def",
         Kind::custom, {{1, "one"}}},
        {"StandardEncoding", "/Encoding StandardEncoding def", Kind::standard, {}},
        {"codes past 255 and entries after eexec are no names",
         "/Encoding 256 array dup 256 /x put dup 2 /two put readonly def eexec dup 3 /three put",
         Kind::custom, {{2, "two"}, {3, ""}}},
        {"no encoding", "/FontName /X def currentfile eexec dup 1 /one put", Kind::none, {}},
        {"an array never filled", "/Encoding 256 array readonly def", Kind::none, {}},
    };
    for (const Case& c : cases) {
        const FontProgramEncoding e = parse_font_program_encoding(c.text);
        EXPECT_EQ(e.kind, c.kind) << c.name;
        for (const auto& [code, name] : c.names)
            EXPECT_EQ(e.names[static_cast<size_t>(code)], name) << c.name << " code " << code;
    }
}

// Checks where a font's widths come from and how the width of its space is found.
TEST(PdfFont, WidthsAndTheSpace) {
    struct Case {
        const char* name;
        std::string font;
        std::vector<std::pair<uint32_t, double>> widths;  // code, glyph-space width
        // In units of the font size, a thousandth of the glyph-space value: 278 gives 0.278.
        double space_width;
        // Whether the font tells which code is its space. The MissingWidth font has neither
        // Encoding nor ToUnicode: it takes 0.25 from code 32 and still counts as not known.
        bool known;
    };
    // Some numbers traced: Widths from 65 to 77 hold 13 entries, and with no width at 32 the space
    // takes that of M (77), 900. Type3 widths go through the matrix, 50 times 0.01 being 0.5 or
    // 500. In the second W the range 6 to 4 runs backwards and assigns nothing, so 4 to 6 keep the
    // default of 7. Of two codes that ToUnicode maps to a space, 0 has no width and 3 has 250, so
    // 3 is taken.
    const Case cases[] = {
        {"Helvetica without Widths", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {{32, 278}, {65, 667}, {0, 0}}, 0.278, true},
        {"Helvetica-Bold gives its own widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", {{32, 278}, {65, 722}},
         0.278, true},
        {"standard metrics by glyph name under an Encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
         "[12 /fi 65 /B] >> >>",
         {{12, 500}, {65, 667}, {66, 667}, {174, 500}, {1, 0}}, 0.278, true},
        {"Courier without Widths is fixed pitch",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique >>",
         {{65, 600}}, 0.6, true},
        {"a subset prefix finds no standard metrics",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>", {{65, 0}}, 0, false},
        {"Widths win over standard metrics and the space falls back to M",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 77 "
         "/Widths [500 0 0 0 0 0 0 0 0 0 0 0 900] >>",
         {{65, 500}, {66, 0}, {77, 900}, {32, 0}}, 0.9, false},
        {"LastChar below FirstChar reads no width",
         "<< /Type /Font /Subtype /TrueType /FirstChar 66 /LastChar 65 /Widths [500] >>",
         {{65, 0}, {66, 0}}, 0, false},
        {"MissingWidth is the default",
         "<< /Type /Font /Subtype /TrueType /FirstChar 32 /LastChar 32 /Widths [250] "
         "/FontDescriptor << /MissingWidth 333 >> >>",
         {{32, 250}, {33, 333}}, 0.25, false},
        {"Type3 with FontMatrix 0.01",
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 "
         "/LastChar 65 /Widths [50] >>",
         {{65, 500}}, 0, false},
        {"Identity-H with W [65 [500]]",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
         "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Inner /W [65 [500]] >>] >>",
         {{0x41, 500}, {0x42, 1000}}, 1.0, false},
        {"W [1 3 250] then [3 1 250]: the second assigns nothing",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
         "[<< /DW 7 /W [1 3 250 6 4 250] >>] >>",
         {{1, 250}, {2, 250}, {3, 250}, {4, 7}, {5, 7}, {6, 7}}, 0.007, false},
        {"a ToUnicode map without a space finds it by the glyph names",
         "<< /Type /Font /Subtype /Type1 /FirstChar 30 /LastChar 32 /Widths [0 0 333] "
         "/Encoding /WinAnsiEncoding /ToUnicode 41 0 R >>",
         {{32, 333}}, 0.333, true},
        {"a ToUnicode space with its width",
         "<< /Type /Font /Subtype /TrueType /FirstChar 0 /LastChar 3 /Widths [0 0 0 250] "
         "/ToUnicode 40 0 R >>",
         {{3, 250}}, 0.25, true},
    };
    for (const Case& c : cases) {
        // Stream 40 maps two codes to the space, stream 41 maps only A, so a font using 41 has to
        // find its space another way.
        const Loaded l = load(c.font, {},
                              {{40, {"", to_unicode_stream(
                                             "2 beginbfchar <03> <0020> <00> <0020> endbfchar")}},
                               {41, {"", to_unicode_stream("1 beginbfchar <41> <0041> endbfchar")}}});
        for (const auto& [code, width] : c.widths) {
            EXPECT_EQ(l.font->code_width(code), width) << c.name << " code " << code;
        }
        // The space width is a scaled value and may be off in the last digit, while the
        // glyph-space widths above must match exactly.
        EXPECT_NEAR(l.font->space_width, c.space_width, 1e-12) << c.name;
        EXPECT_EQ(l.font->space_width_known, c.known) << c.name;
    }
}

TEST(PdfFont, CodesMetricsAndNames) {
    const Loaded identity =
        load("<< /Subtype /Type0 /BaseFont /Outer /Encoding /Identity-H /DescendantFonts "
             "[<< /BaseFont /ABCDEF+Inner >>] >>");
    // Identity-H reads two bytes per code, high byte first: 00 41 is 0x41.
    EXPECT_EQ(codes_of(*identity.font, std::string("\x00\x41\x00\x42", 4)),
              (std::vector<uint32_t>{0x41, 0x42}));
    // The descendant's name wins over that of the outer font, and the subset prefix stays on;
    // font_weight_from_name strips it.
    EXPECT_EQ(identity.font->font_name, "ABCDEF+Inner");
    const Loaded pairs = load("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>");
    // On an unknown CMap bytes are taken in pairs. The odd last byte makes no code here, though
    // decode_text keeps it in the byte-pair case above.
    EXPECT_EQ(codes_of(*pairs.font, "ABC"), (std::vector<uint32_t>{0x4142}));
    // Fixed pitch: every code is as wide, listed in the metrics or not.
    const Loaded courier = load("<< /Subtype /Type1 /BaseFont /Courier >>");
    EXPECT_EQ(courier.font->glyph_codes(std::string("\x00\xFF" "A", 3)),
              (std::vector<std::pair<uint32_t, double>>{{0, 0.6}, {255, 0.6}, {65, 0.6}}));
    EXPECT_FALSE(identity.font->simple);

    // Code lengths from the ToUnicode keys when there is no codespace.
    const Loaded keyed = load("<< /Subtype /Type0 /Encoding /Foo /ToUnicode 40 0 R >>", {},
                              {{40, {"", to_unicode_stream("2 beginbfchar <41> <0061> <4243> "
                                                           "<0062> endbfchar")}}});
    // The map has the keys 41 and 4243, so A is taken as one byte and BC as two.
    EXPECT_EQ(codes_of(*keyed.font, "ABC"), (std::vector<uint32_t>{0x41, 0x4243}));
    EXPECT_EQ(keyed.font->decode_text("ABC"), "ab");

    // An embedded CMap's codespace.
    const Loaded embedded = load(
        "<< /Subtype /Type0 /Encoding 41 0 R >>", {},
        {{41, {"", "begincmap 2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
                   "endcmap"}}});
    // 41 lies in the one-byte range and 81 40 in the two-byte one. The last byte, 85, could only
    // begin a two-byte code and has no partner, so it gives none.
    EXPECT_EQ(codes_of(*embedded.font, "A\x81\x40\x85"), (std::vector<uint32_t>{0x41, 0x8140}));

    struct Metrics {
        const char* name;
        std::string font;
        double ascent, descent;
    };
    // A FontBBox lists left, bottom, right and top, so [-100 -250 1000 900] gives a descent of
    // -250 and an ascent of 900, and an Ascent of 0 counts as absent. With the box's top at 0,
    // CapHeight steps in. The Type3 matrix scales y by 0.002, twice the usual 0.001, which turns
    // 400 into 800 and -100 into -200.
    const Metrics metrics[] = {
        {"FontBBox when Ascent is 0",
         "<< /Subtype /TrueType /FontDescriptor << /Ascent 0 /FontBBox [-100 -250 1000 900] >> >>",
         900, -250},
        {"CapHeight when the box gives no ascent",
         "<< /Subtype /TrueType /FontDescriptor << /FontBBox [0 -250 1000 0] /CapHeight 700 >> >>",
         700, -250},
        {"descriptor values replace standard metrics",
         "<< /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /Ascent 650 /Descent -300 >> >>",
         650, -300},
        {"a Type3 matrix scales the metrics",
         "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.002 0 0] /FontDescriptor "
         "<< /Ascent 400 /Descent -100 >> >>",
         800, -200},
        {"wrongly typed entries leave the defaults",
         "<< /Subtype /TrueType /FirstChar (a) /Widths 5 /FontDescriptor << /Ascent /Big >> >>", 0,
         0},
    };
    for (const Metrics& m : metrics) {
        const Loaded l = load(m.font);
        EXPECT_EQ(l.font->ascent, m.ascent) << m.name;
        EXPECT_EQ(l.font->descent, m.descent) << m.name;
    }
}

TEST(PdfFont, WidthBombStaysBounded) {
    // Each triple would assign 65,536 codes; the font stops after 1,048,576 assignments.
    std::string w;
    // Odd triples carry their own number as the width, which shows where the font stopped: 16
    // times 65,536 is 1,048,576, and the sixteenth triple is i = 15.
    for (int i = 0; i < 100000; ++i) w += i % 2 ? "0 65535 " + std::to_string(i) + " " : "0 65535 1 ";
    const Loaded l = load("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [" +
                          w + "] >>] >>");
    EXPECT_EQ(l.font->code_width(0), 15);  // the sixteenth triple is the last applied
    // Two MiB come to 32 bytes for each of the 65,536 codes, however many triples /W holds.
    EXPECT_LT(l.font->memory_bytes(), 2u * 1024 * 1024);
}

// Checks name, weight, slant and whether the text can be mapped to Unicode, read from the font's
// name and its descriptor.
TEST(FontStyle, FromNamesAndDescriptors) {
    struct Case {
        std::string font;
        std::string name;
        bool bold, italic, mappable;
    };
    // A Type 1 font of the given name; the second argument goes into its dictionary as it stands.
    auto simple = [](const std::string& base, const std::string& more = "") {
        return "<< /Subtype /Type1 /BaseFont /" + base + " " + more + " >>";
    };
    // A subset prefix is exactly six capitals and a plus, so "ABCDE+" and "abcdef+" stay. Names
    // are matched with regard to case: CMBX10 is bold, cmbx10 is not. "Medi" makes a font bold
    // unless it begins "Medium", and X-Medium-Medi shows that the search goes on past such a hit.
    // Among the descriptor flags 262144 is ForceBold and 64 is Italic.
    const Case cases[] = {
        {simple("ABCDEF+Helvetica-Bold"), "Helvetica-Bold", true, false, true},
        {simple("abcdef+Times"), "abcdef+Times", false, false, true},
        {simple("ABCDE+Times"), "ABCDE+Times", false, false, true},
        {simple("ABCDEF+"), "", false, false, true},
        {simple("Helvetica-Medium"), "Helvetica-Medium", false, false, true},
        {simple("Futura-Medi"), "Futura-Medi", true, false, true},
        {simple("Futura-Median"), "Futura-Median", true, false, true},
        {simple("X-Medium-Medi"), "X-Medium-Medi", true, false, true},
        {simple("CMBX10"), "CMBX10", true, false, true},
        {simple("cmbx10"), "cmbx10", false, false, true},
        {simple("Arial-BOLD"), "Arial-BOLD", false, false, true},
        {simple("Foo-Demi"), "Foo-Demi", true, false, true},
        {simple("Plain", "/FontDescriptor << /FontWeight 700 >>"), "Plain", true, false, true},
        {simple("Plain", "/FontDescriptor << /Flags 262144 >>"), "Plain", true, false, true},
        {simple("Plain", "/FontDescriptor << /Flags 64 >>"), "Plain", false, true, true},
        {simple("Plain", "/FontDescriptor << /ItalicAngle -12 >>"), "Plain", false, true, true},
        {simple("Times-Oblique"), "Times-Oblique", false, true, true},
        {simple("Times-italic"), "Times-italic", false, false, true},
        {"<< /Subtype /Type0 /BaseFont /CID /Encoding /Identity-H >>", "CID", false, false, false},
        {"<< /Subtype /Type0 /BaseFont /CID /Encoding /Identity-H /ToUnicode 40 0 R >>", "CID",
         false, false, true},
    };
    for (const Case& c : cases) {
        // The map in stream 40 is empty, so for the last case the mere presence of a ToUnicode
        // entry makes the font mappable.
        const Loaded l = load(c.font, {}, {{40, {"", to_unicode_stream("")}}});
        const FontStyle style = font_weight_from_name(*l.font);
        EXPECT_EQ(style.name, c.name) << c.font;
        EXPECT_EQ(style.bold, c.bold) << c.font;
        EXPECT_EQ(style.italic, c.italic) << c.font;
        EXPECT_EQ(style.unicode_mappable, c.mappable) << c.font;
    }
}
