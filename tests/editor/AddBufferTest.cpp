/*
 * Appends two thousand strings to one AddBuffer and checks that their offsets follow each other
 * without gaps, that the address of an append's first byte stays the same as the buffer grows, and
 * that its bytes lie in one run from there.
 */
#include "editor/AddBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor {
namespace {

TEST(AddBufferTest, BytesNeverMoveAndEveryAppendIsContiguous) {
    AddBuffer buffer;
    std::vector<std::pair<uint64_t, std::string>> appended;
    std::vector<const char*> first_bytes;
    // Used at i = 7, 507, 1007 and 1507: an append larger than three first chunks must still be
    // contiguous.
    std::string big(3 * AddBuffer::kFirstChunk + 5, 'b');
    for (int i = 0; i < 2000; ++i) {
        std::string s = i % 500 == 7 ? big
                                     : std::string(static_cast<size_t>(1 + i % 900),
                                                   static_cast<char>('a' + i % 26));
        uint64_t at = buffer.append(s);
        ASSERT_EQ(appended.empty() ? 0 : appended.back().first + appended.back().second.size(), at);
        appended.emplace_back(at, s);
        first_bytes.push_back(buffer.bytes_at(at));
    }
    for (size_t i = 0; i < appended.size(); ++i) {
        const auto& [at, s] = appended[i];
        ASSERT_EQ(first_bytes[i], buffer.bytes_at(at));
        ASSERT_EQ(s, std::string(buffer.bytes_at(at), s.size())) << i;
        ASSERT_EQ(first_bytes[i] + s.size() - 1, buffer.bytes_at(at + s.size() - 1));
    }
    EXPECT_EQ(appended.back().first + appended.back().second.size(), buffer.size());
    // An empty append returns the end offset.
    EXPECT_EQ(buffer.size(), buffer.append(""));
}

}  // namespace
}  // namespace editor
