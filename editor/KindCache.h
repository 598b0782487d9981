#pragma once

// Which files of one search are rich documents: the extractor is asked once per extension.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "editor/TextExtractor.h"

namespace editor {

class KindCache {
  public:
    // `extractor` may be null; it is used only when both its functions are set.
    explicit KindCache(const TextExtractor* extractor);

    // 0 plain, 1 rich. Extensions are compared bytewise, so ".epub" and ".EPUB" are asked apart.
    uint8_t kind_of_name(std::string_view name);
    uint8_t kind_of_path(const std::filesystem::path& path);

    // The bytes from the last dot that is not the first character; "" for ".", ".." and names
    // without such a dot.
    static std::string_view extension(std::string_view name);

    const TextExtractor* extractor() const { return extractor_; }

  private:
    const TextExtractor* extractor_ = nullptr;
    std::unordered_map<std::string, uint8_t> kinds_;
};

}  // namespace editor
