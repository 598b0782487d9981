#include "editor/layout/DocWordCache.h"

#include <algorithm>

#include "editor/layout/LineMeasure.h"

namespace editor::layout {
namespace {

constexpr std::uint32_t kPackLimit = 41;

bool packable(const LineWords& w) {
    return w.words.empty() && w.columns < kPackLimit && w.indent < kPackLimit;
}

std::int32_t pack(const LineWords& w) {
    return static_cast<std::int32_t>((w.columns * kPackLimit + w.indent) * 4 +
                                     (w.kind == 1 ? 2u : 0u) + (w.usable ? 1u : 0u));
}

struct ParsedRecord {
    StoredLineWords words;
    std::uint64_t length = 0;
};

std::optional<ParsedRecord> parse_record(const std::string& pool, std::uint64_t offset,
                                         bool with_bytes) {
    if (offset >= pool.size()) return std::nullopt;
    std::string_view bytes(pool);
    std::size_t pos = static_cast<std::size_t>(offset);
    std::uint64_t columns = 0, indent = 0, count = 0, length = 0;
    if (!read_varint(bytes, pos, columns) || !read_varint(bytes, pos, indent) ||
        pos >= bytes.size()) {
        return std::nullopt;
    }
    const auto flags = static_cast<unsigned char>(bytes[pos++]);
    if (!read_varint(bytes, pos, count) || !read_varint(bytes, pos, length) ||
        length > bytes.size() - pos || columns > 0xFFFFFFFFu || indent > 0xFFFFFFFFu ||
        count > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    ParsedRecord r;
    r.words.columns = static_cast<std::uint32_t>(columns);
    r.words.indent = static_cast<std::uint32_t>(indent);
    r.words.kind = (flags & 2u) ? 1 : 0;
    r.words.usable = (flags & 1u) != 0;
    r.words.word_count = static_cast<std::uint32_t>(count);
    if (with_bytes) r.words.word_bytes.assign(bytes.substr(pos, static_cast<std::size_t>(length)));
    r.length = pos + length - offset;
    return r;
}

}  // namespace

std::uint64_t DocWordCache::Storage::record_length(std::uint64_t offset) const {
    const auto r = parse_record(pool, offset, false);
    return r ? r->length : 0;
}

void DocWordCache::Storage::release_slot(std::uint32_t line) {
    const std::int32_t v = line_slots[line];
    if (v >= 0 || v == kAbsent) return;
    const std::uint32_t record = static_cast<std::uint32_t>(v) & ~kPoolFlag;
    if (record < record_offsets.size()) {
        dead_bytes += record_length(record_offsets[record]);
        free_records.push_back(record);
    }
    line_slots[line] = kAbsent;
}

void DocWordCache::Storage::compact(std::uint64_t min_dead_bytes) {
    if (dead_bytes <= min_dead_bytes || dead_bytes * 2 < pool.size()) return;
    std::string fresh;
    fresh.reserve(pool.size() - std::min<std::uint64_t>(dead_bytes, pool.size()));
    for (std::int32_t v : line_slots) {
        if (v >= 0 || v == kAbsent) continue;
        const std::uint32_t record = static_cast<std::uint32_t>(v) & ~kPoolFlag;
        if (record >= record_offsets.size()) continue;
        const std::uint64_t offset = record_offsets[record];
        const std::uint64_t length = record_length(offset);
        record_offsets[record] = fresh.size();
        fresh.append(pool, static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    pool = std::move(fresh);
    dead_bytes = 0;
}

DocWordCache::DocWordCache(const DocWordCache& other)
    : storage_(other.storage_),
      shared_(other.storage_ != nullptr),
      measured_lines_(other.measured_lines_),
      compact_min_dead_(other.compact_min_dead_),
      blocks_(other.blocks_) {
    if (storage_) other.shared_ = true;
}

DocWordCache& DocWordCache::operator=(const DocWordCache& other) {
    if (this == &other) return *this;
    storage_ = other.storage_;
    shared_ = storage_ != nullptr;
    if (storage_) other.shared_ = true;
    measured_lines_ = other.measured_lines_;
    compact_min_dead_ = other.compact_min_dead_;
    blocks_ = other.blocks_;
    return *this;
}

DocWordCache::Storage& DocWordCache::writable() {
    if (!storage_) {
        storage_ = std::make_shared<Storage>();
    } else if (shared_) {
        storage_ = std::make_shared<Storage>(*storage_);
    }
    shared_ = false;
    return *storage_;
}

std::uint32_t DocWordCache::line_count() const {
    return storage_ ? static_cast<std::uint32_t>(storage_->line_slots.size()) : 0;
}

void DocWordCache::reset(std::uint32_t line_count) {
    storage_ = std::make_shared<Storage>();
    storage_->line_slots.assign(line_count, kAbsent);
    shared_ = false;
    measured_lines_ = 0;
    blocks_.clear();
    // Every line starts absent: never known, and exact so.
    make_blocks(0, line_count, false, blocks_);
}

void DocWordCache::set_line(std::uint32_t line, const LineWords& words) {
    if (line >= line_count()) return;
    Storage& s = writable();
    s.release_slot(line);
    if (packable(words)) {
        s.line_slots[line] = pack(words);
    } else {
        std::uint32_t record = 0;
        if (!s.free_records.empty()) {
            record = s.free_records.back();
            s.free_records.pop_back();
            s.record_offsets[record] = s.pool.size();
        } else {
            record = static_cast<std::uint32_t>(s.record_offsets.size());
            s.record_offsets.push_back(s.pool.size());
        }
        const std::string word_bytes = encode_words(words.words);
        append_varint(s.pool, words.columns);
        append_varint(s.pool, words.indent);
        s.pool.push_back(static_cast<char>((words.kind == 1 ? 2 : 0) | (words.usable ? 1 : 0)));
        append_varint(s.pool, words.words.size());
        append_varint(s.pool, word_bytes.size());
        s.pool += word_bytes;
        s.line_slots[line] = static_cast<std::int32_t>(kPoolFlag | record);
    }
    s.compact(compact_min_dead_);
    if (!blocks_.empty()) blocks_[block_of(line)].stale = true;
}

std::optional<StoredLineWords> DocWordCache::entry(std::uint32_t line) const {
    if (line >= line_count()) return std::nullopt;
    const std::int32_t v = storage_->line_slots[line];
    if (v == kAbsent) return std::nullopt;
    if (v >= 0) {
        StoredLineWords w;
        w.columns = static_cast<std::uint32_t>(v / 164);
        w.indent = static_cast<std::uint32_t>((v / 4) % 41);
        w.kind = static_cast<std::uint8_t>((v / 2) % 2);
        w.usable = v % 2 != 0;
        return w;
    }
    const std::uint32_t record = static_cast<std::uint32_t>(v) & ~kPoolFlag;
    if (record >= storage_->record_offsets.size()) return std::nullopt;
    auto r = parse_record(storage_->pool, storage_->record_offsets[record], true);
    if (!r) return std::nullopt;
    return std::move(r->words);
}

bool DocWordCache::rows_known(std::uint32_t line, std::uint32_t column_width) const {
    if (line >= line_count()) return false;
    const std::int32_t v = storage_->line_slots[line];
    if (v == kAbsent) return false;
    if (v >= 0) return v % 2 != 0 && column_width >= static_cast<std::uint32_t>(v / 164);
    const std::uint32_t record = static_cast<std::uint32_t>(v) & ~kPoolFlag;
    if (record >= storage_->record_offsets.size()) return false;
    const auto r = parse_record(storage_->pool, storage_->record_offsets[record], false);
    return r && layout::rows_known(r->words, column_width);
}

void DocWordCache::splice_lines(std::uint32_t at, std::int64_t remove, std::int64_t insert) {
    const std::uint32_t n = line_count();
    const std::uint32_t at2 = std::min(at, n);
    const auto remove2 = static_cast<std::uint32_t>(
        std::min<std::int64_t>(n - at2, std::max<std::int64_t>(0, remove)));
    const auto insert2 = static_cast<std::uint64_t>(std::max<std::int64_t>(0, insert));
    if (remove2 == 0 && insert2 == 0) return;
    splice_blocks(at2, remove2, static_cast<std::uint32_t>(insert2), n);
    Storage& s = writable();
    for (std::uint32_t i = at2; i < at2 + remove2; ++i) s.release_slot(i);
    s.line_slots.erase(s.line_slots.begin() + at2, s.line_slots.begin() + at2 + remove2);
    s.line_slots.insert(s.line_slots.begin() + at2, static_cast<std::size_t>(insert2), kAbsent);
    if (at2 < measured_lines_) {
        if (measured_lines_ < std::uint64_t{at2} + remove2) {
            measured_lines_ = at2;
        } else {
            measured_lines_ = static_cast<std::uint32_t>(measured_lines_ + insert2 - remove2);
        }
    }
    s.compact(compact_min_dead_);
}

std::uint64_t DocWordCache::known_width(std::uint32_t line) const {
    const std::int32_t v = storage_->line_slots[line];
    if (v == kAbsent) return kNeverKnown;
    if (v >= 0) return v % 2 != 0 ? static_cast<std::uint64_t>(v / 164) : kNeverKnown;
    const std::uint32_t record = static_cast<std::uint32_t>(v) & ~kPoolFlag;
    if (record >= storage_->record_offsets.size()) return kNeverKnown;
    const auto r = parse_record(storage_->pool, storage_->record_offsets[record], false);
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
    for (std::uint64_t b = first; b < end; b += kBlockLines)
        out.push_back(Block{static_cast<std::uint32_t>(b), kNeverKnown, stale});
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
        if (end > first) pieces.push_back(Block{first, kNeverKnown, true});
    } else {
        make_blocks(first, end, true, pieces);
    }
    const auto from = blocks_.begin() + static_cast<std::ptrdiff_t>(b0);
    blocks_.erase(from, from + static_cast<std::ptrdiff_t>(b1 - b0 + 1));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b0), pieces.begin(),
                   pieces.end());
    for (std::size_t i = b0 + pieces.size(); i < blocks_.size(); ++i)
        blocks_[i].first = blocks_[i].first - remove + insert;
}

std::uint32_t DocWordCache::first_unknown(std::uint32_t line, std::uint32_t column_width) const {
    const std::uint32_t n = line_count();
    if (line >= n) return line;
    for (std::size_t b = block_of(line); b < blocks_.size(); ++b) {
        Block& block = blocks_[b];
        const std::uint32_t end = block_end(b);
        if (block.stale) {
            std::uint64_t widest = 0;
            for (std::uint32_t l = block.first; l < end; ++l)
                widest = std::max(widest, known_width(l));
            block.width = widest;
            block.stale = false;
        }
        if (column_width >= block.width) continue;
        for (std::uint32_t l = std::max(line, block.first); l < end; ++l)
            if (column_width < known_width(l)) return l;
    }
    return n;
}

void DocWordCache::set_measured_lines(std::uint32_t value) {
    measured_lines_ = std::min(value, line_count());
}

}  // namespace editor::layout
