/*
 * Pins down the two files kept beside the segments: the binary manifest and the text file of build
 * counters. Expected manifest bytes are put together by hand, apart from the writer, so a changed
 * layout shows even where writer and reader still agree. Damaged variants of a good manifest must
 * then be refused. The counters are checked through kBuildStatsKeys, which pairs a name with a
 * BuildStats member, and collect_stats is compared with the sizes write_segment reports.
 */
#include "editor/cidx/Manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SegmentTestSupport.h"
#include "editor/MappedView.h"
#include "editor/cidx/BuildStats.h"
#include "editor/cidx/SegmentWriter.h"
#include "tests/editor/TempDir.h"

namespace editor::cidx {
namespace {

using editor::test::TempDir;

// Binary mode keeps line ends as they are on disk, which the exact comparisons need. A file that
// cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixed part is 8 + 4 + 4 + 8 + 8 + 4 = 36 bytes, with the id count at offset 32. The ids
// follow at 4 bytes each, and the key comes last, its length standing in the header.
std::string manifest_bytes(uint32_t version, std::string_view key, uint64_t stamp, uint64_t limit,
                           const std::vector<uint32_t>& ids) {
    // The length of 8 keeps the closing NUL, which is part of the magic.
    std::string b("QELCIDX\0", 8);
    append_u32_le(b, version);
    append_u32_le(b, static_cast<uint32_t>(key.size()));
    append_u64_le(b, stamp);
    append_u64_le(b, limit);
    append_u32_le(b, static_cast<uint32_t>(ids.size()));
    for (const uint32_t id : ids) append_u32_le(b, id);
    b += key;
    return b;
}

TEST(Manifest, SegmentPathIsTheDecimalId) {
    EXPECT_EQ(std::filesystem::path("/x/i.qelcidx/1.seg"), segment_path("/x/i.qelcidx", 1));
    // The largest id must print as an unsigned number, not as -1.
    EXPECT_EQ(std::filesystem::path("/x/4294967295.seg"), segment_path("/x", 0xFFFFFFFF));
}

TEST(Manifest, RoundTripsAndHasTheExactLayout) {
    TempDir dir;
    // The key holds a two-byte UTF-8 letter, so its length must count bytes: 7 + 2 = 9. The bytes
    // of the stamp all differ, so a wrong byte order would show.
    const Manifest m{{"C:/proj\xC3\xA9", 0x1122334455667788ull, 4194304}, {1, 2, 7}};
    ASSERT_TRUE(write_manifest(dir.path(), m));
    EXPECT_EQ(manifest_bytes(2, m.identity.key, m.identity.stamp, 4194304, {1, 2, 7}),
              slurp(dir.path() / "manifest"));
    const auto back = read_manifest(dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(m.identity, back->identity);
    EXPECT_EQ(m.segment_ids, back->segment_ids);

    // No segments and an empty key: 36 bytes, valid.
    ASSERT_TRUE(write_manifest(dir.path(), Manifest{}));
    EXPECT_EQ(36u, slurp(dir.path() / "manifest").size());
    const auto empty = read_manifest(dir.path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(IndexIdentity{}, empty->identity);
    EXPECT_TRUE(empty->segment_ids.empty());
}

TEST(Manifest, RepeatedIdsAreRefusedWhenWrittenAndRead) {
    TempDir dir;
    // Ids must rise strictly, so {4, 3} is refused as well as {3, 3}.
    ASSERT_TRUE(write_manifest(dir.path(), Manifest{{"k", 1, 2}, {5}}));
    EXPECT_FALSE(write_manifest(dir.path(), Manifest{{"k", 1, 2}, {3, 3}}));
    EXPECT_FALSE(write_manifest(dir.path(), Manifest{{"k", 1, 2}, {4, 3}}));
    // The previous manifest stays.
    EXPECT_EQ(std::vector<uint32_t>{5}, read_manifest(dir.path()).value().segment_ids);
}

TEST(Manifest, ReaderRefusals) {
    TempDir dir;
    const std::string good = manifest_bytes(2, "root", 9, 10, {1, 4});
    dir.write("manifest", good);
    ASSERT_TRUE(read_manifest(dir.path()));
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string bad_magic = good;
    bad_magic[7] = ' ';
    // The size must fit exactly: 36 + 2 * 4 + 4 = 48 bytes for the good file, so one more or one
    // less is refused. A count of 0xFFFFFFFF asks for 17179869180 bytes of ids; worked out in 32
    // bits that would wrap, so the check needs a wider type.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"shorter than 36", good.substr(0, 35)},
        {"magic", bad_magic},
        {"version 1", manifest_bytes(1, "root", 9, 10, {1, 4})},
        {"version 3", manifest_bytes(3, "root", 9, 10, {1, 4})},
        {"one byte longer", good + "x"},
        {"one byte shorter", good.substr(0, good.size() - 1)},
        {"repeated ids", manifest_bytes(2, "root", 9, 10, {3, 3})},
        {"falling ids", manifest_bytes(2, "root", 9, 10, {4, 1})},
        {"count larger than the file",
         good.substr(0, 32) + std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(36)},
    };
    for (const Case& k : cases) {
        dir.write("manifest", k.bytes);
        EXPECT_FALSE(read_manifest(dir.path())) << k.name;
    }
    std::filesystem::remove(dir.path() / "manifest");
    EXPECT_FALSE(read_manifest(dir.path()));
    // A folder standing where the manifest belongs can be neither read as one nor replaced by the
    // writer.
    std::filesystem::create_directory(dir.path() / "manifest");
    EXPECT_FALSE(read_manifest(dir.path()));
    EXPECT_FALSE(write_manifest(dir.path(), Manifest{}));
}

TEST(BuildStats, WritesEveryKeyInOrderAndReadsItBack) {
    TempDir dir;
    BuildStats s;
    EXPECT_EQ(BuildStats{}, s);
    // The format has one entry per line, so only the part before the line break is written; the
    // rest would become a line of its own.
    s.outcome = "finished\nsecond line";
    uint64_t v = 0;
    // Gives each counter a different value through its member pointer, so two names mixed up in
    // the table or the writer would show.
    for (const BuildStatsKey& k : kBuildStatsKeys) s.*k.counter = v++;
    // Replaces the number from the loop with 2^64 - 1 to show that it is written unsigned and read
    // back whole. The expected text below therefore treats this key apart, while v still counts
    // it.
    s.disk_bytes = 18446744073709551615ull;
    ASSERT_TRUE(write_build_stats(dir.path(), s));
    std::string expected = "version=1\noutcome=finished\n";
    v = 0;
    for (const BuildStatsKey& k : kBuildStatsKeys) {
        expected +=
            std::string(k.name) + "=" +
            (std::string(k.name) == "disk_bytes" ? "18446744073709551615" : std::to_string(v)) +
            "\n";
        ++v;
    }
    EXPECT_EQ(expected, slurp(dir.path() / "build-stats.txt"));
    EXPECT_EQ("files_left", std::string(kBuildStatsKeys.front().name));
    EXPECT_EQ("builder", std::string(kBuildStatsKeys[14].name));
    const auto back = read_build_stats(dir.path());
    ASSERT_TRUE(back);
    // The second line was dropped on writing, so it is removed here too before comparing.
    s.outcome = "finished";
    EXPECT_EQ(s, *back);
}

TEST(BuildStats, ReaderCases) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> outcome;  // nothing: the file is refused
        uint64_t pairs = 0;
    };
    // The version line is required but may stand anywhere. A line is split at its first equals
    // sign, so "outcome=b=c" gives "b=c". Counters take digits only, up to 2^64 - 1, and one bad
    // value refuses the whole file. Unknown keys and empty lines are skipped, and the last line
    // needs no line end.
    const std::vector<Case> cases = {
        {"version only", "version=1", "", 0},
        {"no version", "outcome=x\npairs=3\n", std::nullopt},
        {"other version", "version=2\n", std::nullopt},
        {"version with a carriage return", "version=1\r\n", std::nullopt},
        {"version line repeated with a bad value", "version=1\nversion=\n", std::nullopt},
        {"empty lines skipped", "\n\nversion=1\n\npairs=3\n\n", "", 3},
        {"line without equals", "version=1\nrubbish\n", std::nullopt},
        {"counter of 2^64", "version=1\npairs=18446744073709551616\n", std::nullopt},
        {"largest counter", "version=1\npairs=18446744073709551615\n", "", 18446744073709551615ull},
        {"empty counter", "version=1\npairs=\n", std::nullopt},
        {"signed counter", "version=1\npairs=+3\n", std::nullopt},
        {"negative counter", "version=1\npairs=-3\n", std::nullopt},
        {"counter with a blank", "version=1\npairs= 3\n", std::nullopt},
        {"leading zeros", "version=1\npairs=007\n", "", 7},
        {"unknown key ignored", "version=1\nwhatever=-x\npairs=2", "", 2},
        {"later line wins", "pairs=1\nversion=1\npairs=5\noutcome=a\noutcome=b=c\n", "b=c", 5},
        {"outcome keeps its carriage return", "version=1\noutcome=done\r\n", "done\r", 0},
    };
    for (const Case& k : cases) {
        dir.write("build-stats.txt", k.text);
        const auto s = read_build_stats(dir.path());
        // Once this holds and s has a value, the expected outcome has one too, so both can be
        // dereferenced below.
        ASSERT_EQ(k.outcome.has_value(), s.has_value()) << k.name;
        if (!s) continue;
        EXPECT_EQ(*k.outcome, s->outcome) << k.name;
        EXPECT_EQ(k.pairs, s->pairs) << k.name;
    }
    // Over 1 MiB: not read at all.
    std::string big = "version=1\n";
    // The padding is empty lines, which the reader skips, so size alone decides: 1048577 bytes are
    // refused and 1048576 are read.
    big.resize((1u << 20) + 1, '\n');
    dir.write("build-stats.txt", big);
    EXPECT_FALSE(read_build_stats(dir.path()));
    big.resize(1u << 20);
    dir.write("build-stats.txt", big);
    EXPECT_TRUE(read_build_stats(dir.path()));
    std::filesystem::remove(dir.path() / "build-stats.txt");
    EXPECT_FALSE(read_build_stats(dir.path()));
}

TEST(BuildStats, CollectStatsSumsTheSegments) {
    TempDir dir;
    const auto one = test::batch_of({"alpha", "beta"});
    auto two = test::batch_of({"gamma delta", "epsilon", "zeta"});
    // Gives one file a stored text, so the sums also cover a segment that carries one.
    two.files[0].text = "rich";
    SegmentSizes t1;
    SegmentSizes t2;
    ASSERT_TRUE(write_segment(dir.path() / "1.seg", one.pairs, one.files, nullptr, &t1));
    ASSERT_TRUE(write_segment(dir.path() / "2.seg", two.pairs, two.files, nullptr, &t2));
    auto m1 = map_file(dir.path() / "1.seg");
    auto m2 = map_file(dir.path() / "2.seg");
    ASSERT_TRUE(m1 && m2);
    // The views are made over the mapped bytes, so m1 and m2 must stay alive while the views are
    // in use.
    const std::vector<SegmentView> views = {*read_segment(m1->data, m1->size),
                                            *read_segment(m2->data, m2->size)};
    BuildStats s;
    s.outcome = "finished";
    s.indexed = 5;
    // A left-over value that collect_stats must replace, not add to. The outcome and the indexed
    // count do not come from segments and must stay.
    s.pairs = 999;
    collect_stats(views, s);
    EXPECT_EQ("finished", s.outcome);
    EXPECT_EQ(5u, s.indexed);
    EXPECT_EQ(2u, s.segments);
    EXPECT_EQ(one.pairs.size() + two.pairs.size(), s.pairs);
    EXPECT_EQ(t1.key_bytes + t2.key_bytes, s.dictionary_bytes);
    EXPECT_EQ(t1.posting_bytes + t2.posting_bytes, s.lists_bytes);
    EXPECT_EQ(t1.file_bytes + t2.file_bytes, s.files_bytes);
    EXPECT_EQ(m1->size + m2->size, s.disk_bytes);
    // Running again with no segments must set the sums back to zero.
    collect_stats({}, s);
    EXPECT_EQ(0u, s.segments);
    EXPECT_EQ(0u, s.disk_bytes);
}

TEST(BuildStats, EmptySegmentFileMapsToAnEmptyView) {
    TempDir dir;
    // POSIX mmap refuses a length of zero, so an empty file is a case of its own: mapping it
    // succeeds with size 0, and read_segment is what turns it down.
    const auto mapped = map_file(dir.write("1.seg", ""));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(0u, mapped->size);
    EXPECT_FALSE(read_segment(mapped->data, mapped->size));
}

}  // namespace
}  // namespace editor::cidx
