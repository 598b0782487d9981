// The patch reader and the placing of its hunks on arbitrary bytes. The first byte gives the
// length of a text that follows it; the rest is the blob. An accepted blob must encode back to
// itself, and locating and applying its hunks on the text must stay in bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/recovery/Patch.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = std::min<size_t>(data[0], input.size());
    const std::string_view text = input.substr(0, cut);
    const std::string_view blob = input.substr(cut);

    const auto hunks = editor::patch::decode(blob);
    if (!hunks) return 0;
    check(editor::patch::encode(*hunks) == blob);

    const auto located = editor::patch::locate(text, *hunks);
    if (located.conflicts == 0) {
        check(located.positions.size() == hunks->size());
        uint64_t previous = 0;
        for (size_t i = 0; i < hunks->size(); ++i) {
            check(located.positions[i] <= text.size());
            check(i == 0 || located.positions[i] >= previous);
            previous = located.positions[i];
        }
        editor::patch::apply(text, *hunks, located.positions);
    } else {
        check(located.positions.empty());
    }
    if (editor::patch::applies_exactly(text, *hunks)) {
        std::vector<uint64_t> offsets;
        for (const auto& hunk : *hunks) offsets.push_back(hunk.offset);
        editor::patch::apply(text, *hunks, offsets);
    }
    return 0;
}
