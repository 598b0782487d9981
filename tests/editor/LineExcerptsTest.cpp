#include <gtest/gtest.h>

#include "editor/TextReader.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;

std::vector<std::optional<LineExcerpt>> read(const std::filesystem::path& path,
                                             std::vector<LineWindow> windows, uint64_t cap,
                                             uint64_t part_size = 7) {
    auto r = read_line_excerpts(path, part_size, windows, cap);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::vector<std::optional<LineExcerpt>>{};
}

TEST(LineExcerpts, ShortLinesWholeLongLinesAsWindowsOnCharacterBoundaries) {
    TempDir dir;
    // Line 1 is 20 bytes: "abc" then "é" (2 bytes) repeated.
    std::string line1 = "abc";
    while (line1.size() < 20) line1 += "\xC3\xA9";
    line1.resize(19);
    line1 += "z";  // 3 + 8 * 2 = 19, then z: 20 bytes
    const auto path = dir.write("f.txt", "short\r\n" + line1 + "\rthird\nlast");
    const auto got = read(path, {{0, 0, 2}, {1, 4, 10}, {2, 0, 1}, {3, 0, 0}}, 10);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0]->text, "short");  // short lines come whole whatever the window
    EXPECT_EQ(got[0]->column, 0u);
    // Bytes 4 and 10 are inside an "é": the start moves forward to 5, the end back to 9.
    EXPECT_EQ(got[1]->column, 5u);
    EXPECT_EQ(got[1]->text, line1.substr(5, 4));
    EXPECT_EQ(got[2]->text, "third");
    EXPECT_EQ(got[3]->text, "last");
}

TEST(LineExcerpts, WindowsPastTheEndRepeatsAndMissingLines) {
    TempDir dir;
    const auto path = dir.write("f.txt", std::string(50, 'x') + "\nok\n");
    const auto got = read(path, {{0, 45, 100}, {0, 0, 5}, {1, 0, 1}, {9, 0, 1}}, 10, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0]->text, std::string(5, 'x'));
    EXPECT_EQ(got[0]->column, 45u);
    EXPECT_FALSE(got[1].has_value());  // a repeat stays empty
    EXPECT_EQ(got[2]->text, "ok");
    EXPECT_FALSE(got[3].has_value());
    EXPECT_FALSE(
        read_line_excerpts(dir.path() / "missing", 4, std::vector<LineWindow>{{0, 0, 1}}, 10));
}

}  // namespace
}  // namespace editor
