/*
 * Reads in-memory bytes through InputCappedStream and checks the ways it can end: at the end of
 * the data, at the byte cap, or because the interrupt said stop. A helper drains the stream and
 * then pokes it again, and the tests compare the bytes delivered with the two counters the stream
 * updates through pointers. Those counters must outlive the stream and move at most once for each
 * stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/ChunkedBytes.h"
#include "extract/InputCappedStream.h"
#include "extract/TraceLog.h"

using namespace pdfimport;

namespace {

// Gives the same answer to each poll and counts them, so a test can tell how often the stream
// asked.
struct InputCappedStreamCountingInterrupt : IReadInterrupt {
    bool answer = false;
    int polls = 0;
    bool ShouldInterrupt() override {
        ++polls;
        return answer;
    }
};

struct Read {
    uint64_t total = 0;
    int reads = 0;
};

Read read_all(InputCappedStream& s, uint64_t step) {
    std::vector<uint8_t> buffer(step);
    Read r;
    for (;;) {
        // Adds what was delivered, not what was asked for, since a read may be short: 1000 bytes
        // in steps of 7 are 142 full reads and 6 bytes more.
        const uint64_t n = s.Read(buffer.data(), step);
        if (n == 0) break;
        r.total += n;
        ++r.reads;
    }
    // Asking again after the end must not count again.
    s.NotEnded();
    s.Read(buffer.data(), step);
    s.NotEnded();
    return r;
}

}  // namespace

TEST(InputCappedStream, CapsAndCountsTruncationOnce) {
    struct Case {
        uint64_t length;
        uint64_t cap;
        uint64_t expected;
        int truncated;
    };
    // The pair 1000 and 1001 separates reaching the cap from passing it: only data beyond the cap
    // counts as truncated. A cap of 0 means no limit.
    const Case cases[] = {
        {1000, 1000, 1000, 0},                                           // exactly the cap
        {1001, 1000, 1000, 1},                                           // one byte more
        {5000, 1000, 1000, 1}, {999, 1000, 999, 0}, {5000, 0, 5000, 0},  // no cap
        {0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.length, 'x');
        int32_t truncated = 0, interrupted = 0;
        InputCappedStream s(std::make_unique<SpanByteReader>(data.data(), data.size()), c.cap,
                            nullptr, &truncated, &interrupted);
        const Read r = read_all(s, 7);
        EXPECT_EQ(r.total, c.expected) << c.length << "/" << c.cap;
        EXPECT_EQ(truncated, c.truncated) << c.length << "/" << c.cap;
        EXPECT_EQ(interrupted, 0);
        EXPECT_FALSE(s.NotEnded());
    }
}

TEST(InputCappedStream, InterruptStopsAfterTheFirstMiB) {
    const uint64_t mib = InputCappedStream::kPollBytes;
    struct Case {
        uint64_t step;
        uint64_t cap;
    };
    // The steps cover sizes that divide the poll interval, one that does not (1000), and one that
    // fills it in a single read. The cap of 64 MiB lies above the 4 MiB of data, so only the
    // interrupt can end the stream.
    for (const Case& c : {Case{4096, 0}, Case{1000, 0}, Case{65536, 64 * mib}, Case{mib, 0}}) {
        std::vector<uint8_t> data(4 * mib, 1);
        InputCappedStreamCountingInterrupt stop;
        stop.answer = true;
        int32_t truncated = 0, interrupted = 0;
        std::vector<std::string> log;
        auto previous = TraceLog::set_sink([&](std::string_view m) { log.emplace_back(m); });
        InputCappedStream s(std::make_unique<SpanByteReader>(data.data(), data.size()), c.cap,
                            &stop, &truncated, &interrupted);
        const Read r = read_all(s, c.step);
        // The sink holds a reference to the local log, so the old one is put back before the
        // assertions, one of which can leave the function early.
        TraceLog::set_sink(previous);
        EXPECT_GE(r.total, mib);
        EXPECT_LT(r.total, mib + c.step);
        // read_all goes on asking after the stop, so one poll, one count and one log line show
        // that the stop is remembered.
        EXPECT_EQ(stop.polls, 1);
        EXPECT_EQ(interrupted, 1);
        EXPECT_EQ(truncated, 0);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "InputCappedStream::Read, the read interrupt stopped a stream");
    }
}

TEST(InputCappedStream, PollsOncePerMiBWhileAllowed) {
    const uint64_t mib = InputCappedStream::kPollBytes;
    std::vector<uint8_t> data(3 * mib + 10, 1);
    InputCappedStreamCountingInterrupt go_on;
    int32_t truncated = 0, interrupted = 0;
    InputCappedStream s(std::make_unique<SpanByteReader>(data.data(), data.size()), 0, &go_on,
                        &truncated, &interrupted);
    const Read r = read_all(s, 65536);
    EXPECT_EQ(r.total, data.size());
    // Polls fall at 1, 2 and 3 MiB; the 10 bytes left over do not reach another boundary.
    EXPECT_EQ(go_on.polls, 3);
    EXPECT_EQ(interrupted, 0);
}
