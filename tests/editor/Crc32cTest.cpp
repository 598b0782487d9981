/*
 * Checks the CRC-32C code in three steps: fixed values first, then agreement between the
 * implementations, then sensitivity to single-bit changes. The portable loop serves as the
 * reference for the other path, so the fixed values are what ties the whole set to the real
 * checksum. Data comes from seeded generators, which makes a failure repeatable.
 */
#include "editor/Crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace editor {
namespace {

// The span borrows from `s`, so the string must outlive it. A too large `n` is cut to what
// remains, and `at` may equal the size, which gives an empty span.
std::span<const unsigned char> bytes_of(const std::string& s, size_t at = 0, size_t n = std::string::npos) {
    const std::string_view v = std::string_view(s).substr(at, n);
    return {reinterpret_cast<const unsigned char*>(v.data()), v.size()};
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Leaves out a path this machine can't run, so the tests pass without SSE4.2 but then cover less.
std::vector<Crc32cPath> available_paths() {
    std::vector<Crc32cPath> out;
    for (auto p : {Crc32cPath::Portable, Crc32cPath::Sse42})
        if (crc32c_path_available(p)) out.push_back(p);
    return out;
}

TEST(Crc32c, KnownValues) {
    // The standard check value and the vectors of RFC 3720, appendix B.4.
    struct Case {
        std::string bytes;
        uint32_t crc;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
    };
    std::string ascending(32, '\0');
    for (int i = 0; i < 32; ++i) ascending[i] = static_cast<char>(i);
    for (auto path : available_paths()) {
        for (const Case& c : cases) EXPECT_EQ(c.crc, crc32c_update_with(path, 0, bytes_of(c.bytes))) << c.bytes.size();
        EXPECT_EQ(0x46DD794Eu, crc32c_update_with(path, 0, bytes_of(ascending)));
    }
    EXPECT_EQ(0xE3069283u, crc32c(std::string_view("123456789")));
}

// Every path, at every start alignment and across the three-stream loop's edges, gives the
// portable loop's value; so do updates in parts and joined parts.
TEST(Crc32c, PathsPartsAndJoinsAgree) {
    // The size is 49929 bytes. The longest length, 49921, still fits at the last start, 7, so
    // bytes_of() never shortens a case.
    const std::string data = random_bytes(3 * 8192 * 2 + 777, 45);
    const std::vector<size_t> lengths = {0, 1, 7, 8, 9, 63, 64, 100, 3 * 8192 - 1, 3 * 8192, 3 * 8192 + 1,
                                         2 * 3 * 8192 + 5, data.size() - 8};
    for (auto path : available_paths()) {
        for (size_t start = 0; start < 8; ++start) {
            for (size_t n : lengths) {
                const auto span = bytes_of(data, start, n);
                const uint32_t want = crc32c_update_with(Crc32cPath::Portable, 0, span);
                ASSERT_EQ(want, crc32c_update_with(path, 0, span)) << int(path) << " " << start << " " << n;
            }
        }
    }
    const uint32_t whole = crc32c(bytes_of(data));
    for (size_t cut : {size_t{0}, size_t{1}, size_t{4096}, size_t{30'000}, data.size() - 3, data.size()}) {
        const uint32_t a = crc32c(bytes_of(data, 0, cut));
        const uint32_t b = crc32c(bytes_of(data, cut));
        // Two ways to the same value: carry the first part's checksum on through the rest, or join
        // two separate checksums. The join needs the length of the second part, not the first.
        EXPECT_EQ(whole, crc32c_update(a, bytes_of(data, cut))) << cut;
        EXPECT_EQ(whole, crc32c_combine(a, b, data.size() - cut)) << cut;
    }
    // Three parts joined in order, the way a record and the blob inside it are checked.
    const size_t p = 1000, q = 40'000;
    // The inner join covers bytes 0 to 39999, using the middle part's length of 39000. The outer
    // one adds the last 9929 bytes.
    const uint32_t joined = crc32c_combine(crc32c_combine(crc32c(bytes_of(data, 0, p)), crc32c(bytes_of(data, p, q - p)), q - p),
                                           crc32c(bytes_of(data, q)), data.size() - q);
    EXPECT_EQ(whole, joined);
}

TEST(Crc32c, EveryFlippedBitChangesTheValue) {
    std::string data = random_bytes(300, 7);
    const uint32_t good = crc32c(bytes_of(data));
    for (size_t i = 0; i < data.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            data[i] = static_cast<char>(data[i] ^ (1 << bit));
            ASSERT_NE(good, crc32c(bytes_of(data))) << i << " " << bit;
            // The same XOR puts the bit back, so each round differs from the original in exactly
            // one bit.
            data[i] = static_cast<char>(data[i] ^ (1 << bit));
        }
    }
}

}  // namespace
}  // namespace editor
