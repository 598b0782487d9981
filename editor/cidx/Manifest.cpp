/*
 * Encodes and decodes the manifest, the little-endian record of an index's identity and its
 * segment ids. A fixed 36-byte head holds magic, version, key length, stamp, text limit and id
 * count; the ids follow, and the key fills the rest. Reader and writer must change together, and
 * both insist on strictly increasing ids.
 */
#include "editor/cidx/Manifest.h"

#include <cstring>
#include <string>
#include <string_view>

#include "editor/AtomicFile.h"
#include "editor/ByteFormat.h"
#include "editor/cidx/SmallFile.h"

namespace editor::cidx {
namespace {

// The explicit length 8 keeps the trailing NUL, which a plain literal conversion would drop.
constexpr std::string_view kMagic{"QELCIDX\0", 8};
constexpr uint32_t kVersion = 2;
constexpr uint64_t kFixedSize = 36;

// Equal neighbours fail too, so no id can appear twice; an empty or single-id list passes.
bool strictly_increasing(const std::vector<uint32_t>& ids) {
    for (size_t i = 1; i < ids.size(); ++i) {
        if (ids[i] <= ids[i - 1]) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path segment_path(const std::filesystem::path& folder, uint32_t id) {
    return folder / (std::to_string(id) + ".seg");
}

std::optional<Manifest> read_manifest(const std::filesystem::path& folder) {
    const auto bytes = read_small_file(folder / kManifestName, kManifestReadLimit);
    if (!bytes || bytes->size() < kFixedSize) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
    if (std::memcmp(p, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    if (read_u32_le(p + 8) != kVersion) return std::nullopt;
    const uint64_t key_length = read_u32_le(p + 12);
    const uint64_t count = read_u32_le(p + 32);
    // The size must match exactly: 2 ids and a 10-byte key need 36 + 8 + 10 = 54 bytes. The 64-bit
    // operands keep the sum from wrapping, and passing here bounds the reserve and the id reads
    // below by the bytes really present.
    if (bytes->size() != kFixedSize + 4 * count + key_length) return std::nullopt;
    Manifest m;
    m.identity.stamp = read_u64_le(p + 16);
    m.identity.text_limit = read_u64_le(p + 24);
    m.segment_ids.reserve(count);
    for (uint64_t i = 0; i < count; ++i) m.segment_ids.push_back(read_u32_le(p + 36 + 4 * i));
    if (!strictly_increasing(m.segment_ids)) return std::nullopt;
    m.identity.key = bytes->substr(kFixedSize + 4 * count);
    return m;
}

bool write_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
    const std::string& key = manifest.identity.key;
    // Both lengths are stored in 32 bits, so a larger one would be cut by the casts below.
    if (key.size() > 0xFFFFFFFFu || manifest.segment_ids.size() > 0xFFFFFFFFu) return false;
    if (!strictly_increasing(manifest.segment_ids)) return false;
    std::string bytes(kMagic);
    append_u32_le(bytes, kVersion);
    append_u32_le(bytes, static_cast<uint32_t>(key.size()));
    append_u64_le(bytes, manifest.identity.stamp);
    append_u64_le(bytes, manifest.identity.text_limit);
    append_u32_le(bytes, static_cast<uint32_t>(manifest.segment_ids.size()));
    for (const uint32_t id : manifest.segment_ids) append_u32_le(bytes, id);
    bytes += key;
    AtomicFile file;
    if (!file.open(folder / kManifestName) || !file.write(bytes)) return false;
    return file.commit();
}

}  // namespace editor::cidx
