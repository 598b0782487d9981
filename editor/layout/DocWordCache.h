#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/layout/LineWords.h"

namespace editor::layout {

// One word record per document line in a compact, copy-on-write byte pool.
class DocWordCache {
  public:
    // Everything that grows with the lines is kept in pieces of bounded size, so that no write
    // copies it whole: the slots in runs of lines, the record offsets in pages, the pool in
    // chunks. A pool record never spans two chunks.
    struct Storage {
        // A record offset holds the chunk number above these bits and the byte within it below.
        static constexpr unsigned kChunkShift = 40;
        static constexpr std::uint32_t kOffsetPageBits = 16;

        // One slot per line: -1 absent; 0..6723 a packed small record; otherwise
        // 0x80000000 | pool record number. A run holds `size` lines from run_first[r] on; until
        // one of them is written it holds no slots, all of them absent, so a reset allocates
        // nothing per line.
        // A clone shares the runs and the offset pages and copies one only when writing to it
        // (`owned` false until then): the storage it was made from is not written again.
        struct SlotRun {
            std::uint32_t size = 0;
            // Null: every line absent. Not "slots": a Qt macro.
            std::shared_ptr<std::vector<std::int32_t>> values;
            bool owned = true;
        };
        std::vector<std::uint32_t> run_first;
        std::vector<SlotRun> slot_runs;
        std::uint32_t lines = 0;
        // Pool record offsets by record number, in pages of 2^kOffsetPageBits.
        std::vector<std::shared_ptr<std::uint64_t[]>> offset_pages;
        std::vector<bool> page_owned;
        std::uint32_t record_count = 0;
        std::vector<std::uint32_t> free_records;
        // Chunks are written only while they are this storage's own open tail: a clone shares
        // the chunks it was made from and writes its records into fresh ones.
        std::vector<std::shared_ptr<std::string>> pool_chunks;
        bool tail_open = false;
        std::uint64_t tail_limit = 0;  // bytes the open tail chunk may hold
        std::uint64_t pool_bytes = 0;  // bytes held by all chunks
        std::uint64_t dead_bytes = 0;
        std::uint32_t chunk_bytes = 0;
        std::uint32_t run_lines = 0;

        Storage(std::uint32_t chunk_bytes, std::uint32_t run_lines);
        Storage(const Storage& other);
        Storage& operator=(const Storage&) = delete;

        // The run holding `line` (< lines); `hint` is tried first and updated.
        std::size_t run_of(std::uint32_t line, std::size_t& hint) const;
        std::int32_t slot(std::uint32_t line, std::size_t& hint) const;
        std::int32_t& slot_ref(std::uint32_t line, std::size_t& hint);
        std::uint64_t& record_offset(std::uint32_t record);
        std::uint64_t record_offset(std::uint32_t record) const;
        // The bytes of the chunk from the record at `offset` on; empty when it is outside.
        std::string_view record_bytes(std::uint64_t offset) const;
        // Copies `bytes` into the open tail chunk (opening one as needed); the record's offset.
        std::uint64_t append_record(std::string_view bytes);
        // Byte length of the pool record at `offset`, 0 when it does not parse.
        std::uint64_t record_length(std::uint64_t offset) const;
        // Frees the value's pool record, if any (the caller clears the slot).
        void release_value(std::int32_t value);
        // Replaces slots [at, at + remove) (clamped) by `insert` absent ones; the removed
        // records are released.
        void splice_slots(std::uint32_t at, std::uint32_t remove, std::uint32_t insert);
        void compact(std::uint64_t min_dead_bytes);
        // Calls `fn(line)` for every line that is not absent, in order.
        template <class Fn>
        void for_each_present(Fn fn) const {
            for (std::size_t r = 0; r < slot_runs.size(); ++r) {
                if (!slot_runs[r].values) continue;
                const std::vector<std::int32_t>& values = *slot_runs[r].values;
                for (std::size_t i = 0; i < values.size(); ++i)
                    if (values[i] != kAbsent) fn(static_cast<std::uint32_t>(run_first[r] + i));
            }
        }
        // Bytes allocated for slots, offsets and pool, for measuring.
        std::uint64_t memory_bytes() const;
    };

    static constexpr std::int32_t kAbsent = -1;
    static constexpr std::uint32_t kPoolFlag = 0x80000000u;
    // Dead bytes are reclaimed only past about 1 MiB (and half the pool), so rewrites stay cheap.
    static constexpr std::uint64_t kCompactMinDeadBytes = 0xFFFFF;
    static constexpr std::uint32_t kPoolChunkBytes = 1u << 20;
    // Lines a slot run starts with; a run grown past twice that is cut again.
    static constexpr std::uint32_t kSlotRunLines = 4096;

    DocWordCache() = default;
    explicit DocWordCache(std::uint64_t compact_min_dead_bytes,
                          std::uint32_t pool_chunk_bytes = kPoolChunkBytes,
                          std::uint32_t slot_run_lines = kSlotRunLines)
        : compact_min_dead_(compact_min_dead_bytes),
          chunk_bytes_(std::max<std::uint32_t>(16, pool_chunk_bytes)),
          run_lines_(std::max<std::uint32_t>(1, slot_run_lines)) {}
    // A copy shares the storage; whichever side writes next clones it first.
    DocWordCache(const DocWordCache& other);
    DocWordCache& operator=(const DocWordCache& other);
    DocWordCache(DocWordCache&& other) noexcept = default;
    DocWordCache& operator=(DocWordCache&& other) noexcept = default;

    std::uint32_t line_count() const;
    void reset(std::uint32_t line_count);
    void set_line(std::uint32_t line, const LineWords& words);
    std::optional<StoredLineWords> entry(std::uint32_t line) const;
    // Whether entry(line) gives a record, without decoding it.
    bool has_entry(std::uint32_t line) const;
    bool rows_known(std::uint32_t line, std::uint32_t column_width) const;
    // The first line at or after `line` whose rows are not known at that width; `line` itself
    // when it is past the lines, the line count when every line from it on is known. Known
    // lines are skipped a block at a time, so the cost follows the blocks written since the
    // last call, not the lines.
    std::uint32_t first_unknown(std::uint32_t line, std::uint32_t column_width) const;
    // Moves the slots of one run (and, past a run's bounds, cuts or merges runs) and the first
    // lines of the later runs: no copy of every slot.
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
        std::uint64_t widest = 0;   // the widest known width of its lines
        std::uint32_t unknown = 0;  // lines with no known width
        bool stale = false;         // widest and unknown are to be counted again
    };

    Storage& writable();
    std::int32_t slot(std::uint32_t line) const;
    // The bytes from pool record `record` on.
    std::string_view record_view(std::uint32_t record) const;
    std::uint64_t known_width(std::int32_t slot) const;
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
    std::uint32_t chunk_bytes_ = kPoolChunkBytes;
    std::uint32_t run_lines_ = kSlotRunLines;
    // Buffers for encoding a record; never shared.
    std::string scratch_;
    std::string scratch_words_;
    // The slot run last looked up and the block last written, per cache object like the
    // blocks.
    mutable std::size_t run_hint_ = 0;
    std::size_t block_hint_ = 0;
    // Covers [0, line_count()) in order; per cache object, so a query never writes shared data.
    mutable std::vector<Block> blocks_;
};

}  // namespace editor::layout
