/*
 * Brings a list of ranges into an order in which edits can be applied. normalize separates
 * selections from bare carets, merges the selections, sweeps the carets past them and rebuilds the
 * list by caret. add only appends, so the list may be unordered until normalize runs. set_primary
 * replaces the front range and removes later ranges with its caret, without sorting the rest.
 */
#include "app/editing/SelectionSet.h"

#include <algorithm>

namespace qel_app {

void SelectionSet::normalize() {
    // One range is in order already; typing normalizes on every key.
    if (ranges.size() == 1) return;
    std::vector<SelectionRange> selections;
    std::vector<SelectionRange> carets;
    for (const SelectionRange& r : ranges) (r.empty() ? carets : selections).push_back(r);

    // Selections that share bytes become one, running the way the first of them ran.
    std::sort(selections.begin(), selections.end(),
              [](const SelectionRange& a, const SelectionRange& b) {
                  return a.start() != b.start() ? a.start() < b.start() : a.end() < b.end();
              });
    std::vector<SelectionRange> merged;
    for (const SelectionRange& r : selections) {
        // The strict comparison keeps touching selections apart: 2 to 5 and 5 to 8 stay two, while
        // 2 to 5 and 4 to 8 become 2 to 8.
        if (!merged.empty() && r.start() < merged.back().end()) {
            SelectionRange& last = merged.back();
            if (r.end() <= last.end()) continue;
            const bool forward = last.caret >= last.anchor;
            const uint64_t start = last.start();
            last = forward ? SelectionRange{start, r.end()} : SelectionRange{r.end(), start};
            continue;
        }
        merged.push_back(r);
    }

    // A caret inside a selection, or on one of its ends, would edit the selection's bytes twice.
    std::sort(carets.begin(), carets.end(),
              [](const SelectionRange& a, const SelectionRange& b) { return a.caret < b.caret; });
    // Both lists ascend, so one index moving forward is enough. Kept carets are appended to merged
    // and join the sweep: with a selection 2 to 5 and carets 5, 9 and 9, the 5 is dropped, the
    // first 9 is kept and the second meets it and is dropped.
    size_t next = 0;
    for (const SelectionRange& c : carets) {
        while (next < merged.size() && merged[next].end() < c.caret) ++next;
        if (next < merged.size() && merged[next].start() <= c.caret) continue;
        merged.push_back(c);
    }

    // The carets were appended behind the selections, so the whole list needs sorting again.
    std::stable_sort(
        merged.begin(), merged.end(),
        [](const SelectionRange& a, const SelectionRange& b) { return a.caret < b.caret; });
    ranges.clear();
    for (const SelectionRange& r : merged) {
        if (!ranges.empty() && ranges.back().anchor == r.anchor && ranges.back().caret == r.caret)
            continue;
        ranges.push_back(r);
    }
    if (ranges.empty()) ranges.push_back(SelectionRange{});
}

void SelectionSet::add(const SelectionRange& range) {
    ranges.push_back(range);
}

void SelectionSet::set_primary(uint64_t anchor, uint64_t caret) {
    if (ranges.empty())
        ranges.push_back(SelectionRange{anchor, caret});
    else
        ranges.front() = SelectionRange{anchor, caret};
    drop_primary_duplicates();
}

// The front range itself is never removed, so a set that had a range keeps one.
void SelectionSet::drop_primary_duplicates() {
    if (ranges.size() < 2) return;
    const uint64_t caret = ranges.front().caret;
    ranges.erase(std::remove_if(ranges.begin() + 1, ranges.end(),
                                [caret](const SelectionRange& r) { return r.caret == caret; }),
                 ranges.end());
}

}  // namespace qel_app
