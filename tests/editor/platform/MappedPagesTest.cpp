#include "editor/platform/MappedPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/platform/GuardedMapping.h"
#include "tests/editor/TempDir.h"

namespace editor::platform {
namespace {

std::uint64_t rss_file_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RssFile:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10);
    return 0;
}

std::uint64_t sum(const unsigned char* p, std::uint64_t n) {
    std::uint64_t s = 0;
    for (std::uint64_t i = 0; i < n; i += 512) s += p[i] + i;
    return s;
}

// Trimmed pages leave the resident set and read the same bytes again; the partial pages at
// either end are left alone.
TEST(MappedPagesTest, TrimmedPagesLeaveTheResidentSetAndReadTheSame) {
    test::TempDir dir;
    constexpr std::uint64_t kSize = 32u << 20;
    std::string text(kSize, '\0');
    for (std::uint64_t i = 0; i < kSize; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    const auto path = dir.write("f", text);
    auto handle = open_regular_for_read(path);
    ASSERT_TRUE(handle);
    GuardedMapping m = GuardedMapping::map(*handle, kSize);
    ASSERT_TRUE(m.valid());
    const std::uint64_t before = rss_file_kib();
    const std::uint64_t first = sum(m.data(), kSize);
    const std::uint64_t read = rss_file_kib();
    EXPECT_LE(before + 24'000, read);  // the file's pages came in
    trim_mapped_pages(m.data() + 100, kSize - 200);
    EXPECT_GE(read - 24'000, rss_file_kib());
    EXPECT_EQ(first, sum(m.data(), kSize));
    EXPECT_EQ(text[99], static_cast<char>(m.data()[99]));
    EXPECT_EQ(text[kSize - 1], static_cast<char>(m.data()[kSize - 1]));
    // Nothing happens to less than a page, nor to nothing.
    trim_mapped_pages(m.data() + 10, 100);
    trim_mapped_pages(nullptr, 4096);
    EXPECT_EQ(text[50], static_cast<char>(m.data()[50]));
}

// Fresh areas are zeroed and writable end to end; one of a large page or more starts on a
// large-page boundary. Sizes that are not whole pages are refused.
TEST(MappedPagesTest, LargePageAreasAreZeroedAndAligned) {
    for (std::uint64_t bytes : {std::uint64_t{4096}, 3 * std::uint64_t{4096}, kLargePageBytes,
                                3 * kLargePageBytes}) {
        auto* p = static_cast<unsigned char*>(map_large_pages(bytes));
        ASSERT_NE(nullptr, p) << bytes;
        if (bytes >= kLargePageBytes) {
            EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % kLargePageBytes) << bytes;
        }
        std::uint64_t nonzero = 0;
        for (std::uint64_t i = 0; i < bytes; i += 4096) nonzero += p[i] != 0 || p[i + 4095] != 0;
        EXPECT_EQ(0u, nonzero) << bytes;
        p[0] = 1;
        p[bytes - 1] = 2;
        EXPECT_EQ(3, p[0] + p[bytes - 1]);
        unmap_large_pages(p, bytes);
    }
    for (std::uint64_t bytes : {std::uint64_t{0}, std::uint64_t{100}, kLargePageBytes + 1})
        EXPECT_EQ(nullptr, map_large_pages(bytes)) << bytes;
}

// The advice on ordinary memory, whole or in part, a large page or less, keeps its bytes.
TEST(MappedPagesTest, LargePageAdviceKeepsTheBytes) {
    const std::uint64_t bytes = 5 * kLargePageBytes + 123;
    std::vector<unsigned char> buffer(bytes);
    for (std::uint64_t i = 0; i < bytes; ++i) buffer[i] = static_cast<unsigned char>(i * 7);
    advise_large_pages(buffer.data(), bytes);
    advise_large_pages(buffer.data() + 10, kLargePageBytes);
    advise_large_pages(buffer.data() + 1, 100);
    advise_large_pages(nullptr, bytes);
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < bytes; ++i)
        wrong += buffer[i] != static_cast<unsigned char>(i * 7);
    EXPECT_EQ(0u, wrong);
}

}  // namespace
}  // namespace editor::platform
