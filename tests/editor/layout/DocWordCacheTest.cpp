#include <gtest/gtest.h>

#include <random>
#include <string>

#include "editor/layout/DocWordCache.h"
#include "editor/layout/LineMeasure.h"

namespace editor::layout {
namespace {

LineWords small(std::uint32_t columns, std::uint32_t indent, bool usable = true,
                std::uint8_t kind = 1) {
    LineWords w;
    w.columns = columns;
    w.indent = indent;
    w.kind = kind;
    w.usable = usable;
    return w;
}

LineWords worded(std::uint32_t words, std::uint32_t seed = 0) {
    LineWords w = small(0, 2);
    for (std::uint32_t i = 0; i < words; ++i) {
        w.words.push_back(WordRun{3 + (i + seed) % 200, 1, i % 7 == 3});
        w.columns += w.words.back().a + 1;
    }
    return w;
}

TEST(DocWordCache, SmallRecordsArePackedInTheSlot) {
    DocWordCache cache;
    cache.reset(3);
    cache.set_line(0, small(40, 40, true, 1));
    cache.set_line(1, small(7, 3, false, 0));
    const auto& s = *cache.storage();
    EXPECT_EQ(6723, s.line_slots[0]);
    EXPECT_EQ((7 * 41 + 3) * 4 + 0 + 0, s.line_slots[1]);
    EXPECT_EQ(DocWordCache::kAbsent, s.line_slots[2]);
    EXPECT_TRUE(s.pool.empty());
    const StoredLineWords e = *cache.entry(0);
    EXPECT_EQ(40u, e.columns);
    EXPECT_EQ(40u, e.indent);
    EXPECT_EQ(1, e.kind);
    EXPECT_TRUE(e.usable);
    EXPECT_EQ(0u, e.word_count);
    EXPECT_EQ(to_stored(small(7, 3, false, 0)), *cache.entry(1));
    EXPECT_EQ(std::nullopt, cache.entry(2));
    EXPECT_EQ(std::nullopt, cache.entry(3));
    EXPECT_TRUE(cache.rows_known(0, 40));
    EXPECT_FALSE(cache.rows_known(0, 39));
    EXPECT_FALSE(cache.rows_known(1, 100));  // not usable
    // A line outside the line_slots changes nothing.
    cache.set_line(9, small(1, 1));
    EXPECT_EQ(3u, cache.line_count());
}

TEST(DocWordCache, LargerRecordsGoToThePool) {
    DocWordCache cache;
    cache.reset(2);
    LineWords w = small(50, 2);
    w.words = {WordRun{3, 1, false}, WordRun{0, 0, true}};
    cache.set_line(1, w);
    cache.set_line(0, small(41, 0));  // 41 columns do not pack
    const auto& s = *cache.storage();
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), s.line_slots[1]);
    EXPECT_EQ(static_cast<std::int32_t>(0x80000001u), s.line_slots[0]);
    EXPECT_EQ(std::string("\x32\x02\x03\x02\x04\x06\x01\x01\x00"
                          "\x29\x00\x03\x00\x00",
                          14),
              s.pool);
    EXPECT_EQ(to_stored(w), *cache.entry(1));
    EXPECT_TRUE(cache.rows_known(1, 40));
    EXPECT_FALSE(cache.rows_known(1, 39));
    EXPECT_FALSE(cache.rows_known(0, 40));  // no words and wider than 40
    // Rewriting releases the old record for reuse.
    cache.set_line(1, small(3, 0));
    EXPECT_EQ(9u, cache.storage()->dead_bytes);
    EXPECT_EQ(std::vector<std::uint32_t>{0}, cache.storage()->free_records);
    cache.set_line(0, w);  // frees record 1 and takes the last free number
    EXPECT_EQ(static_cast<std::int32_t>(0x80000001u), cache.storage()->line_slots[0]);
    EXPECT_EQ(14u, cache.storage()->record_offsets[1]);
    EXPECT_EQ(14u, cache.storage()->dead_bytes);
    EXPECT_EQ(std::vector<std::uint32_t>{0}, cache.storage()->free_records);
    EXPECT_EQ(to_stored(w), *cache.entry(0));
}

TEST(DocWordCache, CompactionReclaimsDeadBytes) {
    DocWordCache cache(100);  // a small threshold in place of about 1 MiB
    cache.reset(4);
    for (std::uint32_t line = 0; line < 4; ++line) cache.set_line(line, worded(10, line));
    const std::size_t live = cache.storage()->pool.size();

    // Rewriting line 0 a few times leaves dead records until they pass the threshold and half the
    // pool.
    std::size_t most = 0;
    for (std::uint32_t round = 0; round < 12; ++round) {
        cache.set_line(0, worded(10, round));
        most = std::max(most, cache.storage()->pool.size());

        EXPECT_TRUE(cache.storage()->dead_bytes <= 100 ||
                    cache.storage()->dead_bytes * 2 < cache.storage()->pool.size());
    }
    EXPECT_GE(most, live + 100);
    EXPECT_LT(cache.storage()->pool.size(), most);
    for (std::uint32_t line = 1; line < 4; ++line)
        EXPECT_EQ(to_stored(worded(10, line)), *cache.entry(line));
    EXPECT_EQ(to_stored(worded(10, 11)), *cache.entry(0));
    // The default threshold keeps small dead runs.
    DocWordCache lazy;
    lazy.reset(1);
    for (int i = 0; i < 20; ++i) lazy.set_line(0, worded(10, i));
    EXPECT_GT(lazy.storage()->dead_bytes, 0u);
}

TEST(DocWordCache, CopiesShareUntilWritten) {
    DocWordCache a;
    a.reset(2);
    a.set_line(0, worded(20));
    DocWordCache b = a;
    EXPECT_TRUE(a.shared());
    EXPECT_TRUE(b.shared());
    EXPECT_EQ(a.storage(), b.storage());
    b.set_line(0, small(5, 1));
    EXPECT_NE(a.storage(), b.storage());
    EXPECT_FALSE(b.shared());
    EXPECT_EQ(to_stored(worded(20)), *a.entry(0));
    EXPECT_EQ(to_stored(small(5, 1)), *b.entry(0));
    // The first copy clones too on its next write, so the second keeps what it saw.
    DocWordCache c = b;
    b.set_line(1, small(9, 9));
    EXPECT_EQ(std::nullopt, c.entry(1));
    DocWordCache moved = std::move(c);
    EXPECT_EQ(2u, moved.line_count());
}

TEST(DocWordCache, SplicingLines) {
    DocWordCache cache;
    cache.reset(5);
    for (std::uint32_t i = 0; i < 5; ++i) cache.set_line(i, small(i + 1, 0));
    cache.set_measured_lines(9);
    EXPECT_EQ(5u, cache.measured_lines());
    cache.splice_lines(1, 2, 1);  // lines 1 and 2 replaced by one absent line
    ASSERT_EQ(4u, cache.line_count());
    EXPECT_EQ(1u, cache.entry(0)->columns);
    EXPECT_EQ(std::nullopt, cache.entry(1));
    EXPECT_EQ(4u, cache.entry(2)->columns);
    EXPECT_EQ(4u, cache.measured_lines());
    cache.splice_lines(100, 0, 2);  // past the end: appends
    EXPECT_EQ(6u, cache.line_count());
    cache.splice_lines(3, 100, 0);  // removes only what exists
    EXPECT_EQ(3u, cache.line_count());
    EXPECT_EQ(3u, cache.measured_lines());
    cache.splice_lines(0, -5, -5);  // negative counts are 0
    EXPECT_EQ(3u, cache.line_count());
    cache.set_measured_lines(3);
    cache.splice_lines(1, 1, 0);  // the complete prefix shrinks with the removed line
    EXPECT_EQ(2u, cache.measured_lines());
    cache.splice_lines(0, 3, 1);  // inside the prefix it moves by insert - remove; the edited line
                                  // is re-measured by its caller
    EXPECT_EQ(1u, cache.measured_lines());
    cache.set_measured_lines(1);
    cache.splice_lines(0, 2, 0);  // an edit that reaches past the prefix cuts it at the edit
    EXPECT_EQ(0u, cache.measured_lines());
    DocWordCache empty;
    empty.set_measured_lines(4);
    EXPECT_EQ(0u, empty.measured_lines());
    EXPECT_EQ(0u, empty.line_count());
}

// The first unknown line agrees with a line-by-line walk of rows_known through writes, splices
// across and inside the summary's blocks, inserts that cut a block again, copies and a reset.
TEST(DocWordCache, FirstUnknownSkipsKnownBlocks) {
    std::mt19937 rng(5);
    DocWordCache cache;
    cache.reset(5000);
    const auto walk = [](const DocWordCache& c, std::uint32_t line, std::uint32_t width) {
        if (line >= c.line_count()) return line;
        while (line < c.line_count() && c.rows_known(line, width)) ++line;
        return line;
    };
    const auto check = [&](const DocWordCache& c, const char* what) {
        for (std::uint32_t width : {0u, 39u, 40u, 60u, 200u, 0xFFFFFFFFu}) {
            for (std::uint32_t from : {0u, 1u, 1023u, 1024u, 2500u, c.line_count() - 1,
                                       c.line_count(), c.line_count() + 7}) {
                ASSERT_EQ(walk(c, from, width), c.first_unknown(from, width))
                    << what << " from " << from << " width " << width;
            }
        }
    };
    check(cache, "absent");
    const auto fill = [&](std::uint32_t first, std::uint32_t end) {
        for (std::uint32_t l = first; l < end && l < cache.line_count(); ++l) {
            const std::uint32_t pick = rng() % 100;
            if (pick < 85) {
                cache.set_line(l, small(pick % 40, 0));  // packed, known from its width on
            } else if (pick < 95) {
                cache.set_line(l, worded(3 + pick % 5, l));  // pool record, known from 40
            } else {
                cache.set_line(l, small(10, 0, false));  // never known
            }
        }
    };
    fill(0, 5000);
    check(cache, "filled");
    for (int step = 0; step < 60; ++step) {
        const std::uint32_t n = cache.line_count();
        const std::uint32_t at = rng() % (n + 1);
        switch (step % 4) {
            case 0:  // Enter: one line becomes two, both measured again
                cache.splice_lines(at, 1, 2);
                fill(at, at + 2);
                break;
            case 1:  // a join, sometimes across a block end
                cache.splice_lines(at, 1 + rng() % 3, 1);
                fill(at, at + 1);
                break;
            case 2:  // a paste long enough to cut its block again, left partly unmeasured
                cache.splice_lines(at, 0, 2500);
                fill(at, at + 1500);
                break;
            default:  // a large erase
                cache.splice_lines(at, rng() % 3000, 0);
                break;
        }
        check(cache, "spliced");
    }
    DocWordCache copy = cache;
    fill(0, 100);  // writes clone the storage; the copy keeps its answers
    check(cache, "written");
    check(copy, "copy");
    fill(0, cache.line_count());
    for (std::uint32_t l = 0; l < cache.line_count(); ++l) cache.set_line(l, small(5, 0));
    EXPECT_EQ(cache.line_count(), cache.first_unknown(0, 5));
    EXPECT_EQ(0u, cache.first_unknown(0, 4));
    cache.reset(10);
    check(cache, "reset");
    DocWordCache none;
    EXPECT_EQ(3u, none.first_unknown(3, 100));
}

}  // namespace
}  // namespace editor::layout
