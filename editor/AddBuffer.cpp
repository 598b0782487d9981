/*
 * Stores appended text in chunks and finds a byte again from its logical offset. append fills the
 * last chunk or has add_chunk start another, which is made visible to readers through a directory
 * of chunk pointers that bytes_at searches without a lock. The atomics publish chunks, not the
 * bytes later copied into them, so a reader must receive its offset from the owning thread through
 * some synchronisation.
 */
#include "editor/AddBuffer.h"

#include <algorithm>
#include <cstring>

namespace editor {

AddBuffer::AddBuffer() = default;
AddBuffer::~AddBuffer() = default;

void AddBuffer::add_chunk(uint64_t capacity) {
    auto chunk = std::make_unique<Chunk>();
    chunk->base = size_;
    chunk->capacity = capacity;
    chunk->bytes = std::make_unique_for_overwrite<char[]>(capacity);
    const Directory* dir = directory_.load(std::memory_order_relaxed);
    size_t count = published_.load(std::memory_order_relaxed);
    if (dir == nullptr || count == dir->capacity) {
        auto grown = std::make_unique<Directory>();
        grown->capacity = dir == nullptr ? 16 : dir->capacity * 2;
        grown->entries = std::make_unique<const Chunk*[]>(grown->capacity);
        for (size_t i = 0; i < count; ++i) grown->entries[i] = dir->entries[i];
        dir = grown.get();
        directories_.push_back(std::move(grown));
    }
    // Entries below `published_` never change, so writing the next slot races with no reader.
    dir->entries[count] = chunk.get();
    chunks_.push_back(std::move(chunk));
    // The directory is stored before the count and bytes_at loads them in the reverse order, so a
    // reader that sees the new count also gets a directory holding that many entries.
    directory_.store(dir, std::memory_order_release);
    published_.store(count + 1, std::memory_order_release);
    used_in_last_ = 0;
}

uint64_t AddBuffer::append(std::string_view bytes) {
    uint64_t start = size_;
    if (bytes.empty()) return start;
    uint64_t length = bytes.size();
    // A tail too short for the whole append stays unused. Chunk bases come from size_, which
    // counts only stored bytes, so logical offsets have no gap.
    if (chunks_.empty() || chunks_.back()->capacity - used_in_last_ < length) {
        uint64_t next =
            chunks_.empty() ? kFirstChunk : std::min(kMaxChunk, chunks_.back()->capacity * 2);
        // After a 64 KiB chunk, a 200 KiB append gets exactly 200 KiB, not 128.
        add_chunk(std::max(next, length));
    }
    Chunk& last = *chunks_.back();
    std::memcpy(last.bytes.get() + used_in_last_, bytes.data(), length);
    used_in_last_ += length;
    size_ += length;
    return start;
}

const char* AddBuffer::bytes_at(uint64_t offset) const {
    size_t count = published_.load(std::memory_order_acquire);
    const Directory* dir = directory_.load(std::memory_order_acquire);
    if (count == 0 || dir == nullptr) return nullptr;
    const Chunk* const* first = dir->entries.get();
    // Finds the first chunk that starts beyond the offset; the one before it holds the byte.
    const Chunk* const* hit = std::upper_bound(
        first, first + count, offset, [](uint64_t o, const Chunk* c) { return o < c->base; });
    if (hit == first) return nullptr;
    const Chunk* chunk = *(hit - 1);
    return chunk->bytes.get() + (offset - chunk->base);
}

}  // namespace editor
