#pragma once

// The layout constants of content-index segment files, shared by their reader and writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace editor::cidx {

inline constexpr std::string_view kSegmentMagic{"QELCSEG\0", 8};
inline constexpr uint32_t kSegmentVersion = 4;       // the version written
inline constexpr uint32_t kSegmentVersionTexts = 3;  // still read; varint blocks only
inline constexpr uint32_t kSegmentVersionOld = 2;    // still read; holds no stored texts
inline constexpr uint32_t kPostingBlockSize = 128;   // versions 2 and 3
inline constexpr uint32_t kPostingBlockSizeV4 = 1024;
// In version 4 a block whose bytes start with 0 (never the first byte of a difference, which is at
// least 1) holds a bitmap instead: bit i (low bit first) set when file first + 1 + i is listed.
inline constexpr unsigned char kBitmapBlockMark = 0;
inline constexpr uint64_t kSegmentHeaderSize = 256;
inline constexpr uint64_t kSectionTableOffset = 40;
inline constexpr uint32_t kMaxSegmentKeys = 1u << 24;  // every 24-bit trigram
inline constexpr uint64_t kMaxSegmentFiles = 0xFFFFFFFE;
inline constexpr uint64_t kMaxSegmentBlocks = 0xFFFFFFFF;
inline constexpr size_t kKeyBucketEntries = 65537;  // one per upper 16 bits of a key, plus the end
inline constexpr uint32_t kMaxVarintBytes = 5;

inline constexpr size_t kSectionCount = 13;
inline constexpr size_t kSectionCountOld = 11;

enum SegmentSection : size_t {
    kKeyBuckets = 0,
    kKeyLowBytes = 1,
    kKeyCounts = 2,
    kKeyBlocks = 3,
    kBlockFirst = 4,
    kBlockOffsets = 5,
    kDeltas = 6,
    kFileSizes = 7,
    kFileMtimes = 8,
    kPathOffsets = 9,
    kPathBytes = 10,
    kTextOffsets = 11,
    kTextBytes = 12,
};

constexpr uint32_t posting_block_size(uint32_t version) {
    return version >= 4 ? kPostingBlockSizeV4 : kPostingBlockSize;
}

// The size a section must have for C files, K keys and E blocks; nothing for the sections whose
// size is free (deltas, path bytes, text bytes). Counts are at most 32 bits, so nothing overflows.
constexpr std::optional<uint64_t> fixed_section_size(size_t section, uint64_t files, uint64_t keys,
                                                     uint64_t blocks) {
    switch (section) {
        case kKeyBuckets:
            return 4 * uint64_t{kKeyBucketEntries};
        case kKeyLowBytes:
            return keys;
        case kKeyCounts:
            return 4 * keys;
        case kKeyBlocks:
            return 4 * keys + 4;
        case kBlockFirst:
            return 4 * blocks;
        case kBlockOffsets:
            return 8 * blocks + 8;
        case kFileSizes:
        case kFileMtimes:
            return 8 * files;
        case kPathOffsets:
            return 4 * files + 4;
        case kTextOffsets:
            return 8 * files + 8;
        default:
            return std::nullopt;
    }
}

// A relative path every segment file record must have: "/"-separated components that are each a
// storable name, so empty components, "." and ".." are refused.
bool is_storable_relative_path(std::string_view path);

}  // namespace editor::cidx
