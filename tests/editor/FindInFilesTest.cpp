/*
 * Runs find in files through the Pipeline and compares what it delivers with an independent
 * answer: literal records, the search of the whole decoded text, std::string::find or ripgrep. The
 * helpers turn paths into jobs, queue them in order and collect the results, the progress count
 * and the thread the sink ran on. Large files are searched whole, split into parts and streamed,
 * and the records must agree. Further tests cover text extractors, cancelling, results held back
 * behind a slow file, and rows that come from a FileTable or its overlay.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/Encoding.h"
#include "editor/FileSearch.h"
#include "editor/FileTable.h"
#include "editor/Pipeline.h"
#include "editor/SearchOptions.h"
#include "editor/SearchQuery.h"
#include "editor/TextExtractor.h"
#include "editor/platform/FileSystem.h"
#include "tests/editor/FileTableBuilder.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/RipgrepMatches.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;
using Clock = std::chrono::steady_clock;

struct SearchRun {
    std::vector<FileSearchResult> results;
    // Stays false when the query is unusable, when a push is refused or when finish() reports
    // failure, so an empty result list with this set really means that nothing matched.
    bool finished = false;
    uint64_t files_done = 0;
    // Cleared by the first callback on another thread and not set again. It also stays true when
    // no result was delivered, so a test relying on it should expect results.
    bool all_on_caller_thread = true;
};

// Describes an existing file by path and size; file_size throws if the path is missing. The limit
// is the size beyond which the file takes the large-file route instead of being searched as one
// text.
Pipeline::Job plain_job(const std::filesystem::path& path, const SearchOptions& options) {
    Pipeline::Job job;
    job.path = path;
    job.size = std::filesystem::file_size(path);
    job.limit = options.text_limit;
    return job;
}

Pipeline::Job rich_job(const std::filesystem::path& path, const SearchOptions& options) {
    Pipeline::Job job = plain_job(path, options);
    job.kind = Pipeline::Kind::Extractable;
    // Replaces the text limit that plain_job has filled in, as extractable documents have a limit
    // of their own.
    job.limit = options.rich_limit;
    return job;
}

// Queues the jobs in order, the way every file source feeds the pipeline.
SearchRun run_jobs(const std::vector<Pipeline::Job>& jobs, const SearchQuery& wanted,
                   const SearchOptions& options, const TextExtractor* extractor = nullptr,
                   std::function<bool()> cancel = {}) {
    SearchRun run;
    const auto query = make_text_query(wanted.pattern, wanted.flags);
    if (!query->is_usable()) return run;
    const auto caller = std::this_thread::get_id();
    // No table is set, so the jobs must carry their own paths.
    SearchSource source;
    source.stats = options.stats;
    SearchProgress progress(&options.progress);
    SearchSink on_result = [&](const FileSearchResult& r) {
        run.all_on_caller_thread = run.all_on_caller_thread && std::this_thread::get_id() == caller;
        run.results.push_back(r);
        return true;
    };
    {
        // The pipeline holds pointers to the source, sink, cancel function and progress declared
        // above. The inner scope destroys it before the progress is read and before those locals
        // go away.
        Pipeline pipeline(&source, *query, search_worker_count(options), options, extractor,
                          &on_result, &cancel, &progress);
        bool ok = true;
        for (const auto& job : jobs) {
            // A refused push ends the queueing, and the short circuit below then skips finish(),
            // so the run is reported as unfinished.
            if (!pipeline.push(job)) {
                ok = false;
                break;
            }
        }
        run.finished = ok && pipeline.finish();
    }
    run.files_done = progress.done;
    return run;
}

SearchRun run_one(const std::filesystem::path& path, const SearchQuery& query,
                  const SearchOptions& options) {
    return run_jobs({plain_job(path, options)}, query, options);
}

// Gives the records of the first file with a match. A failed run yields an empty list just like a
// file without matches, so callers that compare two runs must also check that the expected list is
// not empty.
std::vector<LineMatch> matches_of(const SearchRun& run) {
    return run.results.empty() ? std::vector<LineMatch>{} : run.results.front().matches;
}

TEST(SearchWorkerCount, AutomaticCountIsFourFifthsClamped) {
    struct Case {
        uint32_t workers;
        uint32_t hardware;
        uint32_t expected;
    };
    // 8 hardware threads give 8 * 4 / 5 = 6 and 40 give 32. For 0 and 1 the division yields 0,
    // which is raised to 1. A count set in the options is kept even when it exceeds the hardware.
    for (const Case c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{0, 8, 6}, Case{0, 40, 32},
                         Case{3, 40, 3}, Case{3, 1, 3}}) {
        SearchOptions options;
        options.workers = c.workers;
        EXPECT_EQ(c.expected, search_worker_count(options, c.hardware))
            << c.workers << " " << c.hardware;
    }
}

TEST(Pipeline, SplitsOnlyLargePlainFilesForRegexesAndLiteralsWithoutBreaks) {
    struct Case {
        const char* pattern;
        bool regex;
        uint64_t size;
        uint8_t kind;  // Pipeline::Kind's value
        uint32_t parts;
    };
    const uint64_t mib = 1 << 20;
    // The counts correspond to parts of 4 MiB, rounded up, from 8 MiB on: 10 MiB gives 3 parts, 8
    // MiB gives 2 and one byte less stays whole. 1 TiB would need 262144 such parts and is held to
    // 16384. A literal containing a line break and an extractable document stay in one piece.
    const Case cases[] = {
        {"hello", 0, 10 * mib, 0, 3},    {"hel+o", 1, 10 * mib, 0, 3},
        {"a\nb", 0, 10 * mib, 0, 1},     {"hello", 0, 4 * mib, 0, 1},
        {"hello", 0, 8 * mib - 1, 0, 1}, {"hello", 0, 8 * mib, 0, 2},
        {"hello", 0, 10 * mib, 1, 1},    {"hello", 0, 1ull << 40, 0, 16384},
    };
    for (const Case& c : cases) {
        SearchOptions options;
        const auto query = make_text_query(c.pattern, QueryFlags{0, 0, c.regex});
        // Nothing is pushed into this pipeline; it just answers part_count_for, which is why the
        // null source, sink, cancel and progress are enough.
        Pipeline pipeline(nullptr, *query, 2, options, nullptr, nullptr, nullptr, nullptr);
        Pipeline::Job job;
        job.size = c.size;
        job.kind = static_cast<Pipeline::Kind>(c.kind);
        job.limit = c.kind == 0 ? options.text_limit : options.rich_limit;
        EXPECT_EQ(c.parts, pipeline.part_count_for(job)) << c.pattern << " " << c.size;
        // One worker searches every file whole.
        Pipeline single(nullptr, *query, 1, options, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(1u, single.part_count_for(job));
    }
}

TEST(Pipeline, DeliversInQueueOrderOnTheCallersThread) {
    TempDir dir;
    SearchOptions options;
    options.workers = 4;
    std::vector<Pipeline::Job> jobs;
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        // Early files are large, so later ones finish first.
        std::string text(i < 4 ? 3'000'000 : 100, 'x');
        // Every third file has no needle, so 40 of the 60 files produce a result while the
        // progress must still reach 60.
        if (i % 3 != 2) text += "\nneedle " + std::to_string(i) + "\n";
        const auto path = dir.write("f" + std::to_string(i) + ".txt", text);
        jobs.push_back(plain_job(path, options));
        if (i % 3 != 2) expected.push_back(path.generic_string());
    }
    const SearchRun run = run_jobs(jobs, {"needle", {}}, options);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.all_on_caller_thread);
    std::vector<std::string> got;
    for (const auto& r : run.results) got.push_back(r.path);
    EXPECT_EQ(expected, got);
    EXPECT_EQ(60u, run.files_done);  // files without a match count as done too
    ASSERT_FALSE(run.results.empty());
    EXPECT_EQ(1u, run.results[0].matches[0].line);
    EXPECT_EQ(std::filesystem::file_size(jobs[0].path), run.results[0].size);
    EXPECT_NE(0u, run.results[0].modified_ms);
}

TEST(Pipeline, DeliversInOrderWhileTheQueueGrowsPastItsRing) {
    // A large file holds the front while the small ones after it are queued and searched: the
    // ring grows through several sizes with finished parts in it.
    TempDir dir;
    SearchOptions options;
    options.workers = 2;
    std::vector<Pipeline::Job> jobs;
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        // File 100 contains a needle too, since 100 % 7 is 2. Its result must therefore come out
        // before those of the small files behind it, which may have been searched long before.
        std::string text(i == 100 ? 20'000'000 : 10, 'x');
        if (i % 7 != 3) text += "\nneedle\n";
        const auto path = dir.write("f" + std::to_string(i) + ".txt", text);
        jobs.push_back(plain_job(path, options));
        if (i % 7 != 3) expected.push_back(path.generic_string());
    }
    const SearchRun run = run_jobs(jobs, {"needle", {}}, options);
    ASSERT_TRUE(run.finished);
    std::vector<std::string> got;
    for (const auto& r : run.results) got.push_back(r.path);
    EXPECT_EQ(expected, got);
    EXPECT_EQ(1500u, run.files_done);
}

TEST(GenericUtf8, TextGivesThePathsGenericForm) {
    const char* const texts[] = {"/a/b/c.txt",  "rel/x", "dir/", "a//b", "//x/y//z",
                                 "/a/./b/../c", "a\\b",  "",     "/",    "///"};
    // The path version serves as the reference. The texts cover leading, doubled and trailing
    // slashes, dot parts, a backslash and the empty path, where a version working on plain text
    // could differ.
    for (const char* text : texts) {
        EXPECT_EQ(generic_utf8(std::filesystem::path(text)), generic_utf8_text(text)) << text;
    }
}

TEST(Pipeline, WholeFileMatchRecords) {
    TempDir dir;
    SearchOptions options;
    options.workers = 1;
    const std::string long_line = std::string(5000, 'a') + "key" + std::string(10, 'b');
    const std::string edge_line = std::string(4093, 'c') + "key";  // exactly 4096 bytes
    const auto path =
        dir.write("a.txt", "key one\r\nno\rtwo key key\r\n" + long_line + "\n" + edge_line);
    const auto got = matches_of(run_one(path, {"key", {}}, options));
    ASSERT_EQ(5u, got.size());
    EXPECT_EQ((LineMatch{0, 0, 3, "key one", 0}), got[0]);
    EXPECT_EQ((LineMatch{2, 4, 3, "two key key", 0}), got[1]);
    EXPECT_EQ((LineMatch{2, 8, 3, "two key key", 0}), got[2]);
    EXPECT_EQ(3u, got[3].line);
    EXPECT_EQ(5000u, got[3].column);
    // The line has 5013 bytes, more than the 4096 that are kept whole, so its record holds an
    // excerpt starting 1024 bytes before the match, at 3976. Here it runs to the end of the line.
    // The last line has exactly 4096 bytes and is still stored complete.
    EXPECT_EQ(5000u - 1024, got[3].text_column);
    EXPECT_EQ(long_line.substr(5000 - 1024), got[3].text);
    EXPECT_EQ((LineMatch{4, 4093, 3, edge_line, 0}), got[4]);
}

TEST(Pipeline, EmptyBinaryAndBomFiles) {
    TempDir dir;
    SearchOptions options;
    options.workers = 2;
    SearchStats stats;
    options.stats = &stats;
    // UTF-16 little-endian with its byte order mark: an ASCII character is followed by a zero
    // byte. Those zeros must not get the file classed as binary, unlike the zero in bin.dat.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("x key y\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    // A FIFO is refused at once rather than waited on.
    const auto fifo = dir.path() / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a pipeline that waited would hang the test.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Filled in by hand because plain_job asks for file_size, which has no portable meaning for a
    // FIFO. measure_size leaves the size to be found when the file is opened.
    Pipeline::Job fifo_job;
    fifo_job.path = fifo;
    fifo_job.limit = options.text_limit;
    fifo_job.measure_size = true;
    const std::vector<Pipeline::Job> jobs = {
        fifo_job,
        plain_job(dir.write("empty.txt", ""), options),
        plain_job(dir.write("bin.dat", std::string("key\0key", 7)), options),
        plain_job(dir.write("utf16.txt", utf16), options),
        plain_job(dir.write("bom.txt", "\xEF\xBB\xBFkey\n"), options),
    };
    const SearchRun run = run_jobs(jobs, {"key", {}}, options);
    // Of five jobs the FIFO counts as a failed open and the other four as opened. One of those is
    // binary and one is empty, which leaves the UTF-16 file and the file with a BOM, in queue
    // order.
    ASSERT_EQ(2u, run.results.size());
    EXPECT_EQ((LineMatch{0, 2, 3, "x key y", 0}), run.results[0].matches.at(0));
    EXPECT_EQ((LineMatch{0, 0, 3, "key", 0}), run.results[1].matches.at(0));
    EXPECT_EQ(1u, stats.binary.load());
    EXPECT_EQ(4u, stats.opened.load());
    EXPECT_EQ(1u, stats.open_failed.load());
}

// Whole files give the records of their decoded, normalised text, whether they are read in one
// call or in two, searched where they were read or copied, sized by the source or on opening.
TEST(Pipeline, WholeFilesSearchAsTheirDecodedText) {
    // The two-byte character in front of the match makes the byte column, 7, differ from a column
    // counted in characters, 6.
    const std::string line = "pad \xD0\x96 key tail\n";
    auto lines = [&](size_t bytes, const std::string& end) {
        std::string text;
        while (text.size() < bytes) text += line;
        return text + end;
    };
    std::string invalid_utf8;  // rare bad bytes still count as UTF-8 and pass through
    for (int i = 0; i < 200; ++i) invalid_utf8 += "\xC3\xA9 key\n";
    invalid_utf8 += "bad \xFF key\n";
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2 key \xEC\xE8\xF0\n\xE4\xE0 key\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("a key\r\nkey b\n")) utf16 += std::string{c, '\0'};
    const std::string cases[] = {
        "key",
        "no match here\n",
        "\xEF\xBB\xBFkey one\nkey two",
        "key\r\nb key\rc\n",
        lines(5000, "last key"),
        lines(20000, "last key\n"),        // past the binary test's prefix
        lines(0x10000 - 9, "last key\n"),  // exactly the one-call size
        lines(0x10000, "last key\n"),      // just past it
        lines(100000, "a\rlast key\r\n"),  // a CR far from the start
        "\xEF\xBB\xBF" + lines(70000, "last key"),
        invalid_utf8,
        cp1251,
        utf16,
    };
    TempDir dir;
    const auto query = make_text_query("key", QueryFlags{1, 0, 0});
    // The first round trusts the size in the job; the second has the pipeline measure it on
    // opening. The records must not depend on that.
    for (bool measure : {false, true}) {
        SearchOptions options;
        options.workers = 2;
        std::vector<Pipeline::Job> jobs;
        std::vector<std::optional<FileSearchResult>> expected;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto path = dir.write("f" + std::to_string(i) + ".txt", cases[i]);
            Pipeline::Job job = plain_job(path, options);
            job.measure_size = measure;
            jobs.push_back(job);
            const auto decoded = encoding::decode(cases[i]);
            ASSERT_TRUE(decoded.has_value()) << i;
            // The reference decodes the complete bytes in memory and searches them in one go. It
            // is empty for a file without a match, and no result may then arrive for that file.
            expected.push_back(search_text(path, decoded->text, *query, true));
        }
        const SearchRun run = run_jobs(jobs, {"key", {1, 0, 0}}, options);
        ASSERT_TRUE(run.finished);
        // Walks the results separately from the cases, because a case without a match is skipped.
        // The comparison after the loop makes sure that no extra result is left over.
        size_t at = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!expected[i]) continue;
            ASSERT_LT(at, run.results.size()) << i;
            const FileSearchResult& got = run.results[at++];
            EXPECT_EQ(expected[i]->path, got.path) << i;
            EXPECT_EQ(expected[i]->matches, got.matches) << i << " measured " << int{measure};
            // The reported size is that of the bytes on disk, not of the decoded text, which is
            // shorter for UTF-16 or after a BOM is dropped.
            EXPECT_EQ(cases[i].size(), got.size) << i;
            const auto info = platform::file_info(std::filesystem::path(got.path));
            ASSERT_TRUE(info.has_value());
            EXPECT_EQ(static_cast<uint64_t>(info->modified.unix_ms()), got.modified_ms) << i;
        }
        EXPECT_EQ(at, run.results.size());
    }
}

TEST(CollectMatches, LinesPastTheNumberedRangeAreMarkedNotWrapped) {
    FileSearchResult result;
    const std::string text = "a\nb\na\n";
    const std::vector<MatchSpan> ranges = {{0, 1}, {4, 5}};
    // The text starts at line number 0xFFFFFFFD. The match at byte 0 keeps that number; the one at
    // byte 4 is two lines further, at 0xFFFFFFFF, and gets kLineOutOfRange instead.
    collect_matches(result, text, ranges, CollectOptions{0xFFFFFFFDull, 0, false, true});
    ASSERT_EQ(2u, result.matches.size());
    EXPECT_EQ(0xFFFFFFFDu, result.matches[0].line);
    EXPECT_EQ(kLineOutOfRange, result.matches[1].line);
}

// A file searched split across workers, streamed, and whole must give the same records.
struct SplitCase {
    const char* name;
    std::string (*make)();
    const char* pattern;
    bool match_case;
    bool whole_word;
    // The nominal length of a part. The test sets it to 0 to turn splitting off and have the same
    // file streamed.
    uint64_t part_size;
    uint64_t text_limit;
    bool regex;
};

std::string single_line_12mib() {
    // A fixed seed makes the same text in each run, as the standard defines the sequence of
    // mt19937. Of the 3000 words written, every second one has mixed case, so searches with and
    // without case give different counts. Positions stay 8 bytes short of the end, which leaves
    // room for the 5-byte word and the 2-byte character after it.
    std::mt19937 rng(7);
    std::string text(12u << 20, 'x');
    for (int i = 0; i < 3000; ++i) {
        const size_t at = rng() % (text.size() - 8);
        text.replace(at, 5, (i % 2) ? "hello" : "HeLLo");
        if (i % 7 == 0) text.replace(at + 5, 2, "\xC3\xA9");
    }
    // Matches straddling where nominal parts of 4 MiB and 64 KiB fall.
    for (uint64_t at : {4u << 20, 8u << 20, 65536u, 65536u * 3}) text.replace(at - 2, 5, "hello");
    return text;
}

std::string crlf_lines() {
    std::string text;
    std::mt19937 rng(11);
    while (text.size() < (3u << 20)) {
        const int len = static_cast<int>(rng() % 300);
        std::string line(static_cast<size_t>(len), 'y');
        // Short lines stay free of matches. The position is below len - 6, so the five bytes
        // overwrite existing ones and the length of the line does not change.
        if (len > 20 && rng() % 3 == 0) line.replace(rng() % (len - 6), 5, "hello");
        // About one line in ten ends with a lone CR, so breaks of both kinds lie close to the 64
        // KiB part boundaries.
        text += line + ((rng() % 10 == 0) ? "\r" : "\r\n");
    }
    return text;
}

std::string bom_mixed_lines() {
    std::string text =
        "\xEF\xBB\xBF"
        "hello first\n";
    std::mt19937 rng(5);
    while (text.size() < (2u << 20)) {
        // Long lines of several kilobytes with multi-byte text around the matches.
        const size_t len = rng() % 9000;
        std::string line;
        while (line.size() < len) line += (rng() % 4 == 0) ? "\xD0\x96" : "z";
        if (rng() % 2)
            line.insert(rng() % (line.size() + 1) / 2 * 2 % (line.size() + 1), " hello ");
        text += line + "\n";
    }
    return text;
}

// Matches everywhere in one long line, so no cut avoids one: the parts fail and the file is
// searched again whole.
std::string run_of_a() {
    // The run has 300 * 1024 = 307200 bytes, which holds 4800 matches of 64 bytes back to back.
    return "start " + std::string(300 * 1024, 'a') + " end\n";
}
// SplitCase keeps just a pointer to its pattern, so the string must live as long as the test
// parameters do.
const std::string kSixtyFourA(64, 'a');

class SplitSearch : public ::testing::TestWithParam<SplitCase> {};

// One file is searched three times: whole, split into parts by four workers, and streamed. The
// whole search is the reference, since it sees the complete text and has no boundaries to get
// wrong.
TEST_P(SplitSearch, SplitStreamedAndWholeAgree) {
    const SplitCase& c = GetParam();
    TempDir dir;
    const std::string text = c.make();
    const auto path = dir.write("big.txt", text);
    SearchOptions options;
    const SearchQuery query{c.pattern, QueryFlags{c.match_case, c.whole_word, c.regex}};
    options.workers = 4;

    SearchOptions whole = options;
    // 64 MiB is above the size of the generated files, so this run does not take the large-file
    // route.
    whole.text_limit = 64u << 20;
    const auto expected = matches_of(run_one(path, query, whole));
    ASSERT_FALSE(expected.empty());

    SearchOptions split = options;
    split.part_size = c.part_size;
    split.text_limit = c.text_limit;
    SearchStats stats;
    split.stats = &stats;
    const auto compiled = make_text_query(query.pattern, query.flags);
    // Proves that the settings really split the file. Otherwise the comparison below would hold
    // without having tested a single cut.
    Pipeline probe(nullptr, *compiled, 4, split, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GT(probe.part_count_for(plain_job(path, split)), 1u);
    const auto got_split = matches_of(run_one(path, query, split));
    // The file counts once as large, however many parts it is cut into and even if it is searched
    // again whole.
    EXPECT_EQ(1u, stats.large_files.load());
    EXPECT_EQ(expected.size(), got_split.size());
    EXPECT_TRUE(expected == got_split);

    SearchOptions streamed = split;
    streamed.part_size = 0;
    streamed.stats = nullptr;
    const auto got_streamed = matches_of(run_one(path, query, streamed));
    EXPECT_EQ(expected.size(), got_streamed.size());
    EXPECT_TRUE(expected == got_streamed);

    // Checks the excerpts of long lines: they begin at or before the match, at most 1024 bytes
    // ahead of it, and reach at least to its end.
    for (const auto& m : expected) {
        if (m.text_column == 0) continue;  // a whole line
        ASSERT_LE(m.text_column, m.column);
        ASSERT_LE(m.column - m.text_column, 1024u);
        ASSERT_GE(m.text_column + m.text.size(), m.column + m.length);
    }
}

// The values after the pattern are match_case, whole_word, part_size, text_limit and regex. The
// first case uses parts of 4 MiB on 12 MiB of text, the others 64 KiB. The names become part of
// the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, SplitSearch,
    ::testing::Values(
        SplitCase{"SingleLine12MiB", single_line_12mib, "hello", 0, 0, 4u << 20, 4u << 20, 0},
        SplitCase{"SingleLineSmallParts", single_line_12mib, "hello", 1, 0, 65536, 65536, 0},
        SplitCase{"CrlfLines", crlf_lines, "hello", 1, 0, 65536, 65536, 0},
        SplitCase{"BomLongLines", bom_mixed_lines, "hello", 1, 1, 65536, 65536, 0},
        SplitCase{"NoPlaceForACut", run_of_a, kSixtyFourA.c_str(), 1, 0, 65536, 65536, 0},
        // Regular expressions are cut only at line breaks; a line longer than the boundary scan
        // leaves no cut, and the file is searched whole.
        SplitCase{"RegexCrlfLines", crlf_lines, "^y*hel+o", 1, 0, 65536, 65536, 1},
        SplitCase{"LineAnchoredCrlfLines", crlf_lines, "^yy*hel+o", 1, 0, 65536, 65536, 1},
        SplitCase{"RegexBomLongLines", bom_mixed_lines, "\\x{416} hel+o|z hel+o", 1, 0, 65536,
                  65536, 1},
        SplitCase{"RegexNoLineBreak", single_line_12mib, "[hH]e[lL]+o", 1, 0, 65536, 65536, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Large UTF-8 files without CRs are searched in a mapping; the streamed search still serves the
// rest, and on UTF-8 it must keep agreeing with the whole text, long lines included.
TEST(Pipeline, StreamedSearchAgreesWithTheWholeText) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string (*make)();
        const char* pattern;
    };
    for (const Case& c :
         {Case{"single line", single_line_12mib, "hello"}, Case{"bom", bom_mixed_lines, "hello"},
          Case{"crlf", crlf_lines, "hello"}}) {
        const std::string text = c.make();
        const auto path = dir.write("streamed.txt", text);
        const auto query = make_text_query(c.pattern, {1, 0, 0});
        std::ifstream in(path, std::ios::binary);
        std::string scratch;
        // Calls the streamed search directly with a 64 KiB limit, so the choice the pipeline makes
        // between mapping and streaming plays no part.
        const auto streamed = search_large(path, in, scratch, 65536, *query, {});
        // The reference receives its text without the byte order mark, which must not shift the
        // columns of the first line.
        const auto whole =
            search_text(path, text.substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0), *query, true);
        ASSERT_TRUE(streamed.has_value() && whole.has_value()) << c.name;
        EXPECT_EQ(whole->matches.size(), streamed->matches.size()) << c.name;
        EXPECT_TRUE(whole->matches == streamed->matches) << c.name;
    }
}

// A large file searched whole is read in blocks and searched in chunks of whole lines (a line
// longer than the read buffer may grow to goes to a mapping). Wherever CRs lie (before a match,
// in a matching line, only past the last match), with or without a final line feed, across
// blocks and in long lines, the records must be those of the normalised whole text.
TEST(Pipeline, LargeFileSearchAgreesWithTheWholeTextWhereverCrsLie) {
    const std::string long_line = std::string(2'500'000, 'x') + " hello " + "y\n";
    // Has a match at both ends of a 17 MiB line, so the second one is found at a column far beyond
    // what a buffer of ordinary size holds.
    const std::string longer_than_buffer = "hello " + std::string(17u << 20, 'z') + " hello\n";
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::string>> inserts;  // at a fraction of the filler
        const char* pattern;
        bool regex;
        const char* end;
    };
    const std::vector<Case> cases = {
        {"no CR", {{0.1, "a hello\n"}, {0.9, "hello b\n"}}, "hello", 0, "\n"},
        {"lone CR in a gap", {{0.05, "x\ry\n"}, {0.9, "one hello\n"}}, "hello", 0, "\n"},
        {"CRLF past the last match", {{0.1, "hello\n"}, {0.8, "z\r\n"}}, "hello", 0, "\n"},
        {"lone CR in the matching line", {{0.5, "hello\rtail\n"}}, "hello", 0, "\n"},
        {"match on the last line", {{0.3, "z\r\n"}}, "hello", 0, "hello"},
        {"screened regex, CR in a screened line",
         {{0.1, "hello\n"}, {0.2, "x\rhello\n"}},
         "(^|y)hello+",
         1,
         "\n"},
        {"screened regex, CR past the last match",
         {{0.2, "hello\n"}, {0.7, "a\rb\n"}},
         "(^|y)hello+",
         1,
         "\n"},
        {"line-anchored regex, CR before a matching line",
         {{0.1, "hello\n"}, {0.2, "x\rhello\n"}},
         "^hello+",
         1,
         "\n"},
        {"line-anchored regex, match on the last line", {{0.3, "}\r\n"}}, "^}$", 1, "}"},
        {"a match on every line", {{0.5, "a\r\n"}}, "ine", 0, "\n"},
        {"dense and sparse chunks, lone CR between", {{0.5, "x\ry\n"}}, "line 1", 0, "\n"},
        {"unscreened regex, CR before a match", {{0.2, "ab\rx\n"}, {0.7, "xy\n"}}, "^x", 1, "\n"},
        {"a line longer than a read block", {{0.4, long_line}, {0.9, "hello\n"}}, "hello", 0, "\n"},
        {"line-anchored regex after a long line", {{0.4, long_line}, {0.6, "}\n"}}, "^}$", 1, "\n"},
        {"a line longer than the read buffer", {{0.5, longer_than_buffer}}, "hello", 0, "\n"},
    };
    TempDir dir;
    std::string filler;
    // 3 MB of numbered lines: far above the 64 KiB limit of the tested run and far below the 64
    // MiB limit of the reference, even with the longest insert added.
    for (int i = 0; filler.size() < 3'000'000; ++i) filler += "line " + std::to_string(i) + "\n";
    for (const Case& c : cases) {
        std::string text = filler;
        // Working from the last insert to the first keeps the fractions close to their places in
        // the filler. In the other order, a 2.5 MB line put in at 0.4 would shift the position
        // computed for 0.9.
        for (auto it = c.inserts.rbegin(); it != c.inserts.rend(); ++it) {
            // Moves on to the next line start, so an insert does not tear a filler line apart and
            // an anchored pattern can match at its beginning.
            size_t at = text.find('\n', static_cast<size_t>(it->first * text.size())) + 1;
            text.insert(at, it->second);
        }
        text += c.end;
        const auto path = dir.write("large.txt", text);
        SearchOptions options;
        const SearchQuery query{c.pattern, QueryFlags{1, 0, c.regex}};
        // One worker and a part size of 0 rule out splitting, so the large-file search handles the
        // file in one piece.
        options.workers = 1;
        options.part_size = 0;
        // Copied before text_limit is lowered below. The two runs differ in that limit alone.
        SearchOptions whole = options;
        whole.text_limit = 64u << 20;
        options.text_limit = 65536;
        const auto expected = matches_of(run_one(path, query, whole));
        ASSERT_FALSE(expected.empty()) << c.name;
        const auto got = matches_of(run_one(path, query, options));
        EXPECT_EQ(expected.size(), got.size()) << c.name;
        EXPECT_TRUE(expected == got) << c.name;
    }
}

TEST(Pipeline, SingleLineColumnsAreTheByteOffsets) {
    TempDir dir;
    const std::string text = single_line_12mib();
    const auto path = dir.write("line.txt", text);
    SearchOptions options;
    options.workers = 3;
    const auto got = matches_of(run_one(path, {"hello", {1, 0, 0}}, options));
    std::vector<uint64_t> expected;
    // The expected offsets come from std::string::find and not from the search code. Continuing at
    // + 5 skips past a match, so matches do not overlap.
    for (size_t at = text.find("hello"); at != std::string::npos; at = text.find("hello", at + 5))
        expected.push_back(at);
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The text has no line break, so the line is 0 throughout and a column equals the offset
        // in the file. The same holds for text_column, which lets the excerpt be compared with the
        // source bytes.
        ASSERT_EQ(0u, got[i].line);
        ASSERT_EQ(expected[i], got[i].column);
        ASSERT_EQ(text.substr(got[i].text_column, got[i].text.size()), got[i].text);
    }
}

TEST(Pipeline, RegexOverALongLineStreamsAndAnchorsAtLineEnds) {
    TempDir dir;
    const std::string text = single_line_12mib();
    const auto path = dir.write("line.txt", text);
    SearchOptions options;
    options.workers = 2;
    const QueryFlags flags{1, 0, 1};
    SearchOptions whole = options;
    whole.text_limit = 64u << 20;
    const auto expected = matches_of(run_one(path, {"hel+o", flags}, whole));
    SearchStats stats;
    options.stats = &stats;
    const auto got = matches_of(run_one(path, {"hel+o", flags}, options));
    // Confirms that the file took the large route; with no line break in it, a regular expression
    // finds no place to cut.
    EXPECT_EQ(1u, stats.large_files.load());
    EXPECT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got);

    // Streamed in 64 KiB parts, `$` and `^` still see each line end and start.
    std::string lines;
    // Every fifth of the 20000 lines is "foo x foo", the rest "bar foo x", and odd lines end in
    // CRLF. So `foo$` and `o x f` match 4000 times and `^bar` 16000 times, and `$` must hold in
    // front of a CRLF as well.
    for (int i = 0; i < 20000; ++i)
        lines += (i % 5 == 0 ? "foo x foo" : "bar foo x") + std::string(i % 2 ? "\r\n" : "\n");
    const auto small = dir.write("lines.txt", lines);
    SearchOptions parts = options;
    // The text is about 210 KB, so this limit makes it a large file while the reference run still
    // takes it whole.
    parts.text_limit = 65536;
    parts.stats = nullptr;
    whole.text_limit = 64u << 20;
    for (const auto& [pattern, count] :
         {std::pair{"foo$", 4000u}, std::pair{"^bar", 16000u}, std::pair{"o x f", 4000u}}) {
        const auto a = matches_of(run_one(small, {pattern, flags}, whole));
        const auto b = matches_of(run_one(small, {pattern, flags}, parts));
        EXPECT_EQ(count, a.size()) << pattern;
        EXPECT_TRUE(a == b) << pattern;
    }
}

TEST(Pipeline, RichDocumentsGoThroughTheExtractorTwoAtATime) {
    TempDir dir;
    SearchOptions options;
    options.workers = 6;
    SearchStats stats;
    options.stats = &stats;
    // The extractor runs on worker threads, possibly two at once, so the counters it shares with
    // the test are atomic.
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".rich"; };
    extractor.extract = [&](const std::filesystem::path& p, std::string_view bytes,
                            const std::function<bool()>&) -> std::optional<std::string> {
        const int now = ++running;
        int seen = most.load();
        // Raises the maximum to this call's count. When another thread changes it first,
        // compare_exchange_weak reloads seen and the loop ends as soon as the stored maximum is
        // large enough.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++calls;
        // Keeps calls open long enough to overlap; with instant calls a third one at the same time
        // could go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        if (p.filename() == "throws.rich") throw std::runtime_error("broken document");
        // The fixture's "format": the text is stored reversed.
        return std::string(bytes.rbegin(), bytes.rend());
    };
    const std::string long_line = std::string(5000, 'q') + "drow";
    std::vector<Pipeline::Job> jobs;
    for (int i = 0; i < 12; ++i) {
        jobs.push_back(rich_job(
            dir.write("d" + std::to_string(i) + ".rich", "\n" + long_line + "\ndrow eno\n"),
            options));
    }
    jobs.push_back(rich_job(dir.write("throws.rich", "drow"), options));
    jobs.push_back(plain_job(dir.write("plain.txt", std::string(5000, 'q') + "word"), options));
    const SearchRun run = run_jobs(jobs, {"word", {}}, options, &extractor);
    ASSERT_TRUE(run.finished);
    // Twelve documents and the plain file. The document whose extractor throws gives no result,
    // yet it does not stop the search or fail the run.
    ASSERT_EQ(13u, run.results.size());
    const auto& rich = run.results[0].matches;
    ASSERT_EQ(2u, rich.size());
    EXPECT_EQ((LineMatch{1, 4, 4, "one word", 0}), rich[0]);
    // Extracted text keeps whole lines however long; a plain file gets an excerpt.
    EXPECT_EQ(2u, rich[1].line);
    EXPECT_EQ(5004u, rich[1].text.size());
    EXPECT_EQ(0u, rich[1].text_column);
    // The plain line has 5004 bytes and is cut to the 1024 bytes before the match plus its 4
    // bytes.
    EXPECT_EQ(1024u + 4, run.results[12].matches[0].text.size());
    EXPECT_EQ(13, calls.load());
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(12u, stats.extractions.load());  // the throwing one leaves before it is counted
}

TEST(Pipeline, CancelStopsWorkersPromptly) {
    TempDir dir;
    SearchOptions options;
    options.workers = 4;
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path&) { return true; };
    // A slow document that gives up as soon as its cancel test says so.
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>& cancel) -> std::optional<std::string> {
        // The deadline ends the test even if the cancel request does not reach the extractor. The
        // text returned then contains the pattern, so such a run would show up as a result.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            if (cancel()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string("never");
    };
    std::vector<Pipeline::Job> jobs;
    for (int i = 0; i < 8; ++i) {
        jobs.push_back(rich_job(dir.write("slow" + std::to_string(i) + ".doc", "x"), options));
    }
    const auto start = Clock::now();
    std::atomic<bool> cancelled{false};
    Clock::time_point cancelled_at;
    bool called_after_cancel = false;
    std::function<bool()> cancel = [&] {
        // Once the function has returned true, the pipeline must not ask again; a later call is
        // recorded here and fails the test.
        if (cancelled) {
            called_after_cancel = true;
            return true;
        }
        // Waiting 100 ms gives the workers time to be inside the slow extractor, so the cancel has
        // to interrupt running work and not just an idle queue.
        if (Clock::now() - start > std::chrono::milliseconds(100)) {
            cancelled_at = Clock::now();
            cancelled = true;
            return true;
        }
        return false;
    };
    const SearchRun run = run_jobs(jobs, {"never", {}}, options, &extractor, cancel);
    const auto stopped_in = Clock::now() - cancelled_at;
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(run.results.empty());
    EXPECT_FALSE(called_after_cancel);
    // Workers are joined once run_jobs returns; the bound only rules out waiting for the files.
    EXPECT_LT(stopped_in, std::chrono::seconds(2));
    std::printf("cancel to return: %lld us\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(stopped_in).count()));
}

TEST(Pipeline, ResultsBeyondTheHoldDoNotStrandQueuedFiles) {
    TempDir dir;
    SearchOptions options;
    options.workers = 2;
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".doc"; };
    // The front file takes a while, so the next file's large result waits behind it.
    extractor.extract = [](const std::filesystem::path&, std::string_view,
                           const std::function<bool()>&) -> std::optional<std::string> {
        // Long enough for the second worker to finish the heavy file while the front one is still
        // unanswered.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::string("a");
    };
    // 4 lines of 4096 matches, each carrying its 4096-byte line: over 64 MiB accounted.
    std::string heavy;
    // 4 * 4096 = 16384 matches, each with a line of 4096 bytes, come to 64 MiB of text before the
    // size of the records themselves is added.
    for (int i = 0; i < 4; ++i) heavy += std::string(4096, 'a') + "\n";
    const std::vector<Pipeline::Job> jobs = {
        rich_job(dir.write("front.doc", "x"), options),
        plain_job(dir.write("heavy.txt", heavy), options),
        plain_job(dir.write("after1.txt", "a"), options),
        plain_job(dir.write("after2.txt", "a"), options),
    };
    const auto start = Clock::now();
    // If a queued file were left unsearched, finish() would keep waiting for it. The cancel after
    // 15 seconds turns such a hang into a run that is not finished, which the next line reports.
    const SearchRun run = run_jobs(jobs, {"a", {}}, options, &extractor,
                                   [&] { return Clock::now() - start > std::chrono::seconds(15); });
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(4u, run.results.size());
    EXPECT_EQ(16384u, run.results[1].matches.size());
    EXPECT_EQ(1u, run.results[3].matches.size());
}

}  // namespace
}  // namespace editor

namespace editor {
namespace {

struct RgQuery {
    const char* pattern;
    bool match_case;
    bool whole_word;
    bool regex;
};

// Every match under `roots` (files only, no links), as find in files and `rg --json` report them:
// path, line, column, length and the line's text (a line over 4096 bytes compared by position).
void expect_rg_agrees(const std::vector<std::filesystem::path>& roots, const RgQuery& q) {
    std::vector<std::filesystem::path> files;
    std::string where;
    for (const auto& root : roots) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        where += " " + test::shell_quote(root.string());
    }
    std::sort(files.begin(), files.end());
    SearchOptions options;
    options.workers = 3;
    std::vector<Pipeline::Job> jobs;
    for (const auto& f : files) jobs.push_back(plain_job(f, options));
    const SearchRun run =
        run_jobs(jobs, {q.pattern, QueryFlags{q.match_case, q.whole_word, q.regex}}, options);
    ASSERT_TRUE(run.finished);
    std::vector<test::RgMatch> ours;
    for (const auto& r : run.results) {
        for (const auto& m : r.matches) {
            // Long lines give an excerpt here but the full line in ripgrep's output. Their text is
            // blanked on both sides, below as well, and such matches are compared by position.
            ours.emplace_back(r.path, m.line, m.column, m.length,
                              m.text_column == 0 && m.text.size() <= 4096 ? m.text : "");
        }
    }
    // --no-config shuts out the user's settings, and --hidden with --no-ignore makes ripgrep visit
    // the files that the directory walk above finds. --crlf lets `$` match before a CRLF. -F takes
    // the pattern literally, and -s or -i sets the case rule explicitly.
    std::string command = "rg --no-config --json --hidden --no-ignore --crlf ";
    command += q.regex ? "" : "-F ";
    command += q.match_case ? "-s " : "-i ";
    command += q.whole_word ? "-w " : "";
    command += "-e " + test::shell_quote(q.pattern) + where;
    const test::ToolRun rg = test::run_tool(command, "");
    // ripgrep exits with 1 when nothing matched and with 2 on an error, so 1 is still a usable
    // answer.
    ASSERT_LE(rg.exit_code, 1) << rg.err;
    auto theirs = test::parse_rg_json(rg.out);
    ASSERT_TRUE(theirs.has_value()) << q.pattern;
    for (auto& m : *theirs) {
        if (std::get<4>(m).size() > 4096) std::get<4>(m).clear();
    }
    // ripgrep searches files in parallel and prints them in varying order, so both lists are
    // sorted before they are compared.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs->begin(), theirs->end());
    // Two empty lists would be equal too; a query that finds nothing is therefore a failure.
    EXPECT_FALSE(ours.empty()) << q.pattern;
    EXPECT_EQ(theirs->size(), ours.size()) << q.pattern;
    EXPECT_TRUE(*theirs == ours) << q.pattern;
}

// The core's sources as the real tree, plus files for line endings, long lines, multi-byte text
// and a binary; ripgrep must report the same matches.
TEST(Pipeline, MatchesAgreeWithRipgrep) {
    if (!test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    TempDir dir;
    const std::filesystem::path root = dir.path() / "tree";
    std::filesystem::create_directories(root / "src");
    // Copies the regular files directly in the folder and does not descend, so the tree under test
    // is made up of plain files from there and the samples written below.
    for (const auto& entry : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/editor")) {
        if (entry.is_regular_file()) {
            std::filesystem::copy_file(entry.path(), root / "src" / entry.path().filename());
        }
    }
    dir.write("tree/crlf.txt", "return size;\r\n#include x)\r\nstd::string size\r\n");
    // The first line has 5016 bytes and is compared by position. The second has 3006, so its text
    // is compared in full.
    dir.write("tree/long.txt",
              std::string(5000, 'w') + " return 42u size\n" + std::string(3000, 'v') + "(size)\n");
    dir.write("tree/utf8/words.txt", "\xC3\xA9t\xC3\xA9 return \xD0\x96 size 7u\n");
    // The explicit length is needed since the content begins with a zero byte, at which a C string
    // would end.
    dir.write("tree/bin.dat", std::string("\0return size\n", 13));
    // Line starts after CRLF and LF, indented look-alikes, and a last line without a line feed.
    dir.write("tree/anchors.c",
              "#if A\r\n}\r\n\t}\r\n# ifdef B\n}\n}x\n#\tif C\n #if D\nstatic inline bool f;\r\n"
              "\tstatic inline bool g;\n#IFDEF E\n}");

    // The last four are line-anchored: a directive (with case and without), a block end and a
    // rare literal at the line start.
    const RgQuery queries[] = {
        {"return", 1, 0, 0},      {"TEXTQUERY", 0, 0, 0},  {"size", 1, 1, 0},
        {"std::string", 1, 0, 0}, {"^#include", 1, 0, 1},  {"\\)$", 1, 0, 1},
        {"[0-9]+u", 1, 0, 1},     {"Ret[a-z]+n", 0, 0, 1}, {"^#[ \t]*if", 1, 0, 1},
        {"^#[ \t]*IF", 0, 0, 1},  {"^}$", 1, 0, 1},        {"^static inline bool", 1, 0, 1},
    };
    for (const RgQuery& q : queries) expect_rg_agrees({root}, q);
}

// Line-anchored queries on real sources with many matching lines: two folders of the kernel tree
// that scripts/fetch-test-data.sh unpacks (neither holds a link, which ripgrep would not follow).
TEST(Pipeline, LineAnchoredMatchesAgreeWithRipgrepOnKernelSources) {
    if (!test::have_tool("rg")) GTEST_SKIP() << "ripgrep is not installed";
    const char* cache_env = std::getenv("QEL_TEST_DATA_CACHE");
    const char* home = std::getenv("HOME");
    // An environment variable that is set but empty counts as unset, and the cache folder under
    // the home directory is used.
    const std::filesystem::path cache =
        cache_env != nullptr && *cache_env != 0
            ? std::filesystem::path(cache_env)
            : std::filesystem::path(home != nullptr ? home : "") / ".cache/qel-test-data";
    const std::filesystem::path kernel = cache / "linux-source-6.1/tree/linux-source-6.1";
    // The sources are optional test data. Without both folders the test is skipped rather than
    // failed.
    if (!std::filesystem::is_directory(kernel / "kernel") ||
        !std::filesystem::is_directory(kernel / "include/linux")) {
        GTEST_SKIP() << "no kernel tree under " << cache;
    }
    const RgQuery queries[] = {
        {"^#[ \t]*if", 1, 0, 1}, {"^#[ \t]*IF", 0, 0, 1},
        {"^}$", 1, 0, 1},        {"^static inline bool", 1, 0, 1},
        {"^\\}\\s*$", 1, 0, 1},  {"^EXPORT_SYMBOL_GPL\\(", 0, 0, 1},
    };
    for (const RgQuery& q : queries)
        expect_rg_agrees({kernel / "kernel", kernel / "include/linux"}, q);
}

}  // namespace
}  // namespace editor

namespace editor {
namespace {

// Table rows: the worker builds each path, applies the filter, records verdicts, and answers a
// rich document from its stored text while the file's stamp is unchanged.
TEST(Pipeline, TableRowsLearnVerdictsAndUseStoredTexts) {
    TempDir dir;
    dir.write("src/a.txt", "one needle\n");
    dir.write("src/b.bin", std::string("needle\0", 7));
    dir.write("src/skip.txt", "needle\n");
    const auto doc = dir.write("src/c.doc", "raw bytes");
    const auto info = platform::file_info(doc);
    ASSERT_TRUE(info.has_value());
    // The rows are numbered in the order of these calls: a.txt is 0, b.bin 1, c.doc 2 and skip.txt
    // 3. The code below relies on those numbers.
    auto table = std::make_shared<FileTable>(dir.path(), test::TableBuilder()
                                                             .folder("src")
                                                             .file(1, "a.txt", 11)
                                                             .file(1, "b.bin", 7)
                                                             .file(1, "c.doc", 9)
                                                             .file(1, "skip.txt", 7)
                                                             .columns());
    const QueryFilter filter({}, {"skip.txt"}, false);
    const std::function<std::optional<StoredText>(size_t)> stored =
        [&](size_t row) -> std::optional<StoredText> {
        if (row != 2) return std::nullopt;
        // The text is handed out with the size and time stamp the document had at the start of the
        // test. The pipeline uses it while both still describe the file.
        return StoredText{"stored needle", info->size, info->modified.stamp_ticks()};
    };
    int extracted = 0;
    TextExtractor extractor;
    extractor.can_extract = [](const std::filesystem::path& p) { return p.extension() == ".doc"; };
    extractor.extract = [&](const std::filesystem::path&, std::string_view,
                            const std::function<bool()>&) -> std::optional<std::string> {
        ++extracted;
        return std::string("extracted needle");
    };
    // Builds a new pipeline per call over the same table, filter and stored text, so the second
    // search runs with the verdicts learned by the first.
    auto search = [&] {
        SearchOptions options;
        options.workers = 2;
        const auto query = make_text_query("needle", QueryFlags{});
        SearchSource source;
        source.table = table.get();
        source.filter = &filter;
        source.stored_text = &stored;
        SearchProgress progress(&options.progress);
        std::vector<FileSearchResult> results;
        SearchSink on_result = [&](const FileSearchResult& r) {
            results.push_back(r);
            return true;
        };
        std::function<bool()> cancel;
        Pipeline pipeline(&source, *query, 2, options, &extractor, &on_result, &cancel, &progress);
        for (int64_t row = 0; row < 4; ++row) {
            Pipeline::Job job;
            job.kind = row == 2 ? Pipeline::Kind::Extractable : Pipeline::Kind::Plain;
            // Plain rows leave the path empty and are found through job.row, so the worker must
            // build the path from the table. The document gets its path here.
            job.path = row == 2 ? table->path(2) : std::filesystem::path();
            job.size = table->columns.file_size[static_cast<size_t>(row)];
            job.limit = job.kind == Pipeline::Kind::Plain ? options.text_limit : options.rich_limit;
            job.row = row;
            job.measure_size = true;
            EXPECT_TRUE(pipeline.push(job));
        }
        EXPECT_TRUE(pipeline.finish());
        // The row excluded by the filter counts as done as well.
        EXPECT_EQ(4u, progress.done);
        return results;
    };
    auto results = search();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ((dir.path() / "src/a.txt").generic_string(), results[0].path);
    EXPECT_EQ("stored needle", results[1].matches.at(0).text);
    // The stored text answered for the document, so the extractor was not called at all.
    EXPECT_EQ(0, extracted);
    EXPECT_EQ(FileVerdict::kVerdictText, table->verdict(0));
    EXPECT_EQ(FileVerdict::kVerdictBinary, table->verdict(1));
    EXPECT_EQ(FileVerdict::kVerdictUnknown,
              table->verdict(3));  // filtered out before it was opened

    // A new modification time makes the stored text stale.
    std::filesystem::last_write_time(
        doc, std::filesystem::last_write_time(doc) + std::chrono::seconds(5));
    // The size is unchanged and just the time differs, which is enough to send the document
    // through the extractor again.
    results = search();
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ("extracted needle", results[1].matches.at(0).text);
    EXPECT_EQ(1, extracted);
}

// Overlay rows: the worker builds the path from the overlay folder, filters on the folder's
// prefix and records the verdict in the overlay, leaving the table's verdicts alone.
TEST(Pipeline, OverlayRowsBuildPathsFilterAndLearnVerdicts) {
    TempDir dir;
    dir.write("new/a.txt", "a needle\n");
    dir.write("new/b.bin", std::string("needle\0", 7));
    dir.write("new/skip.txt", "needle\n");
    dir.write("top.txt", "top needle\n");
    auto table = std::make_shared<FileTable>(dir.path(), test::TableBuilder().columns());
    // Overlay rows are numbered across the folders: top.txt is row 0 and the three files of "new"
    // are rows 1 to 3. The verdict list passed below needs one entry for each of them.
    std::vector<FileTableOverlay::Folder> folders(2);
    folders[0].path = "";
    folders[0].rows = {{"top.txt", 11, 0}};
    folders[1].path = "new";
    folders[1].rows = {{"a.txt", 9, 0}, {"b.bin", 7, 0}, {"skip.txt", 7, 0}};
    const FileTableOverlay overlay({}, std::move(folders),
                                   std::vector<FileVerdict>(4, FileVerdict::kVerdictUnknown));
    const QueryFilter filter({}, {"new/skip.txt"}, false);

    SearchOptions options;
    const auto query = make_text_query("needle", QueryFlags{});
    SearchSource source;
    source.table = table.get();
    source.overlay = &overlay;
    source.filter = &filter;
    // Runs parallel to the folders and includes the trailing slash, so prefix and name join to
    // "new/skip.txt", the form the filter is given.
    source.overlay_prefixes = {"", "new/"};
    SearchProgress progress(&options.progress);
    std::vector<FileSearchResult> results;
    SearchSink on_result = [&](const FileSearchResult& r) {
        results.push_back(r);
        return true;
    };
    std::function<bool()> cancel;
    {
        Pipeline pipeline(&source, *query, 2, options, nullptr, &on_result, &cancel, &progress);
        for (uint64_t row = 0; row < 4; ++row) {
            Pipeline::Job job;
            // The size need not be exact, for a.txt really has 9 bytes; measure_size has it
            // determined when the file is opened.
            job.size = row == 0 ? 11 : 7;
            job.limit = options.text_limit;
            job.row = static_cast<int64_t>(row);
            job.measure_size = true;
            job.from_overlay = true;
            job.overlay_folder = row == 0 ? 0 : 1;
            EXPECT_TRUE(pipeline.push(job));
        }
        EXPECT_TRUE(pipeline.finish());
    }
    EXPECT_EQ(4u, progress.done);
    ASSERT_EQ(2u, results.size());
    EXPECT_EQ((dir.path() / "top.txt").generic_string(), results[0].path);
    EXPECT_EQ((dir.path() / "new/a.txt").generic_string(), results[1].path);
    EXPECT_EQ(FileVerdict::kVerdictText, overlay.verdict(0));
    EXPECT_EQ(FileVerdict::kVerdictText, overlay.verdict(1));
    EXPECT_EQ(FileVerdict::kVerdictBinary, overlay.verdict(2));
    EXPECT_EQ(FileVerdict::kVerdictUnknown,
              overlay.verdict(3));  // filtered out before it was opened
    // Rows 0, 1 and 2 each left the unknown state once. The filtered row did not, although it
    // counts in the progress.
    EXPECT_EQ(3u, overlay.learned_count());
}

}  // namespace
}  // namespace editor
