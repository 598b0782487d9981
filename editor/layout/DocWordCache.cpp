/*
 * Keeps one measured result per line in a 32-bit slot, either packed into the slot or as a varint
 * record in the pool that the slot names by number. A record number leads through the offset pages
 * to bytes in a chunk, so compaction can move records by rewriting offsets and leave the slots
 * alone. set_line and splice_lines write through writable(), which clones a shared Storage first,
 * and compact only once the slots are up to date. Beside the storage, blocks_ sums up the known
 * widths per run of lines; writes adjust it or mark it stale, and first_unknown recounts stale
 * blocks when it meets them.
 */
#include "editor/layout/DocWordCache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "editor/layout/LineMeasure.h"

namespace editor::layout {
namespace {

// Columns and indent must both stay below this to be packed. The largest packed value is (40 * 41
// + 40) * 4 + 3 = 6723, far from the sign bit that marks pool records. The decoders spell the
// factor out as 41 and 164 (41 * 4), so all of them change together.
constexpr std::uint32_t kPackLimit = 41;
// A varint byte carries seven bits, so 32 bits need five bytes and 64 bits need ten.
constexpr std::size_t kLongestVarint32 = 5;
constexpr std::size_t kLongestVarint64 = 10;

// The bytes append_varint makes, written at `out`; returns their end.
char* put_varint(char* out, std::uint64_t value) {
    // The low seven bits go first and the high bit says that more follow: 300 becomes 0xAC 0x02.
    // The caller provides the room; nothing is checked here.
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7Fu) | 0x80u);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}
constexpr std::uint64_t kWithinChunk = (std::uint64_t{1} << DocWordCache::Storage::kChunkShift) - 1;
constexpr std::uint32_t kOffsetPage = 1u << DocWordCache::Storage::kOffsetPageBits;

// A line with words needs a pool record however narrow it is, since a packed slot has no place for
// them.
bool packable(const LineWords& w) {
    return w.words.empty() && w.columns < kPackLimit && w.indent < kPackLimit;
}

// Mixed-radix packing of columns, indent, kind and usable. With 12 columns, indent 4,
// kViewMeasured and usable, this is (12 * 41 + 4) * 4 + 1 = 1985; entry() gets back 1985 / 164 =
// 12 and (1985 / 4) % 41 = 4.
std::int32_t pack(const LineWords& w) {
    return static_cast<std::int32_t>((w.columns * kPackLimit + w.indent) * 4 +
                                     (w.kind == LineWordsKind::kMeasureLine ? 2u : 0u) +
                                     (w.usable ? 1u : 0u));
}

bool in_pool(std::int32_t v) {
    // kAbsent has the pool bit set as well, so testing the sign alone would take an absent line
    // for a record.
    return v < 0 && v != DocWordCache::kAbsent;
}

std::uint32_t record_of(std::int32_t v) {
    return static_cast<std::uint32_t>(v) & ~DocWordCache::kPoolFlag;
}

// `length` counts the whole record, header and word bytes together, which is what compaction
// copies and dead_bytes adds up.
struct ParsedRecord {
    StoredLineWords words;
    std::uint64_t length = 0;
};

// `bytes` starts at the record.
std::optional<ParsedRecord> parse_record(std::string_view bytes, bool with_bytes) {
    if (bytes.empty()) return std::nullopt;
    std::size_t pos = 0;
    std::uint64_t columns = 0, indent = 0, count = 0, length = 0;
    if (!read_varint(bytes, pos, columns) || !read_varint(bytes, pos, indent) ||
        pos >= bytes.size()) {
        return std::nullopt;
    }
    const auto flags = static_cast<unsigned char>(bytes[pos++]);
    // The word length is compared with what remains after the header, so a record cut short gives
    // nullopt and substr below stays in range. The 32-bit checks keep the casts from dropping
    // bits.
    if (!read_varint(bytes, pos, count) || !read_varint(bytes, pos, length) ||
        length > bytes.size() - pos || columns > 0xFFFFFFFFu || indent > 0xFFFFFFFFu ||
        count > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    ParsedRecord r;
    r.words.columns = static_cast<std::uint32_t>(columns);
    r.words.indent = static_cast<std::uint32_t>(indent);
    r.words.kind = (flags & 2u) ? LineWordsKind::kMeasureLine : LineWordsKind::kViewMeasured;
    r.words.usable = (flags & 1u) != 0;
    r.words.word_count = static_cast<std::uint32_t>(count);
    // Width queries and length lookups pass false and so avoid copying the word bytes; the word
    // count is filled in either way.
    if (with_bytes) r.words.word_bytes.assign(bytes.substr(pos, static_cast<std::size_t>(length)));
    r.length = pos + length;
    return r;
}

using SlotRun = DocWordCache::Storage::SlotRun;

// Cuts `n` lines into runs of about `run_lines` (at most twice that), evenly; with `slots` the
// runs take them, without they are left absent.
void cut_runs(std::size_t n, const std::vector<std::int32_t>* values, std::uint32_t run_lines,
              std::vector<SlotRun>& out) {
    if (n == 0) return;
    // With run_lines 4096, 8192 lines stay one run, while 10000 lines give 3 pieces ending at
    // 3333, 6666 and 10000. Scaling `i + 1` by n spreads the remainder, so no tiny last run
    // appears.
    const std::size_t pieces =
        n <= 2 * std::size_t{run_lines} ? 1 : (n + run_lines - 1) / run_lines;
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t to = n * (i + 1) / pieces;
        SlotRun run;
        run.size = static_cast<std::uint32_t>(to - from);
        if (values != nullptr)
            run.values = std::make_shared<std::vector<std::int32_t>>(
                values->begin() + static_cast<std::ptrdiff_t>(from),
                values->begin() + static_cast<std::ptrdiff_t>(to));
        out.push_back(std::move(run));
        from = to;
    }
}

// Appends slots [from, to) of a run.
void append_slots(const SlotRun& run, std::size_t from, std::size_t to,
                  std::vector<std::int32_t>& out) {
    if (!run.values) {
        out.insert(out.end(), to - from, DocWordCache::kAbsent);
    } else {
        out.insert(out.end(), run.values->begin() + static_cast<std::ptrdiff_t>(from),
                   run.values->begin() + static_cast<std::ptrdiff_t>(to));
    }
}

// The run's slots, made or copied for writing.
std::vector<std::int32_t>& own(SlotRun& run) {
    // Three cases: a run without slots gets a full vector of absent ones, a run shared with
    // another storage is copied, and an owned one is returned as it is. Every slot write has to
    // come through here, or it would show up in the other storage.
    if (!run.values) {
        run.values = std::make_shared<std::vector<std::int32_t>>(run.size, DocWordCache::kAbsent);
    } else if (!run.owned) {
        run.values = std::make_shared<std::vector<std::int32_t>>(*run.values);
    }
    run.owned = true;
    return *run.values;
}

}  // namespace

DocWordCache::Storage::Storage(std::uint32_t chunk, std::uint32_t run)
    : chunk_bytes(chunk), run_lines(run) {}

DocWordCache::Storage::Storage(const Storage& other)
    : run_first(other.run_first),
      slot_runs(other.slot_runs),
      lines(other.lines),
      record_count(other.record_count),
      free_records(other.free_records),
      pool_chunks(other.pool_chunks),
      tail_open(false),  // the shared chunks stay as they are
      pool_bytes(other.pool_bytes),
      dead_bytes(other.dead_bytes),
      chunk_bytes(other.chunk_bytes),
      run_lines(other.run_lines) {
    // The flags are cleared only in the new storage. The source keeps its own, so it must not be
    // written afterwards; DocWordCache ensures that by setting shared_ on both sides of a copy.
    for (SlotRun& run : slot_runs) run.owned = false;
    offset_pages = other.offset_pages;
    page_owned.assign(offset_pages.size(), false);
}

// Line walks stay in the hinted run or step into the next one, so the binary search is left for
// jumps. The hint is checked against the current runs, so an outdated one costs time but gives no
// wrong run.
std::size_t DocWordCache::Storage::run_of(std::uint32_t line, std::size_t& hint) const {
    const auto inside = [&](std::size_t r) {
        return r < slot_runs.size() && run_first[r] <= line &&
               line - run_first[r] < slot_runs[r].size;
    };
    if (inside(hint)) return hint;
    if (inside(hint + 1)) return ++hint;
    const auto it = std::upper_bound(run_first.begin(), run_first.end(), line);
    hint = it == run_first.begin() ? 0 : static_cast<std::size_t>(it - run_first.begin()) - 1;
    return hint;
}

std::int32_t DocWordCache::Storage::slot(std::uint32_t line, std::size_t& hint) const {
    const std::size_t r = run_of(line, hint);
    const SlotRun& run = slot_runs[r];
    return run.values ? (*run.values)[line - run_first[r]] : kAbsent;
}

std::int32_t& DocWordCache::Storage::slot_ref(std::uint32_t line, std::size_t& hint) {
    const std::size_t r = run_of(line, hint);
    SlotRun& run = slot_runs[r];
    return own(run)[line - run_first[r]];
}

// Copies the whole page when it is still shared, even if the caller only wants to read. Readers
// use the const overload to avoid that. Record 70000 is entry 4464 of page 1.
std::uint64_t& DocWordCache::Storage::record_offset(std::uint32_t record) {
    const std::size_t page = record >> kOffsetPageBits;
    if (!page_owned[page]) {
        std::shared_ptr<std::uint64_t[]> copy(new std::uint64_t[kOffsetPage]);
        std::copy_n(offset_pages[page].get(), kOffsetPage, copy.get());
        offset_pages[page] = std::move(copy);
        page_owned[page] = true;
    }
    return offset_pages[page][record & (kOffsetPage - 1)];
}

std::uint64_t DocWordCache::Storage::record_offset(std::uint32_t record) const {
    return offset_pages[record >> kOffsetPageBits][record & (kOffsetPage - 1)];
}

// The view reaches to the end of the chunk, not of the record; where the record ends is known only
// after parsing its header.
std::string_view DocWordCache::Storage::record_bytes(std::uint64_t offset) const {
    const std::uint64_t chunk = offset >> kChunkShift;
    const std::uint64_t within = offset & kWithinChunk;
    if (chunk >= pool_chunks.size() || within >= pool_chunks[chunk]->size()) return {};
    return std::string_view(*pool_chunks[chunk]).substr(static_cast<std::size_t>(within));
}

std::uint64_t DocWordCache::Storage::append_record(std::string_view bytes) {
    // A record that does not fit the rest of the tail opens a new chunk, and the unused rest stays
    // empty. This keeps each record contiguous, as record_bytes returns a single view.
    if (!tail_open || pool_chunks.empty() ||
        tail_limit - pool_chunks.back()->size() < bytes.size()) {
        // A record longer than a chunk gets a chunk of its own size.
        tail_limit = std::max<std::uint64_t>(chunk_bytes, bytes.size());
        auto chunk = std::make_shared<std::string>();
        // Reserving the full limit means that later appends never reallocate the chunk.
        chunk->reserve(static_cast<std::size_t>(tail_limit));
        pool_chunks.push_back(std::move(chunk));
        tail_open = true;
    }
    std::string& tail = *pool_chunks.back();
    // Taken before the append, so it points at the first new byte: byte 5 of chunk 2 is (2 << 40)
    // | 5.
    const std::uint64_t offset =
        (std::uint64_t{pool_chunks.size() - 1} << kChunkShift) | tail.size();
    tail.append(bytes);
    pool_bytes += bytes.size();
    return offset;
}

std::uint64_t DocWordCache::Storage::record_length(std::uint64_t offset) const {
    const auto r = parse_record(record_bytes(offset), false);
    return r ? r->length : 0;
}

// Only the number becomes reusable; the bytes stay in the chunk and count as dead until
// compaction. Releasing a value twice would list its number twice and later hand one record to two
// lines.
void DocWordCache::Storage::release_value(std::int32_t v) {
    if (!in_pool(v)) return;
    const std::uint32_t record = record_of(v);
    if (record < record_count) {
        // The const overload is chosen on purpose: the other one would copy a shared offset page
        // just to read it.
        dead_bytes += record_length(std::as_const(*this).record_offset(record));
        free_records.push_back(record);
    }
}

void DocWordCache::Storage::splice_slots(std::uint32_t at, std::uint32_t remove,
                                         std::uint32_t insert) {
    at = std::min(at, lines);
    remove = std::min(remove, lines - at);
    if (remove == 0 && insert == 0) return;
    std::size_t hint = 0;
    std::size_t changed = 0;  // the first run whose first line may have moved
    if (slot_runs.empty()) {
        cut_runs(insert, nullptr, run_lines, slot_runs);
    } else {
        // The records are released first, while the old line numbers still lead to their slots.
        for (std::uint32_t l = at; l < at + remove; ++l) release_value(slot(l, hint));
        // The runs holding the first removed line (or the insertion point) and the last one.
        const std::size_t r0 = at < lines ? run_of(at, hint) : slot_runs.size() - 1;
        const std::size_t r1 = remove > 0 ? run_of(at + remove - 1, hint) : r0;
        const std::size_t head = at - run_first[r0];
        SlotRun& first = slot_runs[r0];
        // Zero stands for an edit that spans several runs and sends it to the general branch, as
        // does a run left without lines. No run of size 0 is kept.
        const std::size_t new_size = r0 == r1 ? first.size - remove + insert : 0;
        const bool alone = slot_runs.size() == 1;
        // With run_lines 4096, a run may hold from 1024 to 8192 lines before it is merged or cut;
        // a run that is the only one may be smaller, having no neighbour to join.
        if (r0 == r1 && new_size <= 2 * std::size_t{run_lines} &&
            (4 * new_size >= run_lines || alone) && new_size > 0) {
            // The common edit: one run's slots move (an absent run stays without slots).
            if (first.values) {
                std::vector<std::int32_t>& values = own(first);
                const auto pos = values.begin() + static_cast<std::ptrdiff_t>(head);
                values.erase(pos, pos + remove);
                // begin() is taken again because the erase invalidated `pos`.
                values.insert(values.begin() + static_cast<std::ptrdiff_t>(head), insert, kAbsent);
            }
            first.size = static_cast<std::uint32_t>(new_size);
            // Run r0 still starts at the same line, so only the runs after it need new first
            // lines.
            changed = r0 + 1;
        } else {
            // Joins what is left of the runs r0..r1 with the inserted slots and a small
            // neighbour, then cuts them again.
            std::size_t from = r0, to = r1 + 1;
            const std::size_t tail_from = at + remove - run_first[r1];
            std::size_t total = head + insert + (slot_runs[r1].size - tail_from);
            // A small remainder joins the following run, or the preceding one at the end of the
            // document, so repeated deletions do not leave a trail of tiny runs.
            if (4 * total < run_lines) {
                if (to < slot_runs.size()) {
                    total += slot_runs[to++].size;
                } else if (from > 0) {
                    total += slot_runs[--from].size;
                }
            }
            // If none of the joined runs has slots, the result needs none either, and a large
            // splice in an unwritten region allocates nothing per line.
            bool written = slot_runs[r0].values || slot_runs[r1].values;
            if (from < r0) written = written || slot_runs[from].values;
            if (to > r1 + 1) written = written || slot_runs[r1 + 1].values;
            std::vector<std::int32_t> joined;
            if (written) {
                joined.reserve(total);
                // The order is the document order: earlier neighbour, kept head, inserted lines,
                // kept tail, later neighbour. The removed slots are simply not copied.
                if (from < r0) append_slots(slot_runs[from], 0, slot_runs[from].size, joined);
                append_slots(first, 0, head, joined);
                joined.insert(joined.end(), insert, kAbsent);
                append_slots(slot_runs[r1], tail_from, slot_runs[r1].size, joined);
                if (to > r1 + 1) append_slots(slot_runs[r1 + 1], 0, slot_runs[r1 + 1].size, joined);
            }
            std::vector<SlotRun> pieces;
            cut_runs(total, written ? &joined : nullptr, run_lines, pieces);
            const auto at_run = slot_runs.begin() + static_cast<std::ptrdiff_t>(from);
            slot_runs.erase(at_run, slot_runs.begin() + static_cast<std::ptrdiff_t>(to));
            slot_runs.insert(slot_runs.begin() + static_cast<std::ptrdiff_t>(from),
                             std::make_move_iterator(pieces.begin()),
                             std::make_move_iterator(pieces.end()));
            changed = from;
        }
    }
    lines = lines - remove + insert;
    // The first lines of the later runs; linear in the runs after the edit, not the lines.
    run_first.resize(slot_runs.size());
    // The run before `changed` kept its first line, and its size is already updated, so the later
    // starts can be summed up from there.
    std::uint32_t first_line =
        changed == 0 ? 0 : run_first[changed - 1] + slot_runs[changed - 1].size;
    for (std::size_t r = changed; r < slot_runs.size(); ++r) {
        run_first[r] = first_line;
        first_line += slot_runs[r].size;
    }
}

void DocWordCache::Storage::compact(std::uint64_t min_dead_bytes) {
    // Both conditions must hold: more dead bytes than the minimum, and at least half the pool
    // dead. With 3,000,000 pool bytes and the default minimum, 1,400,000 dead bytes do nothing and
    // 1,500,000 start a compaction.
    if (dead_bytes <= min_dead_bytes || dead_bytes * 2 < pool_bytes) return;
    Storage fresh(chunk_bytes, run_lines);
    // Live records are found through the slots alone, so one that no slot names yet would be lost.
    // They are copied in line order. Record numbers, and with them slots and free_records, stay
    // valid; only offsets change.
    for (const SlotRun& run : slot_runs) {
        if (!run.values) continue;
        for (std::int32_t v : *run.values) {
            if (!in_pool(v)) continue;
            const std::uint32_t record = record_of(v);
            if (record >= record_count) continue;
            // The mutable overload gives this storage its own page before the new offset is
            // written, so another storage sharing the page still finds its records in the old
            // chunks.
            std::uint64_t& offset = record_offset(record);
            const std::string_view bytes = record_bytes(offset);
            offset = fresh.append_record(bytes.substr(0, record_length(offset)));
        }
    }
    pool_chunks = std::move(fresh.pool_chunks);
    tail_open = fresh.tail_open;
    tail_limit = fresh.tail_limit;
    pool_bytes = fresh.pool_bytes;
    dead_bytes = 0;
}

// Goes by allocated capacity, not by use. Runs, pages and chunks shared with another storage count
// in full in both.
std::uint64_t DocWordCache::Storage::memory_bytes() const {
    std::uint64_t bytes =
        run_first.capacity() * sizeof(std::uint32_t) + slot_runs.capacity() * sizeof(SlotRun) +
        offset_pages.size() * std::uint64_t{kOffsetPage} * 8 + free_records.capacity() * 4;
    for (const SlotRun& run : slot_runs)
        if (run.values) bytes += run.values->capacity() * sizeof(std::int32_t);
    for (const auto& chunk : pool_chunks) bytes += chunk->capacity();
    return bytes;
}

DocWordCache::DocWordCache(const DocWordCache& other)
    : storage_(other.storage_),
      shared_(other.storage_ != nullptr),
      measured_lines_(other.measured_lines_),
      compact_min_dead_(other.compact_min_dead_),
      chunk_bytes_(other.chunk_bytes_),
      run_lines_(other.run_lines_),
      blocks_(other.blocks_) {
    // The source is flagged too, although it is const: it may no longer write in place, because
    // the new cache reads the same storage.
    if (storage_) other.shared_ = true;
}

DocWordCache& DocWordCache::operator=(const DocWordCache& other) {
    if (this == &other) return *this;
    storage_ = other.storage_;
    shared_ = storage_ != nullptr;
    if (storage_) other.shared_ = true;
    measured_lines_ = other.measured_lines_;
    compact_min_dead_ = other.compact_min_dead_;
    chunk_bytes_ = other.chunk_bytes_;
    run_lines_ = other.run_lines_;
    run_hint_ = 0;
    blocks_ = other.blocks_;
    return *this;
}

// Clones on the flag, not on the reference count, so a cache whose partner is gone still clones
// once. The clone copies the lists of runs, pages and chunks but not their contents. References
// into the previous storage must not be written after this call.
DocWordCache::Storage& DocWordCache::writable() {
    if (!storage_) {
        storage_ = std::make_shared<Storage>(chunk_bytes_, run_lines_);
    } else if (shared_) {
        storage_ = std::make_shared<Storage>(*storage_);
    }
    shared_ = false;
    return *storage_;
}

std::int32_t DocWordCache::slot(std::uint32_t line) const {
    // Needs an existing storage and a line below line_count(); callers test the line first, which
    // covers both, as the count is 0 without storage.
    return storage_->slot(line, run_hint_);
}

std::string_view DocWordCache::record_view(std::uint32_t record) const {
    const Storage& s = *storage_;  // reads never copy a shared page
    return s.record_bytes(s.record_offset(record));
}

std::uint32_t DocWordCache::line_count() const {
    return storage_ ? storage_->lines : 0;
}

void DocWordCache::reset(std::uint32_t line_count) {
    // A new storage instead of clearing the old one, so caches that share the old one keep their
    // lines.
    storage_ = std::make_shared<Storage>(chunk_bytes_, run_lines_);
    storage_->splice_slots(0, 0, line_count);
    shared_ = false;
    measured_lines_ = 0;
    run_hint_ = 0;
    blocks_.clear();
    // Every line starts absent: never known, and exact so.
    make_blocks(0, line_count, false, blocks_);
}

void DocWordCache::set_line(std::uint32_t line, const LineWords& words) {
    if (line >= line_count()) return;
    Storage& s = writable();
    std::int32_t& slot = s.slot_ref(line, run_hint_);
    // Read before the slot changes, because the summary update at the end compares the old width
    // with the new one.
    const std::uint64_t old_width = blocks_.empty() ? 0 : known_width(slot);
    // The released number goes to the back of free_records and is taken from there below, so
    // rewriting a line with words reuses its own record number.
    s.release_value(slot);
    // The slot stops naming the freed record at once; should an allocation below throw, the line
    // is absent rather than tied to a reusable number.
    slot = kAbsent;
    if (packable(words)) {
        slot = pack(words);
    } else {
        std::uint32_t record = 0;
        if (!s.free_records.empty()) {
            record = s.free_records.back();
            s.free_records.pop_back();
        } else {
            record = s.record_count++;
            // Record 65536 is the first to need a second page. A new page belongs to this storage,
            // so it is flagged as owned.
            if ((record >> Storage::kOffsetPageBits) >= s.offset_pages.size()) {
                s.offset_pages.emplace_back(new std::uint64_t[kOffsetPage]);
                s.page_owned.push_back(true);
            }
        }
        // The words go to their own buffer first: their length comes before them. Both
        // buffers are kept, so storing a line allocates nothing.
        // Written through a pointer into room for the longest forms: a byte at a time through
        // the strings was most of the cost of storing a line.
        scratch_words_.resize(words.words.size() * (kLongestVarint32 + kLongestVarint64));
        char* w_end = scratch_words_.data();
        for (const WordRun& w : words.words) {
            // The tab flag takes the lowest bit, which saves a byte per word: a = 70 with a tab is
            // stored as 141. Widening to 64 bits first keeps the doubling from overflowing.
            w_end = put_varint(w_end, std::uint64_t{w.a} * 2 + (w.tab ? 1 : 0));
            w_end = put_varint(w_end, w.b);
        }
        const auto word_bytes = static_cast<std::size_t>(w_end - scratch_words_.data());
        // Room for the four varints of the header (columns, indent, word count, byte count), the
        // flags byte and the words; it is cut to the real length after the copy. parse_record
        // reads the fields in this same order.
        scratch_.resize(4 * kLongestVarint64 + 1 + word_bytes);
        char* r_end = scratch_.data();
        r_end = put_varint(r_end, words.columns);
        r_end = put_varint(r_end, words.indent);
        *r_end++ = static_cast<char>((words.kind == LineWordsKind::kMeasureLine ? 2 : 0) |
                                     (words.usable ? 1 : 0));
        r_end = put_varint(r_end, words.words.size());
        r_end = put_varint(r_end, word_bytes);
        std::memcpy(r_end, scratch_words_.data(), word_bytes);
        scratch_.resize(static_cast<std::size_t>(r_end - scratch_.data()) + word_bytes);
        s.record_offset(record) = s.append_record(scratch_);
        slot = static_cast<std::int32_t>(kPoolFlag | record);
    }
    // Must follow the assignment to `slot`: compaction copies only records that slots name, so the
    // new one would otherwise be left behind in a dropped chunk.
    s.compact(compact_min_dead_);
    if (!blocks_.empty()) {
        // Lines come in order from batches: the block of the last write is tried first.
        if (block_hint_ >= blocks_.size() || blocks_[block_hint_].first > line ||
            block_end(block_hint_) <= line) {
            block_hint_ = block_of(line);
        }
        // The summary follows the write unless it removed the widest known line: a sweep that
        // fills the lines in leaves no block to walk again.
        Block& block = blocks_[block_hint_];
        if (!block.stale) {
            // From the words themselves: reading the record back costs a parse.
            const std::uint64_t width =
                slot >= 0 ? known_width(slot) : narrowest_known_width(words);
            // In a block whose widest is 120, changing the 120 line to 80 makes it stale, as
            // another line may now be the widest; changing a 60 line to 80 needs no recount. If
            // the widest line becomes unknown, `widest` may stay too high, which costs
            // first_unknown a walk through the block but does not change its answer.
            if (old_width == kNeverKnown) {
                --block.unknown;
            } else if (old_width >= block.widest && width < old_width) {
                block.stale = true;
            }
            if (width == kNeverKnown)
                ++block.unknown;
            else
                block.widest = std::max(block.widest, width);
        }
    }
}

std::optional<StoredLineWords> DocWordCache::entry(std::uint32_t line) const {
    if (line >= line_count()) return std::nullopt;
    const std::int32_t v = slot(line);
    if (v == kAbsent) return std::nullopt;
    if (v >= 0) {
        StoredLineWords w;
        // Reverses pack(). The word fields keep their defaults, since only lines without words are
        // packed.
        w.columns = static_cast<std::uint32_t>(v / 164);
        w.indent = static_cast<std::uint32_t>((v / 4) % 41);
        w.kind = (v / 2) % 2 != 0 ? LineWordsKind::kMeasureLine : LineWordsKind::kViewMeasured;
        w.usable = v % 2 != 0;
        return w;
    }
    const std::uint32_t record = record_of(v);
    if (record >= storage_->record_count) return std::nullopt;
    auto r = parse_record(record_view(record), true);
    if (!r) return std::nullopt;
    return std::move(r->words);
}

bool DocWordCache::has_entry(std::uint32_t line) const {
    return line < line_count() && slot(line) != kAbsent;
}

bool DocWordCache::rows_known(std::uint32_t line, std::uint32_t column_width) const {
    if (line >= line_count()) return false;
    const std::int32_t v = slot(line);
    if (v == kAbsent) return false;
    // Reads usable and columns straight from the packed value. known_width must apply the same
    // rule, or first_unknown and this method would disagree about a line.
    if (v >= 0) return v % 2 != 0 && column_width >= static_cast<std::uint32_t>(v / 164);
    const std::uint32_t record = record_of(v);
    if (record >= storage_->record_count) return false;
    const auto r = parse_record(record_view(record), false);
    return r && layout::rows_known(r->words, column_width);
}

void DocWordCache::splice_lines(std::uint32_t at, std::int64_t remove, std::int64_t insert) {
    const std::uint32_t n = line_count();
    const std::uint32_t at2 = std::min(at, n);
    // A negative `remove` counts as zero, and the insertion is capped so that the new line count
    // still fits 32 bits.
    const auto remove2 = static_cast<std::uint32_t>(
        std::min<std::int64_t>(n - at2, std::max<std::int64_t>(0, remove)));
    const auto insert2 = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(insert, 0, std::int64_t{0xFFFFFFFFu} - (n - remove2)));
    if (remove2 == 0 && insert2 == 0) return;
    // Has to run before the slots are spliced: the end of the last block is taken from
    // line_count(), which must still be the old count.
    splice_blocks(at2, remove2, insert2, n);
    Storage& s = writable();
    s.splice_slots(at2, remove2, insert2);
    run_hint_ = 0;
    if (at2 < measured_lines_) {
        if (measured_lines_ < std::uint64_t{at2} + remove2) {
            measured_lines_ = at2;
        } else {
            measured_lines_ = static_cast<std::uint32_t>(measured_lines_ + insert2 - remove2);
        }
    }
    s.compact(compact_min_dead_);
}

// Absent, unusable and unreadable entries all give kNeverKnown, which has to lie above any 32-bit
// column width for the comparison in first_unknown to stop at them.
std::uint64_t DocWordCache::known_width(std::int32_t v) const {
    if (v == kAbsent) return kNeverKnown;
    if (v >= 0) return v % 2 != 0 ? static_cast<std::uint64_t>(v / 164) : kNeverKnown;
    const std::uint32_t record = record_of(v);
    if (record >= storage_->record_count) return kNeverKnown;
    const auto r = parse_record(record_view(record), false);
    return r ? narrowest_known_width(r->words) : kNeverKnown;
}

std::size_t DocWordCache::block_of(std::uint32_t line) const {
    const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), line,
                                     [](std::uint32_t l, const Block& b) { return l < b.first; });
    return it == blocks_.begin() ? 0 : static_cast<std::size_t>(it - blocks_.begin()) - 1;
}

std::uint32_t DocWordCache::block_end(std::size_t block) const {
    return block + 1 < blocks_.size() ? blocks_[block + 1].first : line_count();
}

void DocWordCache::make_blocks(std::uint32_t first, std::uint32_t end, bool stale,
                               std::vector<Block>& out) const {
    // The 64-bit counter cannot wrap when `end` is near the 32-bit limit. Every line is entered as
    // unknown, which is exact for a reset; elsewhere `stale` forces a recount before the numbers
    // are used.
    for (std::uint64_t b = first; b < end; b += kBlockLines) {
        const auto lines =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockLines, end - b));
        out.push_back(Block{static_cast<std::uint32_t>(b), 0, lines, stale});
    }
}

void DocWordCache::splice_blocks(std::uint32_t at, std::uint32_t remove, std::uint32_t insert,
                                 std::uint32_t old_count) {
    const std::uint32_t new_count = old_count - remove + insert;
    if (blocks_.empty() || old_count == 0) {
        blocks_.clear();
        make_blocks(0, new_count, true, blocks_);
        return;
    }
    // The blocks the removed lines and the insertion point fall in become one stale run.
    const std::size_t b0 = block_of(std::min(at, old_count - 1));
    const std::size_t b1 = remove > 0 ? block_of(at + remove - 1) : b0;
    const std::uint32_t first = blocks_[b0].first;
    const std::uint32_t end = block_end(b1) - remove + insert;
    std::vector<Block> pieces;
    if (end - first <= 2 * kBlockLines) {
        if (end > first) pieces.push_back(Block{first, 0, end - first, true});
    } else {
        make_blocks(first, end, true, pieces);
    }
    const auto from = blocks_.begin() + static_cast<std::ptrdiff_t>(b0);
    blocks_.erase(from, from + static_cast<std::ptrdiff_t>(b1 - b0 + 1));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b0), pieces.begin(), pieces.end());
    for (std::size_t i = b0 + pieces.size(); i < blocks_.size(); ++i)
        blocks_[i].first = blocks_[i].first - remove + insert;
}

std::uint32_t DocWordCache::first_unknown(std::uint32_t line, std::uint32_t column_width) const {
    const std::uint32_t n = line_count();
    if (line >= n) return line;
    for (std::size_t b = block_of(line); b < blocks_.size(); ++b) {
        Block& block = blocks_[b];
        const std::uint32_t end = block_end(b);
        // Counts the whole block even when `line` lies inside it, because the summary is kept for
        // later queries that may start elsewhere.
        if (block.stale) {
            std::uint64_t widest = 0;
            std::uint32_t unknown = 0;
            for (std::uint32_t l = block.first; l < end; ++l) {
                const std::uint64_t width = known_width(slot(l));
                if (width == kNeverKnown)
                    ++unknown;
                else
                    widest = std::max(widest, width);
            }
            block.widest = widest;
            block.unknown = unknown;
            block.stale = false;
        }
        // A block that fails this test may still hold no hit, for instance when its unknown lines
        // come before `line`; the search then moves on to the next block.
        if (block.unknown == 0 && column_width >= block.widest) continue;
        for (std::uint32_t l = std::max(line, block.first); l < end; ++l)
            if (column_width < known_width(slot(l))) return l;
    }
    return n;
}

void DocWordCache::set_measured_lines(std::uint32_t value) {
    // Clamped so that the measured part never reaches past the document.
    measured_lines_ = std::min(value, line_count());
}

}  // namespace editor::layout
