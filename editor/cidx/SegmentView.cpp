/*
 * Reads a segment file in place, without copying its tables. read_segment must succeed first: it
 * proves the header, section bounds, fixed section sizes and key buckets, and the other methods
 * index the tables relying on that. A search goes from lookup, which turns a key into a position,
 * to postings, which decodes that key's blocks into file numbers; file and stored_text then
 * resolve a file number. Values that loading didn't prove are checked at each use, and a bad one
 * ends the call with a damaged or empty answer.
 */
#include "editor/cidx/SegmentView.h"

#include <bit>
#include <cstring>

#include "editor/ByteFormat.h"

namespace editor::cidx {

// The upper 16 bits of the key choose a bucket and the low byte is sought inside it: key 0x616263
// looks in bucket 0x6162 for 0x63. Keys beyond 24 bits are reported absent, which also keeps
// bucket + 1 within the table.
KeyLookup SegmentView::lookup(uint32_t key) const {
    if (key >= kMaxSegmentKeys) return {};
    const unsigned char* buckets = section(kKeyBuckets);
    const uint32_t bucket = key >> 8;
    const uint32_t begin = read_u32_le(buckets + 4 * uint64_t{bucket});
    const uint32_t end = read_u32_le(buckets + 4 * (uint64_t{bucket} + 1));
    const unsigned char* low = section(kKeyLowBytes);
    const unsigned char wanted = static_cast<unsigned char>(key & 0xFF);
    // Loading proved begin <= end <= K and end - begin <= 256, so the walk stays in the section.
    int previous = -1;
    std::optional<uint32_t> found;
    // The walk goes on after a match, so low bytes out of order or repeated anywhere in the bucket
    // are reported as damage rather than giving a doubtful answer.
    for (uint32_t i = begin; i < end; ++i) {
        if (static_cast<int>(low[i]) <= previous) return {KeyStatus::kKeyDamaged, 0};
        previous = low[i];
        if (low[i] == wanted) found = i;
    }
    if (!found) return {};
    // Checking the record here means a found key has a usable count and block range, and
    // posting_count won't return 0 for it.
    if (!key_record(*found)) return {KeyStatus::kKeyDamaged, 0};
    return {KeyStatus::kKeyFound, *found};
}

std::optional<SegmentView::KeyRecord> SegmentView::key_record(uint32_t index) const {
    if (index >= key_count) return std::nullopt;
    KeyRecord r;
    r.count = read_u32_le(section(kKeyCounts) + 4 * uint64_t{index});
    if (r.count < 1 || r.count > file_count) return std::nullopt;
    // The block table has one entry more than there are keys, so the end of the last key's range
    // can be read as well.
    const unsigned char* blocks = section(kKeyBlocks) + 4 * uint64_t{index};
    r.first_block = read_u32_le(blocks);
    r.end_block = read_u32_le(blocks + 4);
    if (r.first_block > r.end_block || r.end_block > block_count) return std::nullopt;
    // Rounds up: 300 postings in blocks of 128 need (300 + 127) / 128 = 3 blocks. The exact match
    // lets postings() work out each block's length from the count alone.
    const uint64_t needed = (uint64_t{r.count} + block_size - 1) / block_size;
    if (r.end_block - r.first_block != needed) return std::nullopt;
    return r;
}

uint32_t SegmentView::posting_count(uint32_t index) const {
    const auto r = key_record(index);
    return r ? r->count : 0;
}

// Each block gives its first file directly and the rest as differences or, from version 4,
// possibly as a bitmap. Any inconsistency drops the whole list, since a partial one would make
// files look as if they lacked the key.
std::optional<std::vector<uint32_t>> SegmentView::postings(uint32_t index) const {
    const auto r = key_record(index);
    if (!r) return std::nullopt;
    const unsigned char* first_files = section(kBlockFirst);
    const unsigned char* offsets = section(kBlockOffsets);
    const unsigned char* deltas = section(kDeltas);
    const uint64_t deltas_size = sections[kDeltas].size;
    std::vector<uint32_t> files;
    // count <= C, and sections 7 and 8 hold 16 bytes per file, so this stays below the file size.
    files.reserve(r->count);
    uint64_t left = r->count;
    for (uint32_t j = r->first_block; j < r->end_block; ++j) {
        const uint64_t begin = read_u64_le(offsets + 8 * uint64_t{j});
        const uint64_t end = read_u64_le(offsets + 8 * (uint64_t{j} + 1));
        if (begin > end || end > deltas_size) return std::nullopt;
        // Blocks are full except perhaps the last: 300 postings in blocks of 128 split into 128,
        // 128 and 44.
        const uint64_t n = left < block_size ? left : block_size;
        left -= n;
        uint64_t file = read_u32_le(first_files + 4 * uint64_t{j});
        if (file >= file_count) return std::nullopt;
        // Block starts are stored on their own, so the ascending order across blocks has to be
        // checked here; within a block it follows from differences of at least 1 or from rising
        // bit positions.
        if (!files.empty() && file <= files.back()) return std::nullopt;
        files.push_back(static_cast<uint32_t>(file));
        uint64_t pos = begin;
        if (version >= 4 && n > 1 && pos < end && deltas[pos] == kBitmapBlockMark) {
            // The last byte must hold a file, so the block's bytes are used up exactly.
            if (deltas[end - 1] == 0) return std::nullopt;
            const uint64_t base = file + 1;
            // Counts the block's first file, which is already in the list and has no bit in the
            // map.
            uint64_t found = 1;
            for (++pos; pos < end; ++pos) {
                // Takes the lowest set bit each time and clears it. With first file 10 and bytes
                // 00 05, base is 11 and bits 0 and 2 give files 11 and 13, so found ends at 3.
                for (unsigned bits = deltas[pos]; bits != 0; bits &= bits - 1) {
                    if (++found > n) return std::nullopt;
                    file = base + 8 * (pos - begin - 1) +
                           static_cast<unsigned>(std::countr_zero(bits));
                    if (file >= file_count) return std::nullopt;
                    files.push_back(static_cast<uint32_t>(file));
                }
            }
            if (found != n) return std::nullopt;
            continue;
        }
        for (uint64_t k = 1; k < n; ++k) {
            uint64_t delta = 0;
            uint32_t shift = 0;
            while (true) {
                // Stops at the block's end or after five bytes, so the shift stays at 28 or less
                // and the 64-bit sum can't overflow.
                if (pos >= end || shift == 7 * kMaxVarintBytes) return std::nullopt;
                const unsigned char b = deltas[pos++];
                // Seven bits per byte, low group first, with the top bit meaning that more follow:
                // AC 02 is 0x2C + (2 << 7) = 300.
                delta |= uint64_t{b & 0x7Fu} << shift;
                shift += 7;
                if ((b & 0x80) == 0) break;
            }
            if (delta < 1) return std::nullopt;
            file += delta;
            if (file >= file_count) return std::nullopt;
            files.push_back(static_cast<uint32_t>(file));
        }
        // Leftover bytes mean the count and the block disagree. A block of one posting must have
        // no bytes at all.
        if (pos != end) return std::nullopt;
    }
    return files;
}

std::optional<PendingFile> SegmentView::file(uint32_t index) const {
    if (index >= file_count) return std::nullopt;
    const unsigned char* offsets = section(kPathOffsets) + 4 * uint64_t{index};
    const uint32_t begin = read_u32_le(offsets);
    const uint32_t end = read_u32_le(offsets + 4);
    if (begin > end || end > sections[kPathBytes].size) return std::nullopt;
    PendingFile record;
    record.path.assign(reinterpret_cast<const char*>(section(kPathBytes)) + begin, end - begin);
    // Refuses a damaged path before it can reach a caller as a file name.
    if (!is_storable_relative_path(record.path)) return std::nullopt;
    record.size = read_u64_le(section(kFileSizes) + 8 * uint64_t{index});
    record.mtime = read_u64_le(section(kFileMtimes) + 8 * uint64_t{index});
    return record;
}

// The view points into the mapping and must not outlive it. An empty view is a valid answer,
// distinct from nothing.
std::optional<std::string_view> SegmentView::stored_text(uint32_t index) const {
    if (!has_texts || index >= file_count) return std::nullopt;
    const unsigned char* offsets = section(kTextOffsets) + 8 * uint64_t{index};
    const uint64_t begin = read_u64_le(offsets);
    const uint64_t end = read_u64_le(offsets + 8);
    if (begin > end || end > sections[kTextBytes].size) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(section(kTextBytes)) + begin,
                            end - begin);
}

// The header and any gaps between sections belong to none of the three groups, so the groups add
// up to less than file_size.
SegmentSizes SegmentView::sizes() const {
    SegmentSizes s;
    for (size_t i = kKeyBuckets; i <= kKeyBlocks; ++i) s.key_bytes += sections[i].size;
    for (size_t i = kBlockFirst; i <= kDeltas; ++i) s.posting_bytes += sections[i].size;
    for (size_t i = kFileSizes; i <= kTextBytes; ++i) s.file_bytes += sections[i].size;
    s.file_size = file_size;
    return s;
}

std::optional<SegmentView> read_segment(const unsigned char* data, uint64_t size) {
    if (data == nullptr || size < kSegmentHeaderSize) return std::nullopt;
    if (std::memcmp(data, kSegmentMagic.data(), kSegmentMagic.size()) != 0) return std::nullopt;
    const uint32_t version = read_u32_le(data + 8);
    if (version < kSegmentVersionOld || version > kSegmentVersion) return std::nullopt;
    const uint64_t block_size = posting_block_size(version);
    if (read_u32_le(data + 12) != block_size) return std::nullopt;
    const size_t section_count = version == kSegmentVersionOld ? kSectionCountOld : kSectionCount;
    const uint64_t table_end = kSectionTableOffset + 16 * section_count;
    // Unused header bytes must be zero: from offset 216 with 11 sections, from 248 with 13.
    for (uint64_t i = table_end; i < kSegmentHeaderSize; ++i) {
        if (data[i] != 0) return std::nullopt;
    }

    const uint64_t files = read_u32_le(data + 16);
    const uint64_t keys = read_u32_le(data + 20);
    const uint64_t pairs = read_u64_le(data + 24);
    const uint64_t blocks = read_u64_le(data + 32);
    if (keys > kMaxSegmentKeys || files >= 0xFFFFFFFFu || blocks > kMaxSegmentBlocks) {
        return std::nullopt;
    }
    // Each key needs at least one block and each block at least one posting, and a key lists a
    // file at most once. The limits above keep both products well inside 64 bits.
    if (keys > blocks || blocks > pairs || pairs > block_size * blocks || pairs > keys * files) {
        return std::nullopt;
    }

    SegmentView view;
    view.data = data;
    view.file_size = size;
    view.file_count = static_cast<uint32_t>(files);
    view.key_count = static_cast<uint32_t>(keys);
    view.pair_count = pairs;
    view.block_count = blocks;
    view.version = version;
    view.block_size = static_cast<uint32_t>(block_size);
    view.has_texts = version != kSegmentVersionOld;
    uint64_t previous_end = kSegmentHeaderSize;
    for (size_t s = 0; s < section_count; ++s) {
        const unsigned char* entry = data + kSectionTableOffset + 16 * s;
        const uint64_t offset = read_u64_le(entry);
        const uint64_t length = read_u64_le(entry + 8);
        // Sections must be aligned, in order and without overlap. Testing offset > size first
        // keeps the subtraction below from wrapping.
        if (offset % 8 != 0 || offset < previous_end || offset > size) return std::nullopt;
        if (length > size - offset) return std::nullopt;
        const auto fixed = fixed_section_size(s, files, keys, blocks);
        if (fixed && *fixed != length) return std::nullopt;
        view.sections[s] = {offset, length};
        previous_end = offset + length;
    }

    const unsigned char* buckets = data + view.sections[kKeyBuckets].offset;
    uint32_t previous = read_u32_le(buckets);
    if (previous != 0) return std::nullopt;
    // Entry b is the position of the first key in bucket b, so entries can't fall. A bucket spans
    // one low byte, hence at most 256 keys, and the last entry must equal the key count; lookup
    // relies on all three.
    for (size_t b = 1; b < kKeyBucketEntries; ++b) {
        const uint32_t entry = read_u32_le(buckets + 4 * b);
        if (entry < previous || entry - previous > 256) return std::nullopt;
        previous = entry;
    }
    if (previous != keys) return std::nullopt;
    return view;
}

}  // namespace editor::cidx
