/*
 * Runs the line index, layout and row count workers on real scheduler threads and compares what
 * they report with known line feeds, with `wc`, or with the same work done directly on the test
 * thread. Results arrive by signal. With a default connection they are queued to the test thread
 * and need no lock, but they arrive only while events are processed. With a direct connection the
 * handler runs on the pool thread, so those tests guard their lists with a mutex and can hold a
 * run in the middle of a report. A worker needs its scheduler before its first job.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ViewFonts.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/LayoutWorker.h"
#include "app/view/LineIndexWorker.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtLineShaper.h"
#include "app/view/QtWidthMeasurer.h"
#include "app/view/RowCountWorker.h"
#include "app/view/WordMeasure.h"
#include "editor/Document.h"
#include "editor/SparseLineIndex.h"
#include "editor/layout/RowBreaking.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/GuardedMapping.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using Index = LineIndexWorker::Result;

// Starts the job and processes events until `expected` blocks have come or 60 seconds are over,
// then returns what has arrived, in order of arrival. Callers check the number or the list of
// blocks themselves. The job points at the caller's bytes, which have to stay in place until the
// run is over.
std::vector<Index> collect_index(LineIndexWorker& worker, BackgroundScheduler& scheduler,
                                 const LineIndexWorker::Job& job, std::size_t expected) {
    std::vector<Index> results;
    // The context lives on this thread, so reports from the pool are queued to it and `results`
    // needs no lock. Its end cuts the connection, so a late report cannot reach the vector after
    // the return.
    QObject context;
    QObject::connect(&worker, &LineIndexWorker::block_ready, &context,
                     [&](const Index& r) { results.push_back(r); });
    worker.set_scheduler(&scheduler);
    worker.start(job);
    EXPECT_TRUE(QTest::qWaitFor([&] { return results.size() >= expected; }, 60000));
    return results;
}

std::vector<std::uint64_t> blocks_of(const std::vector<Index>& results) {
    std::vector<std::uint64_t> blocks;
    for (const Index& r : results) blocks.push_back(r.block);
    return blocks;
}

TEST(LineIndexWorker, BlocksOutwardFromTheAnchor) {
    std::string text(3 * 16 + 1, 'x');  // three blocks of 16 bytes, then one of 1
    // These bytes fall in blocks 0, 1, 2, 2 and 3. A reported offset counts from the start of its
    // block, so byte 20 comes back as 20 - 16 = 4.
    for (const std::size_t at : {10, 20, 32, 33, 48}) text[at] = '\n';
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    BackgroundScheduler scheduler(2);
    LineIndexWorker worker;
    const auto results = collect_index(worker, scheduler, {7, data, text.size(), 16, 1}, 4);
    // From anchor 1 the run goes to 2, then 0, then 3, as there is no block below 0. The checks
    // further down index by this order: results[2] is block 0.
    ASSERT_EQ(blocks_of(results), (std::vector<std::uint64_t>{1, 2, 0, 3}));
    for (const Index& r : results) {
        EXPECT_EQ(r.stamp, 7u);
        // `last` marks the final report of a run, not the end of the text. Here both fall on block
        // 3, but in the downward run below it is block 0 that carries it.
        EXPECT_EQ(r.last, r.block == 3);
    }
    EXPECT_EQ(results[2].newlines, std::vector<std::uint32_t>{10});
    EXPECT_EQ(results[0].newlines, std::vector<std::uint32_t>{4});
    EXPECT_EQ(results[1].newlines, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(results[3].newlines, std::vector<std::uint32_t>{0});  // the single last byte

    // An anchor past the end starts at the last block and goes down.
    LineIndexWorker past;
    const auto down = collect_index(past, scheduler, {8, data, text.size(), 16, 99}, 4);
    EXPECT_EQ(blocks_of(down), (std::vector<std::uint64_t>{3, 2, 1, 0}));
    EXPECT_TRUE(down[3].last);
}

// A mapped file's blocks read through its descriptor give what the mapping gives.
TEST(LineIndexWorker, AMappedFileIsReadThroughItsDescriptor) {
    QTemporaryDir dir;
    std::string text;
    // Lines of 0 to 96 letters in turn give the blocks different offsets. The text ends up just
    // over 300,000 bytes, which makes four full blocks of 65,536 and a short fifth one.
    for (int i = 0; text.size() < 300'000; ++i) text += std::string(i % 97, 'a') + "\n";
    const std::string path = dir.filePath("big.txt").toStdString();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        // Writes out what is still buffered, so it has to happen before the table opens the file.
        std::fclose(f);
    }
    editor::PieceTable table;
    ASSERT_TRUE(table.open_file(path, 1));
    // Without a mapping and its file the job would have nothing to read through, and the test
    // would check another path than the one it is about.
    ASSERT_TRUE(table.mapped());
    ASSERT_NE(nullptr, table.mapped_file());
    BackgroundScheduler scheduler(2);
    constexpr std::uint64_t kBlock = 65'536;
    const std::size_t blocks = (text.size() + kBlock - 1) / kBlock;
    LineIndexWorker by_file;
    LineIndexWorker::Job job{3, table.data(), table.base_size(), kBlock, 0, true};
    job.file = table.mapped_file();
    const auto read = collect_index(by_file, scheduler, job, blocks);
    ASSERT_EQ(blocks, read.size());
    for (const Index& r : read) {
        const std::uint64_t from = r.block * kBlock;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + from;
        // The expected offsets come from the string in memory, not from the mapping. The length is
        // cut for the short fifth block.
        EXPECT_EQ(editor::newline_offsets(std::span<const unsigned char>(
                      bytes, std::min<std::size_t>(kBlock, text.size() - from))),
                  r.newlines)
            << "block " << r.block;
    }
}

TEST(LineIndexWorker, NothingWithoutSizeOrScheduler) {
    const std::string text = "a\nb\n";
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    BackgroundScheduler scheduler(1);
    int emitted = 0;
    LineIndexWorker worker;
    QObject::connect(&worker, &LineIndexWorker::block_ready, &worker,
                     [&](const Index&) { ++emitted; });
    worker.start({1, data, text.size(), 2, 0});  // no scheduler yet: dropped
    worker.set_scheduler(&scheduler);
    // No bytes, then a block size of zero, by which the text cannot be divided: neither job may
    // report anything.
    worker.start({1, data, 0, 2, 0});
    worker.start({1, data, text.size(), 0, 0});
    worker.cancel();  // both runs have ended
    // The receiver lives on this thread, so a report sent by mistake would still be waiting in the
    // queue. Without this call the count would be 0 in any case.
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 0);
}

// The first run is held inside its first report while a second one is started, and is then let go.
// One block with stamp 1 and the 64 with stamp 2 make the 65 reports waited for.
TEST(LineIndexWorker, RestartStopsTheOldRun) {
    const std::string text(64 * 16, '\n');
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    BackgroundScheduler scheduler(2);
    LineIndexWorker worker;
    worker.set_scheduler(&scheduler);
    std::mutex mutex;
    std::vector<Index> seen;
    std::atomic<bool> first_seen{false}, go_on{false};
    // Direct: runs on the pool thread, holding the old run inside its first block.
    QObject::connect(
        &worker, &LineIndexWorker::block_ready, &worker,
        [&](const Index& r) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(r);
            }
            if (r.stamp == 1) {
                // The wait that follows is outside the lock, because the second run may report on
                // the other pool thread meanwhile and needs the mutex for it.
                first_seen = true;
                while (!go_on) QThread::yieldCurrentThread();
            }
        },
        Qt::DirectConnection);
    worker.start({1, data, text.size(), 16, 10});
    QTRY_VERIFY(first_seen.load());
    // This has to return while the old run is still held. go_on is set only afterwards, so a start
    // that waited for the old run would hang here.
    worker.start({2, data, text.size(), 16, 40});
    go_on = true;
    QTRY_COMPARE_WITH_TIMEOUT(([&] {
                                  std::lock_guard lock(mutex);
                                  return seen.size();
                              }()),
                              65u, 10000);
    // Called before the mutex is taken: cancel waits for scans, and a scan inside the handler
    // would need that mutex to finish.
    worker.cancel();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen[0].stamp, 1u);
    EXPECT_EQ(seen[0].block, 10u);
    std::vector<std::uint64_t> second;
    for (const Index& r : seen) {
        if (r.stamp == 2) second.push_back(r.block);
    }
    ASSERT_EQ(second.size(), 64u);  // the old run stopped after its first block
    EXPECT_EQ(second[0], 40u);
    EXPECT_EQ(seen.back().stamp, 2u);
}

// A run's order of blocks: the anchor, then outward, the later block of each pair first.
std::vector<std::uint64_t> outward(std::uint64_t n, std::uint64_t anchor) {
    // `n` has to be at least 1, since n - 1 would wrap round at 0. An anchor past the end is moved
    // to the last block.
    const std::uint64_t b = std::min(anchor, n - 1);
    std::vector<std::uint64_t> order{b};
    // With n = 5 and anchor 3 the steps add 4 and 2, then 1, then 0, so the order is 3, 4, 2, 1,
    // 0. A side that has run out is passed over and the other goes on alone.
    for (std::uint64_t i = 1; i < n; ++i) {
        if (b + i < n) order.push_back(b + i);
        if (i <= b) order.push_back(b - i);
    }
    return order;
}

// Scanned on several threads, a run still reports each block once, in its order, with its own
// line feeds, and `last` on the last only.
TEST(LineIndexWorker, ParallelScansReportEachBlockOnceInOrder) {
    constexpr std::uint64_t kBlock = 64;
    // 300 full blocks and one of 5 bytes, 301 in all.
    std::string text(300 * kBlock + 5, 'x');
    // The gap depends on the position, so line feeds stand at 0, 1, 3, 7, 15, 31, 63, 127, 158 and
    // so on. Neighbouring blocks thus differ in their offsets, and a result filed under the wrong
    // block would show.
    for (std::size_t at = 0; at < text.size(); at += 1 + at % 97) text[at] = '\n';
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint64_t n = (text.size() + kBlock - 1) / kBlock;
    struct Case {
        int threads;
        std::uint64_t anchor;
    };
    // The anchors are at the start, inside, past the end (1000 counts as block 300) and on the
    // last block.
    for (const Case c : {Case{4, 0}, Case{4, 123}, Case{8, 250}, Case{8, 1000}, Case{3, n - 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, anchor " << c.anchor);
        BackgroundScheduler scheduler(c.threads);
        LineIndexWorker worker;
        const auto results =
            collect_index(worker, scheduler, {5, data, text.size(), kBlock, c.anchor}, n);
        worker.cancel();
        QCoreApplication::processEvents();
        // Comparing the full list catches a block that is missing, doubled or out of turn, which a
        // count alone would not.
        ASSERT_EQ(blocks_of(results), outward(n, c.anchor));
        for (std::size_t i = 0; i < results.size(); ++i) {
            const Index& r = results[i];
            EXPECT_EQ(r.last, i + 1 == results.size());
            const std::uint64_t from = r.block * kBlock;
            EXPECT_EQ(r.newlines,
                      editor::newline_offsets(std::span<const unsigned char>(
                          data + from, std::min<std::uint64_t>(kBlock, text.size() - from))))
                << "block " << r.block;
        }
    }
}

// A cancel while several scans run returns when they have all stopped; what was reported is the
// start of the run's order, each block once, and nothing comes after.
TEST(LineIndexWorker, CancelStopsEveryScanOfARun) {
    // 4096 blocks are far more than the 50 let through, so the run is still busy when the cancel
    // comes.
    const std::string text(4096 * 16, '\n');
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    BackgroundScheduler scheduler(5);
    LineIndexWorker worker;
    worker.set_scheduler(&scheduler);
    std::mutex mutex;
    std::vector<std::uint64_t> seen;
    std::atomic<bool> held{false}, go_on{false};
    // Direct: holds the run inside its 50th block while the other scans go on.
    QObject::connect(
        &worker, &LineIndexWorker::block_ready, &worker,
        [&](const Index& r) {
            // Taken under the lock together with the push, so that exactly one report sees 50 and
            // holds the run.
            std::size_t count = 0;
            {
                std::lock_guard lock(mutex);
                seen.push_back(r.block);
                count = seen.size();
            }
            if (count == 50) {
                held = true;
                while (!go_on) QThread::yieldCurrentThread();
            }
        },
        Qt::DirectConnection);
    worker.start({1, data, text.size(), 16, 2000});
    QTRY_VERIFY(held.load());
    // Let go once the cancel has raised the flag; it then waits for the held scan.
    std::thread release([&] {
        // cancel blocks the test thread until the held scan is done, so another thread has to
        // release it. The pause gives cancel time to raise its flag first; released sooner, the
        // run could go on to a 51st block.
        QThread::msleep(100);
        go_on = true;
    });
    worker.cancel();
    release.join();
    // Copied right after cancel returns and compared again after another 20 ms of event
    // processing. A report that came in between would make `seen` longer than the copy.
    std::vector<std::uint64_t> at_cancel;
    {
        std::lock_guard lock(mutex);
        at_cancel = seen;
    }
    QTest::qWait(20);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, at_cancel);
    ASSERT_EQ(seen.size(), 50u);  // the held block was the last: the others saw the flag
    // The reports must be an unbroken start of the run's order, although several scans work on
    // different blocks at the same time.
    const std::vector<std::uint64_t> order = outward(4096, 2000);
    EXPECT_EQ(seen, std::vector<std::uint64_t>(order.begin(), order.begin() + 50));
}

// Writes `bytes` bytes of lines of 1 to 120 characters.
void write_lines(const std::string& path, std::uint64_t bytes) {
    // Line n has 1 + n * 37 % 120 letters: 1, 38, 75, 112, 29 and so on. 37 and 120 share no
    // factor, so 120 lines in a row have 120 different lengths.
    std::string chunk;
    for (int n = 0; chunk.size() < (1u << 20); ++n)
        chunk += std::string(1 + n * 37 % 120, 'x') + '\n';
    // Cut to exactly 1 MiB and written again and again. A line cut here goes on in the next copy,
    // and the last write is shortened to reach the size asked for.
    chunk.resize(1u << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - done)));
}

// A file that cannot be opened gives a default-made mapping, so callers assert valid() before they
// use the bytes.
editor::platform::GuardedMapping map(const std::string& path, std::uint64_t size) {
    auto handle = editor::platform::open_regular_for_read(path);
    if (!handle) return {};
    return editor::platform::GuardedMapping::map(*handle, size);
}

TEST(LineIndexWorker, GigabyteFileMatchesWc) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/big.txt").toStdString();
    constexpr std::uint64_t kSize = 1ull << 30;
    write_lines(path, kSize + 12345);  // a short last block
    // Declared before the worker so that it outlives it: the job points straight into these pages.
    const auto mapping = map(path, kSize + 12345);
    ASSERT_TRUE(mapping.valid());
    const std::uint64_t block = editor::kDefaultLineBlockSize;
    const std::uint64_t blocks = (mapping.size() + block - 1) / block;
    BackgroundScheduler scheduler;
    LineIndexWorker worker;
    // The run starts at the middle block and has to cover the text on both sides of it.
    const auto results = collect_index(
        worker, scheduler, {3, mapping.data(), mapping.size(), block, blocks / 2}, blocks);
    ASSERT_EQ(results.size(), blocks);
    std::uint64_t total = 0;
    for (const Index& r : results) total += r.newlines.size();
    QProcess wc;
    wc.start("wc", {"-l", QString::fromStdString(path)});
    ASSERT_TRUE(wc.waitForFinished(60000));
    // wc prints the count and then the path, so the number is the first field. Both sides count
    // line feeds, so a last line without one changes neither.
    EXPECT_EQ(total, wc.readAllStandardOutput().split(' ').first().toULongLong());
    EXPECT_TRUE(results.back().last);
}

TEST(LineIndexWorker, FileTruncatedDuringARun) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/shrinking.txt").toStdString();
    // 4 MiB in 64 blocks, of which the cut leaves the first 16, or 1 MiB.
    constexpr std::uint64_t kBlock = 64 * 1024, kBlocks = 64, kKept = 16 * kBlock;
    write_lines(path, kBlocks * kBlock);
    const auto mapping = map(path, kBlocks * kBlock);
    ASSERT_TRUE(mapping.valid());
    // With a single pool thread no other scan goes on while the handler below cuts the file. A
    // second one could read blocks past the cut before it was made and find line feeds there.
    BackgroundScheduler scheduler(1);
    LineIndexWorker worker;
    worker.set_scheduler(&scheduler);
    std::mutex mutex;
    std::vector<Index> seen;
    QObject::connect(
        &worker, &LineIndexWorker::block_ready, &worker,
        [&](const Index& r) {
            // The anchor is 0, so block 0 is reported first. The direct connection runs this on
            // the pool thread, and the run goes on only when the file has been cut.
            if (r.block == 0) {
                const std::string cut = "truncate -s " + std::to_string(kKept) + " '" + path + "'";
                EXPECT_EQ(std::system(cut.c_str()), 0);
            }
            std::lock_guard lock(mutex);
            seen.push_back(r);
        },
        Qt::DirectConnection);
    worker.start({1, mapping.data(), mapping.size(), kBlock, 0});
    // All 64 blocks must still be reported. Reading a plain mapping beyond the file's new end
    // would raise SIGBUS and end the process.
    QTRY_COMPARE_WITH_TIMEOUT(([&] {
                                  std::lock_guard lock(mutex);
                                  return seen.size();
                              }()),
                              kBlocks, 20000);
    std::lock_guard lock(mutex);
    for (const Index& r : seen) {
        // Past the cut the pages read as zeros: no line feeds.
        if (r.block >= kKept / kBlock)
            EXPECT_TRUE(r.newlines.empty()) << r.block;
        else
            EXPECT_FALSE(r.newlines.empty()) << r.block;
    }
    EXPECT_TRUE(mapping.changed_on_disk());
}

// Shared by the layout and row count tests: an empty line, plain text, tabs with multi-byte
// characters, a long line with spaces, and 300 letters with no space to wrap at. The long one has
// 8193 bytes, one more than the 8192 up to which the tests expect the shaper's results, so it is
// the shortest line to take the other path.
std::vector<std::string> batch_lines() {
    std::vector<std::string> lines = {"", "int x = 1;",
                                      "\tmixed\ttabs and \xE4\xB8\xAD\xE6\x96\x87"};
    std::string long_line;
    while (long_line.size() < 8193) long_line += "word ";
    // The loop adds five bytes at a time and stops at 8195, so the cut is what sets the exact
    // length.
    long_line.resize(8193);
    lines.push_back(long_line);
    lines.emplace_back(300, 'z');
    return lines;
}

// Widths and stops are compared exactly, not within a tolerance. The number of rows is asserted
// first because the loop indexes both lists; a fatal failure ends only this helper, and the
// calling test goes on.
void expect_same(const editor::layout::LineLayout& a, const editor::layout::LineLayout& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.indent, b.indent);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        EXPECT_EQ(a.rows[i].start, b.rows[i].start);
        EXPECT_EQ(a.rows[i].end, b.rows[i].end);
        EXPECT_EQ(a.rows[i].x_stops, b.rows[i].x_stops);
        EXPECT_EQ(a.rows[i].offset_stops, b.rows[i].offset_stops);
    }
}

TEST(LayoutWorker, MixedBatchInRequestOrder) {
    const QFont font = test::mono_font();
    LayoutWorker::Request request;
    // The generation, both keys and the first line are checked to come back unchanged, which lets
    // a receiver match a result to its request.
    request.generation = 5;
    request.metrics_key = 9;
    request.wrap_width = 250;
    request.font = font;
    request.wrap_indent = 1;
    request.wrap_indent_key = 3;
    request.first_line = 40;
    request.lines = batch_lines();

    BackgroundScheduler scheduler(2);
    LayoutWorker worker;
    worker.set_scheduler(&scheduler);
    std::vector<LayoutWorker::Result> results;
    // The worker lives on this thread, so its signal is queued here and the vector needs no lock.
    // QTRY_COMPARE processes the events that deliver it.
    QObject::connect(&worker, &LayoutWorker::ready, &worker,
                     [&](const LayoutWorker::Result& r) { results.push_back(r); });
    worker.enqueue(request);
    QTRY_COMPARE(results.size(), 1u);
    const LayoutWorker::Result& r = results[0];
    EXPECT_EQ(r.generation, 5u);
    EXPECT_EQ(r.metrics_key, 9u);
    EXPECT_EQ(r.wrap_indent_key, 3u);
    EXPECT_EQ(r.first_line, 40u);
    ASSERT_EQ(r.layouts.size(), request.lines.size());

    const QtWidthMeasurer measurer(font);
    const QtGraphemeSegmenter segmenter;
    // The request sets neither a tab width nor a cell grid, so the expected layouts are made with
    // a tab width of 4 and no grid.
    QtLineShaper shaper(font, 4, false);
    EXPECT_EQ(r.space_advance, measurer.space_advance());
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
        const std::string& line = request.lines[i];
        SCOPED_TRACE(i);
        // Lines over 8192 bytes are expected from break_rows with measured widths, the others from
        // the shaper. The request's wrap indent of 1 is written WrapIndent::Same for the first and
        // as a plain 1 for the second.
        if (line.size() > 8192) {
            expect_same(r.layouts[i],
                        editor::layout::break_rows(line, 250, measurer, segmenter, 4,
                                                   editor::layout::WrapIndent::Same, false));
            // Shows that the long line was really wrapped and that two trivial layouts were not
            // compared.
            EXPECT_GT(r.layouts[i].rows.size(), 100u);
        } else {
            expect_same(r.layouts[i], shaper.layout_line(line, 250, 1));
        }
    }
}

TEST(RowCountWorker, CountsWithAndWithoutWords) {
    const QFont font = test::mono_font();
    BackgroundScheduler scheduler(2);
    RowCountWorker worker;
    worker.set_scheduler(&scheduler);
    std::vector<RowCountWorker::Result> results;
    QObject::connect(&worker, &RowCountWorker::ready, &worker,
                     [&](const RowCountWorker::Result& r) { results.push_back(r); });
    // The results are not assumed to arrive in the order of the requests. The sweep generation, 1
    // without words and 2 with them, tells them apart below.
    for (const bool with_words : {false, true}) {
        RowCountWorker::Request request;
        request.sweep_generation = with_words ? 2 : 1;
        request.wrap_width = 200;
        request.font = font;
        request.tab_width = 8;
        request.cell_grid = true;
        request.viewport_batch = with_words;
        request.with_words = with_words;
        request.lines = batch_lines();
        worker.enqueue(request);
    }
    QTRY_COMPARE(results.size(), 2u);
    const QtWidthMeasurer measurer(font);
    const QtGraphemeSegmenter segmenter;
    // Tab width 8 and the cell grid have to be the same as in the requests, or the counts could
    // differ, above all on the line with tabs.
    QtLineShaper shaper(font, 8, true);
    const auto lines = batch_lines();
    for (const auto& r : results) {
        const bool with_words = r.sweep_generation == 2;
        EXPECT_EQ(r.viewport_batch, with_words);
        EXPECT_EQ(r.tab_width, 8);
        ASSERT_EQ(r.row_counts.size(), lines.size());
        // Without with_words the list is empty, not filled with one empty entry per line.
        EXPECT_EQ(r.words.size(), with_words ? lines.size() : 0u);
        EXPECT_EQ(r.row_counts[0], 1u);  // the empty line
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto expected =
                lines[i].size() > 8192
                    ? editor::layout::count_rows(lines[i], 200, measurer, segmenter, 8,
                                                 editor::layout::WrapIndent::None, true)
                    : shaper.count_rows(lines[i], 200, 0);
            EXPECT_EQ(r.row_counts[i], expected) << i;
            // Words are expected for the 8193-byte line too, from the same function as for the
            // short ones; the limit matters only to the row counts.
            if (with_words) {
                EXPECT_EQ(r.words[i], measure_words(lines[i], segmenter, 8)) << i;
            }
        }
    }
}

// A batch read from the document's snapshot on the pool sees the lines a copy would: without
// "\n" and one "\r" before it, across pieces, from any line on.
TEST(RowCountWorker, LinesReadFromTheSnapshotAreTheCopiedOnes) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::uint64_t, std::string>> inserts;  // made after set_text
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one line", "x", {}},
        {"final line feed", "a\nb\n", {}},
        {"CRLF", "a\r\nb\r\n\r\nc", {}},
        {"empty lines", "\n\n\n", {}},
        {"carriage return at the end", "ab\r", {}},
        {"lone carriage returns", "a\rb\n\r\r\nc", {}},
        {"pieces", "one\ntwo\nthree", {{2, "X\nY"}, {0, "\r\n"}, {9, "long piece "}, {5, "\n"}}},
    };
    for (const Case& c : cases) {
        editor::Document doc;
        doc.set_text(c.text, editor::encoding::TextEncoding::Utf8);
        // Each offset counts in the text left by the inserts before it. The "pieces" case ends up
        // with six lines: an empty one, "onX", another empty one, "Ye", "long piece two" and
        // "three".
        for (const auto& [at, text] : c.inserts) doc.insert(at, text);
        const editor::PieceTable& table = doc.table();
        const std::string all = table.text(0, table.size());
        std::vector<std::string> expected;
        for (std::size_t from = 0;;) {
            const std::size_t feed = all.find('\n', from);
            std::string line = all.substr(from, feed == std::string::npos ? feed : feed - from);
            // Only one carriage return goes, so "\r\r\n" leaves a line holding a single "\r". The
            // final line loses one even without a line feed: "ab\r" gives "ab".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            expected.push_back(line);
            // With no line feed left, the line just added is the final one. It is empty after a
            // closing line feed and for an empty text, so `expected` has at least one entry and
            // "a\nb\n" has three.
            if (feed == std::string::npos) break;
            from = feed + 1;
        }
        const auto n = static_cast<std::uint32_t>(expected.size());
        ASSERT_EQ(n, table.line_count()) << c.name;
        for (std::uint32_t first = 0; first < n; ++first) {
            // Reading one line must stop at its end, and reading n - first lines must reach the
            // end of the text without adding another. On the last line both counts are 1.
            for (const std::uint32_t count : {1u, n - first}) {
                RowCountWorker::Request request;
                request.table = &table;
                request.snapshot = table.snapshot();
                request.read_start = table.line_start(first);
                request.read_lines = count;
                std::vector<std::string> got;
                RowCountWorker::for_each_line(request,
                                              [&](const std::string& l) { got.push_back(l); });
                const std::vector<std::string> want(expected.begin() + first,
                                                    expected.begin() + first + count);
                EXPECT_EQ(want, got) << c.name << " from " << first << " count " << count;
            }
        }
    }
    // A snapshot keeps its text while the document is edited after it was taken.
    editor::Document doc;
    doc.set_text("alpha\nbeta\ngamma", editor::encoding::TextEncoding::Utf8);
    RowCountWorker::Request request;
    request.table = &doc.table();
    request.snapshot = doc.table().snapshot();
    // The start of "beta", byte 6, is worked out before the edits. The insert at 7 then splits
    // that word and the erase moves the text down by three, so reading the edited text from byte 6
    // would give "Zeta" first.
    request.read_start = doc.table().line_start(1);
    request.read_lines = 2;
    doc.insert(7, "\nZZ");
    doc.erase(0, 3);
    std::vector<std::string> got;
    RowCountWorker::for_each_line(request, [&](const std::string& l) { got.push_back(l); });
    EXPECT_EQ((std::vector<std::string>{"beta", "gamma"}), got);
}

TEST(ViewJobs, EveryPoolThreadShapingAtOnce) {
    const QFont fonts[] = {test::mono_font(), test::sans_font()};
    // Eight threads share the batches of both workers, so that layout and counting can overlap.
    BackgroundScheduler scheduler(8);
    LayoutWorker layouts;
    RowCountWorker counts;
    layouts.set_scheduler(&scheduler);
    counts.set_scheduler(&scheduler);
    std::vector<std::string> lines = batch_lines();
    for (int i = 0; i < 40; ++i)
        lines.push_back(
            std::to_string(i) +
            " \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\xA9\xD7\x9C e\xCC\x81\xF0\x9F\x98\x80 text " +
            std::string(static_cast<std::size_t>(i * 3), 'q'));
    std::vector<LayoutWorker::Result> laid;
    std::vector<RowCountWorker::Result> counted;
    QObject::connect(&layouts, &LayoutWorker::ready, &layouts,
                     [&](const LayoutWorker::Result& r) { laid.push_back(r); });
    // Both signals are queued to this thread, so the two vectors are filled here and need no lock
    // even with eight threads at work.
    QObject::connect(&counts, &RowCountWorker::ready, &counts,
                     [&](const RowCountWorker::Result& r) { counted.push_back(r); });
    constexpr int kBatches = 24;
    for (int b = 0; b < kBatches; ++b) {
        LayoutWorker::Request lr;
        // The generation doubles as the batch number. Results may arrive in any order, and the
        // checks below work out the font and ligatures from it.
        lr.generation = static_cast<std::uint64_t>(b);
        // Widths run from 150 to 380. The font changes with each batch and ligatures are off in
        // every third, so both fonts occur with and without them.
        lr.wrap_width = 150.0f + 10 * b;
        lr.font = fonts[b % 2];
        lr.ligatures = b % 3 != 0;
        lr.lines = lines;
        layouts.enqueue(lr);
        RowCountWorker::Request cr;
        cr.generation = static_cast<std::uint64_t>(b);
        cr.wrap_width = lr.wrap_width;
        cr.font = lr.font;
        cr.ligatures = lr.ligatures;
        cr.with_words = true;
        cr.lines = lines;
        counts.enqueue(cr);
    }
    // 24 layouts and 24 counts make the 48 results waited for.
    QTRY_COMPARE_WITH_TIMEOUT(laid.size() + counted.size(), 2u * kBatches, 60000);
    // The same batches shaped here agree with what the pool made.
    for (const auto& r : laid) {
        LayoutWorker::Request again;
        again.generation = r.generation;
        again.wrap_width = r.wrap_width;
        // Has to follow the same formulas as the loop that made the batches; a change there needs
        // the same change here and in the row count loop below.
        again.font = fonts[r.generation % 2];
        again.ligatures = r.generation % 3 != 0;
        again.lines = lines;
        // Does the work on the calling thread after the pool's batches are done. Its result serves
        // as the undisturbed one, so a difference would point to threads getting in each other's
        // way.
        const auto expected = LayoutWorker::run(again);
        ASSERT_EQ(r.layouts.size(), expected.layouts.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            expect_same(r.layouts[i], expected.layouts[i]);
    }
    for (const auto& r : counted) {
        RowCountWorker::Request again;
        again.wrap_width = r.wrap_width;
        again.font = fonts[r.generation % 2];
        again.ligatures = r.generation % 3 != 0;
        again.with_words = true;
        again.lines = lines;
        // Covers the word measures as well as the rows, since the batches were sent with
        // with_words set.
        const auto expected = RowCountWorker::run(again);
        EXPECT_EQ(r.row_counts, expected.row_counts);
        EXPECT_EQ(r.words, expected.words);
    }
}

}  // namespace
}  // namespace qel_app
