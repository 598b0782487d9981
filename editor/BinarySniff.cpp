/*
 * Classifies a file as text or binary from its first bytes. The cheap overrides and the byte-order
 * mark are tested before the NUL scan, because UTF-16 and UTF-32 text normally contains NUL bytes.
 */
#include "editor/BinarySniff.h"

#include <algorithm>
#include <cstring>

namespace editor {

bool has_unicode_bom(std::string_view head) {
    // The explicit length of 4 is needed because a view built from the bare literal would end at
    // its first NUL.
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("\xFF\xFE\x00\x00", 4) ||
                             head.substr(0, 4) == std::string_view("\x00\x00\xFE\xFF", 4)))
        return true;
    if (head.size() >= 3 && head.substr(0, 3) == "\xEF\xBB\xBF") return true;
    return head.size() >= 2 && (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF");
}

bool looks_binary(std::string_view head) {
    const size_t n = std::min<size_t>(head.size(), kBinarySniffBytes);
    if (n == 0) return false;
    return std::memchr(head.data(), 0, n) != nullptr;
}

bool is_binary_prefix(bool open_as_text, bool plugin_claims, std::string_view head) {
    if (open_as_text || plugin_claims || has_unicode_bom(head)) return false;
    return looks_binary(head);
}

uint32_t binary_prefix_verdict(uint32_t value, bool open_as_text, bool plugin_claims,
                               std::string_view head) {
    // Adding 1 keeps a binary result for value 0 distinct from the 0 that means not binary.
    return is_binary_prefix(open_as_text, plugin_claims, head) ? value + 1 : 0;
}

}  // namespace editor
