/*
 * Compares the row scanner and the row index built on it with a simple loop over the bytes. The
 * entries are row starts followed by one closing entry, the text size, so there is one row fewer
 * than entries. The first test runs the scanner alone over cut-up text, and the later ones fill
 * CsvRowIndex by a build, by single entries or by whole runs. The last two watch a build from
 * another thread and stop one early.
 */
#include "editor/CsvRowIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/CsvRowScan.h"
#include "editor/PieceTable.h"

namespace editor {
namespace {

// The row starts as the plain byte loop defines them, closing entry included.
std::vector<uint64_t> reference_starts(const std::string& text) {
    std::vector<uint64_t> out;
    // Empty text has no row start, and the last step then gives it a single entry, 0, which means
    // zero rows.
    if (!text.empty()) out.push_back(0);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A plain toggle is enough for doubled quotes, as the two flips cancel out. After an
        // unbalanced quote no later line feed ends a row, so a,"b\nc\nd\n becomes one row from 0
        // to 9.
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == '\n' && !quoted) out.push_back(i + 1);
    }
    // A final line feed has already added the text size, and adding it again would make an empty
    // last row: "a,b\n" gives 0 and 4, "a,b" gives 0 and 3.
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    return out;
}

std::vector<uint64_t> starts_of(const CsvRowIndex& index) {
    std::vector<uint64_t> out;
    for (int64_t i = 0; i < index.entries(); ++i) out.push_back(index.entry(i));
    return out;
}

// Text of quotes, line feeds, CRs, commas and letters in the given mix.
std::string random_csv(size_t n, uint32_t seed, int quote_in, int feed_in) {
    std::mt19937 rng(seed);
    std::string s(n, 'a');
    for (char& c : s) {
        const int r = static_cast<int>(rng() % 1000);
        // The first two shares are per mille. Only what they leave over is split into commas, CRs
        // and letters, so a share of 1000 fills the text with that one byte.
        c = r < quote_in ? '"' : r < quote_in + feed_in ? '\n' : r % 7 == 0 ? ',' : r % 11 == 0 ? '\r' : 'x';
    }
    return s;
}

TEST(CsvRowScan, EveryPathAgreesWithTheByteLoopAcrossSpans) {
    const std::vector<NewlineScanPath> paths = {NewlineScanPath::Portable, NewlineScanPath::Sse2,
                                                NewlineScanPath::Avx2};
    struct Mix {
        int quote_in;  // per mille
        int feed_in;
    };
    // No quotes (the fast step), sparse and dense quotes, a text of nothing but line feeds.
    const Mix mixes[] = {{0, 30}, {5, 30}, {200, 200}, {0, 1000}, {1000, 0}};
    // The last mix is nothing but quotes, so the state flips at each byte and no row ends.
    for (const Mix& mix : mixes) {
        const std::string text = random_csv(10'000, 7u + static_cast<uint32_t>(mix.quote_in), mix.quote_in, mix.feed_in);
        std::vector<uint64_t> expected = reference_starts(text);
        for (NewlineScanPath path : paths) {
            if (!newline_scan_path_available(path)) continue;
            // Spans that cut the text anywhere, 64-byte steps and quoted stretches included.
            for (size_t span : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}, text.size()}) {
                std::vector<uint64_t> got{0};
                // Lives across the spans of one text, because a quoted stretch may open in one
                // span and close in a later one. Resetting it for each span would count line feeds
                // inside quotes.
                bool quoted = false;
                std::vector<uint32_t> ends;
                for (size_t at = 0; at < text.size(); at += span) {
                    ends.clear();
                    const size_t len = std::min(span, text.size() - at);
                    csv_row_ends_with(path, {reinterpret_cast<const unsigned char*>(text.data()) + at, len},
                                      quoted, ends);
                    // The ends are positions of line feeds within the span. Adding `at` makes them
                    // positions in the text, and 1 more gives the start of the next row.
                    for (uint32_t e : ends) got.push_back(at + e + 1);
                }
                if (got.back() != text.size()) got.push_back(text.size());
                EXPECT_EQ(got, expected) << "path " << int(path) << " span " << span << " mix "
                                         << mix.quote_in << "/" << mix.feed_in;
            }
        }
    }
}

TEST(CsvRowIndex, BuiltOverPiecesMatchesTheRowRule) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no final feed", "a,b"},
        {"one final feed", "a,b\n"},
        {"two final feeds", "a,b\n\n"},
        {"quoted feed", "h1,h2\n1,\"x\ny\"\n3,4\n"},
        {"doubled quotes", "a,\"\"\"\"\"\",c\nd\n"},
        {"CR only", "a\rb\rc"},
        {"unbalanced quote", "a,\"b\nc\nd\n"},
        {"many rows", random_csv(200'000, 3, 2, 60)},
    };
    for (const Case& c : cases) {
        // An edited table: the text in several pieces over both buffers.
        PieceTable table(c.text.substr(0, c.text.size() / 2));
        table.insert(table.size(), c.text.substr(c.text.size() / 2));
        if (c.text.size() > 10) {
            // Taking three bytes out and putting them back leaves the text as it was but splits
            // the pieces, so the build must carry its state over piece borders.
            const std::string middle = table.erase(5, 3);
            table.insert(5, middle);
        }
        ASSERT_EQ(table.text(0, table.size()), c.text);
        CsvRowIndex index;
        ASSERT_TRUE(build_csv_row_index(table, table.snapshot(), index));
        EXPECT_TRUE(index.complete());
        EXPECT_FALSE(index.cut());
        // In the quoted feed case the line feed at 10 lies inside quotes, so the entries are 0, 6,
        // 14 and 18, which is three rows.
        EXPECT_EQ(starts_of(index), reference_starts(c.text)) << c.name;
    }
}

TEST(CsvRowIndex, BlocksHoldFourBytesPerRowAndWideOffsetsPastFourGiB) {
    CsvRowIndex index;
    std::vector<uint64_t> offsets;
    // Three blocks; the second spans more than 4 GiB.
    for (uint64_t i = 0; i < 3 * CsvRowIndex::kBlockEntries; ++i) {
        uint64_t at = i * 10;
        // The jump comes a few entries into the second block, so that block's offsets lie more
        // than 32 bits can express apart. The third block lies wholly beyond the jump and spans
        // little.
        if (i > CsvRowIndex::kBlockEntries + 5) at += 5ull << 30;
        offsets.push_back(at);
        ASSERT_TRUE(index.add(at));
    }
    // Adds the closing entry, which the expected list gets on the next line.
    index.finish(offsets.back() + 1);
    offsets.push_back(offsets.back() + 1);
    EXPECT_EQ(starts_of(index), offsets);
    EXPECT_EQ(index.rows(), static_cast<int64_t>(offsets.size()) - 1);
    // 4 bytes an entry in whole blocks (the closing entry opens a fourth), 8 more in the wide one.
    EXPECT_LE(index.memory_bytes(), 4u * 4u * CsvRowIndex::kBlockEntries +
                                        8u * CsvRowIndex::kBlockEntries + 4096u);
}

TEST(CsvRowIndex, RowEndsInOneGoEqualEntriesOneByOne) {
    struct Run {
        uint64_t base;
        std::vector<uint32_t> ends;
    };
    // Row ends every `step` bytes from `from`, `n` of them, in one run at `base`.
    auto even = [](uint64_t base, uint32_t from, uint32_t step, size_t n) {
        Run run{base, {}};
        for (size_t k = 0; k < n; ++k) run.ends.push_back(from + static_cast<uint32_t>(k) * step);
        return run;
    };
    struct Case {
        const char* name;
        int64_t max_rows;
        std::vector<Run> runs;
    };
    const uint64_t kBlock = CsvRowIndex::kBlockEntries;
    const Case cases[] = {
        {"runs across block ends", CsvRowIndex::kMaxRows,
         {even(0, 9, 10, 100), even(1000, 0, 7, 3 * kBlock), even(200'000, 5, 1, kBlock - 3)}},
        {"a block spanning 4 GiB", CsvRowIndex::kMaxRows,
         {even(0, 9, 10, kBlock + 5), even(5ull << 30, 0, 1000, 2 * kBlock)}},
        {"narrow blocks based past 4 GiB", CsvRowIndex::kMaxRows,
         {even(9ull << 30, 3, 4, 2 * kBlock + 1)}},
        {"the row limit inside a run", 5000, {even(0, 1, 2, 3000), even(7000, 0, 3, 3000)}},
        // Far past the blocks kept on the heap: the rest live in chunks.
        {"hundreds of blocks", CsvRowIndex::kMaxRows, {even(0, 39, 40, 300 * kBlock)}},
    };
    for (const Case& c : cases) {
        CsvRowIndex bulk(c.max_rows);
        CsvRowIndex single(c.max_rows);
        // Both indexes need the first row's start by hand, since a run supplies only the starts
        // that follow a row end.
        bulk.add(0);
        single.add(0);
        bool bulk_full = false;
        bool single_full = false;
        for (const Run& run : c.runs) {
            // Once an index has refused an entry it is given no more, in either form, so the two
            // stop under the same rule.
            bulk_full = bulk_full || !bulk.add_row_ends(run.base, run.ends);
            for (uint32_t e : run.ends) single_full = single_full || !single.add(run.base + e + 1);
        }
        // The entries are read without finish(), so there is no closing entry, and publishing must
        // come before the reads below.
        bulk.publish();
        single.publish();
        EXPECT_EQ(bulk_full, single_full) << c.name;
        EXPECT_EQ(bulk.cut(), single.cut()) << c.name;
        EXPECT_EQ(starts_of(bulk), starts_of(single)) << c.name;
        // Four bytes a row whatever the storage, a chunk's room, a wide block and the part of
        // the last block not yet filled to spare.
        const auto entries = static_cast<size_t>(bulk.entries());
        const size_t blocks = entries / kBlock + 1;
        EXPECT_LE(bulk.memory_bytes(),
                  4 * entries + (2u << 20) + 12 * kBlock + 128 * blocks)
            << c.name;
    }
}

TEST(CsvRowIndex, StopsAtItsRowLimitAndSaysSo) {
    const std::string text = "a\nb\nc\nd\ne\n";
    PieceTable table(text);
    struct Case {
        int64_t max_rows;
        int64_t rows;
        bool cut;
        uint64_t last_entry;
    };
    // A limit of n keeps n rows and so n + 1 entries: with 2, the entries are 0, 2 and 4. The text
    // has exactly five rows, so a limit of 5 is reached without anything being cut.
    const Case cases[] = {{2, 2, true, 4}, {4, 4, true, 8}, {5, 5, false, 10}, {9, 5, false, 10}};
    for (const Case& c : cases) {
        CsvRowIndex index(c.max_rows);
        build_csv_row_index(table, table.snapshot(), index);
        EXPECT_EQ(index.rows(), c.rows) << c.max_rows;
        EXPECT_EQ(index.cut(), c.cut) << c.max_rows;
        EXPECT_EQ(index.entry(index.entries() - 1), c.last_entry) << c.max_rows;
    }
}

TEST(CsvRowIndex, AReaderOnAnotherThreadSeesAGrowingPrefix) {
    const std::string text = random_csv(8'000'000, 11, 0, 50);
    PieceTable table(text);
    const std::vector<uint64_t> expected = reference_starts(text);
    CsvRowIndex index;
    std::thread writer([&] { build_csv_row_index(table, table.snapshot(), index); });
    // Kept as a flag and checked after the join, because leaving the test early with the thread
    // still running would end the process.
    bool prefix = true;
    while (!index.complete()) {
        // The count is read first and bounds the index used next. Any entry below it must already
        // have its final value, even while the writer goes on adding.
        const int64_t n = index.entries();
        if (n > 0) {
            const int64_t k = n - 1;
            prefix = prefix && index.entry(k) == expected[static_cast<size_t>(k)];
        }
    }
    writer.join();
    EXPECT_TRUE(prefix);
    EXPECT_EQ(starts_of(index), expected);
}

TEST(CsvRowIndex, ACancelStopsTheBuildIncomplete) {
    std::string text(20'000'000, 'x');
    for (size_t i = 50; i < text.size(); i += 50) text[i] = '\n';
    PieceTable table(std::move(text));
    CsvRowIndex index;
    int asked = 0;
    // The first question is answered no and the second yes, so the build stops part way. The text
    // must be large enough for it to ask twice before the end.
    EXPECT_FALSE(build_csv_row_index(table, table.snapshot(), index, [&] { return ++asked > 1; }));
    EXPECT_FALSE(index.complete());
    EXPECT_LT(index.scanned(), table.size());
}

}  // namespace
}  // namespace editor
