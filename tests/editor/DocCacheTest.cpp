/*
 * Checks that a document's line index and measured words survive being written to bytes and read
 * back, and that damaged, truncated or mismatched bytes are refused. Helpers make sample texts,
 * indexes and word caches, write the first format version by hand, and assemble records field by
 * field. Many refusal tests start from good bytes, change one spot and seal the result again, so
 * that the reader has to notice the damage itself and not just a stale checksum. Several tests
 * cover both versions by looping over a small table of blob writers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/Crc32c.h"
#include "editor/DocCache.h"
#include "editor/layout/LineMeasure.h"

namespace editor::doccache {
namespace {

using layout::DocWordCache;
using layout::LineWords;
using layout::LineWordsKind;
using layout::WordRun;

// The span only borrows the string's memory, so the string has to live for as long as the span is
// read. A temporary passed here lasts to the end of the full expression and no longer.
std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// The three put helpers overwrite bytes in place, lowest byte first, and do not grow the string,
// so it must already reach past the last byte written. For example, put_u16 with 0x0102 stores 02
// and then 01.
void put_u64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& s, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Version 1 ends blob and record with fnv1a64 (8 bytes), version 2 with CRC-32C (4 bytes).
void reseal(std::string& s, uint32_t version = 2) {
    // The trailer is overwritten where it stands, so the string must already end in one of this
    // version's width. The checksum covers all the bytes before it.
    if (version == 1) {
        put_u64(s, s.size() - 8, fnv1a64(std::string_view(s).substr(0, s.size() - 8)));
    } else {
        put_u32(s, s.size() - 4, crc32c(std::string_view(s).substr(0, s.size() - 4)));
    }
}

// Adds a trailer to bytes that have none yet, where reseal replaces an existing one. The checksum
// is worked out before the append lengthens the string.
void append_seal(std::string& s, uint32_t version) {
    if (version == 1) {
        append_u64_le(s, fnv1a64(s));
    } else {
        append_u32_le(s, crc32c(s));
    }
}

// The first version's blob writer, kept so that files written before the current version are
// still shown to read: 32-bit offsets after each block's count.
std::string old_blob(const SparseLineIndex& index, const DocFingerprint& fp) {
    std::string out("QLX1", 4);
    append_u32_le(out, 1);
    // After 8 bytes of magic and version, these eight 64-bit fields lie at 8, 16, 24 and so on up
    // to 64, and the blocks start at 72. The damage tests rely on these positions: 40 is the text
    // size, 48 the block size, 56 the block count and 64 the newline total.
    for (uint64_t v : {fp.size, fp.modified_ms, fp.head_hash, fp.tail_hash, index.text_size(), index.block_size(),
                       index.block_count(), index.known_newlines()})
        append_u64_le(out, v);
    // A block without newlines still writes its count of 0, because blocks are identified only by
    // their order.
    for (uint64_t b = 0; b < index.block_count(); ++b) {
        const std::vector<uint32_t> offsets = index.block_offsets(b);
        append_u32_le(out, static_cast<uint32_t>(offsets.size()));
        for (uint32_t o : offsets) append_u32_le(out, o);
    }
    append_u64_le(out, fnv1a64(out));
    return out;
}

// One row for each format version, so that a test can run the same checks over both. The helpers
// take the version number from here to choose the checksum and the width of an offset.
struct Format {
    const char* name;
    uint32_t version;
    std::string (*blob)(const SparseLineIndex&, const DocFingerprint&);
};
const Format kFormats[] = {{"old", 1, old_blob}, {"current", 2, write_line_index}};

// Where the i-th offset of a block lies in a blob of either version.
size_t offset_at(const std::string& blob, uint32_t version, uint64_t block, uint32_t i) {
    // Walks the blocks from the first, since the length of each depends on its own count. In
    // version 2 a count of 0 is the whole block; otherwise a 16-bit number of later steps and that
    // many 32-bit starts come before the 16-bit offsets. The block asked for must exist and, in
    // version 2, hold at least one newline, as the walk has no other end.
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
    size_t pos = 72;
    for (uint64_t b = 0;; ++b) {
        const uint32_t n = read_u32_le(p + pos);
        pos += 4;
        if (version == 1) {
            if (b == block) return pos + 4 * size_t{i};
            pos += 4 * size_t{n};
        } else if (n > 0) {
            // With 3 later steps this skips 2 + 12 = 14 bytes and lands on the block's first
            // offset.
            pos += 2 + 4 * size_t{uint16_t(p[pos] | p[pos + 1] << 8)};
            if (b == block) return pos + 2 * size_t{i};
            pos += 2 * size_t{n};
        }
    }
}

// The current version keeps only the low 16 bits, so a test value has to fit: 1 << 20 would be
// stored as 0.
void put_offset(std::string& blob, uint32_t version, size_t at, uint32_t value) {
    if (version == 1) {
        put_u32(blob, at, value);
    } else {
        put_u16(blob, at, static_cast<uint16_t>(value));
    }
}

// Declared ahead of its definition because old_record needs it. Only the definition gives
// `version` a default, so calls above that point must pass it.
std::string record_with(const DocFingerprint& fp, std::string_view key, unsigned char flags, const std::string& body,
                        uint32_t version);

// The first version's record writer: the current writer's word section (unchanged between the
// versions) with the old blob, sealed with fnv1a64.
std::string old_record(const DocRecord& rec, const DocFingerprint& fp, std::string_view key) {
    std::string body;
    unsigned char flags = 0;
    if (rec.line_index) {
        const std::string blob = old_blob(*rec.line_index, fp);
        layout::append_varint(body, blob.size());
        body += blob;
        flags |= 1;
    }
    if (rec.word_cache) {
        // The words go through the current writer without the index, so that their section follows
        // the flags byte directly. The limit of ~0 leaves room for all the measured lines.
        DocRecord words;
        words.word_cache = rec.word_cache;
        words.words_tab_width = rec.words_tab_width;
        const std::string current = write_record(words, fp, key, ~0ull);
        // Magic, version, fingerprint, key length, key and flags come first, 47 bytes for the key
        // "k", and the last 4 bytes are the CRC-32C. Counting one byte for the key length holds
        // only for keys below 128 bytes.
        const size_t head = 8 + 4 + 32 + 1 + key.size() + 1;
        body += current.substr(head, current.size() - head - 4);
        flags |= 2;
    }
    return record_with(fp, key, flags, body, 1);
}

// A record's blob field: the length, in the current version a zero byte when the blob would
// otherwise start at an odd offset, then the blob (for keys below 128 bytes).
std::string blob_field(const std::string& blob, std::string_view key, uint32_t version) {
    std::string f;
    layout::append_varint(f, blob.size());
    // The sum is the position in the record where the blob would start. A one-byte key and a
    // two-byte length give 47 + 2 = 49, so a zero byte moves the blob to 50. The fields inside a
    // blob all have even sizes, so its 16-bit offsets then lie at even positions as well.
    if (version != 1 && (8 + 4 + 32 + 1 + key.size() + 1 + f.size()) % 2 != 0) f.push_back('\0');
    return f + blob;
}

// The three members describe the same bytes. A test that changed the text would have to make the
// fingerprint and the index again.
struct Sample {
    std::string text;
    DocFingerprint fp;
    SparseLineIndex index;
};

// A text of `lines` lines, indexed in blocks of `block` bytes.
Sample make_sample(uint32_t lines, uint64_t block) {
    Sample s;
    // Line lengths cycle through 0 to 12, so the newlines fall at 0, 2, 5, 9, 14 and so on, and 13
    // lines take 91 bytes. The text ends in a newline and therefore counts one line more than
    // `lines`, which is why a sample of 300 is paired with a word cache of 301 lines.
    for (uint32_t i = 0; i < lines; ++i) s.text += std::string(i % 13, 'x') + "\n";
    s.fp = fingerprint(reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size(), 1'700'000'000'123);
    s.index.reset(s.text.size(), block);
    s.index.index_all(bytes_of(s.text));
    return s;
}

LineWords worded(uint32_t words, bool usable = true,
                 LineWordsKind kind = LineWordsKind::kMeasureLine) {
    LineWords w;
    w.indent = 2;
    w.kind = kind;
    w.usable = usable;
    for (uint32_t i = 0; i < words; ++i) {
        // Every fifth run is a tab, so that both kinds of run pass through the writer and the
        // reader. Tabs add nothing to the column total here.
        if (i % 5 == 4) {
            w.words.push_back(WordRun{1, 0, true});
        } else {
            w.words.push_back(WordRun{3 + i % 9, 1, false});
            w.columns += w.words.back().a + 1;
        }
    }
    // The reader refuses words in an entry of 40 columns or fewer, so short samples are raised to
    // 41. Six words, for instance, add up to only 4 + 5 + 6 + 7 + 9 = 31.
    w.columns = std::max(w.columns, 41u);
    return w;
}

// Repeats a pattern of four lines: one with words, two with totals only and one left absent. The
// kind and the usable flag vary on other periods, so that they do not simply follow the pattern.
DocWordCache make_words(uint32_t lines, uint32_t measured) {
    DocWordCache cache;
    cache.reset(lines);
    for (uint32_t i = 0; i < measured; ++i) {
        if (i % 4 == 3) continue;  // absent
        LineWords w;
        if (i % 4 == 0) {
            w = worded(6 + i % 7, i % 8 != 0,
                       i % 3 == 0 ? LineWordsKind::kViewMeasured : LineWordsKind::kMeasureLine);
        } else {
            // At most 39 columns, a width at which an entry carries no words.
            w.columns = i % 40;
            w.indent = i % 3;
            w.kind = i % 2 != 0 ? LineWordsKind::kMeasureLine : LineWordsKind::kViewMeasured;
            w.usable = i % 5 != 0;
        }
        cache.set_line(i, w);
    }
    cache.set_measured_lines(measured);
    return cache;
}

// The ASSERT leaves only this helper and not the calling test, but it keeps the loop from asking
// the second cache for lines it does not have. Lines past the measured count are compared too.
void expect_same_words(const DocWordCache& a, const DocWordCache& b) {
    ASSERT_EQ(a.line_count(), b.line_count());
    EXPECT_EQ(a.measured_lines(), b.measured_lines());
    for (uint32_t i = 0; i < a.line_count(); ++i) EXPECT_EQ(a.entry(i), b.entry(i)) << "line " << i;
}

// Offsets are compared through block_offsets, so an index that holds them in another way still
// compares equal. Completeness is asked only of `b`, the index that was read back, as `a` serves
// as the reference.
void expect_same_index(const SparseLineIndex& a, const SparseLineIndex& b) {
    EXPECT_EQ(a.text_size(), b.text_size());
    EXPECT_EQ(a.block_size(), b.block_size());
    ASSERT_EQ(a.block_count(), b.block_count());
    EXPECT_EQ(a.known_newlines(), b.known_newlines());
    EXPECT_TRUE(b.is_complete());
    for (uint64_t i = 0; i < a.block_count(); ++i) EXPECT_EQ(a.block_offsets(i), b.block_offsets(i));
}

TEST(DocFingerprint, HashesBothEndsOfTheFile) {
    EXPECT_EQ(0x14650fb0739d0383ull, fnv1a64(std::string_view()));
    // An empty file may come with a null pointer. Both of its hashes are then 0 and not the hash
    // of no bytes.
    const DocFingerprint empty = fingerprint(nullptr, 0, 5);
    EXPECT_EQ((DocFingerprint{0, 5, 0, 0}), empty);

    // The text is exactly as long as the hashed window of 65,536 bytes, so head and tail cover the
    // same bytes and must agree.
    std::string small(65'536, 'a');
    small[100] = 'b';
    const auto* p = reinterpret_cast<const unsigned char*>(small.data());
    const DocFingerprint fs = fingerprint(p, small.size(), 7);
    EXPECT_EQ(fs.head_hash, fs.tail_hash);
    EXPECT_EQ(fnv1a64(small), fs.head_hash);

    // At 65,540 bytes the windows part: the head covers bytes 0 to 65,535 and the tail starts at
    // byte 4, so they overlap without being equal.
    std::string big = small + "tail";
    const DocFingerprint fb = fingerprint(reinterpret_cast<const unsigned char*>(big.data()), big.size(), 7);
    EXPECT_EQ(fnv1a64(std::string_view(big).substr(0, 65'536)), fb.head_hash);
    EXPECT_EQ(fnv1a64(std::string_view(big).substr(big.size() - 65'536)), fb.tail_hash);
}

TEST(LineIndexBlob, RoundTripsAndFollowsTheLayout) {
    for (uint64_t block : {7ull, 64ull, 4096ull}) {
        const Sample s = make_sample(500, block);
        const std::string blob = write_line_index(s.index, s.fp);
        ASSERT_EQ(0, std::memcmp(blob.data(), "QLX1\x02\0\0\0", 8));
        // Blocks of one step: the count, then for a block with newlines the step count less one
        // (0) and 16-bit offsets; the CRC-32C last.
        uint64_t with_newlines = 0;
        for (uint64_t b = 0; b < s.index.block_count(); ++b) with_newlines += s.index.block_offsets(b).empty() ? 0 : 1;
        EXPECT_EQ(72 + 4 * s.index.block_count() + 2 * with_newlines + 2 * 500 + 4, blob.size());
        EXPECT_EQ(crc32c(std::string_view(blob).substr(0, blob.size() - 4)), read_u32_le(bytes_of(blob).data() + blob.size() - 4));
        for (const Format& f : kFormats) {
            // The blob is a temporary that is gone after this statement, while the index is used
            // in the next ones. An index read without a backing therefore has to hold its own
            // offsets.
            const auto back = read_line_index(bytes_of(f.blob(s.index, s.fp)), s.fp);
            ASSERT_TRUE(back) << f.name;
            expect_same_index(s.index, *back);
        }
    }
    // Blocks of several steps keep the later steps' starts.
    std::string text(200'000, 'x');
    // A step is 65,536 bytes, so these newlines lie in steps 0, 1, 1 and 3. The starts stored for
    // steps 1 to 3 count the offsets before each: 1, 3 and 3, where the repeated 3 marks step 2 as
    // empty. Together with the header, four 16-bit offsets and the checksum that makes 102 bytes.
    for (size_t at : {5, 65'536, 65'540, 199'999}) text[at] = '\n';
    SparseLineIndex index;
    index.reset(text.size(), 0);
    index.index_all(bytes_of(text));
    const DocFingerprint fp = fingerprint(bytes_of(text).data(), text.size(), 3);
    const std::string blob = write_line_index(index, fp);
    EXPECT_EQ(72 + 4 + 2 + 3 * 4 + 4 * 2 + 4, blob.size());
    EXPECT_EQ(3, blob[76]);  // steps 0 to 3
    for (const Format& f : kFormats) {
        const auto back = read_line_index(bytes_of(f.blob(index, fp)), fp);
        ASSERT_TRUE(back) << f.name;
        expect_same_index(index, *back);
    }
    // An empty text: no blocks.
    SparseLineIndex empty;
    const DocFingerprint none{0, 1, 0, 0};
    for (const Format& f : kFormats) {
        const std::string b = f.blob(empty, none);
        EXPECT_EQ(f.version == 1 ? 80u : 76u, b.size());
        ASSERT_TRUE(read_line_index(bytes_of(b), none)) << f.name;
    }
}

TEST(LineIndexBlob, RefusesDamageAndAnotherFile) {
    const Sample s = make_sample(40, 16);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const uint32_t v = f.version;
        const size_t trailer = v == 1 ? 8 : 4;
        const std::string good = f.blob(s.index, s.fp);
        ASSERT_TRUE(read_line_index(bytes_of(good), s.fp));

        DocFingerprint other = s.fp;
        // One millisecond is enough: a fingerprint that differs in a single field refuses the
        // whole blob.
        other.modified_ms += 1;
        EXPECT_FALSE(read_line_index(bytes_of(good), other));

        struct Case {
            const char* name;
            std::string blob;
        };
        std::vector<Case> cases;
        // The damaged copy is sealed for the version it was written in, so a changed field cannot
        // be refused merely because the checksum is stale.
        auto resealed = [&](const char* name, auto&& damage) {
            std::string b = good;
            damage(b);
            reseal(b, v);
            cases.push_back({name, b});
        };
        resealed("block count", [&](std::string& b) { put_u64(b, 56, s.index.block_count() + 1); });  // not ceil(size / block size)
        // A block of 16 bytes has offsets 0 to 15, so 16 is the first value out of range.
        resealed("offset at block size", [&](std::string& b) { put_offset(b, v, offset_at(b, v, 0, 0), 16); });
        resealed("swapped offsets", [&](std::string& b) {
            // Block 2 covers bytes 32 to 47 and has newlines at 35 and 44, so its offsets 3 and 12
            // become 12 and 3. Each is still in range; only their order is wrong.
            const size_t a = offset_at(b, v, 2, 0), c = offset_at(b, v, 2, 1), w = v == 1 ? 4 : 2;
            std::swap_ranges(b.begin() + a, b.begin() + a + w, b.begin() + c);
        });
        resealed("extra byte", [&](std::string& b) { b.insert(b.size() - trailer, 1, '\0'); });
        resealed("newline sum", [&](std::string& b) { put_u64(b, 64, s.index.known_newlines() + 1); });
        resealed("zero block size", [&](std::string& b) { put_u64(b, 48, 0); });  // with a non-empty text
        resealed("huge block count", [&](std::string& b) {  // a text far larger than the blob could describe
            // The block count is raised along with the size, to 2^59, which is the size divided by
            // 16 and rounded up. The two fields agree with each other, so the check on the block
            // count alone would let them through.
            put_u64(b, 40, ~0ull >> 1);
            put_u64(b, 56, (~0ull >> 1) / 16 + 1);
        });
        resealed("other version", [&](std::string& b) { put_u32(b, 4, v == 1 ? 2 : 1); });
        resealed("version 3", [&](std::string& b) { put_u32(b, 4, 3); });
        {
            // This blob and the shortened ones after it are not sealed again.
            std::string b = good;
            b[good.size() / 2] ^= 0x10;
            cases.push_back({"flipped byte", b});
        }
        cases.push_back({"truncated", good.substr(0, good.size() - 1)});
        // Besides the empty input, the cuts end inside the magic, the version, the tail hash and
        // the last header field, so a reader must check the length before it reads any of them.
        for (size_t cut : {0ul, 3ul, 7ul, 39ul, 71ul}) cases.push_back({"short", good.substr(0, cut)});
        for (const Case& c : cases) EXPECT_FALSE(read_line_index(bytes_of(c.blob), s.fp)) << c.name;
    }
}

TEST(LineIndexBlob, RefusesOffsetsOutOfOrder) {
    // The checksum is right, yet an index that skips the block would be incomplete.
    const DocFingerprint fp{8, 0, 1, 2};
    for (const Format& f : kFormats) {
        std::string b("QLX1", 4);
        append_u32_le(b, f.version);
        // The header is consistent in itself: a text of 8 bytes, one block of 8 and two newlines.
        // That leaves the order of the offsets, 5 before 2, as the only fault.
        for (uint64_t v : {fp.size, fp.modified_ms, fp.head_hash, fp.tail_hash, uint64_t{8}, uint64_t{8}, uint64_t{1}, uint64_t{2}}) append_u64_le(b, v);
        append_u32_le(b, 2);
        if (f.version == 1) {
            append_u32_le(b, 5);
            append_u32_le(b, 2);
        } else {
            // The current version puts the number of later steps, here 0, before the offsets 5 and
            // 2.
            b.append("\0\0\x05\0\x02\0", 6);
        }
        append_seal(b, f.version);
        EXPECT_FALSE(read_line_index(bytes_of(b), fp)) << f.name;
    }
}

// The step lists of the current version are checked as the index checks them.
TEST(LineIndexBlob, RefusesStepListsTheIndexWouldNotKeep) {
    std::string text(140'000, 'x');
    for (size_t at : {5, 70'000, 139'000}) text[at] = '\n';  // steps 0, 1 and 2 of one block
    SparseLineIndex index;
    index.reset(text.size(), 0);
    index.index_all(bytes_of(text));
    const DocFingerprint fp = fingerprint(bytes_of(text).data(), text.size(), 3);
    const std::string good = write_line_index(index, fp);
    ASSERT_TRUE(read_line_index(bytes_of(good), fp));
    // 72: count 3; 76: later steps 2; 78, 82: starts 1 and 2; 86: offsets.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int width;
    };
    // A start is the number of offsets before its step. So 4 exceeds the count of 3, 0 falls below
    // the 1 before it, and 3 leaves step 2 without offsets. A third later step would begin at
    // 196,608, past the 140,000 bytes of text. The offset at 90 counts from step 2's beginning at
    // 131,072, so 0xFFFF would mean byte 196,607.
    const std::vector<Case> cases = {
        {"a start past the count", 78, 4, 4},
        {"starts descending", 82, 0, 4},
        {"last step empty", 82, 3, 4},
        {"one step too few", 76, 1, 2},
        {"a step past the block", 76, 3, 2},
        {"steps beyond 4 GiB", 76, 0xFFFF, 2},
        {"offset past a short block", 90, 0xFFFF, 2},
    };
    for (const Case& c : cases) {
        std::string b = good;
        if (c.width == 4) {
            put_u32(b, c.at, c.value);
        } else {
            put_u16(b, c.at, static_cast<uint16_t>(c.value));
        }
        reseal(b);
        EXPECT_FALSE(read_line_index(bytes_of(b), fp)) << c.name;
    }
}

TEST(DocCacheRecord, RoundTripsIndexAndWords) {
    const Sample s = make_sample(300, 256);
    DocRecord rec;
    rec.line_index = s.index;
    // The cache has 301 lines because the text has 300 newlines, and the reader refuses a record
    // in which the two disagree. Measuring only 250 leaves a tail of lines without entries.
    rec.word_cache = make_words(301, 250);
    rec.words_tab_width = 4;
    const std::string bytes = write_record(rec, s.fp, "qel 1.0", 1 << 20);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(0, std::memcmp(bytes.data(), "QELDOC\0\0\x02\0\0\0", 12));
    EXPECT_EQ(crc32c(std::string_view(bytes).substr(0, bytes.size() - 4)), read_u32_le(bytes_of(bytes).data() + bytes.size() - 4));
    const auto back = read_record(bytes_of(bytes), s.fp, "qel 1.0");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->line_index);
    expect_same_index(s.index, *back->line_index);
    ASSERT_TRUE(back->word_cache);
    expect_same_words(*rec.word_cache, *back->word_cache);
    EXPECT_EQ(4u, back->words_tab_width);

    // The key has to match exactly: another last character and an added space are both refused.
    EXPECT_FALSE(read_record(bytes_of(bytes), s.fp, "qel 1.1"));
    EXPECT_FALSE(read_record(bytes_of(bytes), s.fp, "qel 1.0 "));
    DocFingerprint other = s.fp;
    other.tail_hash ^= 1;
    EXPECT_FALSE(read_record(bytes_of(bytes), other, "qel 1.0"));
}

TEST(DocCacheRecord, EveryFlippedByteIsRefused) {
    const Sample s = make_sample(120, 64);
    DocRecord rec;
    rec.line_index = s.index;
    rec.word_cache = make_words(121, 60);
    rec.words_tab_width = 8;
    for (const std::string& good : {write_record(rec, s.fp, "k", 1 << 20), old_record(rec, s.fp, "k")}) {
        // Byte 8, right after the magic, is the low byte of the version.
        SCOPED_TRACE(good[8] == 1 ? "old" : "current");
        ASSERT_TRUE(read_record(bytes_of(good), s.fp, "k"));
        // Nothing is sealed again here, so a change in any byte has to be noticed, including those
        // of the magic, the key and the trailer. The masks flip the lowest bit, the highest bit
        // and all eight bits.
        for (size_t i = 0; i < good.size(); ++i) {
            for (unsigned char mask : {0x01, 0x80, 0xFF}) {
                std::string bad = good;
                bad[i] = static_cast<char>(bad[i] ^ mask);
                ASSERT_FALSE(read_record(bytes_of(bad), s.fp, "k")) << "byte " << i << " mask " << int(mask);
            }
        }
        for (size_t cut = 0; cut < good.size(); cut += 7) EXPECT_FALSE(read_record(bytes_of(good.substr(0, cut)), s.fp, "k"));
    }
}

// A record rebuilt with a sound checksum, so that only the named check can refuse it.
std::string record_with(const DocFingerprint& fp, std::string_view key, unsigned char flags, const std::string& body,
                        uint32_t version = 2) {
    std::string r("QELDOC\0\0", 8);
    append_u32_le(r, version);
    for (uint64_t v : {fp.size, fp.modified_ms, fp.head_hash, fp.tail_hash}) append_u64_le(r, v);
    layout::append_varint(r, key.size());
    r.append(key);
    r.push_back(static_cast<char>(flags));
    r += body;
    append_seal(r, version);
    return r;
}

// The numbers are written as given, without being held against each other, so a test can claim one
// line and still supply two entries.
std::string word_section(uint64_t tab, uint64_t lines, const std::vector<std::string>& entries) {
    std::string s;
    layout::append_varint(s, tab);
    layout::append_varint(s, lines);
    layout::append_varint(s, entries.size());
    for (const std::string& e : entries) s += e;
    return s;
}

// The first number of a pair is a word's width doubled, plus one for a tab: 20 is a word of 10
// columns and 3 a tab of 1. The parameters are 64 bits wide so that a test can pass values beyond
// the reader's range.
std::string entry(unsigned char tag, uint64_t columns, uint64_t indent, const std::vector<std::pair<uint64_t, uint64_t>>& words) {
    std::string e(1, static_cast<char>(tag));
    layout::append_varint(e, columns);
    layout::append_varint(e, indent);
    layout::append_varint(e, words.size());
    for (auto [first, b] : words) {
        layout::append_varint(e, first);
        layout::append_varint(e, b);
    }
    return e;
}

TEST(DocCacheRecord, ChecksOfTheWordSection) {
    // The size of 100 sets the limits used below: 100 bytes hold at most 100 newlines and so at
    // most 101 lines.
    const DocFingerprint fp{100, 9, 1, 2};
    struct Case {
        const char* name;
        unsigned char flags;
        std::string body;
        bool ok;
    };
    const std::string zero(1, '\0');
    // In "words past their columns" the word is 40 wide, and with its 6 it needs 46 of only 45
    // columns. In the budget case the words come to 100 and 101, one more than twice the size. Tag
    // 2 is refused because it lacks the low bit that the accepted tags 1, 3 and 7 all have.
    const std::vector<Case> cases = {
        {"neither", 0, "", true},
        {"flags 4", 4, "", false},
        {"absent and packed entries", 2, word_section(4, 3, {zero, entry(7, 12, 1, {}), entry(1, 0, 0, {})}), true},
        {"tag 2", 2, word_section(4, 3, {std::string(1, '\x02')}), false},
        {"tag 8", 2, word_section(4, 3, {std::string(1, '\x08')}), false},
        {"tab width too large", 2, word_section(0x80000000u, 3, {}), false},
        {"lines above size + 1", 2, word_section(4, 102, {}), false},
        {"lines at size + 1", 2, word_section(4, 101, {}), true},
        {"more entries than lines", 2, word_section(4, 1, {zero, zero}), false},
        {"words", 2, word_section(4, 1, {entry(3, 50, 0, {{20, 1}, {1 * 2 + 1, 1}, {28, 0}})}), true},
        {"words in 40 columns", 2, word_section(4, 1, {entry(3, 40, 0, {{20, 1}})}), false},
        {"words past their columns", 2, word_section(4, 1, {entry(3, 45, 0, {{80, 6}})}), false},
        {"tab word of 2", 2, word_section(4, 1, {entry(3, 50, 0, {{2 * 2 + 1, 0}})}), false},
        {"budget of twice the size", 2,
         word_section(4, 3, {entry(3, 150, 0, {{200, 0}}), entry(3, 150, 0, {{200, 1}})}), false},
        {"columns past 32 bits", 2, word_section(4, 1, {entry(3, 0x100000000ull, 0, {})}), false},
        {"trailing byte", 2, word_section(4, 1, {zero}) + zero, false},
        {"eleven-byte varint", 2,
         std::string("\x04\x81\x80\x80\x80\x80\x80\x80\x80\x80\x00", 11), false},
    };
    // The word section is the same in both versions, so each case must give the same answer under
    // either header and checksum.
    for (uint32_t version : {1u, 2u}) {
        for (const Case& c : cases) {
            const std::string r = record_with(fp, "key", c.flags, c.body, version);
            EXPECT_EQ(c.ok, read_record(bytes_of(r), fp, "key").has_value()) << c.name << " version " << version;
        }
    }
}

TEST(DocCacheRecord, WordLinesMustMatchTheIndex) {
    const Sample s = make_sample(50, 32);
    for (const Format& f : kFormats) {
        const std::string blob = f.blob(s.index, s.fp);
        const std::string with_blob = blob_field(blob, "", f.version);
        const uint64_t lines = s.index.known_newlines() + 1;
        // With 50 newlines only 51 lines are right, and one line fewer or more must be refused
        // although the record is otherwise sound.
        for (uint64_t l : {lines - 1, lines, lines + 1}) {
            const std::string r = record_with(s.fp, "", 3, with_blob + word_section(4, l, {}), f.version);
            EXPECT_EQ(l == lines, read_record(bytes_of(r), s.fp, "").has_value()) << l << " " << f.name;
        }
        // A record holds a blob of its own version only.
        const uint32_t other = f.version == 1 ? 2 : 1;
        const std::string crossed = record_with(s.fp, "", 1, blob_field(blob, "", other), other);
        EXPECT_FALSE(read_record(bytes_of(crossed), s.fp, "")) << f.name;
        if (f.version == 1) continue;
        // The pad before a blob at an odd offset must be zero; one of the two keys needs it.
        for (const std::string key : {"x", "xx"}) {
            std::string length;
            layout::append_varint(length, blob.size());
            std::string field = blob_field(blob, key, 2);
            // The blob already starts at an even offset for this key, so there is no pad byte to
            // spoil.
            if (field.size() == length.size() + blob.size()) continue;
            const std::string words = word_section(4, lines, {});
            ASSERT_TRUE(read_record(bytes_of(record_with(s.fp, key, 3, field + words, 2)), s.fp, key));
            // The pad follows the length directly. The record is sealed after this change, so its
            // checksum is right and only the check of the pad can refuse it.
            field[length.size()] = 1;
            EXPECT_FALSE(read_record(bytes_of(record_with(s.fp, key, 3, field + words, 2)), s.fp, key)) << key;
        }
    }
}

// The record's checksum and the blob's are walked together (beside the parse for a large blob);
// each still refuses on its own, and so does the order of the offsets, in both versions. The
// large case takes the parallel path in both.
TEST(DocCacheRecord, TheBlobKeepsItsOwnChecksumAndOrderInsideARecord) {
    // The large case is about 30 million bytes of text in 29 blocks of 1 MiB, each spanning
    // several steps, while a block of 64 bytes fits in one step.
    for (const auto& [lines, block] : {std::pair<uint32_t, uint64_t>{120, 64}, {4'300'000, 1 << 20}}) {
        const Sample s = make_sample(lines, block);
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::to_string(lines) + " " + f.name);
            const uint32_t v = f.version;
            const std::string blob = f.blob(s.index, s.fp);
            // The record's checksum is made after the blob goes in, so it is right even around a
            // damaged blob, and the refusal has to come from the blob.
            auto sealed = [&](const std::string& b) { return record_with(s.fp, "k", 1, blob_field(b, "k", v), v); };
            const std::string good = sealed(blob);
            const auto back = read_record(bytes_of(good), s.fp, "k");
            ASSERT_TRUE(back && back->line_index);
            expect_same_index(s.index, *back->line_index);

            std::string wrong_sum = blob;
            wrong_sum[wrong_sum.size() - 1] ^= 1;
            const uint32_t first_count = read_u32_le(bytes_of(blob).data() + 72);
            ASSERT_GE(first_count, 2u);
            const size_t width = v == 1 ? 4 : 2;
            std::string swapped = blob;
            const size_t first = offset_at(blob, v, 0, 0);
            // The first two newlines are at 0 and 2, in the same step, so the swap breaks only the
            // order and leaves the step starts right.
            std::swap_ranges(swapped.begin() + first, swapped.begin() + first + width, swapped.begin() + first + width);
            reseal(swapped, v);
            // Pointers spare copies of the blobs, which in the large case run to about 17 MB in
            // version 1.
            std::vector<const std::string*> bad = {&wrong_sum, &swapped};
            std::string at_end = blob;
            if (v == 1 || block <= 65'536) {
                // The last offset at the block's size (one step holds the block in the current version).
                put_offset(at_end, v, offset_at(blob, v, 0, first_count - 1), uint32_t(block));
                reseal(at_end, v);
                bad.push_back(&at_end);
            }
            std::string truncated = good.substr(0, good.size() - 1);
            for (const std::string* b : bad) EXPECT_FALSE(read_record(bytes_of(sealed(*b)), s.fp, "k"));
            EXPECT_FALSE(read_record(bytes_of(truncated), s.fp, "k"));
            std::string flipped = good;  // the record's own checksum no longer holds
            flipped[good.size() / 2] ^= 0x10;
            EXPECT_FALSE(read_record(bytes_of(flipped), s.fp, "k"));
        }
    }
}

// Records of the first version, written by its writer before the current one replaced it, still
// read; writing them again gives the current version with the same contents.
TEST(DocCacheRecord, RecordsOfTheOldWriterStillRead) {
    const std::filesystem::path folder = std::filesystem::path(QEL_TEST_DATA) / "fuzz/doc_record_reader";
    struct Case {
        const char* file;
        bool index, words;
    };
    for (const Case& c : {Case{"index_and_words", true, true}, Case{"index_only", true, false},
                          Case{"words_only", false, true}, Case{"nothing", false, false}}) {
        SCOPED_TRACE(c.file);
        std::ifstream in(folder / c.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 44u);
        ASSERT_EQ(1, bytes[8]);
        const auto* p = bytes_of(bytes).data();
        // The text behind these files is not at hand, so the fingerprint is taken from the
        // record's own header, where it follows the 8 bytes of magic and 4 of version.
        const DocFingerprint fp{read_u64_le(p + 12), read_u64_le(p + 20), read_u64_le(p + 28), read_u64_le(p + 36)};
        const auto old = read_record(bytes_of(bytes), fp, "qel");
        ASSERT_TRUE(old);
        EXPECT_EQ(c.index, old->line_index.has_value());
        EXPECT_EQ(c.words, old->word_cache.has_value());
        EXPECT_FALSE(read_record(bytes_of(bytes), fp, "qex"));

        const std::string again = write_record(*old, fp, "qel", ~0ull);
        EXPECT_EQ(2, again[8]);
        const auto back = read_record(bytes_of(again), fp, "qel");
        ASSERT_TRUE(back);
        if (c.index) {
            expect_same_index(*old->line_index, *back->line_index);
            // Offsets take 2 bytes in the current version instead of 4, so a record with an index
            // must come out smaller.
            EXPECT_LT(again.size(), bytes.size());
        }
        if (c.words) expect_same_words(*old->word_cache, *back->word_cache);
        // The same contents kept in a file of the current version read alike, and are what the
        // writer writes now.
        if (std::string(c.file) == "index_and_words") {
            std::ifstream kept_in(folder / "v2_index_and_words", std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(kept_in)), std::istreambuf_iterator<char>());
            // This compares byte for byte, so a change in the writer's output fails here even when
            // the result would still read back correctly.
            EXPECT_EQ(again, kept);
        }
    }
}

// With a backing that owns the bytes (a mapped file in the application), the index keeps using
// the record's offsets where they lie and holds the backing: it outlives the caller's handle,
// copies share it, and bytes at an odd address are copied instead of read misaligned.
TEST(DocCacheRecord, TheIndexKeepsTheRecordsBytesWhenItHasTheirBacking) {
    for (uint32_t lines : {300u, 4'300'000u}) {
        SCOPED_TRACE(lines);
        const Sample s = make_sample(lines, lines < 1000 ? 64 : 1 << 20);
        DocRecord rec;
        rec.line_index = s.index;
        const std::string written = write_record(rec, s.fp, "k", ~0ull);
        for (size_t shift : {0, 1}) {
            // The writer places the blob at an even position in the record. One byte in front
            // shifts it to an odd address, where the 16-bit offsets cannot be used in place.
            auto bytes = std::make_shared<std::string>(std::string(shift, '\0') + written);
            const std::span<const unsigned char> span = bytes_of(*bytes).subspan(shift);
            // A weak pointer sees whether the bytes are still held without holding them itself.
            std::weak_ptr<std::string> watch = bytes;
            auto back = read_record(span, s.fp, "k", bytes);
            bytes.reset();
            ASSERT_TRUE(back && back->line_index) << shift;
            EXPECT_EQ(shift == 0, !watch.expired()) << "the index holds the bytes only when it uses them";
            // The copy is made before the original goes away, so from here on it alone can keep
            // the bytes alive. Resetting it to an empty text must then release them.
            SparseLineIndex copy = *back->line_index;
            back.reset();
            expect_same_index(s.index, copy);
            EXPECT_EQ(s.index.exact_line_start(lines / 2), copy.exact_line_start(lines / 2));
            copy.reset(0, 0);
            EXPECT_TRUE(watch.expired());
        }
    }
}

TEST(DocCacheRecord, StaysWithinTheLimit) {
    const Sample s = make_sample(400, 128);
    DocRecord rec;
    rec.line_index = s.index;
    rec.word_cache = make_words(401, 300);
    rec.words_tab_width = 4;
    const std::string full = write_record(rec, s.fp, "key", 1 << 20);
    const std::string blob = write_line_index(s.index, s.fp);
    // The limits run from just above a bare header, past the size of the blob alone, to one byte
    // below the full record and then its exact size.
    for (uint64_t limit : {uint64_t{60}, uint64_t{100}, uint64_t{200}, uint64_t{1000}, uint64_t(blob.size()), uint64_t(blob.size() + 200),
                           uint64_t(full.size() - 1), uint64_t(full.size())}) {
        const std::string r = write_record(rec, s.fp, "key", limit);
        EXPECT_LE(r.size(), limit);
        if (r.empty()) continue;
        const auto back = read_record(bytes_of(r), s.fp, "key");
        ASSERT_TRUE(back) << limit;
        ASSERT_TRUE(back->word_cache);
        // Under a tight limit the writer keeps fewer measured lines, counted from the first, so
        // the entries that remain must equal the originals at the same positions.
        const uint32_t e = back->word_cache->measured_lines();
        for (uint32_t i = 0; i < e; ++i) EXPECT_EQ(rec.word_cache->entry(i), back->word_cache->entry(i));
        if (limit == full.size()) {
            EXPECT_EQ(full, r);
            EXPECT_EQ(300u, e);
        }
        if (limit < blob.size()) {
            EXPECT_FALSE(back->line_index) << limit;  // only the word section: flags 2
            // The flags follow the magic, version and fingerprint, then one byte of key length and
            // the three of "key".
            EXPECT_EQ(2, r[8 + 4 + 32 + 4]);
        }
    }
    // Room for the header and nothing else: nothing worth storing.
    DocRecord words_only;
    words_only.word_cache = make_words(10, 5);
    // The header, the word section's head, the flags and the 4-byte checksum.
    const uint64_t head = 8 + 4 + 32 + 4 + 3 + 1 + 4;
    const std::string header_only = write_record(words_only, s.fp, "key", head);
    EXPECT_TRUE(header_only.empty());
    EXPECT_TRUE(write_record(rec, s.fp, "key", 20).empty());
    // An empty word cache (nothing measured) is still written.
    DocRecord unmeasured;
    unmeasured.word_cache = make_words(10, 0);
    const std::string r = write_record(unmeasured, s.fp, "key", head);
    ASSERT_FALSE(r.empty());
    const auto back = read_record(bytes_of(r), s.fp, "key");
    ASSERT_TRUE(back && back->word_cache);
    EXPECT_EQ(10u, back->word_cache->line_count());
}

}  // namespace
}  // namespace editor::doccache
