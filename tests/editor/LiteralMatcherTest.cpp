#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editor/LiteralMatcher.h"

namespace editor {
namespace {

unsigned char lower(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

// Every start of `pattern` in `text`, overlapping, by comparing at each position.
std::vector<uint64_t> byte_loop(std::string_view text, std::string_view pattern, bool blind) {
    std::vector<uint64_t> out;
    for (uint64_t p = 0; p + pattern.size() <= text.size(); ++p) {
        bool same = true;
        for (uint64_t i = 0; same && i < pattern.size(); ++i) {
            const auto t = static_cast<unsigned char>(text[p + i]);
            const auto c = static_cast<unsigned char>(pattern[i]);
            same = blind ? lower(t) == lower(c) : t == c;
        }
        if (same) out.push_back(p);
    }
    return out;
}

std::vector<uint64_t> scanned(const LiteralMatcher& m, std::string_view text) {
    std::vector<uint64_t> out;
    for (auto hit = m.find(text, 0); hit; hit = m.find(text, *hit + 1)) out.push_back(*hit);
    return out;
}

class ScanPathGuard {
  public:
    explicit ScanPathGuard(ScanPath path) { force_scan_path(path); }
    ~ScanPathGuard() { force_scan_path(widest_scan_path()); }
};

// The vector screens and the byte count against a byte loop on every path the processor has, for
// every alignment of the text and every length up to a few hundred bytes. Each text ends where its
// allocation ends, so a load past the last byte shows under the sanitizers, and matches straddle
// every 16-, 32- and 64-byte step.
TEST(LiteralMatcher, VectorScanFindsTheOffsetsOfAByteLoop) {
    std::vector<ScanPath> paths = {ScanPath::Bytes};
    if (widest_scan_path() >= ScanPath::Sse2) paths.push_back(ScanPath::Sse2);
    if (widest_scan_path() >= ScanPath::Avx2) paths.push_back(ScanPath::Avx2);
    // Few distinct bytes, so candidates are dense and patterns often match; '\x80' and '\xff'
    // test the high bit through the compare and the case mask.
    const std::string alphabet = "aAbB_z\n\x80\xff";
    std::mt19937 rng(20);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (const ScanPath path : paths) {
        const ScanPathGuard guard(path);
        ASSERT_EQ(path, current_scan_path());
        // Past the 255 steps a byte lane can count before it is summed.
        std::string lines(100'003, 'x');
        for (size_t i = 0; i < lines.size(); i += 1 + pick(40)) lines[i] = '\n';
        ASSERT_EQ(static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n')),
                  count_byte(lines, '\n'));
        for (size_t length = 0; length <= 300; ++length) {
            for (size_t align = 0; align < 64; align += 1 + pick(7)) {
                std::string buffer(align + length, '\0');
                for (size_t i = align; i < buffer.size(); ++i)
                    buffer[i] = alphabet[pick(3 + pick(6))];
                const std::string_view text(buffer.data() + align, length);
                std::string pattern;
                if (length > 0 && pick(2) == 0) {
                    const size_t at = pick(length);
                    pattern =
                        std::string(text.substr(at, 1 + pick(std::min<size_t>(9, length - at))));
                } else {
                    for (size_t i = 0, n = 1 + pick(6); i < n; ++i) pattern += alphabet[pick(4)];
                }
                const ByteCount seen = count_byte_seeing(text, '\n', 'z');
                ASSERT_EQ(static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')),
                          seen.count)
                    << "path " << static_cast<int>(path) << " length " << length;
                ASSERT_EQ(text.find('z') != std::string_view::npos, seen.other_seen)
                    << "path " << static_cast<int>(path) << " length " << length;
                ASSERT_EQ(seen.count, count_byte(text, '\n'));
                ASSERT_EQ(seen.count != 0, count_byte_seeing(text, '\n', '\n').other_seen);
                for (const bool blind : {false, true}) {
                    const bool ascii = pattern.find_first_of("\x80\xff") == std::string::npos;
                    if (blind && !ascii) continue;  // folded by characters, not by bytes
                    const LiteralMatcher m(pattern, !blind);
                    ASSERT_EQ(byte_loop(text, pattern, blind), scanned(m, text))
                        << "path " << static_cast<int>(path) << " length " << length << " align "
                        << align << " blind " << blind;
                }
            }
        }
    }
}

}  // namespace
}  // namespace editor
