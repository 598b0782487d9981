#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/layout/LineWords.h"

namespace editor::layout {

// One word record per document line in a compact, copy-on-write byte pool.
class DocWordCache {
  public:
    struct Storage {
        // -1 absent; 0..6723 a packed small record; otherwise 0x80000000 | pool record number.
        std::vector<std::int32_t> line_slots;  // not "slots": Qt defines that word
        std::vector<std::uint64_t> record_offsets;
        std::vector<std::uint32_t> free_records;
        std::string pool;
        std::uint64_t dead_bytes = 0;

        // Byte length of the pool record at `offset`, 0 when it does not parse.
        std::uint64_t record_length(std::uint64_t offset) const;
        void release_slot(std::uint32_t line);
        void compact(std::uint64_t min_dead_bytes);
    };

    static constexpr std::int32_t kAbsent = -1;
    static constexpr std::uint32_t kPoolFlag = 0x80000000u;
    // Dead bytes are reclaimed only past about 1 MiB (and half the pool), so rewrites stay cheap.
    static constexpr std::uint64_t kCompactMinDeadBytes = 0xFFFFF;

    DocWordCache() = default;
    explicit DocWordCache(std::uint64_t compact_min_dead_bytes)
        : compact_min_dead_(compact_min_dead_bytes) {}
    // A copy shares the storage; whichever side writes next clones it first.
    DocWordCache(const DocWordCache& other);
    DocWordCache& operator=(const DocWordCache& other);
    DocWordCache(DocWordCache&& other) noexcept = default;
    DocWordCache& operator=(DocWordCache&& other) noexcept = default;

    std::uint32_t line_count() const;
    void reset(std::uint32_t line_count);
    void set_line(std::uint32_t line, const LineWords& words);
    std::optional<StoredLineWords> entry(std::uint32_t line) const;
    bool rows_known(std::uint32_t line, std::uint32_t column_width) const;
    // The first line at or after `line` whose rows are not known at that width; `line` itself
    // when it is past the lines, the line count when every line from it on is known. Known
    // lines are skipped a block at a time, so the cost follows the blocks written since the
    // last call, not the lines.
    std::uint32_t first_unknown(std::uint32_t line, std::uint32_t column_width) const;
    void splice_lines(std::uint32_t at, std::int64_t remove, std::int64_t insert);
    std::uint32_t measured_lines() const { return measured_lines_; }
    void set_measured_lines(std::uint32_t value);

    const std::shared_ptr<Storage>& storage() const { return storage_; }
    bool shared() const { return shared_; }

    // Lines a block of the known-width summary starts with; a block grown past twice that by
    // inserted lines is cut again.
    static constexpr std::uint32_t kBlockLines = 1024;

  private:
    // A run of lines with the narrowest width at which all of them are known; `stale` after a
    // write into the run, until the next query measures it again.
    struct Block {
        std::uint32_t first = 0;
        std::uint64_t width = 0;
        bool stale = false;
    };

    Storage& writable();
    std::uint64_t known_width(std::uint32_t line) const;
    std::size_t block_of(std::uint32_t line) const;
    std::uint32_t block_end(std::size_t block) const;
    void make_blocks(std::uint32_t first, std::uint32_t end, bool stale,
                     std::vector<Block>& out) const;
    void splice_blocks(std::uint32_t at, std::uint32_t remove, std::uint32_t insert,
                       std::uint32_t old_count);

    std::shared_ptr<Storage> storage_;
    mutable bool shared_ = false;
    std::uint32_t measured_lines_ = 0;
    std::uint64_t compact_min_dead_ = kCompactMinDeadBytes;
    // Covers [0, line_count()) in order; per cache object, so a query never writes shared data.
    mutable std::vector<Block> blocks_;
};

}  // namespace editor::layout
