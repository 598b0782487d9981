#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace editor::layout {

// The document text as the fold queries read it: lines and their bytes, visited in chunks.
class ILineSource {
public:
    virtual ~ILineSource() = default;
    virtual std::uint32_t line_count() const = 0;
    // Offset of the line's first byte; size() for a line past the last.
    virtual std::uint64_t line_start(std::uint32_t line) const = 0;
    virtual std::uint64_t size() const = 0;
    // Visits the bytes of [pos, pos + len) in order until `fn` returns false.
    virtual void for_each_chunk(std::uint64_t pos, std::uint64_t len,
                                const std::function<bool(std::string_view)>& fn) const = 0;
};

}  // namespace editor::layout
