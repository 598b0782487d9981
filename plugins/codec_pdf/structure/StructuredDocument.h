#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The result of structure recovery: blocks in reading order with styled inline text.
namespace pdfimport {

// Kinds and alignments of the records; the writer writes any other value as nothing or as no
// attribute.
enum class BlockKind : int32_t {
    paragraph = 0,
    heading = 1,
    list = 2,
    image = 3,
    plain = 4,  // a paragraph always written without alignment (notes)
};

enum class BlockAlignment : int32_t {
    left = 0,
    center = 1,
    right = 2,
    justify = 3,
};

// Style bits of an inline run.
inline constexpr uint8_t kInlineBold = 1;
inline constexpr uint8_t kInlineItalic = 2;
inline constexpr uint8_t kInlineUnderline = 4;
inline constexpr uint8_t kInlineStrike = 8;

struct InlineRun {
    std::string text;
    uint8_t flags = 0;
    std::string href;  // empty: not a link
};

struct StructuredListItem {
    int32_t level = 1;
    uint32_t list_kind = 0;  // 1 numbered, anything else bulleted
    int32_t number_style = 0;
    int32_t start = 1;
    std::vector<InlineRun> runs;
};

struct StructuredBlock {
    BlockKind kind = BlockKind::paragraph;
    int32_t heading_level = 0;
    BlockAlignment alignment = BlockAlignment::left;
    std::vector<InlineRun> runs;
    std::vector<StructuredListItem> items;
    int32_t image_index = -1;
    int32_t page = 0;
};

struct StructuredDocument {
    std::vector<StructuredBlock> blocks;
    bool used_struct_tree = false;
    std::vector<std::string> warnings;
    bool cancelled = false;
};

}  // namespace pdfimport
