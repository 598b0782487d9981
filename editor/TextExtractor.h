#pragma once

// What find in files and the index builder need of the application to turn a rich document
// (EPUB, FB2, RTF, PDF...) into searchable text. The core uses it only when both members are set
// and never copies it: it holds a pointer that stays valid for the whole search or build.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace editor {

struct TextExtractor {
    // Whether a document of this name can be turned into text; answered by its extension alone,
    // so the core asks once per extension. Called with a bare file name or a full path.
    std::function<bool(const std::filesystem::path&)> can_extract;
    // The document's plain UTF-8 text from its bytes, or nothing (failed, blank, or given up
    // because `cancel` returned true). May run on several threads at once; an exception it throws
    // is caught by the core and the file gives no result.
    std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view,
                                             const std::function<bool()>& cancel)>
        extract;
};

}  // namespace editor
