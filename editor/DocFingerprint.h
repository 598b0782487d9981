#pragma once

#include <cstdint>

namespace editor {

// Identifies the file a document-cache record was made from: size, modification time and the
// hashes of its first and last 64 KiB (0 for an empty file).
struct DocFingerprint {
    uint64_t size = 0;
    uint64_t modified_ms = 0;
    uint64_t head_hash = 0;
    uint64_t tail_hash = 0;

    bool operator==(const DocFingerprint&) const = default;
};

}  // namespace editor
