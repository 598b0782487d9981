/*
 * Writes small segment files, reads them back through a view, and checks both answers and
 * refusals. Texts become a batch of sorted key-and-file pairs plus the posting lists expected from
 * them; the writer turns the batch into a file, and a view over the file's bytes is queried and
 * compared with the batch. The damage tests overwrite chosen bytes in a copy of a good segment and
 * separate two levels: errors in the header, section table or buckets keep the view from opening,
 * while errors in key tables, posting blocks, paths or text offsets show only on the call that
 * reads them.
 */
#include "editor/cidx/SegmentView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "SegmentTestSupport.h"
#include "editor/MappedView.h"
#include "editor/cidx/SegmentWriter.h"
#include "tests/editor/TempDir.h"

namespace editor::cidx {
namespace {

using editor::test::TempDir;
using test::Batch;
using test::batch_of;

std::string slurp_segment(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hands over a pointer and a length, so the string still owns the bytes. The tests keep it in a
// variable for as long as they query the view.
std::optional<SegmentView> view_of(const std::string& bytes) {
    return read_segment(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Overwrites four bytes in place, lowest byte first, whatever the host's byte order. The string
// does not grow, so at + 4 must not exceed its size.
void put_u32(std::string& bytes, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}
void put_u64(std::string& bytes, uint64_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}
uint64_t get_u64(const std::string& bytes, uint64_t at) {
    return read_u64_le(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// Writes the batch to a fresh file and returns its bytes.
std::string written(const TempDir& dir, const Batch& b, SegmentSizes* totals = nullptr,
                    uint32_t version = kSegmentVersion) {
    // The name is the same on every call, so a later segment replaces the earlier one in that
    // directory. Callers work on the returned copy, which the next call does not touch.
    const auto target = dir.path() / "1.seg";
    EXPECT_TRUE(write_segment(target, b.pairs, b.files, nullptr, totals, version));
    return slurp_segment(target);
}

// Every key answers exactly its expected postings, and every file record reads back.
void expect_answers(const SegmentView& view, const Batch& b) {
    // A failed ASSERT leaves only this helper, not the calling test. The counts come first because
    // the loops below index by them.
    ASSERT_EQ(b.files.size(), view.file_count);
    ASSERT_EQ(b.postings.size(), view.key_count);
    ASSERT_EQ(b.pairs.size(), view.pair_count);
    for (const auto& [key, files] : b.postings) {
        const KeyLookup found = view.lookup(key);
        ASSERT_EQ(KeyStatus::kKeyFound, found.status) << key;
        EXPECT_EQ(files.size(), view.posting_count(found.index));
        // A refused list becomes an empty one here, which cannot pass by accident: a key is in the
        // expected map only if at least one file holds it.
        EXPECT_EQ(files, view.postings(found.index).value_or(std::vector<uint32_t>{})) << key;
    }
    for (uint32_t f = 0; f < view.file_count; ++f) {
        const auto record = view.file(f);
        ASSERT_TRUE(record) << f;
        EXPECT_EQ(b.files[f].path, record->path);
        EXPECT_EQ(b.files[f].size, record->size);
        EXPECT_EQ(b.files[f].mtime, record->mtime);
        // Holds even for a file that was written with a text: the record leaves the field empty,
        // and the text is reached through stored_text().
        EXPECT_TRUE(record->text.empty());
    }
}

TEST(Segment, RoundTripThroughTheMappedFile) {
    TempDir dir;
    Batch b = batch_of({"int main() { return 0; }", "Return Zero", "", "ab", "int x = 0;",
                        "\xCE\xA9MEGA omega \xC3\x80 \xC3\xA0"});
    // Set after the batch is built, so the stored text adds no keys; the index still reflects the
    // original string.
    b.files[5].text = "stored text of a rich document";
    SegmentSizes totals;
    const auto target = dir.path() / "7.seg";
    ASSERT_TRUE(write_segment(target, b.pairs, b.files, nullptr, &totals));
    auto mapped = map_file(target);
    ASSERT_TRUE(mapped);
    const auto view = read_segment(mapped->data, mapped->size);
    ASSERT_TRUE(view);
    expect_answers(*view, b);
    EXPECT_TRUE(view->has_texts);
    EXPECT_EQ("stored text of a rich document", view->stored_text(5).value_or("?"));
    // The fallback "?" tells a file without text, which yields an empty string, from a refused
    // call, which yields nothing. Index 6 is one past the last of the six files.
    EXPECT_EQ("", view->stored_text(0).value_or("?"));
    EXPECT_FALSE(view->stored_text(6));
    EXPECT_FALSE(view->file(6));

    const SegmentSizes sizes = view->sizes();
    EXPECT_EQ(mapped->size, sizes.file_size);
    EXPECT_EQ(totals.key_bytes, sizes.key_bytes);
    EXPECT_EQ(totals.posting_bytes, sizes.posting_bytes);
    EXPECT_EQ(totals.file_bytes, sizes.file_bytes);
    EXPECT_EQ(totals.file_size, sizes.file_size);

    // Keys the texts lack, and keys beyond 24 bits, are absent; queries fold like the index.
    EXPECT_EQ(KeyStatus::kKeyAbsent, view->lookup(0x7A7A7A).status);
    EXPECT_EQ(KeyStatus::kKeyAbsent, view->lookup(1u << 24).status);
    TrigramCollector c;
    for (const uint32_t key : c.trigram_keys("RETURN")) {
        const KeyLookup k = view->lookup(key);
        ASSERT_EQ(KeyStatus::kKeyFound, k.status);
        EXPECT_EQ((std::vector<uint32_t>{0, 1}), view->postings(k.index).value());
    }
}

TEST(Segment, OlderWriterMakesBlocksOf128Postings) {
    TempDir dir;
    struct Case {
        size_t files;
        uint64_t blocks;
        uint64_t delta_bytes;
    };
    // The first file of a block is kept in its own table, so n postings in b blocks need n - b
    // differences. With "abc" in every file each difference is 1 and takes one byte: 257 postings
    // make 3 blocks and 254 bytes.
    for (const Case k : {Case{1, 1, 0}, Case{127, 1, 126}, Case{128, 1, 127}, Case{129, 2, 127},
                         Case{257, 3, 254}}) {
        const Batch b = batch_of(std::vector<std::string>(k.files, "abc"));
        const std::string bytes = written(dir, b, nullptr, kSegmentVersionTexts);
        const auto view = view_of(bytes);
        ASSERT_TRUE(view) << k.files;
        EXPECT_EQ(kSegmentVersionTexts, view->version);
        EXPECT_EQ(128u, view->block_size);
        EXPECT_EQ(k.blocks, view->block_count) << k.files;
        EXPECT_EQ(k.delta_bytes, view->sections[kDeltas].size) << k.files;
        expect_answers(*view, b);
    }
}

// Each block of 1024 postings is stored as varint differences or, when that is smaller, as a
// bitmap of the files after its first one.
TEST(Segment, BlocksOf1024PostingsAsDifferencesOrBitmaps) {
    TempDir dir;
    struct Case {
        const char* name;
        size_t files;
        size_t step;  // "abc" in every step-th file
        uint64_t blocks;
        uint64_t delta_bytes;
    };
    // A bitmap costs one mark byte plus one bit for each file number from first + 1 to the block's
    // last. Every fourth of 400 files gives 100 postings up to file 396: 99 difference bytes
    // against 1 + 50, so the bitmap wins. Every eighth of 800 ends at file 792: 1 + 99 bytes
    // against 99, so the differences stay. In the sparse case 15 postings lie 200 apart, and 14
    // differences of two bytes make 28.
    const Case cases[] = {
        {"one file", 1, 1, 1, 0},
        {"two neighbours: a difference beats mark and bitmap", 2, 1, 1, 1},
        {"every file", 1024, 1, 1, 1 + 128},
        {"every file, one over a block", 1025, 1, 2, 1 + 128},
        {"every file, two full blocks", 2048, 1, 2, 2 * (1 + 128)},
        {"every fourth file", 400, 4, 1, 1 + 50},
        {"every eighth file: a bitmap would not be smaller", 800, 8, 1, 99},
        {"sparse files with two-byte differences", 3000, 200, 1, 28},
    };
    for (const Case& k : cases) {
        std::vector<std::string> texts(k.files, "x");
        for (size_t f = 0; f < k.files; f += k.step) texts[f] = "abc";
        const Batch b = batch_of(texts);
        const std::string bytes = written(dir, b);
        const auto view = view_of(bytes);
        ASSERT_TRUE(view) << k.name;
        EXPECT_EQ(kSegmentVersion, view->version);
        EXPECT_EQ(1024u, view->block_size);
        EXPECT_EQ(k.blocks, view->block_count) << k.name;
        EXPECT_EQ(k.delta_bytes, view->sections[kDeltas].size) << k.name;
        expect_answers(*view, b);
    }
}

TEST(Segment, DamagedBitmapBlocksAreRefusedOnRead) {
    TempDir dir;
    // Key "abc" in files 0 to 3 and 9 of 11: the mark, then bits 0, 1, 2 and 8 for files 1 to 16.
    std::vector<std::string> texts(11, "x");
    // The differences 1, 1, 1 and 6 would take four bytes, while mark and bitmap take three, so
    // the writer picks the bitmap. "x" is too short for a key, which leaves "abc" as the only one,
    // at index 0.
    for (const size_t f : {0, 1, 2, 3, 9}) texts[f] = "abc";
    const Batch b = batch_of(texts);
    const std::string good = written(dir, b);
    const auto view = view_of(good);
    ASSERT_TRUE(view);
    const uint64_t deltas = view->sections[kDeltas].offset;
    ASSERT_EQ(3u, view->sections[kDeltas].size);
    ASSERT_EQ(std::string("\x00\x07\x01", 3), good.substr(deltas, 3));
    ASSERT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 9}), view->postings(0));

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // The key's count of 5 calls for exactly four set bits after the first file. 0x0F sets five in
    // all and 0x03 only three. The third case moves a bit into the first byte so that the total is
    // still four, and only the empty last byte is wrong. In the fourth, 0x04 in the second byte is
    // bit 10, which means file 11, while the valid files are 0 to 10.
    const std::vector<Case> cases = {
        {"a bit too many", [&](std::string& s) { s[deltas + 1] = 0x0F; }},
        {"a bit too few", [&](std::string& s) { s[deltas + 1] = 0x03; }},
        {"last byte empty",
         [&](std::string& s) {
             s[deltas + 1] = 0x0F;
             s[deltas + 2] = 0;
         }},
        {"file past the count", [&](std::string& s) { s[deltas + 2] = 0x04; }},
    };
    for (const Case& k : cases) {
        std::string bytes = good;
        k.damage(bytes);
        const auto damaged = view_of(bytes);
        // The view still opens, because posting bytes are not examined until the list is read.
        ASSERT_TRUE(damaged) << k.name;
        EXPECT_FALSE(damaged->postings(0)) << k.name;
    }
    // The older versions know no bitmaps: the mark reads as a difference of 0.
    std::string v3 = good;
    put_u32(v3, 8, kSegmentVersionTexts);
    // Version and block size must change together, since the reader refuses a block size that
    // belongs to another version. Five postings fill one block under either size, so the key
    // tables still agree.
    put_u32(v3, 12, kPostingBlockSize);
    ASSERT_TRUE(view_of(v3));
    EXPECT_FALSE(view_of(v3)->postings(0));
}

TEST(Segment, MultiByteDifferencesAndSectionsOverOneMebibyte) {
    TempDir dir;
    // 20,000 files: differences of 200 and 16,384 need two and three varint bytes, and the file
    // sizes and times are written past the buffer.
    std::vector<std::string> texts(20000, "");
    // The differences are 200, 16,384 and 3,415. A varint byte carries seven bits, so 16,384,
    // which is 2^14, is the smallest value that needs a third byte.
    texts[0] = texts[200] = texts[16584] = texts[19999] = "needle";
    Batch b = batch_of(texts);
    b.files[3].text = std::string(3 << 20, 'x');  // written straight through
    const std::string bytes = written(dir, b);
    const auto view = view_of(bytes);
    ASSERT_TRUE(view);
    expect_answers(*view, b);
    EXPECT_EQ(3u << 20, view->stored_text(3).value_or("").size());
}

TEST(Segment, SegmentWithoutKeys) {
    TempDir dir;
    const Batch b = batch_of({"a", "bc", ""});
    const std::string bytes = written(dir, b);
    const auto view = view_of(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(0u, view->key_count);
    EXPECT_EQ(0u, view->pair_count);
    EXPECT_EQ(0u, view->block_count);
    // Both tables hold one entry more than they have items, so that an item's end is the next
    // entry's start. Without keys or blocks one closing entry remains: four bytes for the key
    // blocks, eight for the block offsets.
    EXPECT_EQ(4u, view->sections[kKeyBlocks].size);
    EXPECT_EQ(8u, view->sections[kBlockOffsets].size);
    EXPECT_EQ(KeyStatus::kKeyAbsent, view->lookup(0x616263).status);
    expect_answers(*view, b);
    // And no files at all.
    EXPECT_TRUE(view_of(written(dir, Batch{})));
}

TEST(Segment, OlderVersionsAreStillRead) {
    TempDir dir;
    Batch b = batch_of({"hello world", "world peace", "piece of cake"});
    b.files[1].text = "kept";
    const std::string v3 = written(dir, b, nullptr, kSegmentVersionTexts);
    const auto view3 = view_of(v3);
    ASSERT_TRUE(view3);
    EXPECT_TRUE(view3->has_texts);
    expect_answers(*view3, b);
    EXPECT_EQ("kept", view3->stored_text(1).value_or("?"));

    // The conversion drops the two text sections from the table and cuts the file after the path
    // bytes. Version 2 therefore reports no text at all, not an empty one, even for the file that
    // had "kept", and the file size must match the shortened string.
    const std::string v2 = test::to_version2(v3);
    const auto view = view_of(v2);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->has_texts);
    expect_answers(*view, b);
    EXPECT_FALSE(view->stored_text(1));
    EXPECT_EQ(0u, view->sections[kTextOffsets].size);
    EXPECT_EQ(0u, view->sections[kTextBytes].offset);
    EXPECT_EQ(v2.size(), view->sizes().file_size);

    // The padding after the shorter section table must be zero, from byte 216 on.
    std::string dirty = v2;
    // The table starts at byte 40 and 11 entries of 16 bytes end at 216. Bytes 216 and 255 are the
    // two ends of the padding, so a check that misses either edge is noticed.
    dirty[216] = 1;
    EXPECT_FALSE(view_of(dirty));
    dirty = v2;
    dirty[255] = 1;
    EXPECT_FALSE(view_of(dirty));
}

TEST(Segment, ReaderRefusesDamagedHeadersSizesAndBuckets) {
    TempDir dir;
    const Batch b = batch_of({"alpha beta", "beta gamma", "gamma delta"});
    const std::string good = written(dir, b);
    const auto view = view_of(good);
    ASSERT_TRUE(view);
    // A table entry is 16 bytes: the section's offset in the first eight, its size in the next
    // eight. Hence the + 8 wherever a case below changes a size.
    const auto section_at = [&](size_t s) { return kSectionTableOffset + 16 * s; };
    const uint64_t buckets = view->sections[kKeyBuckets].offset;
    const uint64_t E = view->block_count;
    const uint64_t K = view->key_count;
    const uint64_t C = view->file_count;

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    // The header fields patched here are the version at byte 8, block size at 12, file count at
    // 16, key count at 20, pair count at 24 and block count at 32. The counts bound one another: a
    // key has at least one block, a block holds 1 to 1024 pairs, and there are at most keys times
    // files pairs.
    const std::vector<Case> cases = {
        {"shorter than a header", [](std::string& s) { s.resize(255); }},
        {"magic", [](std::string& s) { s[3] = 'X'; }},
        {"magic terminator", [](std::string& s) { s[7] = 'x'; }},
        {"version 1", [](std::string& s) { put_u32(s, 8, 1); }},
        {"version 5", [](std::string& s) { put_u32(s, 8, 5); }},
        {"block size of version 3", [](std::string& s) { put_u32(s, 12, 128); }},
        {"block size", [](std::string& s) { put_u32(s, 12, 64); }},
        {"padding byte 248", [](std::string& s) { s[248] = 1; }},
        {"padding byte 255", [](std::string& s) { s[255] = 1; }},
        {"file count all ones", [](std::string& s) { put_u32(s, 16, 0xFFFFFFFF); }},
        {"key count over 2^24", [](std::string& s) { put_u32(s, 20, (1u << 24) + 1); }},
        {"block count over 32 bits", [](std::string& s) { put_u64(s, 32, uint64_t{1} << 32); }},
        {"more keys than blocks",
         [&](std::string& s) { put_u32(s, 20, static_cast<uint32_t>(E + 1)); }},
        {"more blocks than pairs", [&](std::string& s) { put_u64(s, 32, get_u64(s, 24) + 1); }},
        {"pairs over 1024 per block", [&](std::string& s) { put_u64(s, 24, 1024 * E + 1); }},
        {"pairs over keys times files", [&](std::string& s) { put_u32(s, 16, 0); }},
        {"section offset not aligned",
         [&](std::string& s) {
             put_u64(s, section_at(kKeyLowBytes), get_u64(s, section_at(kKeyLowBytes)) + 4);
         }},
        {"section before the header",
         [&](std::string& s) { put_u64(s, section_at(kKeyBuckets), 248); }},
        {"section overlaps the one before",
         [&](std::string& s) {
             // Sections have to follow one another without overlap, so giving the file sizes the
             // offset of the differences before them must be refused.
             put_u64(s, section_at(kFileSizes), get_u64(s, section_at(kDeltas)));
         }},
        {"section offset past the end",
         [&](std::string& s) { put_u64(s, section_at(kTextBytes), s.size() + 8); }},
        {"section size past the end",
         [&](std::string& s) { put_u64(s, section_at(kTextBytes) + 8, s.size()); }},
        {"free section size past the end",
         [&](std::string& s) { put_u64(s, section_at(kPathBytes) + 8, uint64_t{1} << 62); }},
        {"key counts of the wrong size",
         [&](std::string& s) { put_u64(s, section_at(kKeyCounts) + 8, 4 * K + 4); }},
        {"file sizes of the wrong size",
         [&](std::string& s) { put_u64(s, section_at(kFileSizes) + 8, 8 * C - 8); }},
        {"text offsets of the wrong size",
         [&](std::string& s) { put_u64(s, section_at(kTextOffsets) + 8, 8 * C); }},
        {"truncated by one byte", [](std::string& s) { s.pop_back(); }},
        {"truncated to the header", [](std::string& s) { s.resize(256); }},
        {"first bucket not 0", [&](std::string& s) { put_u32(s, buckets, 1); }},
        {"bucket falls",
         [&](std::string& s) {
             // Entry 65534 is 1 and entry 65535 is 0, so the running key number goes down between
             // them.
             put_u32(s, buckets + 4 * 65535, 0);
             put_u32(s, buckets + 4 * 65534, 1);
         }},
        {"bucket steps by 257",
         [&](std::string& s) {
             // A bucket gathers the keys that share their upper 16 bits, so it can hold at most
             // 256, one for each low byte. Here the step from entry 0 to entry 1 is 257. The key
             // count is set to 257 as well, so that the last entry still equals it.
             for (uint64_t i = 1; i < 65536; ++i) put_u32(s, buckets + 4 * i, 257);
             put_u32(s, buckets + 4 * 65536, 257);
             put_u32(s, 20, 257);
         }},
        {"last bucket not K",
         [&](std::string& s) { put_u32(s, buckets + 4 * 65536, static_cast<uint32_t>(K - 1)); }},
    };
    for (const Case& k : cases) {
        std::string bytes = good;
        k.damage(bytes);
        EXPECT_FALSE(view_of(bytes)) << k.name;
    }
    EXPECT_FALSE(read_segment(nullptr, 0));
}

// Damage inside a key's tables or its posting blocks only shows when that key is read.
TEST(Segment, DamageFoundOnReadIsReportedPerCall) {
    TempDir dir;
    // Key "abc" holds files 0..6 (six one-byte differences); key "abd" holds file 7 only.
    // The older writer's varint blocks; bitmap blocks have their own cases below.
    std::vector<std::string> texts(7, "abc");
    // This makes eight files and two keys with one block each. The block of "abc" owns all six
    // difference bytes; the block of "abd" has a single posting and needs none.
    texts.push_back("abd");
    const Batch b = batch_of(texts);
    const std::string good = written(dir, b, nullptr, kSegmentVersionTexts);
    const auto view = view_of(good);
    ASSERT_TRUE(view);
    const KeyLookup abc = view->lookup(0x616263);
    ASSERT_EQ(KeyStatus::kKeyFound, abc.status);
    ASSERT_EQ(0u, abc.index);
    const auto& sec = view->sections;
    const uint64_t counts = sec[kKeyCounts].offset;
    const uint64_t key_blocks = sec[kKeyBlocks].offset;
    const uint64_t first = sec[kBlockFirst].offset;
    const uint64_t offsets = sec[kBlockOffsets].offset;
    const uint64_t deltas = sec[kDeltas].offset;

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        KeyStatus lookup_status;  // of "abc"
    };
    // lookup() compares low bytes, count and number of blocks, so the first four cases fail there;
    // the others pass it and fail in postings(). A count of 6 still fits one block, but the list
    // holds 7 files. A difference of 0 would repeat a file. A last difference of 3 leads from file
    // 5 to file 8, one past the last. '\x81' has its continuation bit set in the block's final
    // byte.
    const std::vector<Case> cases = {
        {"low bytes do not rise", [&](std::string& s) { s[sec[kKeyLowBytes].offset + 1] = 'c'; },
         KeyStatus::kKeyDamaged},
        {"count 0", [&](std::string& s) { put_u32(s, counts, 0); }, KeyStatus::kKeyDamaged},
        {"count above the file count", [&](std::string& s) { put_u32(s, counts, 9); },
         KeyStatus::kKeyDamaged},
        {"blocks not the count's", [&](std::string& s) { put_u32(s, key_blocks + 4, 2); },
         KeyStatus::kKeyDamaged},
        {"count differs from the list", [&](std::string& s) { put_u32(s, counts, 6); },
         KeyStatus::kKeyFound},
        {"difference 0", [&](std::string& s) { s[deltas + 2] = 0; }, KeyStatus::kKeyFound},
        {"file past the count", [&](std::string& s) { s[deltas + 5] = 3; }, KeyStatus::kKeyFound},
        {"varint runs past the block", [&](std::string& s) { s[deltas + 5] = '\x81'; },
         KeyStatus::kKeyFound},
        {"varint of six bytes",
         [&](std::string& s) {
             // Five bytes with the continuation bit set make the untouched sixth byte part of the
             // same number, longer than any 32-bit value needs.
             for (int i = 0; i < 5; ++i) s[deltas + i] = '\x80';
         },
         KeyStatus::kKeyFound},
        {"block bytes left over", [&](std::string& s) { put_u64(s, offsets + 8, 7); },
         KeyStatus::kKeyFound},
        {"block offsets fall", [&](std::string& s) { put_u64(s, offsets, 7); },
         KeyStatus::kKeyFound},
        {"block offset past the deltas", [&](std::string& s) { put_u64(s, offsets + 8, 99); },
         KeyStatus::kKeyFound},
        {"first file past the count", [&](std::string& s) { put_u32(s, first, 8); },
         KeyStatus::kKeyFound},
    };
    for (const Case& k : cases) {
        std::string bytes = good;
        k.damage(bytes);
        const auto damaged = view_of(bytes);
        ASSERT_TRUE(damaged) << k.name;
        const KeyLookup found = damaged->lookup(0x616263);
        EXPECT_EQ(k.lookup_status, found.status) << k.name;
        if (found.status == KeyStatus::kKeyFound) {
            EXPECT_FALSE(damaged->postings(found.index)) << k.name;
        }
        // Only the lookup reads the low bytes.
        if (k.lookup_status == KeyStatus::kKeyDamaged &&
            std::string_view(k.name) == "low bytes do not rise") {
            // Asking by index skips the lookup. The list itself is intact in this case, so it
            // reads normally, while the other damage also shows on this path.
            EXPECT_TRUE(damaged->postings(0)) << k.name;
        } else {
            EXPECT_FALSE(damaged->postings(0)) << k.name;
        }
        EXPECT_TRUE(damaged->file(0)) << k.name;
    }

    // The next block must start above the last file of the block before: two blocks of key "abc".
    std::vector<std::string> many(130, "abc");
    const Batch two = batch_of(many);
    std::string bytes = written(dir, two, nullptr, kSegmentVersionTexts);
    const auto two_view = view_of(bytes);
    ASSERT_TRUE(two_view);
    // The first block holds files 0 to 127 and the second starts at 128. A start of 127 would name
    // the last file twice. Putting 128 back makes the list readable again, which shows that this
    // one value caused the refusal.
    put_u32(bytes, two_view->sections[kBlockFirst].offset + 4, 127);
    EXPECT_FALSE(view_of(bytes)->postings(0));
    put_u32(bytes, two_view->sections[kBlockFirst].offset + 4, 128);
    EXPECT_TRUE(view_of(bytes)->postings(0));
}

TEST(Segment, DamagedFileRecordsAndTexts) {
    TempDir dir;
    Batch b = batch_of({"one", "two", "six"});
    b.files[0].path = "a/bb";
    b.files[2].text = "text";
    const std::string good = written(dir, b);
    const auto view = view_of(good);
    ASSERT_TRUE(view);
    const uint64_t paths = view->sections[kPathBytes].offset;
    const uint64_t path_offsets = view->sections[kPathOffsets].offset;
    const uint64_t text_offsets = view->sections[kTextOffsets].offset;

    std::string bytes = good;
    bytes[paths + 2] = '/';  // "a//b": only that record becomes unreadable
    auto damaged = view_of(bytes);
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(damaged->file(0));
    EXPECT_TRUE(damaged->file(1));

    bytes = good;
    // Path offsets are four bytes each, and file f spans entries f to f + 1. File 1 would run from
    // 3 to 2 here.
    put_u32(bytes, path_offsets + 4, 3);
    put_u32(bytes, path_offsets + 8, 2);  // falling offsets
    EXPECT_FALSE(view_of(bytes)->file(1));
    bytes = good;
    put_u32(bytes, path_offsets + 12, 1000);  // past the path bytes
    EXPECT_FALSE(view_of(bytes)->file(2));

    bytes = good;
    // Text offsets are eight bytes each, so this is entry 3, the end of file 2's text. Only four
    // text bytes exist. File 1 ends at an earlier entry and still answers with its empty text.
    put_u64(bytes, text_offsets + 24, 5);  // past the text bytes
    EXPECT_FALSE(view_of(bytes)->stored_text(2));
    EXPECT_EQ("", view_of(bytes)->stored_text(1).value_or("?"));
}

TEST(SegmentWriter, RefusesBadInputAndLeavesTheTargetAlone) {
    TempDir dir;
    const auto target = dir.write("1.seg", "old");
    const Batch good = batch_of({"abcd", "bcde"});
    struct Case {
        const char* name;
        std::function<void(Batch&)> change;
    };
    // The sorted pairs are "abc" in file 0, "bcd" in files 0 and 1, and "cde" in file 1. The cases
    // on key and file index keep that order, so order is not what refuses them: 2^56 is key 2^24
    // moved up 32 bits and sorts last, and the final pair only goes from file 1 to file 2, with
    // two files present.
    const std::vector<Case> cases = {
        {"pairs out of order", [](Batch& b) { std::swap(b.pairs[0], b.pairs[1]); }},
        {"repeated pair", [](Batch& b) { b.pairs[1] = b.pairs[0]; }},
        {"key of 2^24", [](Batch& b) { b.pairs.push_back(uint64_t{1} << 56); }},
        {"file index equal to the file count",
         [](Batch& b) { b.pairs.back() = (b.pairs.back() & ~uint64_t{0xFFFFFFFF}) | 2; }},
        {"empty path", [](Batch& b) { b.files[0].path = ""; }},
        {"empty component", [](Batch& b) { b.files[0].path = "a//b"; }},
        {"trailing slash", [](Batch& b) { b.files[0].path = "a/"; }},
        {"leading slash", [](Batch& b) { b.files[0].path = "/a"; }},
        {"dot component", [](Batch& b) { b.files[0].path = "a/./b"; }},
        {"dot-dot component", [](Batch& b) { b.files[1].path = "../b"; }},
        {"not UTF-8", [](Batch& b) { b.files[1].path = "a\xFF"; }},
    };
    for (const Case& k : cases) {
        Batch b = good;
        k.change(b);
        EXPECT_FALSE(write_segment(target, b.pairs, b.files, nullptr, nullptr)) << k.name;
    }
    // The flag is set before the call, so even valid input must end in a refusal.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(write_segment(target, good.pairs, good.files, &cancel, nullptr));
    EXPECT_FALSE(
        write_segment(dir.path() / "missing" / "1.seg", good.pairs, good.files, nullptr, nullptr));
    // Checked after every refused call above: the earlier content is still in place, so a failed
    // write never reaches the target.
    EXPECT_EQ("old", slurp_segment(target));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(1u, entries);  // no temporary left behind
    // The same target is then replaced by a valid segment, so the existing file was not the reason
    // for the refusals.
    EXPECT_TRUE(write_segment(target, good.pairs, good.files, nullptr, nullptr));
    EXPECT_TRUE(view_of(slurp_segment(target)));
}

}  // namespace
}  // namespace editor::cidx
