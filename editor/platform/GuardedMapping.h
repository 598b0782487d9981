#pragma once

// A read-only file mapping that survives the file being truncated behind our back. This platform
// lets another program shrink a file we have mapped; touching a page past the new end raises
// SIGBUS. A process-wide handler looks the faulting address up among the registered mappings,
// maps zero pages from the faulting page to the mapping's end (so the read continues, seeing
// zeros) and marks the mapping as changed on disk. Faults outside every registered mapping go on
// to the handler that was installed before ours.

#include <cstdint>

#include "editor/platform/FileSystem.h"

namespace editor::platform {

class GuardedMapping {
  public:
    // At most this many guarded mappings exist at once; past it, map() fails and the caller
    // falls back to reading the file.
    static constexpr int kMaxMappings = 4096;

    GuardedMapping() = default;
    GuardedMapping(GuardedMapping&& other) noexcept;
    GuardedMapping& operator=(GuardedMapping&& other) noexcept;
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;
    ~GuardedMapping() { reset(); }

    // Maps the first `size` bytes (size > 0) of the open file read-only and guards them.
    // An empty mapping (valid() false) when mapping fails or every slot is taken.
    static GuardedMapping map(const ReadHandle& handle, uint64_t size, bool sequential = false);

    // Unregisters, then unmaps.
    void reset();

    bool valid() const { return data_ != nullptr; }
    const unsigned char* data() const { return data_; }
    uint64_t size() const { return size_; }

    // True once a read hit a page the file no longer backs; the bytes from there on read as 0.
    bool changed_on_disk() const;

  private:
    const unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
    int slot_ = -1;
};

// Unmapping walks the mapping's page tables: tens of milliseconds for a large file. A caller
// done with a mapping hands it here so its result is not held back by that: a mapping of at
// least kBackgroundReleaseBytes is unmapped by a thread of its own, a smaller one at once.
inline constexpr uint64_t kBackgroundReleaseBytes = 32ull << 20;
void release_in_background(GuardedMapping mapping);

// Returns once every mapping handed over before the call is unmapped.
void wait_for_background_releases();

}  // namespace editor::platform
