#include <gtest/gtest.h>

#include <random>
#include <string>

#include "editor/layout/DocWordCache.h"
#include "editor/layout/LineMeasure.h"

namespace editor::layout {
namespace {

LineWords small(std::uint32_t columns, std::uint32_t indent, bool usable = true,
                LineWordsKind kind = LineWordsKind::kMeasureLine) {
    LineWords w;
    w.columns = columns;
    w.indent = indent;
    w.kind = kind;
    w.usable = usable;
    return w;
}

// The slot of a line, found the way the cache finds it.
std::int32_t slot_of(const DocWordCache& cache, std::uint32_t line) {
    std::size_t hint = 0;
    return cache.storage()->slot(line, hint);
}

// The pool's chunks one after another.
std::string pool_of(const DocWordCache::Storage& s) {
    std::string all;
    for (const auto& chunk : s.pool_chunks) all += *chunk;
    return all;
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
    cache.set_line(0, small(40, 40, true, LineWordsKind::kMeasureLine));
    cache.set_line(1, small(7, 3, false, LineWordsKind::kViewMeasured));
    const auto& s = *cache.storage();
    EXPECT_EQ(6723, slot_of(cache, 0));
    EXPECT_EQ((7 * 41 + 3) * 4 + 0 + 0, slot_of(cache, 1));
    EXPECT_EQ(DocWordCache::kAbsent, slot_of(cache, 2));
    EXPECT_TRUE(s.pool_chunks.empty());
    EXPECT_EQ(0u, s.pool_bytes);
    const StoredLineWords e = *cache.entry(0);
    EXPECT_EQ(40u, e.columns);
    EXPECT_EQ(40u, e.indent);
    EXPECT_EQ(LineWordsKind::kMeasureLine, e.kind);
    EXPECT_TRUE(e.usable);
    EXPECT_EQ(0u, e.word_count);
    EXPECT_EQ(to_stored(small(7, 3, false, LineWordsKind::kViewMeasured)), *cache.entry(1));
    EXPECT_EQ(std::nullopt, cache.entry(2));
    EXPECT_EQ(std::nullopt, cache.entry(3));
    EXPECT_TRUE(cache.rows_known(0, 40));
    EXPECT_FALSE(cache.rows_known(0, 39));
    EXPECT_FALSE(cache.rows_known(1, 100));  // not usable
    // A line outside the slots changes nothing.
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
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u), slot_of(cache, 1));
    EXPECT_EQ(static_cast<std::int32_t>(0x80000001u), slot_of(cache, 0));
    ASSERT_EQ(1u, s.pool_chunks.size());
    EXPECT_EQ(std::string("\x32\x02\x03\x02\x04\x06\x01\x01\x00"
                          "\x29\x00\x03\x00\x00",
                          14),
              *s.pool_chunks[0]);
    EXPECT_EQ(14u, s.pool_bytes);
    EXPECT_EQ(0u, s.record_offset(0));
    EXPECT_EQ(9u, s.record_offset(1));
    EXPECT_EQ(to_stored(w), *cache.entry(1));
    EXPECT_TRUE(cache.rows_known(1, 40));
    EXPECT_FALSE(cache.rows_known(1, 39));
    EXPECT_FALSE(cache.rows_known(0, 40));  // no words and wider than 40
    // Rewriting releases the old record for reuse.
    cache.set_line(1, small(3, 0));
    EXPECT_EQ(9u, cache.storage()->dead_bytes);
    EXPECT_EQ(std::vector<std::uint32_t>{0}, cache.storage()->free_records);
    cache.set_line(0, w);  // frees record 1 and takes the last free number
    EXPECT_EQ(static_cast<std::int32_t>(0x80000001u), slot_of(cache, 0));
    EXPECT_EQ(14u, cache.storage()->record_offset(1));
    EXPECT_EQ(14u, cache.storage()->dead_bytes);
    EXPECT_EQ(std::vector<std::uint32_t>{0}, cache.storage()->free_records);
    EXPECT_EQ(to_stored(w), *cache.entry(0));
}

TEST(DocWordCache, CompactionReclaimsDeadBytes) {
    DocWordCache cache(100);  // a small threshold in place of about 1 MiB
    cache.reset(4);
    for (std::uint32_t line = 0; line < 4; ++line) cache.set_line(line, worded(10, line));
    const std::size_t live = cache.storage()->pool_bytes;

    // Rewriting line 0 a few times leaves dead records until they pass the threshold and half the
    // pool.
    std::size_t most = 0;
    for (std::uint32_t round = 0; round < 12; ++round) {
        cache.set_line(0, worded(10, round));
        most = std::max<std::size_t>(most, cache.storage()->pool_bytes);
        EXPECT_EQ(pool_of(*cache.storage()).size(), cache.storage()->pool_bytes);
        EXPECT_TRUE(cache.storage()->dead_bytes <= 100 ||
                    cache.storage()->dead_bytes * 2 < cache.storage()->pool_bytes);
    }
    EXPECT_GE(most, live + 100);
    EXPECT_LT(cache.storage()->pool_bytes, most);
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

// Records fill a chunk until the next one does not fit; it opens a new chunk, and a record
// longer than a chunk gets one of its own size. Growth never moves a chunk's bytes.
TEST(DocWordCache, PoolGrowsInChunks) {
    constexpr std::uint64_t kChunk1 = std::uint64_t{1} << DocWordCache::Storage::kChunkShift;
    DocWordCache cache(DocWordCache::kCompactMinDeadBytes, 32);
    cache.reset(6);
    const LineWords five = small(41, 0);  // a 5-byte record
    cache.set_line(0, five);
    cache.set_line(1, worded(8));  // 5 + 16 bytes: 26 of 32 used
    const char* first_bytes = cache.storage()->pool_chunks[0]->data();
    cache.set_line(2, worded(3));   // 11 bytes: does not fit, chunk 1
    cache.set_line(3, worded(40));  // 86 bytes: longer than a chunk, chunk 2 alone
    cache.set_line(4, five);        // chunk 2 is full: chunk 3
    const auto& s = *cache.storage();
    ASSERT_EQ(4u, s.pool_chunks.size());
    EXPECT_EQ(first_bytes, s.pool_chunks[0]->data());
    const std::uint64_t big = s.record_length(s.record_offset(3));
    EXPECT_GT(big, 32u);
    struct Case {
        std::uint32_t record;
        std::uint64_t offset;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1, 5}, Case{2, kChunk1}, Case{3, 2 * kChunk1}, Case{4, 3 * kChunk1}})
        EXPECT_EQ(c.offset, s.record_offset(c.record)) << "record " << c.record;
    EXPECT_EQ(26u, s.pool_chunks[0]->size());
    EXPECT_EQ(big, s.pool_chunks[2]->size());
    EXPECT_EQ(26u + 11u + big + 5u, s.pool_bytes);
    EXPECT_EQ(to_stored(five), *cache.entry(0));
    EXPECT_EQ(to_stored(worded(8)), *cache.entry(1));
    EXPECT_EQ(to_stored(worded(3)), *cache.entry(2));
    EXPECT_EQ(to_stored(worded(40)), *cache.entry(3));
    EXPECT_EQ(to_stored(five), *cache.entry(4));
    EXPECT_TRUE(cache.rows_known(3, 40));
    EXPECT_FALSE(cache.rows_known(4, 40));
    EXPECT_GE(s.memory_bytes(), s.pool_bytes);
    // Compaction copies the live records across chunk ends in slot order.
    DocWordCache small_pool(40, 32);
    small_pool.reset(3);
    std::uint64_t written = 0;
    for (std::uint32_t round = 0; round < 8; ++round) {
        for (std::uint32_t line = 0; line < 3; ++line) {
            const std::uint32_t words = 2 + (round + line) % 5;
            small_pool.set_line(line, worded(words, round));
            written += 5 + 2 * words;
            const auto& p = *small_pool.storage();
            EXPECT_EQ(pool_of(p).size(), p.pool_bytes);
            EXPECT_TRUE(p.dead_bytes <= 40 || p.dead_bytes * 2 < p.pool_bytes);
        }
    }
    EXPECT_LT(small_pool.storage()->pool_bytes, written);
    for (std::uint32_t line = 0; line < 3; ++line)
        EXPECT_EQ(to_stored(worded(2 + (7 + line) % 5, 7)), *small_pool.entry(line));
}

// A copy shares the pool's chunks rather than copying them; the side that writes next puts
// its records into fresh chunks, so the chunks the other side reads never change.
TEST(DocWordCache, CopiesShareChunksAndWriteIntoNewOnes) {
    DocWordCache a(DocWordCache::kCompactMinDeadBytes, 64);
    a.reset(3);
    a.set_line(0, worded(5));
    const std::shared_ptr<std::string> chunk = a.storage()->pool_chunks[0];
    const std::string before = *chunk;
    DocWordCache b = a;
    b.set_line(1, worded(6));
    a.set_line(2, worded(7));
    ASSERT_NE(a.storage(), b.storage());
    EXPECT_EQ(chunk, a.storage()->pool_chunks[0]);
    EXPECT_EQ(chunk, b.storage()->pool_chunks[0]);
    EXPECT_EQ(before, *chunk);
    EXPECT_EQ(2u, a.storage()->pool_chunks.size());
    EXPECT_EQ(2u, b.storage()->pool_chunks.size());
    EXPECT_EQ(to_stored(worded(5)), *b.entry(0));
    EXPECT_EQ(to_stored(worded(6)), *b.entry(1));
    EXPECT_EQ(std::nullopt, b.entry(2));
    EXPECT_EQ(std::nullopt, a.entry(1));
    EXPECT_EQ(to_stored(worded(7)), *a.entry(2));
}

// A copy shares the slot runs and the record offset pages as well as the chunks; a write copies
// only the run and the page it touches, so the first write after a copy does not copy every slot.
TEST(DocWordCache, CopiesShareRunsAndPagesUntilWritten) {
    DocWordCache a(DocWordCache::kCompactMinDeadBytes, 64, 8);
    a.reset(100);
    for (std::uint32_t l = 0; l < 100; ++l) a.set_line(l, l % 2 ? worded(3, l) : small(l % 40, 1));
    DocWordCache b = a;
    b.set_line(50, small(3, 3));  // packed: its run only
    const auto& sa = *a.storage();
    const auto& sb = *b.storage();
    ASSERT_EQ(sa.slot_runs.size(), sb.slot_runs.size());
    std::size_t hint = 0;
    const std::size_t touched = sb.run_of(50, hint);
    for (std::size_t r = 0; r < sa.slot_runs.size(); ++r)
        EXPECT_EQ(r != touched, sa.slot_runs[r].values == sb.slot_runs[r].values) << r;
    ASSERT_EQ(1u, sb.offset_pages.size());
    EXPECT_EQ(sa.offset_pages[0], sb.offset_pages[0]);
    b.set_line(51, worded(4, 9));  // a pool record: its offset page too
    EXPECT_NE(sa.offset_pages[0], b.storage()->offset_pages[0]);
    for (std::uint32_t l = 0; l < 100; ++l) {
        const LineWords was = l % 2 ? worded(3, l) : small(l % 40, 1);
        EXPECT_EQ(to_stored(was), *a.entry(l)) << l;
        if (l != 50 && l != 51) {
            EXPECT_EQ(to_stored(was), *b.entry(l)) << l;
        }
    }
    EXPECT_EQ(to_stored(small(3, 3)), *b.entry(50));
    EXPECT_EQ(to_stored(worded(4, 9)), *b.entry(51));
    // Splices on the copy leave the original's runs as they were.
    b.splice_lines(10, 30, 2);
    EXPECT_EQ(100u, a.line_count());
    EXPECT_EQ(to_stored(small(20, 1)), *a.entry(20));
}

// Slots kept in small runs agree with one flat vector of what each line holds through
// splices inside a run, across run ends, at the ends of the document, of everything, and
// ones large enough to cut runs again; runs stay within twice their size and none is empty.
TEST(DocWordCache, SlotRunsFollowSplices) {
    constexpr std::uint32_t kRun = 8;
    std::mt19937 rng(11);
    DocWordCache cache(DocWordCache::kCompactMinDeadBytes, 64, kRun);
    std::vector<std::optional<StoredLineWords>> model(100);
    cache.reset(100);
    std::uint32_t next = 0;
    const auto write = [&](std::uint32_t line) {
        const LineWords w = next % 3 == 0 ? worded(1 + next % 6, next) : small(next % 40, 1);
        ++next;
        cache.set_line(line, w);
        model[line] = to_stored(w);
    };
    const auto check = [&](const char* what) {
        const auto& s = *cache.storage();
        ASSERT_EQ(model.size(), cache.line_count()) << what;
        std::uint32_t first = 0;
        for (std::size_t r = 0; r < s.slot_runs.size(); ++r) {
            ASSERT_EQ(first, s.run_first[r]) << what << " run " << r;
            const auto& run = s.slot_runs[r];
            ASSERT_GT(run.size, 0u) << what;
            ASSERT_LE(run.size, 2 * kRun) << what;
            ASSERT_TRUE(!run.values || run.values->size() == run.size) << what;
            // A run without slots holds only absent lines.
            if (!run.values) {
                for (std::uint32_t i = 0; i < run.size; ++i)
                    ASSERT_EQ(std::nullopt, model[first + i]) << what << " line " << first + i;
            }
            first += run.size;
        }
        std::vector<std::uint32_t> present;
        s.for_each_present([&](std::uint32_t line) { present.push_back(line); });
        std::vector<std::uint32_t> want;
        for (std::uint32_t l = 0; l < model.size(); ++l)
            if (model[l]) want.push_back(l);
        ASSERT_EQ(want, present) << what;
        ASSERT_EQ(first, s.lines) << what;
        for (std::uint32_t l = 0; l < model.size(); ++l) {
            ASSERT_EQ(model[l], cache.entry(l)) << what << " line " << l;
            ASSERT_EQ(model[l].has_value(), cache.has_entry(l)) << what << " line " << l;
        }
        ASSERT_FALSE(cache.has_entry(cache.line_count()));
        // Every record number is held by one slot or free, never both.
        std::vector<int> holders(s.record_count, 0);
        for (const auto& run : s.slot_runs)
            for (std::int32_t v : run.values ? *run.values : std::vector<std::int32_t>{})
                if (v < -1) ++holders.at(static_cast<std::uint32_t>(v) & ~DocWordCache::kPoolFlag);
        for (std::uint32_t r : s.free_records) ++holders.at(r);
        for (std::uint32_t r = 0; r < s.record_count; ++r)
            ASSERT_EQ(1, holders[r]) << what << " record " << r;
    };
    for (std::uint32_t l = 0; l < 100; l += 3) write(l);
    check("written");
    struct Splice {
        std::uint32_t at;
        std::uint32_t remove;
        std::uint32_t insert;
        const char* what;
    };
    const Splice table[] = {
        {3, 1, 2, "Enter inside a run"},
        {7, 2, 1, "a join across a run end"},
        {0, 0, 3, "at the start"},
        {200, 0, 2, "past the end"},
        {10, 30, 0, "across several runs"},
        {5, 0, 40, "a paste that cuts runs again"},
        {20, 1, 0, "shrinking one run"},
        {21, 1, 0, "shrinking it more"},
        {22, 1, 0, "and more"},
        {0, 1000, 0, "everything"},
        {0, 0, 5, "into nothing"},
    };
    for (const Splice& sp : table) {
        cache.splice_lines(sp.at, sp.remove, sp.insert);
        const std::size_t at = std::min<std::size_t>(sp.at, model.size());
        const std::size_t gone = std::min<std::size_t>(sp.remove, model.size() - at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                    model.begin() + static_cast<std::ptrdiff_t>(at + gone));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), sp.insert, std::nullopt);
        for (std::uint32_t l = static_cast<std::uint32_t>(at); l < at + sp.insert; l += 2) write(l);
        check(sp.what);
    }
    for (int step = 0; step < 300; ++step) {
        const auto n = static_cast<std::uint32_t>(model.size());
        const std::uint32_t at = rng() % (n + 1);
        const std::uint32_t remove = rng() % 4 == 0 ? rng() % 30 : rng() % 3;
        const std::uint32_t insert = rng() % 5 == 0 ? rng() % 30 : rng() % 3;
        cache.splice_lines(at, remove, insert);
        const std::uint32_t gone = std::min(remove, n - at);
        model.erase(model.begin() + at, model.begin() + at + gone);
        model.insert(model.begin() + at, insert, std::nullopt);
        for (std::uint32_t l = at; l < at + insert; ++l)
            if (rng() % 2) write(l);
        check("random");
    }
    // Released record numbers are reused.
    EXPECT_LT(cache.storage()->record_count, next);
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
    // Writes into summed blocks keep their summary: a wider line, one never known, and the
    // widest made narrow again.
    const std::uint32_t n = cache.line_count();
    const std::uint32_t mid = 2100;
    cache.set_line(mid, small(9, 0));
    EXPECT_EQ(mid, cache.first_unknown(0, 5));
    EXPECT_EQ(n, cache.first_unknown(0, 9));
    cache.set_line(mid, small(10, 0, false));
    EXPECT_EQ(mid, cache.first_unknown(0, 100));
    cache.set_line(mid, small(5, 0));
    EXPECT_EQ(n, cache.first_unknown(0, 5));
    cache.set_line(mid + 1, small(7, 0));
    cache.set_line(mid + 1, small(6, 0));
    EXPECT_EQ(mid + 1, cache.first_unknown(0, 5));
    EXPECT_EQ(n, cache.first_unknown(0, 6));
    cache.reset(10);
    check(cache, "reset");
    DocWordCache none;
    EXPECT_EQ(3u, none.first_unknown(3, 100));
}

}  // namespace
}  // namespace editor::layout
