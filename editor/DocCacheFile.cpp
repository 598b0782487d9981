#include "editor/DocCacheFile.h"

#include <span>

#include "editor/DocCache.h"
#include "editor/platform/FileSystem.h"

namespace editor::doccache {

std::shared_ptr<const platform::GuardedMapping> map_record_file(const std::filesystem::path& file) {
    platform::FileInfo info;
    auto handle = platform::open_regular_for_read(file, info);
    if (!handle || info.size == 0) return nullptr;
    platform::GuardedMapping mapping = platform::GuardedMapping::map(*handle, info.size);
    if (!mapping.valid()) return nullptr;
    // The descriptor closes here; the mapping stays valid until it is reset.
    return std::make_shared<const platform::GuardedMapping>(std::move(mapping));
}

std::optional<DocRecord> read_mapped_record(
    const std::shared_ptr<const platform::GuardedMapping>& mapping, const DocFingerprint& expected,
    std::string_view key) {
    if (!mapping || !mapping->valid()) return std::nullopt;
    std::optional<DocRecord> record = read_record(
        std::span(mapping->data(), static_cast<size_t>(mapping->size())), expected, key, mapping);
    // Zeros where the file was cut off almost surely fail the checksum; a shrunk file is refused
    // even when they do not.
    if (mapping->changed_on_disk()) return std::nullopt;
    return record;
}

}  // namespace editor::doccache
