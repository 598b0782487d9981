#pragma once

// What a file looked like when a document was last loaded or saved: its size, last-write time and
// a hash of all its bytes. A recovery record carries it so that the restore can tell whether the
// file on disk is still the one its patch was made against.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace editor::recovery {

struct Fingerprint {
    uint64_t size = 0;
    int64_t mtime_ms = 0;  // milliseconds since 1970-01-01 UTC, rounded down
    uint64_t hash = 0;     // fnv1a64 of all bytes

    bool operator==(const Fingerprint&) const = default;
};

// Bytes read per call; large enough that the hash, not the reading, sets the pace.
inline constexpr uint64_t kFingerprintBlock = 4 * 1024 * 1024;

// No value when the file cannot be examined (missing, not a regular file, unreadable). The file is
// read, never mapped, so another program truncating it meanwhile cannot fault the reader; links
// are followed. `block` is the read size (tests use small ones).
std::optional<Fingerprint> fingerprint(const std::filesystem::path& path,
                                       uint64_t block = kFingerprintBlock);

}  // namespace editor::recovery
