/*
 * Keeps single codes and ranges in two ordered maps that never overlap. Both setters first call
 * erase_codes on the codes they are about to define, which trims or splits older ranges and keeps
 * the covered count exact. Lookups can therefore stop at the first entry that holds a code.
 */
#include "UnicodeMap.h"

#include <algorithm>
#include <iterator>

namespace pdfimport {

const UnicodeMap::Range* UnicodeMap::range_of(uint32_t code, uint32_t* first) const {
    // Ranges are disjoint, so only the last one starting at or before the code can contain it.
    auto it = ranges_.upper_bound(code);
    if (it == ranges_.begin()) return nullptr;
    --it;
    if (it->second.last < code) return nullptr;
    *first = it->first;
    return &it->second;
}

bool UnicodeMap::lookup(uint32_t code, std::vector<uint32_t>& out) const {
    auto single = singles_.find(code);
    if (single != singles_.end()) {
        out.insert(out.end(), single->second.begin(), single->second.end());
        return true;
    }
    uint32_t first = 0;
    const Range* range = range_of(code, &first);
    if (!range) return false;
    const size_t at = out.size();
    out.insert(out.end(), range->points.begin(), range->points.end());
    // Only the last point is raised: a range from 10 with point 0x41 gives 0x43 for code 12.
    if (out.size() > at) out.back() += code - first;
    return true;
}

bool UnicodeMap::contains(uint32_t code) const {
    uint32_t first = 0;
    return singles_.count(code) != 0 || range_of(code, &first) != nullptr;
}

UnicodeMap::Found UnicodeMap::find_code(uint32_t point) const {
    Found result;
    for (const auto& [code, points] : singles_) {
        if (points.size() != 1 || points[0] != point) continue;
        if (code == 0) {
            result.code_zero = true;
            continue;
        }
        result.found = true;
        result.code = code;
        break;
    }
    for (const auto& [first, range] : ranges_) {
        if (range.points.size() != 1) continue;
        // A point below the range's base wraps to a large unsigned offset, so one comparison
        // covers both sides.
        const uint32_t offset = point - range.points[0];
        if (offset > range.last - first) continue;
        const uint32_t code = first + offset;
        if (code == 0) {
            result.code_zero = true;
            continue;
        }
        // Singles and ranges are each walked in ascending order, so the lower of their two first
        // hits wins.
        if (!result.found || code < result.code) {
            result.found = true;
            result.code = code;
        }
        break;
    }
    return result;
}

void UnicodeMap::set_code(uint32_t code, std::vector<uint32_t> points) {
    erase_codes(code, code);
    singles_[code] = std::move(points);
    ++covered_;
}

void UnicodeMap::set_range(uint32_t first, uint32_t last, std::vector<uint32_t> points) {
    // Needs first <= last; otherwise the count added below would wrap.
    erase_codes(first, last);
    ranges_[first] = Range{last, std::move(points)};
    covered_ += static_cast<uint64_t>(last - first) + 1;
}

void UnicodeMap::erase_codes(uint32_t a, uint32_t b) {
    for (auto it = singles_.lower_bound(a); it != singles_.end() && it->first <= b;) {
        it = singles_.erase(it);
        --covered_;
    }
    auto it = ranges_.upper_bound(a);
    // upper_bound skips a range that starts at or before a, so step back when that range reaches
    // into the erased span.
    if (it != ranges_.begin() && std::prev(it)->second.last >= a) --it;
    while (it != ranges_.end() && it->first <= b) {
        const uint32_t s = it->first;
        Range range = std::move(it->second);
        it = ranges_.erase(it);
        const uint32_t e = range.last;
        // Erasing 12 to 15 from the range 10 to 20 removes 4 codes from the count. The head 10 to
        // 11 and the tail 16 to 20 go back in uncounted, as their codes were never subtracted. The
        // tail's last point rises by 15 - 10 + 1 = 6.
        covered_ -= static_cast<uint64_t>(std::min(b, e) - std::max(a, s)) + 1;
        if (s < a) ranges_.emplace(s, Range{a - 1, range.points});
        if (b < e) {
            // The tail keeps each code's character: its first code is b + 1.
            std::vector<uint32_t> points = std::move(range.points);
            if (!points.empty()) points.back() += b - s + 1;
            ranges_.emplace(b + 1, Range{e, std::move(points)});
            break;
        }
    }
}

}  // namespace pdfimport
