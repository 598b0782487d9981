#pragma once

// Where an edit made in the Markdown preview lands in the source: the preview reports a block by
// its source lines and its new text; this turns that into bytes of the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/Document.h"

namespace qel_app {

struct PreviewEdit {
    uint64_t start = 0;
    uint64_t end = 0;  // exclusive
    std::string text;
    bool operator==(const PreviewEdit&) const = default;
};

// Lines [ls, le) replaced by `text` (UTF-8). Nothing when the lines are not in the document or its
// line index is not complete yet. A blank text empties the block together with the blank lines
// after it, or, when only blank lines follow, with those before it.
std::optional<PreviewEdit> preview_edit_range(const editor::Document& document, int ls, int le,
                                              std::string_view text);

}  // namespace qel_app
