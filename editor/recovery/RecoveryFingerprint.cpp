#include "editor/recovery/RecoveryFingerprint.h"

#include <algorithm>
#include <memory>
#include <span>

#include "editor/ByteFormat.h"
#include "editor/platform/FileSystem.h"

namespace editor::recovery {

std::optional<Fingerprint> fingerprint(const std::filesystem::path& path, uint64_t block) {
    try {
        auto handle = platform::open_regular_for_read(path);
        if (!handle) return std::nullopt;
        const auto info = platform::file_info(*handle);
        if (!info) return std::nullopt;
        block = std::max<uint64_t>(block, 1);
        const uint64_t buffer_size = std::min(block, std::max<uint64_t>(info->size, 1));
        auto buffer = std::make_unique<unsigned char[]>(buffer_size);

        // Hashes the size the file had when opened; a file cut short meanwhile ends the hash
        // where its bytes end, so size and hash always describe the same bytes.
        uint64_t hash = kRecordHashStart;
        uint64_t done = 0;
        while (done < info->size) {
            const uint64_t want = std::min(buffer_size, info->size - done);
            const int64_t got = platform::read_at(*handle, done, buffer.get(), want);
            if (got < 0) return std::nullopt;
            hash = fnv1a64_update(
                hash, std::span<const unsigned char>(buffer.get(), static_cast<size_t>(got)));
            done += static_cast<uint64_t>(got);
            if (static_cast<uint64_t>(got) < want) break;
        }
        return Fingerprint{done, info->modified.unix_ms(), hash};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace editor::recovery
