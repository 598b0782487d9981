#pragma once

// The simple case folding used wherever case is ignored outside regular expressions (the literal
// matcher and the content index), and the word-byte rule of whole-word matching.

#include <cstdint>

namespace editor {

// Folds ASCII, Latin-1, Greek and Cyrillic capitals to small letters; every other code point is
// returned unchanged. Each fold keeps the length of the UTF-8 form, so a case-blind match is always
// as long as its pattern.
constexpr uint32_t fold_code_point(uint32_t cp) {
    if (cp >= 0x41 && cp <= 0x5A) return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

// Any byte of a multi-byte UTF-8 character counts as a word byte, so a match glued to a non-ASCII
// letter is not a whole word.
constexpr bool is_word_byte(unsigned char b) {
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
           (b >= 'a' && b <= 'z') || b == '_';
}

}  // namespace editor
