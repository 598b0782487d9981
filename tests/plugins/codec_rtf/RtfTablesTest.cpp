// The header-table readers on their own, for what the HTML does not show.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RtfConverter.h"
#include "RtfTables.h"

namespace qel_app {
namespace {

// Feeds small hand-written header groups to the table readers and inspects the tables they fill,
// without going through a whole document. The colour, font and style readers add to an
// RtfDocumentTables passed in, while the list reader returns its own table. The last test runs the
// full converter on several threads to show that conversions do not disturb one another.
TEST(RtfTables, ColourTableEntries) {
    RtfDocumentTables tables;
    read_color_table("{\\colortbl;\\red255\\green0\\blue0;;\\red0\\green0\\blue300;}", tables);
    // Each semicolon ends an entry, also an empty one, which stays undefined but keeps its index:
    // four semicolons give four entries. Blue 300 is limited to 255 rather than wrapped to 44.
    ASSERT_EQ(tables.colors.size(), 4u);
    EXPECT_FALSE(tables.colors[0].defined);
    EXPECT_TRUE(tables.colors[1].defined);
    EXPECT_EQ(tables.colors[1].red, 255);
    EXPECT_FALSE(tables.colors[2].defined);
    EXPECT_EQ(tables.colors[3].blue, 255);
}

TEST(RtfTables, FontTableForms) {
    RtfDocumentTables tables;
    read_font_table(
        "{\\fonttbl{\\f0\\froman{\\*\\panose 0202}Times New Roman;}{\\f1\\fmodern"
        "\\fcharset204 Courier New;}}",
        tables);
    // The nested panose group must not leak into the name.
    EXPECT_EQ(tables.fonts[0].name, "Times New Roman");
    EXPECT_FALSE(tables.fonts[0].monospace);
    EXPECT_EQ(tables.fonts[0].code_page, 0);
    EXPECT_TRUE(tables.fonts[1].monospace);
    EXPECT_EQ(tables.fonts[1].code_page, 1251);
}

TEST(RtfTables, StyleCyclesEndAndHeadingsResolve) {
    RtfDocumentTables tables;
    read_stylesheet(
        "{\\stylesheet{\\s1\\sbasedon2 A;}{\\s2\\sbasedon1\\fs30 B;}{\\s3\\sbasedon2 "
        "C;}{\\*\\cs10 Default Paragraph Font;}}",
        tables);
    // Styles 1 and 2 are based on each other, so following the chain must stop by itself. Style 3
    // gets its size 30 from style 2, and the character style 10 is not stored.
    EXPECT_TRUE(tables.has_stylesheet);
    EXPECT_EQ(tables.styles.size(), 3u);
    EXPECT_EQ(tables.styles[1].font_size, 30);
    EXPECT_EQ(tables.styles[3].font_size, 30);
    EXPECT_EQ(tables.styles.count(10), 0u);
}

TEST(RtfTables, ListLevelsArePaddedOrCutToNine) {
    QByteArray many = "{\\listtable{\\list";
    for (int i = 0; i < 12; ++i) many += "{\\listlevel\\levelnfc4{\\leveltext\\'01\\u8226 ?;}}";
    many +=
        "\\listid1}{\\list{\\listlevel{\\leveltext\\'02\\'00.;}}{\\listlevel}{\\listlevel}"
        "\\listid2}}";
    const RtfListTable lists = read_list_table(many);
    // Twelve levels are cut to nine; the three of the second list are padded with levels of kind
    // 0. In the level text the length byte and the number placeholder are dropped, so \'02\'00.
    // leaves just the dot.
    ASSERT_EQ(lists.at(1).size(), 9u);
    EXPECT_EQ(lists.at(1)[8].kind, 5);
    EXPECT_EQ(lists.at(1)[0].text, QString(QChar(0x2022)));
    ASSERT_EQ(lists.at(2).size(), 9u);
    EXPECT_EQ(lists.at(2)[0].text, ".");
    EXPECT_EQ(lists.at(2)[0].kind, 1);
    EXPECT_EQ(lists.at(2)[3].kind, 0);
    EXPECT_EQ(lists.at(2)[3].start, 0);
}

TEST(RtfTables, ListNumbers) {
    EXPECT_EQ(parse_list_number("iv.", 3), 4);
    EXPECT_EQ(parse_list_number("XIV)", 2), 14);
    EXPECT_EQ(parse_list_number("ab", 3), 0);
    // The kind decides the reading: as a letter c is 3, not the Roman 100. Zero means no number.
    EXPECT_EQ(parse_list_number("c.", 5), 3);
    EXPECT_EQ(parse_list_number("cc.", 5), 0);
    EXPECT_EQ(parse_list_number("12.", 1), 12);
    EXPECT_EQ(parse_list_number("x", 1), 0);
}

// Find-in-files reads documents on several workers at once.
TEST(RtfTables, ConvertersRunSideBySide) {
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f1\\fcharset204 B;}}{\\f1 \\'e9}\\par}";
    const std::optional<QString> expected = rtf_to_html(rtf, nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (rtf_to_html(rtf, nullptr) != expected) ++wrong;
        });
    // Joined before the count is read and before the locals captured by reference go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qel_app
