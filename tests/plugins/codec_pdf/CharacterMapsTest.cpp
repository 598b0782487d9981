// Codespace ranges, ToUnicode maps and the flat walk that reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentFixture.h"
#include "extract/CharacterMaps.h"
#include "extract/CodeSpaceReader.h"
#include "extract/ContentReader.h"
#include "extract/PDFInterpreter.h"
#include "extract/UnicodeMapReader.h"

using namespace pdfimport;
using namespace std::string_literals;

namespace {

std::unique_ptr<ContentReader> reader_of(const std::string& text) {
    ChunkedBytes bytes;
    bytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return std::make_unique<ContentReader>(std::move(bytes));
}

// The reader writes into the map it was given while the interpreter feeds it operators, so the map
// is complete once interpret returns.
UnicodeMap read_map(const std::string& cmap) {
    UnicodeMap map;
    UnicodeMapReader reader(map);
    PDFInterpreter().interpret(reader_of(cmap), reader);
    return map;
}

// An empty result means that the code is not mapped; the tables below rely on this.
std::vector<uint32_t> look(const UnicodeMap& map, uint32_t code) {
    std::vector<uint32_t> out;
    map.lookup(code, out);
    return out;
}

using Points = std::vector<uint32_t>;

// Counts the operators that reach the handler and keeps the operand count of the latest one.
// Returning true lets the walk go on, so a low count comes from the interpreter's own limits.
struct OpCounter : IPDFInterpreterHandler {
    int ops = 0;
    size_t last_count = 0;
    bool on_operation(const std::string&, const std::vector<ContentObject>& operands) override {
        ++ops;
        last_count = operands.size();
        return true;
    }
};

}  // namespace

TEST(CharacterMaps, CodespaceMatching) {
    std::vector<CodespaceRange> ranges;
    CodeSpaceReader reader(ranges);
    // Only the first two pairs are usable: <00> to <80> with one byte and <8140> to <9FFC> with
    // two. The pair <00> <0000> mixes lengths, the strings are five bytes long, and the final <01>
    // has no partner, so all of these are dropped.
    PDFInterpreter().interpret(
        reader_of("2 begincodespacerange <00> <80> <8140> <9FFC> <00> <0000> (abcde) (abcde) "
                  "<01> endcodespacerange"),
        reader);
    ASSERT_EQ(ranges.size(), 2u);
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t want;
    };
    // The first byte picks the range length. 0x85 lies between 0x81 and 0x9F, so two bytes are
    // consumed even when the second, 0x20, is below 0x40; with no second byte the answer is 0.
    // 0xF0 starts no range and falls back to the shortest length, 1.
    const Case cases[] = {
        {"one-byte code", "\x41\x42", 1},
        {"two-byte code", "\x81\x40", 2},
        {"lone lead byte at the end", "\x85", 0},
        {"lead byte with a second byte out of range", "\x85\x20", 2},
        {"a byte no range starts with takes the shortest length", "\xF0\x41", 1},
        {"nothing left", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(match_codespace(ranges, c.bytes), c.want) << c.name;
    // With no ranges at all, four bytes are taken when there are enough, and a single byte gives
    // 0.
    EXPECT_EQ(match_codespace({}, "\x41\x42\x43\x44\x45"), 4u);
    EXPECT_EQ(match_codespace({}, "\x41"), 0u);
}

TEST(CharacterMaps, RangesCharsAndOverwrites) {
    struct Case {
        const char* name;
        std::string cmap;
        std::vector<std::pair<uint32_t, Points>> want;  // empty points: not mapped
        uint64_t covered;
    };
    // Later entries win, and what is left of a cut range keeps its old values. In the second case
    // 0 to 9 map to 0x30 to 0x39, then 3 and 4 become 0x61 and 0x62, while 5 still gives 0x35. The
    // covered total counts distinct codes, so it stays 10 and does not become 12.
    const Case cases[] = {
        {"bfchar splits an earlier range",
         "1 beginbfrange <0000> <0002> <0041> endbfrange 1 beginbfchar <0001> <0058> endbfchar",
         {{0, {0x41}}, {1, {0x58}}, {2, {0x43}}, {3, {}}},
         3},
        {"a range over the middle of a range",
         "1 beginbfrange <0000> <0009> <0030> endbfrange 1 beginbfrange <0003> <0004> <0061> "
         "endbfrange",
         {{2, {0x32}}, {3, {0x61}}, {4, {0x62}}, {5, {0x35}}, {9, {0x39}}},
         10},
        {"a range over singles",
         "2 beginbfchar <05> <0041> <06> <0042> endbfchar 1 beginbfrange "
         "<04> <05> <0061> endbfrange",
         {{4, {0x61}}, {5, {0x62}}, {6, {0x42}}},
         3},
        {"array destination stops at the range's end",
         "1 beginbfrange <10> <11> [<0061> <0062> <0063>] endbfrange",
         {{0x10, {0x61}}, {0x11, {0x62}}, {0x12, {}}},
         2},
        {"short array destination",
         "1 beginbfrange <10> <12> [<0061> <0062>] endbfrange",
         {{0x10, {0x61}}, {0x11, {0x62}}, {0x12, {}}},
         2},
        {"surrogate pair and two code points",
         "2 beginbfchar <01> <D83DDE00> <02> <0066006C> endbfchar",
         {{1, {0x1F600}}, {2, {0x66, 0x6C}}},
         2},
        {"the last code point of a range destination counts up",
         "1 beginbfrange <20> <21> <00660066> endbfrange",
         {{0x20, {0x66, 0x66}}, {0x21, {0x66, 0x67}}},
         2},
        {"the widest range",
         "1 beginbfrange <0000> <FFFF> <0000> endbfrange",
         {{0xFFFF, {0xFFFF}}},
         65536},
        {"too wide a range is ignored",
         "1 beginbfrange <0000> <01FFFF> <0000> endbfrange",
         {{5, {}}},
         0},
        {"last below first is ignored", "1 beginbfrange <05> <04> <0041> endbfrange", {{4, {}}}, 0},
        {"a range with an empty destination maps nothing",
         "1 beginbfrange <01> <02> <> endbfrange",
         {{1, {}}},
         0},
        {"odd operands are dropped",
         "beginbfchar <01> <0041> <02> endbfchar",
         {{1, {0x41}}, {2, {}}},
         1},
        {"other sections are ignored",
         "1 begincidrange <00> <FF> 1 endcidrange /CMapName def",
         {{1, {}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnicodeMap map = read_map(c.cmap);
        for (const auto& [code, points] : c.want) {
            EXPECT_EQ(look(map, code), points) << code;
            // contains must agree with lookup, also for codes that fell out of a rejected or
            // shortened range.
            EXPECT_EQ(map.contains(code), !points.empty()) << code;
        }
        EXPECT_EQ(map.covered(), c.covered);
    }
}

TEST(CharacterMaps, Utf16AndCodes) {
    struct Case {
        std::string bytes;
        Points want;
    };
    // A pair is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
    // without its partner is passed through as it is, and an odd last byte is dropped. The s
    // suffix keeps the zero bytes, which would otherwise end the string.
    const Case cases[] = {
        {""s, {}},
        {"\x00\x41"s, {0x41}},
        {"\x00\x41\x42"s, {0x41}},
        {"\xD8\x3D\xDE\x00"s, {0x1F600}},
        {"\xD8\x3D"s, {0xD83D}},
        {"\xD8\x3D\x41"s, {0xD83D}},
        {"\xDE\x00\x00\x41"s, {0xDE00, 0x41}},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16be_to_code_points(c.bytes), c.want);
    EXPECT_EQ(bytes_to_code("\x41"), 0x41u);
    EXPECT_EQ(bytes_to_code(std::string("\x00\x41", 2)), 0x41u);
    // Of more than four bytes only the last four count; the leading 0x01 is lost.
    EXPECT_EQ(bytes_to_code("\x01\x02\x03\x04\x05"), 0x02030405u);
}

TEST(CharacterMaps, CoverLimit) {
    std::string cmap = "beginbfchar ";
    for (uint32_t code = 0; code < 200000; ++code) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "<%06X> <0041> ", code);
        cmap += entry;
        // Closing the section every 50,000 entries keeps at most 100,000 operands pending; in a
        // single section there would be 400,000.
        if (code % 50000 == 49999) cmap += "endbfchar beginbfchar ";
    }
    cmap += "endbfchar";
    const UnicodeMap map = read_map(cmap);
    EXPECT_EQ(map.covered(), UnicodeMapReader::kMaxCovered);
    // Codes arrive in rising order, so the first 131072 are kept and 131071 is the last of them.
    EXPECT_TRUE(map.contains(131071));
    EXPECT_FALSE(map.contains(131072));

    // One range may carry the total past the limit; the next entry is refused.
    const UnicodeMap over = read_map(
        "beginbfrange <010000> <01FFFF> <0041> <020000> <02FFFE> <0041> <030000> <03FFFF> <0041> "
        "<040000> <040000> <0041> endbfrange");
    // The first two ranges cover 65536 + 65535 = 131071 codes, one below the limit, so the third
    // is still accepted whole and adds 65536. The fourth entry then finds the limit passed.
    EXPECT_EQ(over.covered(), 131071u + 65536u);
    EXPECT_TRUE(over.contains(0x3FFFF));
    EXPECT_FALSE(over.contains(0x40000));
}

TEST(CharacterMaps, ReverseLookupOfSpace) {
    const UnicodeMap both = read_map("beginbfchar <0000> <0020> <0003> <0020> endbfchar");
    UnicodeMap::Found found = both.find_code(0x20);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.code, 3u);
    // Code 0 is never returned as the found code; it is only reported through code_zero. Here 3 is
    // found although 0 also maps to the space.
    EXPECT_TRUE(found.code_zero);

    const UnicodeMap zero = read_map("beginbfchar <0000> <0020> endbfchar");
    found = zero.find_code(0x20);
    EXPECT_FALSE(found.found);
    EXPECT_TRUE(found.code_zero);

    // A range below the single wins; a range above it does not.
    found = read_map(
                "beginbfchar <0010> <0020> endbfchar beginbfrange <0001> <0005> <001E> "
                "endbfrange")
                .find_code(0x20);
    // The range maps 1 to 0x1E, 2 to 0x1F and 3 to 0x20, and 3 is lower than the single 0x10. In
    // the next map the range reaches 0x20 only at code 0x32, so the single wins.
    EXPECT_EQ(found.code, 3u);
    found = read_map(
                "beginbfchar <0010> <0020> endbfchar beginbfrange <0030> <0035> <001E> "
                "endbfrange")
                .find_code(0x20);
    EXPECT_EQ(found.code, 0x10u);
    // A code that maps to two spaces is no match for one space.
    EXPECT_FALSE(read_map("beginbfchar <0001> <00200020> endbfchar").find_code(0x20).found);
}

TEST(CharacterMaps, FlatWalkOperandLimit) {
    std::string at_limit;
    at_limit.reserve(2 * PDFInterpreter::kMaxPendingOperands + 8);
    for (size_t i = 0; i < PDFInterpreter::kMaxPendingOperands; ++i) at_limit += "1 ";
    OpCounter delivered;
    // The operator itself does not count towards the limit, so exactly kMaxPendingOperands
    // operands are still delivered. One more, and the operator is not reported at all.
    PDFInterpreter().interpret(reader_of(at_limit + "op"), delivered);
    EXPECT_EQ(delivered.ops, 1);
    EXPECT_EQ(delivered.last_count, PDFInterpreter::kMaxPendingOperands);
    OpCounter over;
    PDFInterpreter().interpret(reader_of(at_limit + "1 op"), over);
    EXPECT_EQ(over.ops, 0);
    // The nesting limit ends a CMap quietly too.
    OpCounter deep;
    // The operator a comes before the nesting and is delivered; 70 open arrays exceed the limit,
    // so b is never reached.
    PDFInterpreter().interpret(reader_of("a " + std::string(70, '[') + " b"), deep);
    EXPECT_EQ(deep.ops, 1);
}

TEST(CharacterMaps, ToUnicodeFromAStream) {
    pdftest::PdfBuilder pdf;
    pdf.simple_pages(1);
    // Covers the way from a compressed stream object to the map; the PostScript operators around
    // the bfchar section must not disturb it.
    pdf.stream(20, "/Filter /FlateDecode",
               pdftest::flate("/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                              "1 beginbfchar <0003> <0020> endbfchar endcmap"));
    auto open = pdftest::open_pdf(pdf.build());
    UnicodeMap map;
    read_to_unicode(map, open->parser, open->parser.ParseNewObject(20));
    EXPECT_EQ(look(map, 3), Points{0x20});
}
