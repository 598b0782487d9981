/*
 * Keeps line layouts in a recency list, with a map from line number to list node. List iterators
 * survive splices and the removal of other nodes, so the map can hold them, and a returned pointer
 * or reference lasts until its own entry is dropped. find and lookup do not refresh an entry; put
 * and touch do. A node removed from the list must leave by_line_ too, or the map holds a dangling
 * iterator.
 */
#include "editor/layout/LineLayoutCache.h"

namespace editor::layout {

bool LineLayoutCache::keys_match(const LineLayout& layout, const LayoutKeys& keys) {
    return layout.layout_generation == keys.layout_generation && layout.width == keys.width &&
           layout.metrics_key == keys.metrics_key && layout.indent_generation == keys.indent_generation;
}

const LineLayout* LineLayoutCache::find(std::uint32_t line, const LayoutKeys& keys) const {
    const auto it = by_line_.find(line);
    if (it == by_line_.end() || !keys_match(it->second->layout, keys)) return nullptr;
    return &it->second->layout;
}

LineLayout* LineLayoutCache::lookup(std::uint32_t line) {
    const auto it = by_line_.find(line);
    return it == by_line_.end() ? nullptr : &it->second->layout;
}

LineLayout& LineLayoutCache::put(std::uint32_t line, LineLayout layout) {
    const auto it = by_line_.find(line);
    if (it != by_line_.end()) {
        it->second->layout = std::move(layout);
        entries_.splice(entries_.begin(), entries_, it->second);
        return entries_.front().layout;
    }
    entries_.push_front(Entry{line, std::move(layout)});
    by_line_[line] = entries_.begin();
    // The second test keeps the entry just added even with a capacity of 0, so the returned
    // reference is valid.
    while (entries_.size() > capacity_ && entries_.size() > 1) {
        by_line_.erase(entries_.back().line);
        entries_.pop_back();
    }
    return entries_.front().layout;
}

void LineLayoutCache::touch(std::uint32_t line) {
    const auto it = by_line_.find(line);
    if (it != by_line_.end()) entries_.splice(entries_.begin(), entries_, it->second);
}

void LineLayoutCache::erase(std::uint32_t line) {
    const auto it = by_line_.find(line);
    if (it == by_line_.end()) return;
    entries_.erase(it->second);
    by_line_.erase(it);
}

void LineLayoutCache::clear() {
    entries_.clear();
    by_line_.clear();
}

void LineLayoutCache::shift(std::uint32_t first, std::uint32_t removed, std::uint32_t inserted) {
    const std::uint64_t last = std::uint64_t{first} + removed;
    const std::int64_t delta = std::int64_t{inserted} - std::int64_t{removed};
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->line >= first && it->line <= last) {
            it = entries_.erase(it);
            continue;
        }
        if (it->line > last) {
            const std::int64_t moved = std::int64_t{it->line} + delta;
            if (moved < 0 || moved > 0xFFFFFFFFll) {
                it = entries_.erase(it);
                continue;
            }
            it->line = static_cast<std::uint32_t>(moved);
        }
        ++it;
    }
    // Rebuilt whole because changing keys one at a time could overwrite a line not moved yet; the
    // list order, and so the recency, stays.
    by_line_.clear();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) by_line_[it->line] = it;
}

}  // namespace editor::layout
