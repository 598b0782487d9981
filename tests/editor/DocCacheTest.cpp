#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/DocCache.h"
#include "editor/layout/LineMeasure.h"

namespace editor::doccache {
namespace {

using layout::DocWordCache;
using layout::LineWords;
using layout::WordRun;

std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

void put_u64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void reseal(std::string& s) { put_u64(s, s.size() - 8, fnv1a64(std::string_view(s).substr(0, s.size() - 8))); }

struct Sample {
    std::string text;
    DocFingerprint fp;
    SparseLineIndex index;
};

// A text of `lines` lines, indexed in blocks of `block` bytes.
Sample make_sample(uint32_t lines, uint64_t block) {
    Sample s;
    for (uint32_t i = 0; i < lines; ++i) s.text += std::string(i % 13, 'x') + "\n";
    s.fp = fingerprint(reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size(), 1'700'000'000'123);
    s.index.reset(s.text.size(), block);
    s.index.index_all(bytes_of(s.text));
    return s;
}

LineWords worded(uint32_t words, bool usable = true, uint8_t kind = 1) {
    LineWords w;
    w.indent = 2;
    w.kind = kind;
    w.usable = usable;
    for (uint32_t i = 0; i < words; ++i) {
        if (i % 5 == 4) {
            w.words.push_back(WordRun{1, 0, true});
        } else {
            w.words.push_back(WordRun{3 + i % 9, 1, false});
            w.columns += w.words.back().a + 1;
        }
    }
    w.columns = std::max(w.columns, 41u);
    return w;
}

DocWordCache make_words(uint32_t lines, uint32_t measured) {
    DocWordCache cache;
    cache.reset(lines);
    for (uint32_t i = 0; i < measured; ++i) {
        if (i % 4 == 3) continue;  // absent
        LineWords w;
        if (i % 4 == 0) {
            w = worded(6 + i % 7, i % 8 != 0, static_cast<uint8_t>(i % 3 == 0 ? 0 : 1));
        } else {
            w.columns = i % 40;
            w.indent = i % 3;
            w.kind = static_cast<uint8_t>(i % 2);
            w.usable = i % 5 != 0;
        }
        cache.set_line(i, w);
    }
    cache.set_measured_lines(measured);
    return cache;
}

void expect_same_words(const DocWordCache& a, const DocWordCache& b) {
    ASSERT_EQ(a.line_count(), b.line_count());
    EXPECT_EQ(a.measured_lines(), b.measured_lines());
    for (uint32_t i = 0; i < a.line_count(); ++i) EXPECT_EQ(a.entry(i), b.entry(i)) << "line " << i;
}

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
    const DocFingerprint empty = fingerprint(nullptr, 0, 5);
    EXPECT_EQ((DocFingerprint{0, 5, 0, 0}), empty);

    std::string small(65'536, 'a');
    small[100] = 'b';
    const auto* p = reinterpret_cast<const unsigned char*>(small.data());
    const DocFingerprint fs = fingerprint(p, small.size(), 7);
    EXPECT_EQ(fs.head_hash, fs.tail_hash);
    EXPECT_EQ(fnv1a64(small), fs.head_hash);

    std::string big = small + "tail";
    const DocFingerprint fb = fingerprint(reinterpret_cast<const unsigned char*>(big.data()), big.size(), 7);
    EXPECT_EQ(fnv1a64(std::string_view(big).substr(0, 65'536)), fb.head_hash);
    EXPECT_EQ(fnv1a64(std::string_view(big).substr(big.size() - 65'536)), fb.tail_hash);
}

TEST(LineIndexBlob, RoundTripsAndFollowsTheLayout) {
    for (uint64_t block : {7ull, 64ull, 4096ull}) {
        const Sample s = make_sample(500, block);
        const std::string blob = write_line_index(s.index, s.fp);
        ASSERT_EQ(0, std::memcmp(blob.data(), "QLX1\x01\0\0\0", 8));
        EXPECT_EQ(72 + 4 * s.index.block_count() + 4 * 500 + 8, blob.size());
        const auto back = read_line_index(bytes_of(blob), s.fp);
        ASSERT_TRUE(back);
        expect_same_index(s.index, *back);
    }
    // An empty text: no blocks.
    SparseLineIndex empty;
    const DocFingerprint fp{0, 1, 0, 0};
    const std::string blob = write_line_index(empty, fp);
    EXPECT_EQ(80u, blob.size());
    ASSERT_TRUE(read_line_index(bytes_of(blob), fp));
}

TEST(LineIndexBlob, RefusesDamageAndAnotherFile) {
    const Sample s = make_sample(40, 16);
    const std::string good = write_line_index(s.index, s.fp);
    ASSERT_TRUE(read_line_index(bytes_of(good), s.fp));

    DocFingerprint other = s.fp;
    other.modified_ms += 1;
    EXPECT_FALSE(read_line_index(bytes_of(good), other));

    struct Case {
        const char* name;
        std::string blob;
    };
    std::vector<Case> cases;
    {
        std::string b = good;
        put_u64(b, 56, s.index.block_count() + 1);  // not ceil(size / block size)
        reseal(b);
        cases.push_back({"block count", b});
    }
    {
        std::string b = good;
        put_u32(b, 76, 16);  // first offset of block 0 equal to the block size
        reseal(b);
        cases.push_back({"offset at block size", b});
    }
    {
        std::string b = good;
        b.insert(b.size() - 8, 1, '\0');
        reseal(b);
        cases.push_back({"extra byte", b});
    }
    {
        std::string b = good;
        put_u64(b, 64, s.index.known_newlines() + 1);
        reseal(b);
        cases.push_back({"newline sum", b});
    }
    {
        std::string b = good;
        put_u64(b, 48, 0);  // block size 0 with a non-empty text
        reseal(b);
        cases.push_back({"zero block size", b});
    }
    {
        std::string b = good;
        put_u64(b, 40, ~0ull >> 1);  // a text far larger than the blob could describe
        put_u64(b, 56, (~0ull >> 1) / 16 + 1);
        reseal(b);
        cases.push_back({"huge block count", b});
    }
    {
        std::string b = good.substr(0, good.size() - 1);
        cases.push_back({"truncated", b});
    }
    for (size_t cut : {0ul, 3ul, 7ul, 39ul, 71ul}) cases.push_back({"short", good.substr(0, cut)});
    for (const Case& c : cases) EXPECT_FALSE(read_line_index(bytes_of(c.blob), s.fp)) << c.name;
}

TEST(LineIndexBlob, RefusesOffsetsOutOfOrder) {
    // The checksum is right, yet an index that skips the block would be incomplete.
    const DocFingerprint fp{8, 0, 1, 2};
    std::string b("QLX1", 4);
    append_u32_le(b, 1);
    for (uint64_t v : {fp.size, fp.modified_ms, fp.head_hash, fp.tail_hash, uint64_t{8}, uint64_t{8}, uint64_t{1}, uint64_t{2}}) append_u64_le(b, v);
    append_u32_le(b, 2);
    append_u32_le(b, 5);
    append_u32_le(b, 2);
    append_u64_le(b, fnv1a64(b));
    EXPECT_FALSE(read_line_index(bytes_of(b), fp));
}

TEST(DocCacheRecord, RoundTripsIndexAndWords) {
    const Sample s = make_sample(300, 256);
    DocRecord rec;
    rec.line_index = s.index;
    rec.word_cache = make_words(301, 250);
    rec.words_tab_width = 4;
    const std::string bytes = write_record(rec, s.fp, "qel 1.0", 1 << 20);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(0, std::memcmp(bytes.data(), "QELDOC\0\0\x01\0\0\0", 12));
    const auto back = read_record(bytes_of(bytes), s.fp, "qel 1.0");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->line_index);
    expect_same_index(s.index, *back->line_index);
    ASSERT_TRUE(back->word_cache);
    expect_same_words(*rec.word_cache, *back->word_cache);
    EXPECT_EQ(4u, back->words_tab_width);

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
    const std::string good = write_record(rec, s.fp, "k", 1 << 20);
    ASSERT_TRUE(read_record(bytes_of(good), s.fp, "k"));
    for (size_t i = 0; i < good.size(); ++i) {
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            ASSERT_FALSE(read_record(bytes_of(bad), s.fp, "k")) << "byte " << i << " mask " << int(mask);
        }
    }
    for (size_t cut = 0; cut < good.size(); cut += 7) EXPECT_FALSE(read_record(bytes_of(good.substr(0, cut)), s.fp, "k"));
}

// A record rebuilt with a sound checksum, so that only the named check can refuse it.
std::string record_with(const DocFingerprint& fp, std::string_view key, unsigned char flags, const std::string& body) {
    std::string r("QELDOC\0\0", 8);
    append_u32_le(r, 1);
    for (uint64_t v : {fp.size, fp.modified_ms, fp.head_hash, fp.tail_hash}) append_u64_le(r, v);
    layout::append_varint(r, key.size());
    r.append(key);
    r.push_back(static_cast<char>(flags));
    r += body;
    append_u64_le(r, fnv1a64(r));
    return r;
}

std::string word_section(uint64_t tab, uint64_t lines, const std::vector<std::string>& entries) {
    std::string s;
    layout::append_varint(s, tab);
    layout::append_varint(s, lines);
    layout::append_varint(s, entries.size());
    for (const std::string& e : entries) s += e;
    return s;
}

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
    const DocFingerprint fp{100, 9, 1, 2};
    struct Case {
        const char* name;
        unsigned char flags;
        std::string body;
        bool ok;
    };
    const std::string zero(1, '\0');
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
    for (const Case& c : cases) {
        const std::string r = record_with(fp, "key", c.flags, c.body);
        EXPECT_EQ(c.ok, read_record(bytes_of(r), fp, "key").has_value()) << c.name;
    }
}

TEST(DocCacheRecord, WordLinesMustMatchTheIndex) {
    const Sample s = make_sample(50, 32);
    const std::string blob = write_line_index(s.index, s.fp);
    std::string with_blob;
    layout::append_varint(with_blob, blob.size());
    with_blob += blob;
    const uint64_t lines = s.index.known_newlines() + 1;
    for (uint64_t l : {lines - 1, lines, lines + 1}) {
        const std::string r = record_with(s.fp, "", 3, with_blob + word_section(4, l, {}));
        EXPECT_EQ(l == lines, read_record(bytes_of(r), s.fp, "").has_value()) << l;
    }
}

// The record's checksum and the blob's are walked together (beside the parse for a large blob);
// each still refuses on its own, and so does the order of the offsets.
TEST(DocCacheRecord, TheBlobKeepsItsOwnChecksumAndOrderInsideARecord) {
    for (const auto& [lines, block] : {std::pair<uint32_t, uint64_t>{120, 64}, {2'300'000, 1 << 20}}) {
        SCOPED_TRACE(lines);
        const Sample s = make_sample(lines, block);
        const std::string blob = write_line_index(s.index, s.fp);
        auto sealed = [&](const std::string& b) {
            std::string body;
            layout::append_varint(body, b.size());
            body += b;
            return record_with(s.fp, "k", 1, body);
        };
        const std::string good = sealed(blob);
        const auto back = read_record(bytes_of(good), s.fp, "k");
        ASSERT_TRUE(back && back->line_index);
        expect_same_index(s.index, *back->line_index);

        std::string wrong_sum = blob;
        wrong_sum[wrong_sum.size() - 1] ^= 1;
        const uint32_t first_count = read_u32_le(bytes_of(blob).data() + 72);
        ASSERT_GE(first_count, 2u);
        std::string swapped = blob;
        std::swap_ranges(swapped.begin() + 76, swapped.begin() + 80, swapped.begin() + 80);
        reseal(swapped);
        std::string at_end = blob;
        put_u32(at_end, 76 + 4 * (first_count - 1), uint32_t(block));  // the last offset at the block's size
        reseal(at_end);
        for (const std::string* bad : {&wrong_sum, &swapped, &at_end})
            EXPECT_FALSE(read_record(bytes_of(sealed(*bad)), s.fp, "k"));
        std::string flipped = good;  // the record's own checksum no longer holds
        flipped[good.size() / 2] ^= 0x10;
        EXPECT_FALSE(read_record(bytes_of(flipped), s.fp, "k"));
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
    for (uint64_t limit : {uint64_t{60}, uint64_t{100}, uint64_t{200}, uint64_t{1000}, uint64_t(blob.size()), uint64_t(blob.size() + 200),
                           uint64_t(full.size() - 1), uint64_t(full.size())}) {
        const std::string r = write_record(rec, s.fp, "key", limit);
        EXPECT_LE(r.size(), limit);
        if (r.empty()) continue;
        const auto back = read_record(bytes_of(r), s.fp, "key");
        ASSERT_TRUE(back) << limit;
        ASSERT_TRUE(back->word_cache);
        const uint32_t e = back->word_cache->measured_lines();
        for (uint32_t i = 0; i < e; ++i) EXPECT_EQ(rec.word_cache->entry(i), back->word_cache->entry(i));
        if (limit == full.size()) {
            EXPECT_EQ(full, r);
            EXPECT_EQ(300u, e);
        }
        if (limit < blob.size()) {
            EXPECT_FALSE(back->line_index) << limit;  // only the word section: flags 2
            EXPECT_EQ(2, r[8 + 4 + 32 + 4]);
        }
    }
    // Room for the header and nothing else: nothing worth storing.
    DocRecord words_only;
    words_only.word_cache = make_words(10, 5);
    const std::string header_only = write_record(words_only, s.fp, "key", 8 + 4 + 32 + 4 + 3 + 9);
    EXPECT_TRUE(header_only.empty());
    EXPECT_TRUE(write_record(rec, s.fp, "key", 20).empty());
    // An empty word cache (nothing measured) is still written.
    DocRecord unmeasured;
    unmeasured.word_cache = make_words(10, 0);
    const std::string r = write_record(unmeasured, s.fp, "key", 8 + 4 + 32 + 4 + 3 + 9);
    ASSERT_FALSE(r.empty());
    const auto back = read_record(bytes_of(r), s.fp, "key");
    ASSERT_TRUE(back && back->word_cache);
    EXPECT_EQ(10u, back->word_cache->line_count());
}

}  // namespace
}  // namespace editor::doccache
