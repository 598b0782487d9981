#pragma once

#include <cstdint>

namespace editor::layout {

// A text word: a = columns without trailing spaces, b = columns of the spaces after it.
// A tab: a = 1 when a break opportunity lies just before it, b = 1 when one lies just after it.
struct WordRun {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool tab = false;

    bool operator==(const WordRun&) const = default;
};

}  // namespace editor::layout
