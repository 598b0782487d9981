#include "editor/NewlineScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "editor/MappedView.h"
#include "editor/SparseLineIndex.h"
#include "editor/platform/FileSystem.h"
#include "tests/editor/TempDir.h"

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

std::vector<NewlineScanPath> available_paths_newline_scan() {
    std::vector<NewlineScanPath> out;
    for (auto p : {NewlineScanPath::Portable, NewlineScanPath::Sse2, NewlineScanPath::Avx2,
                   NewlineScanPath::Avx512}) {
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
        case NewlineScanPath::Avx512:
            return "avx512";
    }
    return "?";
}

TEST(NewlineScanTest, BestPathIsAvailable) {
    EXPECT_TRUE(newline_scan_path_available(best_newline_scan_path()));
#if defined(__x86_64__)
    EXPECT_TRUE(newline_scan_path_available(NewlineScanPath::Sse2));
    if (!newline_scan_path_available(NewlineScanPath::Avx2))
        std::printf("note: this processor has no AVX2; that path is not tested here\n");
    if (!newline_scan_path_available(NewlineScanPath::Avx512))
        std::printf(
            "note: this processor has no AVX-512 byte compress; that path is not tested here\n");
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
                for (auto path : available_paths_newline_scan()) {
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
            for (auto path : available_paths_newline_scan())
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

// A file's bytes read through its descriptor give what a scan of its mapping gives, for spans
// that start and end on and beside the reads' 256 KiB steps and the scan's 64 KiB runs; one
// list serves every span.
TEST(NewlineScanTest, ReadsOfAFileAgreeWithItsMapping) {
    constexpr size_t kStep = 262'144;
    auto text = random_text(3 * kStep + 777, 40, 5);
    for (size_t at : {kStep - 1, kStep, kStep + 1, 2 * kStep, size_t{65'536}}) text[at] = '\n';
    test::TempDir dir;
    const auto path = dir.write(
        "f", std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    auto file = platform::open_regular_for_read(path);
    auto view = map_file(path);
    ASSERT_TRUE(file && view);
    const std::span<const unsigned char> all(view->data, view->size);
    struct Span {
        size_t from, length;
    };
    const std::vector<Span> spans = {
        {0, text.size()},     {1, text.size() - 1}, {0, kStep},     {0, kStep + 1},
        {kStep - 1, 2},       {kStep, 2 * kStep},   {7, 2 * kStep}, {text.size() - 5, 5},
        {text.size(), 0},     {65'535, 3},
    };
    std::vector<uint32_t> reused;
    for (const Span& s : spans) {
        const auto bytes = all.subspan(s.from, s.length);
        const auto expected = byte_loop(bytes);
        EXPECT_EQ(expected, newline_offsets_of_file(bytes, *file, s.from)) << s.from << "+" << s.length;
        newline_offsets_of_file(bytes, *file, s.from, reused);
        EXPECT_EQ(expected, reused) << s.from << "+" << s.length;
    }
}

// A file cut short behind the mapping has no newlines past its new end (the mapping's guard
// shows zeros there); a descriptor that cannot be read leaves the scan to the mapping.
TEST(NewlineScanTest, AShortFileAndAFailedReadStillGiveTheMappingsAnswer) {
    auto text = random_text(600'000, 30, 6);
    test::TempDir dir;
    const auto path = dir.write(
        "f", std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    auto view = map_file(path);
    ASSERT_TRUE(view);
    const std::span<const unsigned char> all(view->data, view->size);

    const platform::ReadHandle unreadable;
    EXPECT_EQ(byte_loop(all.subspan(1000)), newline_offsets_of_file(all.subspan(1000), unreadable, 1000));

    constexpr size_t kKept = 300'001;
    auto file = platform::open_regular_for_read(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(0, ::truncate(path.c_str(), kKept));
    // The mapping past the new end would fault now: the answer comes from the text.
    for (size_t from : {size_t{0}, size_t{100}, kKept, kKept + 10}) {
        std::vector<uint32_t> expected;
        for (uint32_t o : byte_loop(std::span<const unsigned char>(text).subspan(from)))
            if (from + o < kKept) expected.push_back(o);
        EXPECT_EQ(expected, newline_offsets_of_file(all.subspan(from), *file, from)) << from;
    }
}

// What the index keeps for a block of exactly these bytes.
SparseLineIndex::BlockSteps kept_form(SparseLineIndex& index,
                                      std::span<const unsigned char> bytes) {
    index.reset(bytes.size(), std::max<size_t>(bytes.size(), 1));
    if (!bytes.empty()) {
        EXPECT_TRUE(index.store_block(0, byte_loop(bytes)));
    }
    return index.block_steps(0);
}

// The step scan gives the index's own form of a block on every path: newlines on and beside the
// 64 KiB step edges, a step of nothing but newlines, dense and sparse text, steps without any
// after the last one, and spans that end inside a 64-byte step.
TEST(NewlineScanTest, StepScansGiveTheFormTheIndexKeeps) {
    auto text = random_text(4 * 65'536 + 777, 40, 12);
    for (size_t at : {65'535u, 65'536u, 65'537u, 131'071u}) text[at] = '\n';
    std::fill(text.begin() + 131'072, text.begin() + 196'608, '\n');
    const auto none = random_text(200'000, 0, 13);
    const auto dense = random_text(70'000, 2, 15);
    struct Span {
        const std::vector<unsigned char>* text;
        size_t from, length;
    };
    const std::vector<Span> spans = {
        {&text, 0, text.size()},       {&text, 1, 65'536},
        {&text, 0, 131'072},           {&text, 100, 150'000},
        {&text, 131'072, 65'536},      {&text, 7, 63},
        {&none, 0, none.size()},       {&text, 0, 0},
        {&dense, 3, dense.size() - 3},
    };
    std::vector<uint32_t> starts = {9, 9};
    for (const Span& s : spans) {
        const std::span<const unsigned char> bytes(s.text->data() + s.from, s.length);
        SparseLineIndex index;
        const auto kept = kept_form(index, bytes);
        const std::vector<uint16_t> low(kept.low.begin(), kept.low.end());
        const std::vector<uint32_t> kept_starts =
            bytes.empty() ? std::vector<uint32_t>{0}
                          : std::vector<uint32_t>(kept.starts.begin(), kept.starts.end());
        for (auto path : available_paths_newline_scan()) {
            const auto got = newline_steps_with(path, bytes, starts);
            EXPECT_EQ(low, std::vector<uint16_t>(got.begin(), got.end()))
                << name_of(path) << " " << s.from << "+" << s.length;
            EXPECT_EQ(kept_starts, starts) << name_of(path) << " " << s.from << "+" << s.length;
        }
    }
}

// Read through the file, a step scan gives what a scan of the mapping gives, also where a read
// fails (the mapping answers) and past the end of a file cut short (no newlines there).
TEST(NewlineScanTest, StepScansOfAFileAgreeWithItsMapping) {
    auto text = random_text(3 * 262'144 + 999, 30, 14);
    test::TempDir dir;
    const auto path =
        dir.write("f", std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    auto file = platform::open_regular_for_read(path);
    auto view = map_file(path);
    ASSERT_TRUE(file && view);
    const std::span<const unsigned char> all(view->data, view->size);
    const platform::ReadHandle unreadable;
    std::vector<uint32_t> starts, expected_starts;
    auto scan = [&](std::span<const unsigned char> bytes, const platform::ReadHandle* from_file,
                    uint64_t offset) {
        const auto low = newline_steps_of_file(bytes, from_file, offset, starts);
        return std::vector<uint16_t>(low.begin(), low.end());
    };
    for (size_t from : {size_t{0}, size_t{262'144}, size_t{65'537}}) {
        const auto bytes = all.subspan(from, 2 * 262'144);
        const auto expected = scan(bytes, nullptr, from);
        expected_starts = starts;
        EXPECT_EQ(expected, scan(bytes, &*file, from)) << from;
        EXPECT_EQ(expected_starts, starts) << from;
        EXPECT_EQ(expected, scan(bytes, &unreadable, from)) << from;
        EXPECT_EQ(expected_starts, starts) << from;
    }

    constexpr size_t kKept = 300'001;
    ASSERT_EQ(0, ::truncate(path.c_str(), kKept));
    std::vector<unsigned char> cut(text.begin(), text.end());
    std::fill(cut.begin() + kKept, cut.end(), 0);
    const auto expected = scan(std::span<const unsigned char>(cut).subspan(200'000), nullptr, 0);
    expected_starts = starts;
    EXPECT_EQ(expected, scan(all.subspan(200'000), &*file, 200'000));
    EXPECT_EQ(expected_starts, starts);
}

}  // namespace
}  // namespace editor
