#include "editor/DocCache.h"

#include "editor/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "editor/ByteFormat.h"
#include "editor/Crc32c.h"
#include "editor/layout/LineMeasure.h"

namespace editor::doccache {
namespace {

constexpr char kBlobMagic[4] = {'Q', 'L', 'X', '1'};
constexpr char kRecordMagic[8] = {'Q', 'E', 'L', 'D', 'O', 'C', 0, 0};
// Version 1 ends blob and record with fnv1a64 and keeps 32-bit offsets; version 2, written from
// now on, ends them with CRC-32C (a serial byte-at-a-time hash cannot keep up with a mapped
// record) and keeps the offsets in the index's own 16-bit step form, half the size.
constexpr uint32_t kVersion1 = 1;
constexpr uint32_t kVersion2 = 2;
constexpr uint64_t kBlobHeader = 72;
// From this blob size the checksums are walked beside the parse.
constexpr size_t kParallelCheckBytes = size_t{8} << 20;

bool known_version(uint32_t version) {
    return version == kVersion1 || version == kVersion2;
}

uint64_t trailer_size(uint32_t version) {
    return version == kVersion1 ? 8 : 4;
}

std::string_view as_view(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const unsigned char* bytes_of(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

uint64_t varint_size(uint64_t v) {
    uint64_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

void append_fingerprint(std::string& out, const DocFingerprint& fp) {
    append_u64_le(out, fp.size);
    append_u64_le(out, fp.modified_ms);
    append_u64_le(out, fp.head_hash);
    append_u64_le(out, fp.tail_hash);
}

void append_u16s_le(std::string& out, std::span<const uint16_t> values) {
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(values.data()), values.size() * 2);
    } else {
        for (uint16_t v : values) {
            out.push_back(static_cast<char>(v & 0xFF));
            out.push_back(static_cast<char>(v >> 8));
        }
    }
}

// The record's cursor: the shared bounds-checked reader plus the fingerprint check.
class Reader : public ByteReader {
public:
    using ByteReader::ByteReader;

    bool fingerprint_equals(const DocFingerprint& fp) {
        DocFingerprint got;
        return u64(got.size) && u64(got.modified_ms) && u64(got.head_hash) && u64(got.tail_hash) && got == fp;
    }
};

// The checksum at the end of `bytes`, which holds at least its trailer.
uint64_t stored_checksum(std::string_view bytes, uint32_t version) {
    const unsigned char* end = bytes_of(bytes) + bytes.size();
    return version == kVersion1 ? read_u64_le(end - 8) : read_u32_le(end - 4);
}

uint64_t checksum_of(std::string_view bytes, uint32_t version) {
    return version == kVersion1 ? fnv1a64(bytes) : crc32c(bytes);
}

// fnv1a64 of `whole` and of `part`, a view inside it, in one pass: the two chains run side by
// side over the shared bytes, so a record and its blob cost one walk instead of two.
std::pair<uint64_t, uint64_t> fnv1a64_with_part(std::string_view whole, std::string_view part) {
    if (part.empty()) return {fnv1a64(whole), kRecordHashStart};
    const size_t begin = static_cast<size_t>(part.data() - whole.data());
    const size_t end = begin + part.size();
    const unsigned char* p = bytes_of(whole);
    uint64_t h = fnv1a64_update(kRecordHashStart, std::span(p, begin));
    uint64_t g = kRecordHashStart;
    for (size_t i = begin; i < end; ++i) {
        h = (h ^ p[i]) * kFnvPrime64;
        g = (g ^ p[i]) * kFnvPrime64;
    }
    h = fnv1a64_update(h, std::span(p + end, whole.size() - end));
    return {h, g};
}

// CRC-32C of `whole` and of `part` inside it: the part is walked once and joined with the bytes
// around it.
std::pair<uint64_t, uint64_t> crc32c_with_part(std::string_view whole, std::string_view part) {
    if (part.empty()) return {crc32c(whole), crc32c(std::string_view())};
    const size_t begin = static_cast<size_t>(part.data() - whole.data());
    const size_t end = begin + part.size();
    const uint32_t inner = crc32c(part);
    const uint32_t head = crc32c(whole.substr(0, begin));
    const uint32_t tail = crc32c(whole.substr(end));
    const uint32_t all = crc32c_combine(crc32c_combine(head, inner, part.size()), tail, whole.size() - end);
    return {all, inner};
}

std::pair<uint64_t, uint64_t> checksums_with_part(uint32_t version, std::string_view whole, std::string_view part) {
    return version == kVersion1 ? fnv1a64_with_part(whole, part) : crc32c_with_part(whole, part);
}

// Version 1 blocks: a count, then 32-bit offsets, widened to nothing and narrowed by the index
// through one scratch list, so the offsets are never held twice at the scale of the file.
bool parse_blocks_v1(Reader& r, SparseLineIndex& index, uint64_t blocks, uint64_t block_size, uint64_t& sum) {
    std::vector<uint32_t> list;
    for (uint64_t b = 0; b < blocks; ++b) {
        uint32_t n = 0;
        std::string_view raw;
        if (!r.u32(n) || r.left() / 4 < n || !r.bytes(uint64_t{n} * 4, raw)) return false;
        list.resize(n);
        const unsigned char* p = bytes_of(raw);
        // Offsets must also ascend: the index would silently leave an unordered block unstored.
        // The first is compared with "one below zero", so one test covers every offset.
        int64_t previous = -1;
        bool ordered = true;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = read_u32_le(p + 4 * size_t{i});
            list[i] = v;
            ordered &= int64_t{v} > previous;
            previous = v;
        }
        if (!ordered || (n > 0 && list[n - 1] >= block_size)) return false;
        if (!index.store_block_view(b, list)) return false;
        sum += n;
    }
    return true;
}

// Version 2 blocks: a count n; when n > 0, the number of 64 KiB steps less one as 2 bytes, the
// index of each later step's first offset as 4 bytes, then the n offsets' low 16 bits. The lists
// go into the index as they stand, which checks their order and bounds. With a `backing` that
// keeps the bytes, the offsets are left where they lie (at even offsets of the blob): a huge
// record then costs no copy and no fresh memory, only the checks.
bool parse_blocks_v2(Reader& r, SparseLineIndex& index, uint64_t blocks, uint64_t& sum,
                     const std::shared_ptr<const void>& backing) {
    for (uint64_t b = 0; b < blocks; ++b) {
        uint32_t n = 0;
        if (!r.u32(n)) return false;
        if (n == 0) {
            if (!index.store_block_steps(b, std::vector<uint16_t>(), std::vector<uint32_t>(1, 0))) return false;
            continue;
        }
        std::string_view raw;
        if (!r.bytes(2, raw)) return false;
        const uint64_t later = uint64_t{bytes_of(raw)[0]} | uint64_t{bytes_of(raw)[1]} << 8;
        if (r.left() < later * 4 + uint64_t{n} * 2) return false;
        std::vector<uint32_t> starts(later + 2);
        if (!r.bytes(later * 4, raw)) return false;
        for (uint64_t s = 0; s < later; ++s) starts[s + 1] = read_u32_le(bytes_of(raw) + 4 * s);
        starts[later + 1] = n;
        if (!r.bytes(uint64_t{n} * 2, raw)) return false;
        bool stored = false;
        if constexpr (std::endian::native == std::endian::little) {
            if (backing && reinterpret_cast<uintptr_t>(raw.data()) % alignof(uint16_t) == 0) {
                const std::span low(reinterpret_cast<const uint16_t*>(raw.data()), n);
                stored = index.store_block_steps(b, low, std::move(starts), backing);
            } else {
                std::vector<uint16_t> low(n);
                std::memcpy(low.data(), raw.data(), raw.size());
                stored = index.store_block_steps(b, std::move(low), std::move(starts));
            }
        } else {
            std::vector<uint16_t> low(n);
            for (uint32_t i = 0; i < n; ++i)
                low[i] = static_cast<uint16_t>(bytes_of(raw)[2 * size_t{i}] | bytes_of(raw)[2 * size_t{i} + 1] << 8);
            stored = index.store_block_steps(b, std::move(low), std::move(starts));
        }
        if (!stored) return false;
        sum += n;
    }
    return true;
}

// `prefix_sum`: the checksum of the blob without its trailer when the caller already has it;
// `version`: the one the blob must have, when it sits in a record of that version.
std::optional<SparseLineIndex> parse_blob(std::string_view blob, const DocFingerprint& expected,
                                          std::optional<uint64_t> prefix_sum = std::nullopt,
                                          std::optional<uint32_t> required_version = std::nullopt,
                                          const std::shared_ptr<const void>& backing = nullptr) {
    Reader r(blob);
    std::string_view magic;
    uint32_t version = 0;
    if (!r.bytes(4, magic) || std::memcmp(magic.data(), kBlobMagic, 4) != 0) return std::nullopt;
    if (!r.u32(version) || !known_version(version)) return std::nullopt;
    if (required_version && version != *required_version) return std::nullopt;
    if (!r.fingerprint_equals(expected)) return std::nullopt;
    uint64_t text_size = 0, block_size = 0, blocks = 0, newlines = 0;
    if (!r.u64(text_size) || !r.u64(block_size) || !r.u64(blocks) || !r.u64(newlines)) return std::nullopt;
    if (block_size == 0) {
        if (text_size != 0 || blocks != 0) return std::nullopt;
    } else if (blocks != text_size / block_size + (text_size % block_size != 0 ? 1 : 0)) {
        return std::nullopt;
    }
    if ((blob.size() - kBlobHeader) / 4 < blocks) return std::nullopt;
    const uint64_t trailer = trailer_size(version);
    if (r.left() < trailer) return std::nullopt;
    const uint64_t stored = stored_checksum(blob, version);
    if (prefix_sum ? *prefix_sum != stored : checksum_of(blob.substr(0, blob.size() - trailer), version) != stored)
        return std::nullopt;
    SparseLineIndex index;
    index.reset(text_size, block_size);
    uint64_t sum = 0;
    const bool parsed = version == kVersion1 ? parse_blocks_v1(r, index, blocks, block_size, sum)
                                             : parse_blocks_v2(r, index, blocks, sum, backing);
    if (!parsed || sum != newlines || r.left() != trailer) return std::nullopt;
    if (!index.is_complete() || index.known_newlines() != newlines) return std::nullopt;
    return index;
}

// The zero byte after the blob's length that starts the blob at an even offset of the record
// (from the second version on), so that its 16-bit offsets can be used where they lie. `header`:
// the record's size before its flags byte.
uint64_t blob_pad(uint64_t header, uint64_t blob_size) {
    return (header + 1 + varint_size(blob_size)) % 2;
}

// One stored word entry: tag, then columns, indent, word count and the words as stored.
void append_entry(std::string& out, const std::optional<layout::StoredLineWords>& e) {
    if (!e) {
        out.push_back(0);
        return;
    }
    const unsigned char tag = static_cast<unsigned char>(
        1u | (e->usable ? 2u : 0u) | (e->kind == layout::LineWordsKind::kMeasureLine ? 4u : 0u));
    out.push_back(static_cast<char>(tag));
    layout::append_varint(out, e->columns);
    layout::append_varint(out, e->indent);
    layout::append_varint(out, e->word_count);
    out += e->word_bytes;
}

uint64_t entry_size(const std::optional<layout::StoredLineWords>& e) {
    if (!e) return 1;
    return 1 + varint_size(e->columns) + varint_size(e->indent) + varint_size(e->word_count) + e->word_bytes.size();
}

// Reads one entry; `present` tells whether it holds words for its line.
bool read_word_entry(Reader& r, uint64_t& budget, bool& present, layout::LineWords& out) {
    unsigned char tag = 0;
    if (!r.u8(tag) || tag >= 8) return false;
    if ((tag & 1u) == 0) {
        present = false;
        return tag == 0;
    }
    present = true;
    uint64_t columns = 0, indent = 0, count = 0;
    if (!r.varint(columns) || columns > 0xFFFFFFFFu) return false;
    if (!r.varint(indent) || indent > 0xFFFFFFFFu) return false;
    if (!r.varint(count) || count > r.left() / 2) return false;
    if (count > 0 && columns <= 40) return false;
    out = layout::LineWords{};
    out.columns = static_cast<uint32_t>(columns);
    out.indent = static_cast<uint32_t>(indent);
    out.kind =
        (tag & 4u) ? layout::LineWordsKind::kMeasureLine : layout::LineWordsKind::kViewMeasured;
    out.usable = (tag & 2u) != 0;
    out.words.reserve(static_cast<size_t>(count));
    uint64_t sum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t first = 0, b = 0;
        if (!r.varint(first) || first > 0x1FFFFFFFFull) return false;
        if (!r.varint(b) || b > 0xFFFFFFFFu) return false;
        const bool tab = (first & 1u) != 0;
        const uint64_t a = first >> 1;
        if (tab) {
            if (a > 1 || b > 1) return false;
        } else {
            sum += a + b;
            if (sum > columns) return false;
        }
        out.words.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b), tab});
    }
    if (sum > columns || sum > budget) return false;
    budget -= sum;
    return true;
}

}  // namespace

DocFingerprint fingerprint(const unsigned char* bytes, uint64_t size, uint64_t modified_ms) {
    DocFingerprint fp;
    fp.size = size;
    fp.modified_ms = modified_ms;
    if (size == 0 || bytes == nullptr) return fp;
    const uint64_t span = std::min(size, kFingerprintSpan);
    fp.head_hash = fnv1a64(std::span<const unsigned char>(bytes, static_cast<size_t>(span)));
    fp.tail_hash = fnv1a64(std::span<const unsigned char>(bytes + (size - span), static_cast<size_t>(span)));
    return fp;
}

std::string write_line_index(const SparseLineIndex& index, const DocFingerprint& fp) {
    std::string out(kBlobMagic, 4);
    append_u32_le(out, kVersion2);
    append_fingerprint(out, fp);
    append_u64_le(out, index.text_size());
    append_u64_le(out, index.block_size());
    append_u64_le(out, index.block_count());
    append_u64_le(out, index.known_newlines());
    for (uint64_t b = 0; b < index.block_count(); ++b) {
        const SparseLineIndex::BlockSteps steps = index.block_steps(b);
        append_u32_le(out, static_cast<uint32_t>(steps.low.size()));
        if (steps.low.empty()) continue;
        const size_t later = steps.starts.size() - 2;
        out.push_back(static_cast<char>(later & 0xFF));
        out.push_back(static_cast<char>(later >> 8));
        for (size_t s = 1; s <= later; ++s) append_u32_le(out, steps.starts[s]);
        append_u16s_le(out, steps.low);
    }
    append_u32_le(out, crc32c(out));
    return out;
}

std::optional<SparseLineIndex> read_line_index(std::span<const unsigned char> blob, const DocFingerprint& expected) {
    return parse_blob(as_view(blob), expected);
}

std::string write_record(const DocRecord& record, const DocFingerprint& fp, std::string_view key, uint64_t limit) {
    std::string out(kRecordMagic, 8);
    append_u32_le(out, kVersion2);
    append_fingerprint(out, fp);
    layout::append_varint(out, key.size());
    out.append(key);

    const layout::DocWordCache* words = record.word_cache ? &*record.word_cache : nullptr;
    uint64_t lines = 0, measured = 0, word_head = 0;
    if (words != nullptr) {
        lines = words->line_count();
        measured = std::min<uint64_t>(lines, words->measured_lines());
        word_head = varint_size(record.words_tab_width) + varint_size(lines) + varint_size(measured);
    }
    uint64_t used = out.size() + word_head + 1 + trailer_size(kVersion2);
    if (limit < used) return {};

    std::string blob;
    bool blob_written = false;
    if (record.line_index) {
        blob = write_line_index(*record.line_index, fp);
        const uint64_t with_blob = used + blob.size() + varint_size(blob.size()) + blob_pad(out.size(), blob.size());
        if (with_blob <= limit) {
            used = with_blob;
            blob_written = true;
        }
    }

    uint64_t entries = 0;
    if (words != nullptr) {
        uint64_t room = limit - used;
        for (; entries < measured; ++entries) {
            const uint64_t size = entry_size(words->entry(static_cast<uint32_t>(entries)));
            if (size > room) break;
            room -= size;
        }
    }
    const bool words_written = words != nullptr && (entries > 0 || measured == 0);
    if (!(blob_written || words_written || (!record.line_index && words == nullptr))) return {};

    out.push_back(static_cast<char>((blob_written ? 1 : 0) | (words_written ? 2 : 0)));
    if (blob_written) {
        layout::append_varint(out, blob.size());
        if (out.size() % 2 != 0) out.push_back(0);
        out += blob;
    }
    if (words_written) {
        layout::append_varint(out, record.words_tab_width);
        layout::append_varint(out, lines);
        layout::append_varint(out, entries);
        for (uint64_t line = 0; line < entries; ++line) append_entry(out, words->entry(static_cast<uint32_t>(line)));
    }
    append_u32_le(out, crc32c(out));
    return out;
}

std::optional<DocRecord> read_record(std::span<const unsigned char> bytes, const DocFingerprint& expected,
                                     std::string_view key, std::shared_ptr<const void> backing) {
    const std::string_view all = as_view(bytes);
    if (all.size() < 16) return std::nullopt;
    const uint32_t version = read_u32_le(bytes.data() + 8);
    if (!known_version(version)) return std::nullopt;
    const std::string_view body = all.substr(0, all.size() - trailer_size(version));
    Reader r(body);
    std::string_view magic, stored_key;
    uint32_t stored_version = 0;
    if (!r.bytes(8, magic) || std::memcmp(magic.data(), kRecordMagic, 8) != 0) return std::nullopt;
    if (!r.u32(stored_version) || !r.fingerprint_equals(expected)) return std::nullopt;
    uint64_t key_size = 0;
    if (!r.varint(key_size) || !r.bytes(key_size, stored_key) || stored_key != key) return std::nullopt;
    unsigned char flags = 0;
    if (!r.u8(flags) || flags >= 4) return std::nullopt;
    // The blob is found before the checksums are walked, so that the record's and the blob's
    // checksums come from one pass over the bytes; nothing is kept unless both match.
    std::string_view blob;
    if (flags & 1u) {
        uint64_t blob_size = 0;
        if (!r.varint(blob_size)) return std::nullopt;
        unsigned char pad = 0;
        if (version != kVersion1 && r.pos() % 2 != 0 && (!r.u8(pad) || pad != 0)) return std::nullopt;
        if (!r.bytes(blob_size, blob)) return std::nullopt;
    }
    const uint64_t blob_trailer = trailer_size(version);
    const std::string_view blob_body = blob.size() >= blob_trailer ? blob.substr(0, blob.size() - blob_trailer) : blob;
    const std::optional<uint64_t> blob_sum =
        blob.size() >= blob_trailer ? std::optional(stored_checksum(blob, version)) : std::nullopt;
    std::optional<SparseLineIndex> index;
    std::pair<uint64_t, uint64_t> sums;
    std::future<std::pair<uint64_t, uint64_t>> walk;
    if (blob.size() >= kParallelCheckBytes) {
        // A large blob is parsed here while a second thread walks the checksums; the parse is
        // kept only when both match.
        try {
            walk = std::async(std::launch::async,
                              [version, body, blob_body] { return checksums_with_part(version, body, blob_body); });
        } catch (const std::system_error&) {
        }
    }
    const bool parallel = walk.valid();
    if (parallel) {
        index = parse_blob(blob, expected, blob_sum, version, backing);
        sums = walk.get();
        if (index && sums.second != blob_sum) return std::nullopt;
    } else {
        sums = checksums_with_part(version, body, blob_body);
    }
    if (sums.first != stored_checksum(all, version)) return std::nullopt;

    DocRecord record;
    uint64_t min_lines = 0;
    uint64_t max_lines = expected.size == UINT64_MAX ? UINT64_MAX : expected.size + 1;
    if (flags & 1u) {
        record.line_index = parallel ? std::move(index) : parse_blob(blob, expected, sums.second, version, backing);
        if (!record.line_index) return std::nullopt;
        min_lines = max_lines = record.line_index->known_newlines() + 1;
    }
    if (flags & 2u) {
        uint64_t tab = 0, lines = 0, entries = 0;
        if (!r.varint(tab) || tab > 0x7FFFFFFFu) return std::nullopt;
        if (!r.varint(lines) || lines < min_lines || lines > max_lines || lines > 0xFFFFFFFFu) return std::nullopt;
        if (!r.varint(entries) || entries > lines || entries > r.left()) return std::nullopt;
        layout::DocWordCache cache;
        cache.reset(static_cast<uint32_t>(lines));
        uint64_t budget = expected.size > UINT64_MAX / 2 ? UINT64_MAX : expected.size * 2;
        layout::LineWords words;
        for (uint64_t line = 0; line < entries; ++line) {
            bool present = false;
            if (!read_word_entry(r, budget, present, words)) return std::nullopt;
            if (present) cache.set_line(static_cast<uint32_t>(line), words);
        }
        cache.set_measured_lines(static_cast<uint32_t>(entries));
        record.words_tab_width = static_cast<uint32_t>(tab);
        record.word_cache = std::move(cache);
    }
    if (r.left() != 0) return std::nullopt;
    return record;
}

}  // namespace editor::doccache
