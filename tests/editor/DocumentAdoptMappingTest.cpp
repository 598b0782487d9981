/*
 * Opens a small file as a mapped document, feeds it its line index block by block, and checks when
 * the mapping may be replaced by a copy in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/Document.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

// A mapped text is copied in only once its index is complete and only below the limit.
TEST(DocumentAdoptMapping, AfterTheIndexAndBelowTheLimit) {
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\n";
    DocumentOpenLimits limits;
    // Both thresholds lie below the 390 bytes of text, so even this small file is mapped and opens
    // in huge mode.
    limits.map_bytes = 64;
    limits.table.huge_threshold = 64;
    limits.table.block_size = 128;
    Document doc;
    ASSERT_EQ(0, doc.open(dir.write("m.txt", text), std::nullopt, limits));
    ASSERT_TRUE(doc.table().huge_mode());
    EXPECT_FALSE(doc.adopt_mapping(1u << 20));  // still indexing
    // Rounds up so that the short last block counts too: 390 bytes give 4 blocks, the last of only
    // 6 bytes.
    const auto blocks = (text.size() + 127) / 128;
    for (std::uint64_t b = 0; b < blocks; ++b) {
        std::vector<uint32_t> offsets;
        for (std::uint64_t i = b * 128; i < std::min<std::uint64_t>(text.size(), b * 128 + 128);
             ++i)
            if (text[i] == '\n') offsets.push_back(static_cast<uint32_t>(i - b * 128));
        doc.add_line_block(b, offsets, doc.table().version());
    }
    ASSERT_FALSE(doc.table().huge_mode());
    EXPECT_FALSE(doc.adopt_mapping(text.size()));  // not below the limit
    EXPECT_TRUE(doc.table().mapped());
    EXPECT_TRUE(doc.adopt_mapping(text.size() + 1));
    EXPECT_FALSE(doc.table().mapped());
    EXPECT_EQ(text, doc.table().text(0, doc.table().size()));
    EXPECT_EQ(51u, doc.table().line_count());
}

}  // namespace
}  // namespace editor
