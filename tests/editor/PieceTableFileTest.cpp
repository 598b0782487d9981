// Loading files into the piece table: mapped and read bases, huge mode with line blocks that
// arrive in any order, and files that other programs truncate while they are mapped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/LineBlockScanner.h"
#include "editor/PieceTable.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;
constexpr uint64_t kMiB = 1'048'576;

// Lines of varying length, some empty, so block boundaries fall anywhere.
std::string make_lines(size_t lines, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
        out.append(rng() % 40, static_cast<char>('a' + rng() % 26));
        out += '\n';
    }
    return out;
}

// Newline offsets of one base-text block, as the view's background job computes them.
std::vector<uint32_t> block_of(const PieceTable& t, uint64_t block) {
    uint64_t bs = t.line_block_size();
    uint64_t first = block * bs;
    uint64_t len = std::min(t.base_size() - first, bs);
    return newline_offsets({t.data() + first, len});
}

std::optional<uint64_t> wc_lines(const std::filesystem::path& path) {
    std::string cmd = "wc -l < '" + path.string() + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return std::nullopt;
    unsigned long long n = 0;
    bool ok = std::fscanf(p, "%llu", &n) == 1;
    if (::pclose(p) != 0 || !ok) return std::nullopt;
    return n;
}

TEST(PieceTableFileTest, SmallFileIsReadAndLargeOneMapped) {
    TempDir dir;
    std::string text = make_lines(200, 1);
    auto path = dir.write("a.txt", text);
    PieceTable read;
    ASSERT_TRUE(read.open_file(path, text.size() + 1));
    EXPECT_FALSE(read.mapped());
    PieceTable mapped;
    ASSERT_TRUE(mapped.open_file(path, text.size()));
    EXPECT_TRUE(mapped.mapped());
    EXPECT_FALSE(mapped.huge_mode());
    for (const PieceTable* t : {&read, &mapped}) {
        EXPECT_EQ(text, t->text(0, t->size()));
        EXPECT_EQ(201u, t->line_count());
    }
}

TEST(PieceTableFileTest, FailuresLeaveAnEmptyTableWithANewVersion) {
    TempDir dir;
    PieceTable t(std::string("old"));
    uint64_t before = t.version();
    EXPECT_FALSE(t.open_file(dir.path() / "missing", 0));
    EXPECT_EQ(0u, t.size());
    EXPECT_GT(t.version(), before);
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(t.open_file(fifo, 0));

    auto empty = dir.write("empty", "");
    ASSERT_TRUE(t.open_file(empty, 0));
    EXPECT_FALSE(t.mapped());
    EXPECT_EQ(1u, t.line_count());
}

TEST(PieceTableFileTest, ThreeMiBWithSmallThresholdIsMappedButIndexedAtOnce) {
    TempDir dir;
    std::string text(3 * kMiB, 'x');
    for (uint64_t i = 100; i < text.size(); i += 4096) text[i] = '\n';
    auto path = dir.write("three.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, kMiB));
    EXPECT_TRUE(t.mapped());
    EXPECT_FALSE(t.huge_mode());
    EXPECT_EQ(static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n') + 1),
              t.line_count());
}

TEST(PieceTableFileTest, FourMiBOpensInHugeModeWithOneBlock) {
    TempDir dir;
    std::string text = make_lines(220'000, 2);
    text.resize(4 * kMiB, 'y');
    auto path = dir.write("four.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 4 * kMiB));
    ASSERT_TRUE(t.huge_mode());
    EXPECT_EQ(kMiB, t.line_block_size());
    EXPECT_EQ(1u, t.line_index().done_count());
    EXPECT_EQ(0u, t.root()->piece.newlines);
    uint64_t exact = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(static_cast<uint32_t>(t.line_index().estimated_newlines() + 1), t.line_count());

    // Blocks arrive out of order; the last one completes the index and the tree.
    uint64_t stamp = t.version();
    EXPECT_FALSE(t.add_line_block(3, block_of(t, 3), stamp));
    EXPECT_FALSE(t.add_line_block(3, block_of(t, 3), stamp));
    EXPECT_FALSE(t.add_line_block(1, block_of(t, 1), stamp + 1));
    EXPECT_FALSE(t.add_line_block(1, block_of(t, 1), stamp));
    EXPECT_TRUE(t.add_line_block(2, block_of(t, 2), stamp));
    EXPECT_FALSE(t.huge_mode());
    EXPECT_EQ(exact + 1, t.line_count());
    EXPECT_EQ(stamp, t.version());
    EXPECT_FALSE(t.add_line_block(0, {}, stamp));
}

TEST(PieceTableFileTest, StampFromBeforeALaterOpenIsRefused) {
    TempDir dir;
    std::string text = make_lines(300'000, 3);
    auto path = dir.write("big.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0));
    ASSERT_TRUE(t.huge_mode());
    uint64_t old_stamp = t.version();
    ASSERT_TRUE(t.open_file(path, 0));
    uint64_t blocks = t.line_index().block_count();
    for (uint64_t b = 1; b < blocks; ++b)
        EXPECT_FALSE(t.add_line_block(b, block_of(t, b), old_stamp));
    EXPECT_TRUE(t.huge_mode());
    EXPECT_EQ(1u, t.line_index().done_count());
}

TEST(PieceTableFileTest, FirstEditIndexesTheWholeFile) {
    TempDir dir;
    std::string text = make_lines(300'000, 4);
    auto path = dir.write("big.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0));
    ASSERT_TRUE(t.huge_mode());
    t.insert(5, "\n");
    EXPECT_FALSE(t.huge_mode());
    EXPECT_EQ(static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n') + 2),
              t.line_count());
}

// Small injected blocks take a real file through many blocks in random order; the exact count
// must match wc -l, and the estimate must stay in use until the last block.
TEST(PieceTableFileTest, BlocksInAnyOrderMatchWc) {
    TempDir dir;
    std::string text = make_lines(5000, 5) + "no final newline";
    auto path = dir.write("lines.txt", text);
    PieceTable t;
    PieceTable::OpenLimits limits{4096, 1000};
    ASSERT_TRUE(t.open_file(path, 0, limits));
    ASSERT_TRUE(t.huge_mode());
    std::vector<uint64_t> order(t.line_index().block_count() - 1);
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    for (size_t i = 0; i < order.size(); ++i) {
        bool done = t.add_line_block(order[i], block_of(t, order[i]), t.version());
        EXPECT_EQ(i + 1 == order.size(), done);
        if (!done) {
            // Inside the leading run the answers are already exact.
            uint64_t run = t.line_index().leading_run() * limits.block_size;
            uint64_t probe = run / 2;
            EXPECT_EQ(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(probe), '\n'),
                      t.line_of(probe));
        }
    }
    EXPECT_FALSE(t.huge_mode());
    auto wc = wc_lines(path);
    if (!wc) GTEST_SKIP() << "wc is not available";
    EXPECT_EQ(*wc + 1, t.line_count());
}

// The table's own block scan (a mapped text read through its file) gives what a scan of the
// mapping gives, through one list reused for every block; stored as views, the blocks complete
// the index. An owned text and a block past the end scan too.
TEST(PieceTableFileTest, BlockScansReadTheFileAsTheMappingShowsIt) {
    TempDir dir;
    std::string text = make_lines(20'000, 11) + "last";
    auto path = dir.write("scan.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0, {4096, 65'536}));
    ASSERT_TRUE(t.huge_mode());
    std::vector<uint32_t> offsets;
    const uint64_t blocks = t.line_index().block_count();
    for (uint64_t b = blocks - 1; b >= 1; --b) {
        t.scan_line_block(b, offsets);
        ASSERT_EQ(block_of(t, b), offsets) << b;
        EXPECT_EQ(b == 1, t.add_line_block_view(b, offsets, t.version())) << b;
    }
    EXPECT_FALSE(t.huge_mode());
    EXPECT_EQ(static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n') + 1), t.line_count());
    t.scan_line_block(blocks, offsets);
    EXPECT_TRUE(offsets.empty());

    PieceTable owned;
    ASSERT_TRUE(owned.open_file(path, text.size() + 1));
    ASSERT_FALSE(owned.mapped());
    owned.scan_line_block(0, offsets);
    EXPECT_EQ(newline_offsets({owned.data(), std::min<uint64_t>(owned.base_size(), kMiB)}), offsets);
}

// A shared scanned block is linked in where its list lies, in the scanner's chunk or, for a list
// too long for a chunk, in the block itself; the index holds that memory after every other holder,
// the scanner and the table are gone.
TEST(PieceTableFileTest, SharedScannedBlocksAreHeldWhereTheirListsLie) {
    constexpr uint64_t kBlock = 2 * kMiB;  // of newlines alone: more than a chunk has room for
    const std::string text = std::string(kBlock, 'x') + std::string(kBlock, '\n') + "a\nb";
    TempDir dir;
    auto path = dir.write("newlines.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0, {4096, kBlock}));
    ASSERT_EQ(3u, t.line_index().block_count());
    SparseLineIndex copy;
    {
        LineBlockScanner scanner;
        auto tail = std::make_shared<const ScannedLineBlock>(t.scan_line_block(2, scanner));
        auto full = std::make_shared<const ScannedLineBlock>(t.scan_line_block(1, scanner));
        EXPECT_FALSE(t.add_line_block(tail, t.version()));
        EXPECT_FALSE(t.add_line_block(tail, t.version())) << "already stored";
        EXPECT_TRUE(t.add_line_block(full, t.version()));
        EXPECT_EQ(kBlock, full->low().size());
        copy = t.line_index();
    }
    t = PieceTable();
    EXPECT_EQ(kBlock + 1, copy.known_newlines());
    const std::vector<uint32_t> offsets = copy.block_offsets(1);
    ASSERT_EQ(kBlock, offsets.size());
    EXPECT_EQ(kBlock - 1, offsets.back());
    EXPECT_EQ(std::vector<uint32_t>{1}, copy.block_offsets(2));
}

// Blocks scanned on several threads, each with its own scanner, and linked in by the table's
// thread in the order they come give the index stored lists give: CR LF pairs cut by block edges
// and a last line without a newline count as bytes. Stale, repeated, foreign and moved-from
// blocks are refused, and a copy of the index keeps the scanners' lists after table and scanners
// are gone.
TEST(PieceTableFileTest, BlocksScannedOnSeveralThreadsLinkInAsStoredListsDo) {
    constexpr uint64_t kBlock = 65'536;
    std::string text;
    for (size_t i = 0; text.size() < 40 * kBlock; ++i) text += std::string(i % 97, 'w') + "\r\n";
    for (uint64_t edge : {3 * kBlock, 10 * kBlock}) {
        text[edge - 1] = '\r';
        text[edge] = '\n';
    }
    text += "tail without newline";
    TempDir dir;
    auto path = dir.write("crlf.txt", text);
    PieceTable t, stored, other;
    ASSERT_TRUE(t.open_file(path, 0, {4096, kBlock}));
    ASSERT_TRUE(stored.open_file(path, 0, {4096, kBlock}));
    ASSERT_TRUE(other.open_file(path, 0, {4096, 2 * kBlock}));
    const uint64_t blocks = t.line_index().block_count(), stamp = t.version();
    for (uint64_t b = 1; b < blocks; ++b)
        stored.add_line_block(b, block_of(stored, b), stored.version());

    LineBlockScanner foreign_scanner;
    EXPECT_FALSE(t.add_line_block(other.scan_line_block(1, foreign_scanner), stamp));
    EXPECT_FALSE(t.line_index().block_stored(1)) << "cut for another block size";
    EXPECT_FALSE(t.add_line_block(ScannedLineBlock(), stamp));
    SparseLineIndex fresh;
    fresh.reset(t.base_size(), kBlock);
    ScannedLineBlock first = t.scan_line_block(0, foreign_scanner);
    ScannedLineBlock taken = std::move(first);
    EXPECT_FALSE(fresh.store_scanned(std::move(first))) << "moved from";
    EXPECT_TRUE(fresh.store_scanned(std::move(taken)));

    std::mutex m;
    std::vector<ScannedLineBlock> arrived;
    std::atomic<uint64_t> next{1};
    {
        std::vector<std::jthread> scanners;
        for (int i = 0; i < 3; ++i) {
            scanners.emplace_back([&] {
                LineBlockScanner scanner;
                for (uint64_t b; (b = next.fetch_add(1)) < blocks;) {
                    ScannedLineBlock scanned = t.scan_line_block(b, scanner);
                    std::lock_guard lock(m);
                    arrived.push_back(std::move(scanned));
                }
            });
        }
    }
    ASSERT_EQ(blocks - 1, arrived.size());
    std::shuffle(arrived.begin(), arrived.end(), std::mt19937(4));
    SparseLineIndex half;
    for (size_t i = 0; i < arrived.size(); ++i) {
        if (i == arrived.size() / 2) {
            ScannedLineBlock again = t.scan_line_block(arrived.front().block(), foreign_scanner);
            EXPECT_FALSE(t.add_line_block(std::move(again), stamp)) << "already stored";
            EXPECT_FALSE(t.add_line_block(t.scan_line_block(arrived[i].block(), foreign_scanner),
                                          stamp + 1));
            half = t.line_index();
        }
        EXPECT_EQ(i + 1 == arrived.size(), t.add_line_block(std::move(arrived[i]), stamp)) << i;
    }
    ASSERT_FALSE(t.huge_mode());
    const SparseLineIndex copy = t.line_index();
    t = PieceTable();
    for (uint64_t b = 0; b < blocks; ++b) {
        const auto want = stored.line_index().block_steps(b), got = copy.block_steps(b);
        ASSERT_TRUE(std::equal(want.low.begin(), want.low.end(), got.low.begin(), got.low.end()))
            << b;
        ASSERT_TRUE(std::equal(want.starts.begin(), want.starts.end(), got.starts.begin(),
                               got.starts.end()))
            << b;
        if (half.block_stored(b)) {
            ASSERT_EQ(stored.line_index().block_offsets(b), half.block_offsets(b)) << b;
        }
    }
    EXPECT_EQ(static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')),
              copy.known_newlines());
    EXPECT_EQ(stored.line_count(), copy.known_newlines() + 1);
    EXPECT_EQ(stored.line_start(stored.line_count() - 1),
              *copy.exact_line_start(copy.known_newlines()));
    // The scanners' chunks hold the lists of every block but the first (stored at the open),
    // cut to whole pages when their scanners were done.
    const uint64_t scanned = (copy.known_newlines() - copy.block_offsets(0).size()) * sizeof(uint16_t);
    EXPECT_LE(scanned, copy.chunk_bytes());
    EXPECT_GE(scanned + 3 * 4096, copy.chunk_bytes());
}

TEST(PieceTableFileTest, AdoptMappingBelowTheLimitOnly) {
    TempDir dir;
    std::string text = make_lines(1000, 6);
    auto path = dir.write("adopt.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0));
    auto snap = t.snapshot();
    EXPECT_FALSE(t.adopt_mapping(text.size()));
    EXPECT_TRUE(t.mapped());
    EXPECT_TRUE(t.adopt_mapping(text.size() + 1));
    EXPECT_FALSE(t.mapped());
    EXPECT_EQ(text, t.text_of(snap, 0, snap.bytes));
    EXPECT_FALSE(t.adopt_mapping(UINT64_MAX));

    PieceTable huge;
    ASSERT_TRUE(huge.open_file(path, 0, {1024, 512}));
    ASSERT_TRUE(huge.huge_mode());
    EXPECT_FALSE(huge.adopt_mapping(UINT64_MAX));
}

TEST(PieceTableFileTest, ResetToBaseInstallsACompleteIndexOnly) {
    TempDir dir;
    std::string text = make_lines(2000, 7);
    auto path = dir.write("cached.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0, {4096, 1024}));
    ASSERT_TRUE(t.huge_mode());
    uint64_t before = t.version();

    SparseLineIndex wrong_size;
    wrong_size.reset(0, 1024);
    wrong_size.index_all({t.data(), t.base_size() - 1});
    EXPECT_FALSE(t.reset_to_base(std::move(wrong_size)));
    EXPECT_TRUE(t.huge_mode());

    SparseLineIndex cached;
    cached.reset(0, 1024);
    cached.index_all({t.data(), t.base_size()});
    EXPECT_TRUE(t.reset_to_base(std::move(cached)));
    EXPECT_FALSE(t.huge_mode());
    EXPECT_GT(t.version(), before);
    EXPECT_EQ(2001u, t.line_count());
    EXPECT_EQ(text.size(), t.size());
}

TEST(PieceTableFileTest, MoveAssignmentTakesTheMapping) {
    TempDir dir;
    std::string text = make_lines(100, 8);
    auto path = dir.write("m.txt", text);
    PieceTable a;
    ASSERT_TRUE(a.open_file(path, 0));
    uint64_t version = a.version();
    PieceTable b(std::string("other"));
    b = std::move(a);
    EXPECT_TRUE(b.mapped());
    EXPECT_EQ(version, b.version());
    EXPECT_EQ(text, b.text(0, b.size()));
    EXPECT_FALSE(a.mapped());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(0u, a.version());
}

// Pages a reader is done with leave the resident set and read again from the file; the add
// buffer's and an owned base text's bytes are never touched.
TEST(PieceTableFileTest, ReleasedMappedPagesReadAgainAndOwnedBytesStay) {
    TempDir dir;
    const std::string text = make_lines(300'000, 9);  // about 6 MiB
    auto path = dir.write("r.txt", text);
    // This process's resident file pages (mincore would tell the file cache's).
    const auto rss_file_kib = [] {
        FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        unsigned long long kib = 0;
        while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "RssFile: %llu", &kib) == 1) break;
        if (status != nullptr) std::fclose(status);
        return kib;
    };
    PieceTable mapped;
    ASSERT_TRUE(mapped.open_file(path, 0));
    ASSERT_TRUE(mapped.mapped());
    PieceTable owned;
    ASSERT_TRUE(owned.open_file(path, text.size() + 1));
    ASSERT_FALSE(owned.mapped());
    const std::string added = "inserted in the middle\n";
    std::string expected = text;
    expected.insert(text.size() / 2, added);
    for (PieceTable* t : {&mapped, &owned}) {
        t->insert(text.size() / 2, added);
        ASSERT_EQ(expected, t->text(0, t->size()));
    }
    const unsigned long long before = rss_file_kib();
    for (PieceTable* t : {&mapped, &owned}) {
        t->for_each_chunk(t->root(), 0, t->size(), [&](std::string_view span) {
            t->release_mapped_pages(span);
            return true;
        });
    }
    // Whole pages inside the spans go: all but a few pages at the spans' ends.
    EXPECT_GE(before - rss_file_kib(), text.size() / 1024 - 256) << "of " << before << " KiB";
    for (const PieceTable* t : {&mapped, &owned}) EXPECT_EQ(expected, t->text(0, t->size()));
}

// An 8 GiB sparse file with newlines at known places: the open maps it and scans one block, the
// line count is an estimate until every block has arrived, then exact.
TEST(PieceTableFileTest, EightGiBSparseFileInHugeMode) {
    TempDir dir;
    auto path = dir.path() / "sparse.txt";
    const uint64_t size = 8ull << 30;
    std::vector<uint64_t> newlines = {10, 20, kMiB - 1, 3 * kMiB + 7, (4ull << 30) + 1, size - 1};
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(size)));
        for (uint64_t at : newlines) ASSERT_EQ(1, ::pwrite(fd, "\n", 1, static_cast<off_t>(at)));
        ::close(fd);
    }
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 4 * kMiB));
    ASSERT_TRUE(t.huge_mode());
    EXPECT_EQ(size, t.size());
    EXPECT_EQ(8192u, t.line_index().block_count());
    EXPECT_EQ(3u, t.line_index().known_newlines());
    // Three newlines in the first MiB extrapolate to about 3 per MiB over 8 GiB.
    EXPECT_EQ(3u * 8192u + 1u, t.line_count());
    EXPECT_EQ(21u, t.line_start(2));
    EXPECT_EQ(std::string(1, '\n'), t.text(20, 1));

    uint64_t stamp = t.version();
    std::vector<uint64_t> with_data;
    for (uint64_t at : newlines) with_data.push_back(at / kMiB);
    bool done = false;
    for (uint64_t b = 8191; b >= 1 && !done; --b) {
        bool known = std::find(with_data.begin(), with_data.end(), b) != with_data.end();
        // Holes have no newline; scanning them would fault in gigabytes of zero pages.
        std::vector<uint32_t> offsets = known ? block_of(t, b) : std::vector<uint32_t>{};
        EXPECT_FALSE(t.add_line_block(b, offsets, stamp + 1));
        done = t.add_line_block(b, std::move(offsets), stamp);
        if (!done) {
            EXPECT_TRUE(t.huge_mode());
        }
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(t.huge_mode());
    EXPECT_EQ(newlines.size() + 1, t.line_count());
    EXPECT_EQ((4ull << 30) + 2, t.line_start(5));
    EXPECT_EQ(size, t.line_start(6));
    EXPECT_EQ(5u, t.line_of(size - 2));
}

// Another program truncates the file while a worker reads the mapping: the reads past the new
// end see zeros instead of killing the process, and the table reports the change.
TEST(PieceTableFileTest, TruncatedWhileReadDoesNotCrash) {
    TempDir dir;
    std::string text = make_lines(40'000, 10);
    auto path = dir.write("shrinks.txt", text);
    PieceTable t;
    ASSERT_TRUE(t.open_file(path, 0));
    ASSERT_TRUE(t.mapped());
    EXPECT_FALSE(t.base_changed_on_disk());
    auto snap = t.snapshot();
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            std::string copy = t.text_of(snap, 0, snap.bytes);
            started.store(true);
            if (copy.size() != snap.bytes) break;
        }
    });
    while (!started.load()) std::this_thread::yield();
    ASSERT_EQ(0, ::truncate(path.c_str(), 4096));
    while (!t.base_changed_on_disk()) std::this_thread::yield();
    stop.store(true);
    reader.join();

    std::string after = t.text(0, t.size());
    ASSERT_EQ(text.size(), after.size());
    EXPECT_EQ(text.substr(0, 4096), after.substr(0, 4096));
    EXPECT_EQ(std::string(text.size() - 8192, '\0'), after.substr(8192));
    EXPECT_TRUE(t.base_changed_on_disk());

    // A fresh open of the shrunk file is a clean mapping again.
    ASSERT_TRUE(t.open_file(path, 0));
    EXPECT_EQ(4096u, t.size());
    EXPECT_FALSE(t.base_changed_on_disk());
}

}  // namespace
}  // namespace editor
