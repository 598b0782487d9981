/*
 * Checks how many display columns a code point or a whole cluster takes, first against fixed
 * examples and then against Python's unicodedata. The range tables are pinned by size and end
 * entries and must stay sorted with gaps between ranges. Cluster cases build their input from code
 * points, apart from a few raw byte strings that hold malformed or unusual UTF-8. The Python
 * comparison skips itself when the script cannot deliver data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "editor/layout/DisplayColumnTables.h"
#include "editor/layout/DisplayColumns.h"

namespace editor::layout {
namespace {

// Picks the byte count from the size of each code point and puts six bits in each continuation
// byte: 0x301 is below 0x800, so it becomes CC 81. Values are not validated, so callers pass real
// code points.
std::string utf8(std::initializer_list<std::uint32_t> cps) {
    std::string s;
    for (std::uint32_t cp : cps) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

void expect_table(std::span<const tables::CodePointRange> t, std::size_t size,
                  tables::CodePointRange first, tables::CodePointRange last) {
    // A fatal check, so a wrong size returns before front() and back() could be read from an empty
    // table.
    ASSERT_EQ(size, t.size());
    EXPECT_EQ(first.first, t.front().first);
    EXPECT_EQ(first.last, t.front().last);
    EXPECT_EQ(last.first, t.back().first);
    EXPECT_EQ(last.last, t.back().last);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_LE(t[i].first, t[i].last) << i;
        // Merged: neighbours neither overlap nor touch.
        if (i > 0) {
            EXPECT_GT(t[i].first, t[i - 1].last + 1) << i;
        }
    }
}

TEST(DisplayColumns, TablesHaveTheUnicode17Shape) {
    expect_table(tables::zero_width, 376, {0xAD, 0xAD}, {0xE0100, 0xE01EF});
    expect_table(tables::wide, 123, {0x1100, 0x115F}, {0x30000, 0x3FFFD});
    expect_table(tables::emoji, 151, {0x23, 0x23}, {0x1FAEF, 0x1FAF8});
    EXPECT_EQ(0x300u, tables::zero_width[1].first);
    EXPECT_EQ(0x231Au, tables::wide[1].first);
    EXPECT_EQ(0x2Au, tables::emoji[1].first);
}

TEST(DisplayColumns, CodePointColumns) {
    struct Case {
        std::uint32_t cp;
        int columns;
    };
    // Several values sit on range edges: 0x3FFFD ends the last wide range and 0x3FFFE just after
    // it drops to 1. NUL and 0xFFFFFFFF, which is no code point, both count as 1.
    const Case cases[] = {{0x41, 1},    {0xE9, 1},    {0x301, 0},    {0x200B, 0},     {0xAD, 0},
                          {0x4E00, 2},  {0x1F600, 2}, {0x1F1E6, 2},  {0x1F1FF, 2},    {0x1100, 2},
                          {0x3000, 2},  {0xFF01, 2},  {0xE0001, 0},  {0xE01EF, 0},    {0x3FFFD, 2},
                          {0x3FFFE, 1}, {0x1FAEF, 2}, {0x10FFFF, 1}, {0xFFFFFFFF, 1}, {0, 1}};
    for (const Case& c : cases) EXPECT_EQ(c.columns, char_columns(c.cp)) << std::hex << c.cp;
}

TEST(DisplayColumns, ClusterColumns) {
    struct Case {
        std::string cluster;
        int columns;
    };
    // A variation selector counts only after a base in the emoji table: FE0F widens 0x2764 and "#"
    // to 2 but leaves "A" at 1, and FE0E narrows 0x1F600 to 1.
    const Case cases[] = {
        {"", 1},
        {"A", 1},
        {utf8({0x2764, 0xFE0F}), 2},
        {utf8({0x2764, 0xFE0E}), 1},
        {utf8({0x41, 0xFE0F}), 1},
        {"\xFF", 1},
        {utf8({0x65, 0x301}), 1},
        {utf8({0x301}), 0},
        {utf8({0x4E00, 0xFE0E}), 2},  // not an emoji: the first code point decides
        {utf8({0x1F600, 0xFE0E}), 1},
        {utf8({0x1F1E9, 0x1F1EA}), 2},
        {utf8({0x1F468, 0x200D, 0x1F469}), 2},
        {"\xE4\xB8", 1},      // truncated three-byte form: the lead byte alone
        {"\xC0\x80", 1},      // overlong NUL decodes to U+0000
        {"\xED\xA0\x80", 1},  // encoded surrogate is accepted as a code point
        {"#" + utf8({0xFE0F}), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.columns, cluster_columns(c.cluster)) << c.cluster;
}

// Compares every code point Python's unicodedata knows with char_columns.
TEST(DisplayColumns, AgreesWithPythonUnicodedata) {
    const std::string cmd =
        std::string("python3 ") + QEL_TEST_DATA + "/layout/ucd_widths.py 2>/dev/null";
    // popen starts a shell, so a missing python3 still yields a valid pipe; it shows up later as
    // output without the "version" prefix. The deleter closes the pipe on the skip paths too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) GTEST_SKIP() << "python3 not available";
    std::string out;
    char buf[65536];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    if (out.rfind("version", 0) != 0) GTEST_SKIP() << "python3 unicodedata not available";
    std::istringstream in(out);
    std::string word, version;
    in >> word >> version;
    std::size_t runs = 0, checked = 0, wrong = 0;
    std::string first_wrong;
    std::string first_hex, last_hex;
    int expected = 0;
    // After the version come triples of first and last code point in hex and the expected width,
    // both ends inclusive.
    while (in >> first_hex >> last_hex >> expected) {
        ++runs;
        const auto a = static_cast<std::uint32_t>(std::stoul(first_hex, nullptr, 16));
        const auto b = static_cast<std::uint32_t>(std::stoul(last_hex, nullptr, 16));
        for (std::uint32_t cp = a; cp <= b; ++cp, ++checked) {
            // The right side of && runs only on a mismatch, so wrong counts them all while the
            // text is kept for the first alone.
            if (char_columns(cp) != expected && wrong++ == 0) {
                first_wrong = first_hex + " expected " + std::to_string(expected);
            }
        }
    }
    // Without these floors, output that stopped after the version would compare nothing and still
    // pass.
    EXPECT_GT(runs, 1000u);
    EXPECT_GT(checked, 140000u) << "Unicode " << version;
    EXPECT_EQ(0u, wrong) << "first mismatch in run at " << first_wrong << " (Unicode " << version
                         << ")";
}

}  // namespace
}  // namespace editor::layout
