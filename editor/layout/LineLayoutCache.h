#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "editor/layout/LineLayout.h"

namespace editor::layout {

// The four keys a cached layout must match to be used.
struct LayoutKeys {
    std::uint64_t layout_generation = 0;
    float width = 0;
    std::uint64_t metrics_key = 0;
    std::uint64_t indent_generation = 0;
};

// Laid-out lines, most recently used first, at most `capacity` of them.
class LineLayoutCache {
public:
    static constexpr std::uint64_t kCapacity = 4096;

    explicit LineLayoutCache(std::uint64_t capacity = kCapacity) : capacity_(capacity) {}

    static bool keys_match(const LineLayout& layout, const LayoutKeys& keys);

    // The entry when its keys match; the recency order is left alone.
    const LineLayout* find(std::uint32_t line, const LayoutKeys& keys) const;
    // The entry whatever its keys, or null.
    LineLayout* lookup(std::uint32_t line);
    // Replaces or inserts the line's layout at the front, evicting from the back.
    LineLayout& put(std::uint32_t line, LineLayout layout);
    void touch(std::uint32_t line);
    void erase(std::uint32_t line);
    void clear();
    // Drops lines in [first, first + removed] and moves later ones by inserted - removed.
    void shift(std::uint32_t first, std::uint32_t removed, std::uint32_t inserted);

    // Calls `fn(line, layout)` for every cached line.
    template <class Fn>
    void for_each(Fn fn) const {
        for (const Entry& e : entries_) fn(e.line, e.layout);
    }

    std::uint64_t size() const { return entries_.size(); }
    std::uint64_t capacity() const { return capacity_; }

private:
    struct Entry {
        std::uint32_t line;
        LineLayout layout;
    };

    std::uint64_t capacity_;
    std::list<Entry> entries_;
    std::unordered_map<std::uint32_t, std::list<Entry>::iterator> by_line_;
};

}  // namespace editor::layout
