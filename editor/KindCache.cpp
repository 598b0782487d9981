/*
 * Sorts file names into plain and rich by extension. A path is cut to its UTF-8 file name, whose
 * answer comes from kinds_ or else from the extractor, and is then stored. The map changes without
 * a lock, so threads must not share one cache.
 */
#include "editor/KindCache.h"

namespace editor {
namespace {

std::filesystem::path utf8_path(std::string_view s) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

}  // namespace

KindCache::KindCache(const TextExtractor* extractor)
    : extractor_(extractor != nullptr && extractor->can_extract && extractor->extract ? extractor
                                                                                      : nullptr) {}

std::string_view KindCache::extension(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return {};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

uint8_t KindCache::kind_of_name(std::string_view name) {
    if (extractor_ == nullptr) return 0;
    const std::string ext(extension(name));
    // Names without an extension share the key "", so the answer for the first of them, say
    // Makefile, also serves README.
    const auto it = kinds_.find(ext);
    if (it != kinds_.end()) return it->second;
    const uint8_t kind = extractor_->can_extract(utf8_path(name)) ? 1 : 0;
    kinds_.emplace(ext, kind);
    return kind;
}

uint8_t KindCache::kind_of_path(const std::filesystem::path& path) {
    if (extractor_ == nullptr) return 0;
    std::string name;
    try {
        const std::u8string u8 = path.filename().u8string();
        name.assign(reinterpret_cast<const char*>(u8.data()), u8.size());
    } catch (...) {
        // A name that cannot be turned into UTF-8 has no key, so the extractor is asked each time
        // and nothing is stored.
        return extractor_->can_extract(path) ? 1 : 0;
    }
    return kind_of_name(name);
}

}  // namespace editor
