#pragma once

// The validated, in-place view of one mapped content-index segment file. Loading checks only the
// header, the section table and the key buckets; everything else is checked when it is read, so a
// damaged key or posting list is reported by the call that meets it and never read past its
// section.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/cidx/PendingFile.h"
#include "editor/cidx/SegmentFormat.h"

namespace editor::cidx {

struct SectionEntry {
    uint64_t offset = 0;  // from the start of the file
    uint64_t size = 0;
};

// Status of a key lookup.
enum class KeyStatus : uint32_t {
    kKeyAbsent = 0,
    kKeyFound = 1,
    kKeyDamaged = 2,  // the key tables are inconsistent
};

struct KeyLookup {
    KeyStatus status = KeyStatus::kKeyAbsent;
    uint32_t index = 0;  // the key's position in the key tables, when found
};

// Byte totals of a segment, as the writer reports them and the build statistics sum them.
struct SegmentSizes {
    uint64_t key_bytes = 0;      // sections 0 to 3
    uint64_t posting_bytes = 0;  // sections 4 to 6
    uint64_t file_bytes = 0;     // sections 7 to 12
    uint64_t file_size = 0;
};

// Points into the mapping and is valid as long as the mapping lives. Read-only: any number of
// threads may use one view at once.
class SegmentView {
  public:
    KeyLookup lookup(uint32_t key) const;
    // 0 when the key's record is inconsistent.
    uint32_t posting_count(uint32_t index) const;
    // The files holding the key, strictly ascending; nothing when the list does not decode.
    std::optional<std::vector<uint32_t>> postings(uint32_t index) const;
    // The file's path, size and time (the text left empty); nothing when the record is damaged.
    std::optional<PendingFile> file(uint32_t index) const;
    // The file's stored text inside the mapping; nothing for version-2 segments and damage.
    std::optional<std::string_view> stored_text(uint32_t index) const;
    SegmentSizes sizes() const;

    const unsigned char* data = nullptr;
    uint64_t file_size = 0;
    std::array<SectionEntry, kSectionCount> sections{};  // 11 and 12 are zero in version 2
    uint32_t version = kSegmentVersion;
    uint32_t block_size = kPostingBlockSizeV4;  // postings per block
    uint32_t file_count = 0;
    uint32_t key_count = 0;
    uint64_t pair_count = 0;
    uint64_t block_count = 0;
    bool has_texts = false;  // version 3 and later

  private:
    struct KeyRecord {
        uint32_t count = 0;
        uint32_t first_block = 0;
        uint32_t end_block = 0;
    };
    std::optional<KeyRecord> key_record(uint32_t index) const;
    const unsigned char* section(size_t s) const { return data + sections[s].offset; }
};

// Validates the bytes of a mapped segment file; nothing when any header, section-table or bucket
// rule fails.
std::optional<SegmentView> read_segment(const unsigned char* data, uint64_t size);

}  // namespace editor::cidx
