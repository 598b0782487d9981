#pragma once

// The append-only buffer that receives every inserted byte of a piece table. Bytes never move:
// they live in chunks that are never reallocated or freed while the buffer lives, so a snapshot
// read on a worker thread stays valid while the owning thread keeps appending. One append is
// always contiguous (it never straddles two chunks), so every piece maps to one span.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace editor {

class AddBuffer {
  public:
    // Chunks start at this capacity and double up to kMaxChunk (an append larger than that gets
    // a chunk of its own size).
    static constexpr uint64_t kFirstChunk = 64 * 1024;
    static constexpr uint64_t kMaxChunk = 64 * 1024 * 1024;

    AddBuffer();
    AddBuffer(const AddBuffer&) = delete;
    AddBuffer& operator=(const AddBuffer&) = delete;
    ~AddBuffer();

    // Logical size: the offset the next append gets. Owning thread only.
    uint64_t size() const { return size_; }

    // Appends the bytes and returns the offset of the first one. Owning thread only.
    uint64_t append(std::string_view bytes);

    // Pointer to the byte at `offset` (below size() when the piece was made); the bytes of the
    // append that holds it follow contiguously. Safe from any thread.
    const char* bytes_at(uint64_t offset) const;

  private:
    struct Chunk {
        uint64_t base = 0;  // logical offset of the chunk's first byte
        uint64_t capacity = 0;
        std::unique_ptr<char[]> bytes;
    };
    // A published, immutable-prefix array of chunk pointers. Outgrown arrays are kept until the
    // buffer dies, because a reader may still be searching one.
    struct Directory {
        size_t capacity = 0;
        std::unique_ptr<const Chunk*[]> entries;
    };

    void add_chunk(uint64_t capacity);

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<std::unique_ptr<Directory>> directories_;
    std::atomic<const Directory*> directory_{nullptr};
    std::atomic<size_t> published_{0};
    uint64_t size_ = 0;
    uint64_t used_in_last_ = 0;
};

}  // namespace editor
