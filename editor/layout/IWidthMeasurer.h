#pragma once

#include <cstdint>
#include <string_view>

namespace editor::layout {

// Font metrics of a view. None of the operations fails.
class IWidthMeasurer {
public:
    virtual ~IWidthMeasurer() = default;
    // Advance of one space: the least wrap width, one cell-grid column and the tab-stop unit.
    // A value of 0 or less gives one column per row and tabs one space advance wide.
    virtual float space_advance() const = 0;
    // Advance of one grapheme cluster given as UTF-8 bytes.
    virtual float measure(std::string_view cluster) const = 0;
    // Starts at 1 and grows whenever the font changes; layouts made under another key are stale.
    virtual std::uint64_t metrics_key() const = 0;
};

}  // namespace editor::layout
