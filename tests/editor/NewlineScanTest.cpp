#include "editor/NewlineScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "editor/SparseLineIndex.h"

namespace editor {
namespace {

std::vector<uint32_t> byte_loop(std::span<const unsigned char> bytes) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') out.push_back(static_cast<uint32_t>(i));
    }
    return out;
}

// Random bytes where about one in `one_in` is a newline (0: none, 1: all).
std::vector<unsigned char> random_text(size_t n, unsigned one_in, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> out(n);
    for (auto& c : out) {
        bool newline = one_in != 0 && rng() % one_in == 0;
        // Neighbours of '\n' (9, 11) and bytes with the top bit set catch a wrong compare.
        unsigned char other =
            static_cast<unsigned char>(rng() % 4 == 0 ? 9 + 2 * (rng() % 2) : rng() % 256);
        c = newline ? '\n' : (other == '\n' ? 'x' : other);
    }
    return out;
}

std::vector<NewlineScanPath> available_paths() {
    std::vector<NewlineScanPath> out;
    for (auto p : {NewlineScanPath::Portable, NewlineScanPath::Sse2, NewlineScanPath::Avx2}) {
        if (newline_scan_path_available(p)) out.push_back(p);
    }
    return out;
}

struct AlignedFree {
    void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{64}); }
};
using AlignedArea = std::unique_ptr<unsigned char[], AlignedFree>;

const char* name_of(NewlineScanPath p) {
    switch (p) {
        case NewlineScanPath::Portable:
            return "portable";
        case NewlineScanPath::Sse2:
            return "sse2";
        case NewlineScanPath::Avx2:
            return "avx2";
    }
    return "?";
}

TEST(NewlineScanTest, BestPathIsAvailable) {
    EXPECT_TRUE(newline_scan_path_available(best_newline_scan_path()));
#if defined(__x86_64__)
    EXPECT_TRUE(newline_scan_path_available(NewlineScanPath::Sse2));
    if (!newline_scan_path_available(NewlineScanPath::Avx2))
        std::printf("note: this processor has no AVX2; that path is not tested here\n");
#endif
}

// Every alignment of a 64-byte line and every length up to a few hundred bytes, each span
// ending at the end of its allocation so that a read past it is caught under the sanitizer.
TEST(NewlineScanTest, EveryAlignmentAndLengthMatchesAByteLoop) {
    constexpr size_t kMaxLength = 300;
    for (unsigned one_in : {0u, 1u, 2u, 9u, 70u}) {
        auto text = random_text(64 + kMaxLength, one_in, 7 + one_in);
        for (size_t align = 0; align < 64; ++align) {
            for (size_t len = 0; len <= kMaxLength; ++len) {
                AlignedArea area(static_cast<unsigned char*>(
                    ::operator new[](align + len, std::align_val_t{64})));
                std::memcpy(area.get() + align, text.data() + align, len);
                std::span<const unsigned char> span(area.get() + align, len);
                auto expected = byte_loop(span);
                for (auto path : available_paths()) {
                    ASSERT_EQ(expected, newline_offsets_with(path, span))
                        << name_of(path) << " one_in " << one_in << " align " << align << " len "
                        << len;
                }
                ASSERT_EQ(expected, newline_offsets(span));
            }
        }
    }
}

// Long spans cross the scan's internal 64 KiB runs; newlines sit on and around each run end.
TEST(NewlineScanTest, LongSpansAcrossRunEnds) {
    auto text = random_text(3 * 65'536 + 777, 40, 3);
    for (size_t at : {65'535u, 65'536u, 65'537u, 131'071u, 131'072u}) text[at] = '\n';
    text.back() = '\n';
    for (size_t from : {0u, 1u, 63u, 65'500u}) {
        for (size_t cut : {0u, 1u, 65u}) {
            std::span<const unsigned char> span(text.data() + from, text.size() - from - cut);
            auto expected = byte_loop(span);
            for (auto path : available_paths())
                EXPECT_EQ(expected, newline_offsets_with(path, span)) << name_of(path) << from;
        }
    }
}

// A text scanned block by block gives the same absolute offsets as one byte loop, for block
// sizes that do and do not line up with the vector steps.
TEST(NewlineScanTest, BlocksOfATextJoinUpToTheByteLoop) {
    auto text = random_text(300'000, 30, 11);
    std::span<const unsigned char> all(text);
    auto expected = byte_loop(all);
    for (uint64_t block_size : {63u, 64u, 1000u, 65'536u, 65'539u, 262'144u}) {
        SparseLineIndex index;
        index.reset(0, block_size);
        index.index_all(all);
        std::vector<uint32_t> joined;
        for (uint64_t b = 0; b < index.block_count(); ++b) {
            for (uint32_t o : index.block_offsets(b))
                joined.push_back(static_cast<uint32_t>(b * block_size + o));
        }
        EXPECT_EQ(expected, joined) << block_size;
        EXPECT_EQ(expected.size(), index.known_newlines());
    }
}

}  // namespace
}  // namespace editor
