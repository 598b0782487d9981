/*
 * Checks how text becomes trigram keys and how key-and-file pairs are brought into order. The
 * collector folds the letters of a text, slides a three-byte window over it and returns each
 * distinct 24-bit key once, whether the text comes whole or in pieces. Pairs carry the key above a
 * 32-bit file index, so plain integer order is key order, then file order. sort_pairs() is
 * compared with std::sort, and its result then serves as the reference for the posting lists that
 * a KeyBatch drains. Random inputs use fixed seeds, so a failure repeats.
 */
#include "editor/cidx/TrigramCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editor/cidx/SortPairs.h"

namespace editor::cidx {
namespace {

// Puts the first byte highest, so "abc" gives 0x616263. The casts matter because a char such as
// '\xC3' may be negative and would otherwise fill the upper bits. Nothing is folded here, so
// callers pass lower case.
uint32_t key_of(std::string_view three) {
    return uint32_t{static_cast<unsigned char>(three[0])} << 16 |
           uint32_t{static_cast<unsigned char>(three[1])} << 8 |
           uint32_t{static_cast<unsigned char>(three[2])};
}

// Returns the keys by value, so a result can still be compared after the collector has moved on to
// another text.
std::vector<uint32_t> keys_of(TrigramCollector& c, std::string_view text) {
    return c.trigram_keys(text);
}

TEST(TrigramCollector, KeysOfShortAndRepeatedTexts) {
    TrigramCollector c;
    struct Case {
        std::string text;
        std::vector<uint32_t> keys;
    };
    // One collector serves all cases, so a mark left by one text would drop keys from the next.
    // "abcabc" has four windows, but the last repeats the first. The literal "x\xC3" "A" is split
    // because a hex escape would otherwise take the A as another digit.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {}},
        {"ab", {}},
        {"aaa", {key_of("aaa")}},
        {"aaaa", {key_of("aaa")}},
        {"abcd", {key_of("abc"), key_of("bcd")}},
        {"abcabc", {key_of("abc"), key_of("bca"), key_of("cab")}},
        // A lead byte cut short by ASCII goes into the window unchanged; the ASCII byte folds.
        {"x\xC3"
         "A",
         {key_of("x\xC3"
                 "a")}},
        // A sequence still pending at the end is sent as it is.
        {"ab\xC3", {key_of("ab\xC3")}},
        // Stray continuation bytes and bytes F8..FF are ordinary window bytes.
        {"\x80\xFF\xFE", {key_of("\x80\xFF\xFE")}},
    };
    for (const Case& k : cases) EXPECT_EQ(k.keys, keys_of(c, k.text)) << k.text;
}

TEST(TrigramCollector, CaseFoldingOfLettersKeepsTheSign) {
    TrigramCollector c;
    struct Case {
        std::string upper;
        std::string lower;
    };
    // Folding may change the lead byte too: \xCE\xA3 becomes \xCF\x83, and \xD0\x80 becomes
    // \xD1\x90. The length stays at two bytes in each of these pairs.
    const std::vector<Case> same = {
        {"HELLO World", "hello world"},
        {"\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE"},                  // ÀÉÞ
        {"\xCE\x91\xCE\xA3\xCE\xA9", "\xCE\xB1\xCF\x83\xCF\x89"},                  // ΑΣΩ
        {"\xD0\x80\xD0\x8F\xD0\x90\xD0\xAF", "\xD1\x90\xD1\x9F\xD0\xB0\xD1\x8F"},  // ЀЏАЯ
        {"\xC1\x81xy", "\xC1\xA1xy"},  // an overlong 'A' folds and stays two bytes
    };
    for (const Case& k : same) {
        const auto upper = keys_of(c, k.upper);
        EXPECT_EQ(keys_of(c, k.lower), upper) << k.upper;
    }
    // U+00D7 and U+03A2 are not capitals: kept as they are.
    EXPECT_EQ(std::vector<uint32_t>{key_of("a\xC3\x97")}, keys_of(c, "a\xC3\x97"));
    // \x97 lies between the folded capitals \x80 and \x9E, and adding 0x20 as for them would give
    // \xB7. The two signs must keep different keys.
    EXPECT_NE(keys_of(c, "a\xC3\x97"), keys_of(c, "a\xC3\xB7"));
    EXPECT_EQ(std::vector<uint32_t>{key_of("\xCE\xA2z")}, keys_of(c, "\xCE\xA2z"));
    // Capitals outside the folded scripts stay.
    EXPECT_EQ(std::vector<uint32_t>{key_of("\xC4\x80z")}, keys_of(c, "\xC4\x80z"));
}

TEST(TrigramCollector, StreamingAtEverySplitEqualsWholeText) {
    TrigramCollector whole;
    TrigramCollector parts;
    const std::string text =
        "Stra\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xCE\xA9MEGA \xD0\x96";
    const auto expected = whole.trigram_keys(text);
    // Tries every pair of cuts with a <= b, empty pieces included, so two-, three- and four-byte
    // sequences are cut at each inner position. The collector has to carry an unfinished sequence
    // and its window from one add() to the next.
    for (size_t a = 0; a <= text.size(); ++a) {
        for (size_t b = a; b <= text.size(); ++b) {
            parts.reset();
            parts.add(std::string_view(text).substr(0, a));
            parts.add(std::string_view(text).substr(a, b - a));
            parts.add(std::string_view(text).substr(b));
            ASSERT_EQ(expected, parts.finish()) << a << " " << b;
        }
    }
}

TEST(TrigramCollector, SeenSetIsClearAfterEachText) {
    TrigramCollector c;
    std::mt19937 rng(5);
    std::string text(5000, '\0');
    for (char& ch : text) ch = static_cast<char>(rng());
    const auto first = keys_of(c, text);
    // If marks from the first run were still set, those keys would count as seen and be missing
    // from the second.
    EXPECT_EQ(first, keys_of(c, text));
    // Every key is distinct and matches a brute-force set over the folded bytes of ASCII text.
    std::string ascii(3000, 'a');
    // Six letters allow at most 216 keys for 2,998 windows, so repeats are certain.
    for (char& ch : ascii) ch = static_cast<char>('a' + rng() % 6);
    auto keys = keys_of(c, ascii);
    std::vector<uint32_t> brute;
    for (size_t i = 0; i + 3 <= ascii.size(); ++i) brute.push_back(key_of(ascii.substr(i, 3)));
    std::sort(brute.begin(), brute.end());
    brute.erase(std::unique(brute.begin(), brute.end()), brute.end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(brute, keys);
}

TEST(SortPairs, MatchesStdSort) {
    std::mt19937_64 rng(11);
    std::vector<uint64_t> scratch;
    struct Case {
        size_t count;
        uint64_t mask;
    };
    // Small file indexes leave upper bytes equal, so those passes are skipped.
    for (const Case k : {Case{0, 0}, Case{1, 0xFF}, Case{2, 0xFF}, Case{1000, 0xFFFFFF0000FFull},
                         Case{100000, (uint64_t{1} << 56) - 1}, Case{5000, 0}}) {
        std::vector<uint64_t> pairs(k.count);
        for (auto& p : pairs) p = rng() & k.mask;
        auto expected = pairs;
        std::sort(expected.begin(), expected.end());
        ASSERT_TRUE(sort_pairs(pairs, scratch, nullptr));
        EXPECT_EQ(expected, pairs) << k.count;
    }
}

TEST(SortPairs, CancelledSortSaysSo) {
    std::atomic<bool> cancel{true};
    std::vector<uint64_t> scratch;
    std::vector<uint64_t> one{7};
    // A single element needs no sorting, yet the cancelled call must still report false.
    EXPECT_FALSE(sort_pairs(one, scratch, &cancel));
    std::vector<uint64_t> pairs{5, 3, 9};
    EXPECT_FALSE(sort_pairs(pairs, scratch, &cancel));
}

// The lists a drained batch hands out are those of the same pairs sorted, key by key.
TEST(KeyBatch, DrainsThePostingListsOfTheSortedPairs) {
    std::mt19937_64 rng(5);
    struct Case {
        const char* name;
        size_t files;
        size_t keys_per_file;
        uint32_t key_mask;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0},
        {"files without keys", 3, 0, 0},
        {"one bucket", 500, 40, 0xFFF},
        {"every bucket", 2000, 60, 0xFFFFFF},
        {"over two chunks of keys, few distinct", 6000, 200, 0x3FFFF},
    };
    for (const Case& k : cases) {
        KeyBatch batch;
        std::vector<uint64_t> pairs;
        for (size_t f = 0; f < k.files; ++f) {
            // Distinct keys: an odd stride through a power-of-two range.
            const size_t want = k.keys_per_file == 0 ? 0 : rng() % (2 * k.keys_per_file);
            const uint32_t start = static_cast<uint32_t>(rng()),
                           stride = static_cast<uint32_t>(rng()) | 1;
            std::vector<uint32_t> keys(std::min<size_t>(want, k.key_mask + size_t{1}));
            // An odd stride visits every value of a power-of-two range before repeating. With mask
            // 7, start 2 and stride 3 the keys are 2, 5, 0, 3, 6, 1, 4, 7. The cap on the vector's
            // size stops before a second round.
            for (size_t i = 0; i < keys.size(); ++i)
                keys[i] = (start + static_cast<uint32_t>(i) * stride) & k.key_mask;
            std::shuffle(keys.begin(), keys.end(), rng);
            batch.add_file(keys);
            for (const uint32_t key : keys) pairs.push_back(uint64_t{key} << 32 | f);
        }
        EXPECT_EQ(pairs.size(), batch.pair_count()) << k.name;
        EXPECT_EQ(k.files, batch.file_count()) << k.name;
        std::vector<uint64_t> scratch;
        ASSERT_TRUE(sort_pairs(pairs, scratch, nullptr));
        // The batch is drained twice, so draining must leave its contents in place. The sink
        // appends without a lock and the result is compared in order, so lists must arrive one at
        // a time by rising key with three threads too.
        for (const uint32_t threads : {1u, 3u}) {
            std::vector<uint64_t> drained;
            uint64_t peak = 0;
            ASSERT_TRUE(batch.drain(
                [&](uint32_t key, std::span<const uint32_t> files) {
                    for (const uint32_t f : files) drained.push_back(uint64_t{key} << 32 | f);
                    return true;
                },
                nullptr, &peak, threads))
                << k.name;
            EXPECT_EQ(pairs, drained) << k.name << " " << threads;
            EXPECT_GE(peak, batch.held_bytes()) << k.name;
        }
    }
}

TEST(KeyBatch, DrainStopsWhenCancelledOrRefused) {
    KeyBatch batch;
    const std::vector<uint32_t> keys{1, 2, 3};
    batch.add_file(keys);
    batch.add_file(keys);
    std::atomic<bool> cancel{true};
    size_t lists = 0;
    // Accepts the first list and refuses the second, so key 3 is never delivered.
    const PostingSink count = [&](uint32_t, std::span<const uint32_t>) { return ++lists < 2; };
    EXPECT_FALSE(batch.drain(count, &cancel, nullptr));
    EXPECT_EQ(0u, lists);
    EXPECT_FALSE(batch.drain(count, nullptr, nullptr));
    EXPECT_EQ(2u, lists);
    batch.clear();
    EXPECT_EQ(0u, batch.pair_count());
    // The counter already stands at 2, so the sink would refuse any further list. A result of true
    // therefore means that the cleared batch delivered none.
    EXPECT_TRUE(batch.drain(count, nullptr, nullptr));
}

}  // namespace
}  // namespace editor::cidx
