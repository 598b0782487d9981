#include "LineBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "RunSurvey.h"
#include "TaggedContent.h"
#include "TextHelpers.h"

namespace pdfimport {
namespace {

bool has_visible_byte(const std::string& text) {
    for (unsigned char c : text)
        if (c > 0x20) return true;
    return false;
}

// A run spans two or three cache lines; the fields the passes read (text, box, size, font)
// reach past the first, so both ends are asked for.
inline void prefetch_run(const TextRun& run) {
    const auto* bytes = reinterpret_cast<const char*>(&run);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(TextRun) - 1);
}

bool polled_true(const StructureOptions& options) {
    return options.is_cancelled && options.is_cancelled();
}

// The runs as the line builds read them: straight from the model, or from the survey's table
// of their boxes, which is a fraction of their memory to touch. Both give the same values.
struct ModelRuns {
    const PdfModel& model;
    const TextRun& at(int32_t i) const { return model.runs[static_cast<size_t>(i)]; }
    size_t chars(int32_t i) const { return count_utf8_chars(at(i).text); }
    void prefetch(int32_t i) const { prefetch_run(at(i)); }
};

struct TableRuns {
    const RunBox* boxes;
    const RunBox& at(int32_t i) const { return boxes[static_cast<size_t>(i)]; }
    size_t chars(int32_t i) const { return at(i).chars; }
    void prefetch(int32_t i) const { __builtin_prefetch(boxes + i); }
};

// The box of runs (from the first run's box on) and the size of the run with the most
// characters, the first of them on ties.
template <class Runs, class Box>
void measure_runs(const Runs& view, const int32_t* runs, size_t count, Box& box) {
    size_t best_chars = 0;
    for (size_t k = 0; k < count; ++k) {
        const auto& run = view.at(runs[k]);
        if (k == 0) {
            box.left = run.left;
            box.top = run.top;
            box.right = run.right;
            box.bottom = run.bottom;
        } else {
            const LineBox u = box_union(box, run);
            box.left = u.left;
            box.top = u.top;
            box.right = u.right;
            box.bottom = u.bottom;
        }
        const size_t chars = view.chars(runs[k]);
        if (chars > best_chars) {
            best_chars = chars;
            box.size = run.size;
        }
    }
}

template <class Runs>
LayoutLine make_line(const Runs& view, std::vector<int32_t> runs, int32_t page) {
    LayoutLine line;
    line.page = page;
    measure_runs(view, runs.data(), runs.size(), line);
    line.runs = std::move(runs);
    return line;
}

// Grid cell of a coordinate, given the reciprocal of the cell size, clamped so that far-off
// coordinates still hash. Any cell numbering that grows with the coordinate serves, as long
// as references and look-ups share it.
inline int64_t cell_coordinate(float value, double inverse_cell) {
    double q = static_cast<double>(value) * inverse_cell;
    if (!(q == q)) q = 0;
    q = std::clamp(q, -1.0e9, 1.0e9);
    auto i = static_cast<int64_t>(q);
    if (q < static_cast<double>(i)) --i;  // floor without a library call
    return i;
}

uint64_t cell_key(int64_t x, int64_t y) {
    constexpr int64_t kOffset = 1000000000;
    return static_cast<uint64_t>(x + kOffset) * 2000000001ull + static_cast<uint64_t>(y + kOffset);
}

// The geometry of a kept reference, stored flat so that comparing does not reach into the runs.
struct ReferenceBox {
    float size = 0;
    float left = 0;
    float top = 0;
    float right = 0;
};

// One (text, font) group: its cell size and its references, which lie side by side in the
// page's flat reference list from `first` on (room for every run of the group). The grid,
// filled from the 8th reference, chains the references of a (group, cell) through
// `next_in_cell`, so no group or cell costs an allocation of its own.
struct DuplicateGroup {
    float cell = 0;
    double inverse_grid_cell = 0;  // of the grid's cells, four group cells wide
    int32_t runs = 0;
    int32_t first = 0;
    int32_t count = 0;
};

// The grid's cells: an open-addressed table from (group, cell key) to the newest reference
// of that cell, made only when a group reaches the grid.
class DuplicateGrid {
  public:
    // The slot's reference, -1 when the cell is empty; `insert` then fills the slot.
    int32_t& at(int32_t group, uint64_t cell) {
        if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = find(group, cell);
        if (slot.group < 0) {
            slot.group = group;
            slot.cell = cell;
            ++used_;
        }
        return slot.head;
    }

    int32_t head(int32_t group, uint64_t cell) const {
        if (slots_.empty()) return -1;
        for (size_t i = hash(group, cell) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.group < 0) return -1;
            if (slot.group == group && slot.cell == cell) return slot.head;
        }
    }

    // Room for this many cells without growing.
    void reserve(size_t cells) {
        if (!slots_.empty()) return;
        size_t size = 256;
        while (size < cells * 2 + 2) size <<= 1;
        slots_.assign(size, Slot{});
    }

  private:
    struct Slot {
        uint64_t cell = 0;
        int32_t group = -1;
        int32_t head = -1;
    };

    static size_t hash(int32_t group, uint64_t cell) {
        uint64_t h = (cell ^ (static_cast<uint64_t>(static_cast<uint32_t>(group)) << 32)) *
                     0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }

    Slot& find(int32_t group, uint64_t cell) {
        for (size_t i = hash(group, cell) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.group < 0 || (slot.group == group && slot.cell == cell)) return slot;
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
        for (const Slot& slot : old)
            if (slot.group >= 0) find(slot.group, slot.cell) = slot;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

constexpr size_t kGridFrom = 8;

using KeyedRun = std::pair<float, int32_t>;  // a coordinate read once, the run

// Sorts keyed runs stably by their key: the order is the one a stable sort comparing the runs
// themselves gives, without reaching into the runs at every step. Runs mostly come nearly in
// order, so insertion sort goes first; past a budget of moves a merge sort finishes, which
// gives the same order since the insertion so far kept equal keys in their order.
void stable_sort_keyed(KeyedRun* begin, KeyedRun* end, std::vector<KeyedRun>* buffer = nullptr) {
    const auto less = [](const KeyedRun& a, const KeyedRun& b) { return sort_less(a.first, b.first); };
    const auto n = static_cast<size_t>(end - begin);
    size_t budget = n <= 32 ? n * n : 8 * n;
    KeyedRun* k = begin + (n > 0);
    for (; k < end; ++k) {
        const KeyedRun item = *k;
        KeyedRun* at = k;
        for (; at > begin && less(item, at[-1]); --at) *at = at[-1];
        *at = item;
        const auto moved = static_cast<size_t>(k - at);
        if (moved > budget) break;
        budget -= moved;
    }
    if (k >= end) return;
    std::vector<KeyedRun> own;
    std::vector<KeyedRun>& scratch = buffer ? *buffer : own;
    scratch.resize(n);
    // Bottom-up merges of runs of 16 (sorted by insertion first); ties take the left side.
    constexpr size_t kBlock = 16;
    for (size_t b = 0; b < n; b += kBlock) {
        KeyedRun* first = begin + b;
        KeyedRun* last = begin + std::min(n, b + kBlock);
        for (KeyedRun* j = first + 1; j < last; ++j) {
            const KeyedRun item = *j;
            KeyedRun* at = j;
            for (; at > first && less(item, at[-1]); --at) *at = at[-1];
            *at = item;
        }
    }
    KeyedRun* from = begin;
    KeyedRun* to = scratch.data();
    for (size_t width = kBlock; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
            size_t i = lo, j = mid, o = lo;
            while (i < mid && j < hi) to[o++] = less(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid) to[o++] = from[i++];
            while (j < hi) to[o++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != begin) std::copy(from, from + n, begin);
}

template <class Key>
void stable_sort_by_key(std::vector<int32_t>& runs, Key key) {
    std::vector<KeyedRun> keyed;
    keyed.reserve(runs.size());
    for (const int32_t i : runs) keyed.emplace_back(key(i), i);
    stable_sort_keyed(keyed.data(), keyed.data() + keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k) runs[k] = keyed[k].second;
}

using DuplicateKey = std::pair<std::string_view, std::string_view>;  // text, font

struct DuplicateKeyHash {
    size_t operator()(const DuplicateKey& key) const noexcept {
        const size_t a = std::hash<std::string_view>{}(key.first);
        const size_t b = std::hash<std::string_view>{}(key.second);
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

// Whether a run lies near enough to a reference to be a duplicate of it in either order:
// each side's tolerance and size share, whichever is wider. Every duplicate is near.
template <class Run>
bool is_near_box(const Run& run, float t, const ReferenceBox& ref, float tolerance) {
    const float w = std::max(t, ref.size * tolerance);
    return std::fabs(ref.left - run.left) < w && std::fabs(ref.top - run.top) < w &&
           std::fabs(ref.right - run.right) < w &&
           std::fabs(ref.size - run.size) <= 0.01f * std::max(run.size, ref.size);
}

template <class Run>
bool is_duplicate_box(const Run& run, float t, const ReferenceBox& ref) {
    return std::fabs(ref.size - run.size) <= 0.01f * run.size &&
           std::fabs(ref.left - run.left) < t && std::fabs(ref.top - run.top) < t &&
           std::fabs(ref.right - run.right) < t;
}

// The check by (text, font) group, each group with a grid of its own cell size: any page.
void drop_duplicates_by_group(const PdfModel& model, std::vector<int32_t>& runs,
                              const StructureOptions& options, bool* near_pair) {
    // Groups by exact text and font through one open-addressed table of group numbers.
    size_t capacity = 16;
    while (capacity < runs.size() * 2) capacity <<= 1;
    std::vector<int32_t> slots(capacity, -1);
    std::vector<DuplicateGroup> groups;
    std::vector<std::pair<size_t, const TextRun*>> group_key;  // hash, first run
    std::vector<int32_t> group_of(runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        // The page's runs are first read here: ask for them a little ahead.
        if (k + 16 < runs.size()) prefetch_run(model.runs[static_cast<size_t>(runs[k + 16])]);
        const TextRun& run = model.runs[static_cast<size_t>(runs[k])];
        const size_t hash = DuplicateKeyHash{}(DuplicateKey{run.text, run.font_name});
        size_t slot = hash & (capacity - 1);
        int32_t id = -1;
        for (;; slot = (slot + 1) & (capacity - 1)) {
            id = slots[slot];
            if (id < 0) {
                id = static_cast<int32_t>(groups.size());
                slots[slot] = id;
                groups.emplace_back();
                group_key.emplace_back(hash, &run);
                break;
            }
            const auto& [h, first] = group_key[static_cast<size_t>(id)];
            if (h == hash && first->text == run.text && first->font_name == run.font_name) break;
        }
        DuplicateGroup& group = groups[static_cast<size_t>(id)];
        const float t = run.size * options.duplicate_tolerance;
        if (t > group.cell) group.cell = t;
        ++group.runs;
        group_of[k] = id;
    }
    int32_t room = 0;
    for (DuplicateGroup& group : groups) {
        group.inverse_grid_cell = 1.0 / (4.0 * static_cast<double>(group.cell));
        group.first = room;
        room += group.runs;
    }
    std::vector<ReferenceBox> boxes(static_cast<size_t>(room));       // by group
    std::vector<int32_t> next_in_cell(static_cast<size_t>(room), -1);  // grid chains
    DuplicateGrid grid;

    // The grid's cells are four group cells wide: every reference within one group cell of a
    // run (all it can be a duplicate of, or near, in either order) lies in the one or two
    // cells per axis that cover [x - cell, x + cell].
    const auto add_to_grid = [&](int32_t group_id, int32_t position) {
        const DuplicateGroup& group = groups[static_cast<size_t>(group_id)];
        const ReferenceBox& ref = boxes[static_cast<size_t>(position)];
        const double g = group.inverse_grid_cell;
        int32_t& head =
            grid.at(group_id, cell_key(cell_coordinate(ref.left, g), cell_coordinate(ref.top, g)));
        next_in_cell[static_cast<size_t>(position)] = head;
        head = position;
    };
    // Near in either order: each side's tolerance and size share, whichever is wider. Two
    // runs of a group are compared whenever the later is looked up, so when no pair is near,
    // no subset of these runs in any order holds a duplicate.
    const float tolerance = options.duplicate_tolerance;
    bool near = false;
    // Every duplicate is near, so the near test screens the references first.
    const auto duplicate_of = [&](const TextRun& run, float t, const ReferenceBox& ref) {
        if (!is_near_box(run, t, ref, tolerance)) return false;
        near = true;
        return is_duplicate_box(run, t, ref);
    };
    std::vector<int32_t> kept;
    kept.reserve(runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        const int32_t index = runs[k];
        const TextRun& run = model.runs[static_cast<size_t>(index)];
        const float t = run.size * options.duplicate_tolerance;
        if (!(t > 0) || !std::isfinite(run.left) || !std::isfinite(run.top)) {
            kept.push_back(index);
            continue;
        }
        const int32_t group_id = group_of[k];
        DuplicateGroup& group = groups[static_cast<size_t>(group_id)];
        bool duplicate = false;
        const auto scan_group = [&] {
            const ReferenceBox* own = boxes.data() + group.first;
            for (int32_t at = 0; at < group.count && !duplicate; ++at)
                duplicate = duplicate_of(run, t, own[at]);
        };
        if (static_cast<size_t>(group.count) < kGridFrom) {
            scan_group();
        } else {
            const double g = group.inverse_grid_cell;
            const int64_t x0 = cell_coordinate(run.left - group.cell, g);
            const int64_t x1 = cell_coordinate(run.left + group.cell, g);
            const int64_t y0 = cell_coordinate(run.top - group.cell, g);
            const int64_t y1 = cell_coordinate(run.top + group.cell, g);
            if (x1 - x0 > 1 || y1 - y0 > 1 || x1 < x0 || y1 < y0) {
                scan_group();  // only where rounding of extreme coordinates widens the span
            } else {
                for (int64_t x = x0; x <= x1 && !duplicate; ++x)
                    for (int64_t y = y0; y <= y1 && !duplicate; ++y)
                        for (int32_t at = grid.head(group_id, cell_key(x, y));
                             at >= 0 && !duplicate; at = next_in_cell[static_cast<size_t>(at)])
                            duplicate = duplicate_of(run, t, boxes[static_cast<size_t>(at)]);
            }
        }
        if (duplicate) continue;
        kept.push_back(index);
        const int32_t position = group.first + group.count;
        boxes[static_cast<size_t>(position)] = {run.size, run.left, run.top, run.right};
        ++group.count;
        if (static_cast<size_t>(group.count) == kGridFrom) {
            grid.reserve(runs.size() - k);  // at most one cell per run still to come
            for (int32_t at = group.first; at <= position; ++at) add_to_grid(group_id, at);
        } else if (static_cast<size_t>(group.count) > kGridFrom) {
            add_to_grid(group_id, position);
        }
    }
    runs = std::move(kept);
    if (near_pair) *near_pair = near;
}

// The same check by position first: one grid over all references of the page, its cells twice
// the widest tolerance (with a margin for rounding), holds every reference near a run, and
// text and font are compared only for those, so most runs hash no string. Only for pages
// whose tolerances are finite and within a factor 8 of each other (so that cells stay small
// for every run); false, with the runs untouched, for any other page.
template <class Runs>
bool drop_duplicates_by_position(const PdfModel& model, const Runs& view,
                                 std::vector<int32_t>& runs, const StructureOptions& options,
                                 bool* near_pair) {
    const float tolerance = options.duplicate_tolerance;
    const auto reference_eligible = [](const auto& run, float t) {
        return t > 0 && std::isfinite(run.left) && std::isfinite(run.top);
    };
    float lowest = std::numeric_limits<float>::infinity(), widest = 0;
    float min_left = 0, max_left = 0, min_top = 0, max_top = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        if (k + 16 < runs.size()) view.prefetch(runs[k + 16]);
        const auto& run = view.at(runs[k]);
        const float t = run.size * tolerance;
        if (!reference_eligible(run, t)) continue;
        if (!std::isfinite(t)) return false;
        if (!(widest > 0)) {
            min_left = max_left = run.left;
            min_top = max_top = run.top;
        }
        lowest = std::min(lowest, t);
        widest = std::max(widest, t);
        min_left = std::min(min_left, run.left);
        max_left = std::max(max_left, run.left);
        min_top = std::min(min_top, run.top);
        max_top = std::max(max_top, run.top);
    }
    if (widest > 8 * lowest) return false;
    bool near = false;
    if (!(widest > 0)) {  // no run can be a reference: all stay
        if (near_pair) *near_pair = false;
        return true;
    }
    const double reach = 1.005 * static_cast<double>(widest);
    // Cells at least twice the reach wide, so that the references near a run lie in one or two
    // cells per axis, and wide enough that the page's extent takes about as many cells as a
    // plain array can hold for the cost of a few per run.
    const auto limit = static_cast<int64_t>(4 * runs.size() + 4096);
    const double extent = (static_cast<double>(max_left) - min_left + 1) *
                          (static_cast<double>(max_top) - min_top + 1);
    const double narrowest = 2.02 * static_cast<double>(widest);
    const double spread = std::max(narrowest, std::sqrt(extent / static_cast<double>(limit)) * 1.1);
    // A run far off the rest (a hostile file) would make such cells hold most of the page:
    // then the narrow cells go into a table instead.
    const bool spread_fits = spread <= 16 * narrowest;
    const double inverse_cell = 1.0 / (spread_fits ? spread : narrowest);
    // Each reference: its box, its run and the next reference of its cell.
    struct Reference {
        ReferenceBox box;
        int32_t owner = 0;
        int32_t next = -1;
    };
    std::vector<Reference> references;
    references.reserve(runs.size());
    const auto cell_of = [inverse_cell](double x) {
        double q = std::clamp(x * inverse_cell, -1.0e9, 1.0e9);
        auto i = static_cast<int64_t>(q);
        if (q < static_cast<double>(i)) --i;
        return i;
    };
    // The cells that hold references: a plain array when the page's extent in cells is small
    // (any ordinary page), else an open-addressed table.
    const int64_t gx = cell_of(min_left), gy = cell_of(min_top);
    const int64_t nx = cell_of(max_left) - gx + 1, ny = cell_of(max_top) - gy + 1;
    const bool dense = spread_fits && nx <= limit && ny <= limit && nx * ny <= limit;
    std::vector<int32_t> heads(dense ? static_cast<size_t>(nx * ny) : 0, -1);
    DuplicateGrid grid;
    if (!dense) grid.reserve(runs.size());
    const auto head_of = [&](int64_t x, int64_t y) {
        if (!dense) return grid.head(0, cell_key(x, y));
        if (x < gx || x >= gx + nx || y < gy || y >= gy + ny) return -1;
        return heads[static_cast<size_t>((x - gx) * ny + (y - gy))];
    };
    // The kept runs close up in place: the write position never passes the read one.
    size_t kept = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        const int32_t index = runs[k];
        const auto& run = view.at(index);
        const float t = run.size * tolerance;
        if (!reference_eligible(run, t)) {
            runs[kept++] = index;
            continue;
        }
        bool duplicate = false;
        const auto compare = [&](int32_t at) {
            const ReferenceBox& ref = references[static_cast<size_t>(at)].box;
            if (!is_near_box(run, t, ref, tolerance)) return;
            const TextRun& mine = model.runs[static_cast<size_t>(index)];
            const TextRun& other =
                model.runs[static_cast<size_t>(references[static_cast<size_t>(at)].owner)];
            if (other.text != mine.text || other.font_name != mine.font_name) return;
            near = true;
            duplicate = is_duplicate_box(run, t, ref);
        };
        const double left = run.left, top = run.top;
        const int64_t x0 = cell_of(left - reach), x1 = cell_of(left + reach);
        const int64_t y0 = cell_of(top - reach), y1 = cell_of(top + reach);
        if (x1 - x0 > 1 || y1 - y0 > 1 || x1 < x0 || y1 < y0) {
            // Only where rounding of extreme coordinates widens the span.
            for (int32_t at = 0; at < static_cast<int32_t>(references.size()) && !duplicate; ++at)
                compare(at);
        } else {
            for (int64_t x = x0; x <= x1 && !duplicate; ++x)
                for (int64_t y = y0; y <= y1 && !duplicate; ++y)
                    for (int32_t at = head_of(x, y); at >= 0 && !duplicate;
                         at = references[static_cast<size_t>(at)].next)
                        compare(at);
        }
        if (duplicate) continue;
        runs[kept++] = index;
        const auto position = static_cast<int32_t>(references.size());
        const int64_t x = cell_of(left), y = cell_of(top);
        int32_t& head = dense ? heads[static_cast<size_t>((x - gx) * ny + (y - gy))]
                              : grid.at(0, cell_key(x, y));
        references.push_back({{run.size, run.left, run.top, run.right}, index, head});
        head = position;
    }
    runs.resize(kept);
    if (near_pair) *near_pair = near;
    return true;
}

}  // namespace

void drop_overprinted_duplicates(const PdfModel& model, std::vector<int32_t>& runs,
                                 const StructureOptions& options) {
    drop_overprinted_duplicates(model, runs, options, nullptr);
}

void drop_overprinted_duplicates(const PdfModel& model, std::vector<int32_t>& runs,
                                 const StructureOptions& options, bool* near_pair) {
    if (!drop_duplicates_by_position(model, ModelRuns{model}, runs, options, near_pair))
        drop_duplicates_by_group(model, runs, options, near_pair);
}

namespace {

// The rows of runs sorted by vertical centre, as [start, end) ranges of that order.
template <class Runs>
void find_row_ranges(const Runs& view, const KeyedRun* sorted, size_t count,
                     const StructureOptions& options, std::vector<size_t>& row_starts) {
    row_starts.clear();
    LineBox band;
    for (size_t k = 0; k < count; ++k) {
        const auto& run = view.at(sorted[k].second);
        if (!row_starts.empty() && vertical_overlap_ratio(band, run) >= options.row_overlap_min)
            continue;
        row_starts.push_back(k);
        band = {run.left, run.top, run.right, run.bottom};
    }
    row_starts.push_back(count);
}

// The pieces of one row whose runs are sorted by left edge: emit(first, end) for each.
template <class Runs, class Emit>
void split_sorted_row(const Runs& view, const KeyedRun* row, size_t count, float word_gap_ratio,
                      const StructureOptions& options, Emit emit) {
    size_t start = 0;
    float e = 0;
    for (size_t k = 0; k < count; ++k) {
        const auto& run = view.at(row[k].second);
        if (k > start) {
            const auto& p = view.at(row[k - 1].second);
            if (run.left - e >=
                effective_space_width(p, word_gap_ratio, options) * options.row_split_gap_factor) {
                emit(start, k);
                start = k;
            }
        }
        e = k == start ? run.right : std::max(e, run.right);
    }
    if (count > start) emit(start, count);
}

// Rows, then pieces, of one page's runs (group_runs_into_rows, then split_row_at_gaps of
// every row), into flat lists without a vector per row or piece.
template <class Runs>
void page_fragments(const Runs& view, const std::vector<int32_t>& runs, float word_gap_ratio,
                    const StructureOptions& options, LineBuildScratch& scratch) {
    std::vector<KeyedRun>& keyed = scratch.keyed;
    LinePieces& out = scratch.pieces;
    out.pieces.clear();
    out.rows.clear();
    out.runs.clear();
    keyed.clear();
    for (size_t k = 0; k < runs.size(); ++k) {
        if (k + 16 < runs.size()) view.prefetch(runs[k + 16]);
        const auto& r = view.at(runs[k]);
        keyed.emplace_back((r.top + r.bottom) / 2, runs[k]);
    }
    stable_sort_keyed(keyed.data(), keyed.data() + keyed.size(), &scratch.sort_buffer);
    find_row_ranges(view, keyed.data(), keyed.size(), options, scratch.row_starts);
    for (size_t r = 0; r + 1 < scratch.row_starts.size(); ++r) {
        KeyedRun* begin = keyed.data() + scratch.row_starts[r];
        KeyedRun* end = keyed.data() + scratch.row_starts[r + 1];
        for (KeyedRun* k = begin; k < end; ++k) k->first = view.at(k->second).left;
        stable_sort_keyed(begin, end, &scratch.sort_buffer);
        split_sorted_row(view, begin, static_cast<size_t>(end - begin), word_gap_ratio, options,
                         [&](size_t first, size_t last) {
                             LinePiece piece;
                             piece.first = static_cast<uint32_t>(out.runs.size());
                             piece.count = static_cast<uint32_t>(last - first);
                             for (size_t k = first; k < last; ++k)
                                 out.runs.push_back(begin[k].second);
                             measure_runs(view, out.runs.data() + piece.first, piece.count, piece);
                             out.pieces.push_back(piece);
                             out.rows.push_back(static_cast<int32_t>(r));
                         });
    }
}

}  // namespace

std::vector<std::vector<int32_t>> group_runs_into_rows(const PdfModel& model,
                                                       std::vector<int32_t> runs,
                                                       const StructureOptions& options) {
    stable_sort_by_key(runs, [&](int32_t i) {
        const TextRun& r = model.runs[static_cast<size_t>(i)];
        return (r.top + r.bottom) / 2;
    });
    std::vector<KeyedRun> keyed;
    keyed.reserve(runs.size());
    for (const int32_t i : runs) keyed.emplace_back(0.0f, i);
    std::vector<size_t> starts;
    find_row_ranges(ModelRuns{model}, keyed.data(), keyed.size(), options, starts);
    std::vector<std::vector<int32_t>> rows;
    for (size_t r = 0; r + 1 < starts.size(); ++r)
        rows.emplace_back(runs.begin() + static_cast<std::ptrdiff_t>(starts[r]),
                          runs.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]));
    return rows;
}

void split_row_at_gaps(const PdfModel& model, std::vector<int32_t> row, int32_t page,
                       int32_t row_number, float word_gap_ratio, const StructureOptions& options,
                       LineFragments& fragments) {
    std::vector<KeyedRun> keyed;
    keyed.reserve(row.size());
    for (const int32_t i : row) keyed.emplace_back(model.runs[static_cast<size_t>(i)].left, i);
    stable_sort_keyed(keyed.data(), keyed.data() + keyed.size());
    split_sorted_row(
        ModelRuns{model}, keyed.data(), keyed.size(), word_gap_ratio, options,
        [&](size_t first, size_t last) {
            std::vector<int32_t> runs(last - first);
            for (size_t k = first; k < last; ++k) runs[k - first] = keyed[k].second;
            fragments.pieces.push_back(make_line(ModelRuns{model}, std::move(runs), page));
            fragments.rows.push_back(row_number);
        });
}

namespace {

struct RowGroup {
    size_t start = 0;
    size_t end = 0;
};

struct ColumnRegion {
    std::vector<int32_t> pieces;
    std::vector<RowGroup> groups;
};

ColumnRegion make_region(std::vector<int32_t> pieces, const LinePieces& fragments) {
    ColumnRegion region;
    region.pieces = std::move(pieces);
    const auto row_of = [&](size_t k) { return fragments.rows[static_cast<size_t>(region.pieces[k])]; };
    size_t groups = 0;
    for (size_t k = 0; k < region.pieces.size(); ++k) groups += k == 0 || row_of(k - 1) != row_of(k);
    region.groups.reserve(groups);
    for (size_t k = 0; k < region.pieces.size(); ++k) {
        const int32_t row = fragments.rows[static_cast<size_t>(region.pieces[k])];
        if (k > 0 && fragments.rows[static_cast<size_t>(region.pieces[k - 1])] == row)
            region.groups.back().end = k + 1;
        else
            region.groups.push_back({k, k + 1});
    }
    return region;
}

// The per-page state of the column cut: its visit budget and counters.
struct CutWork {
    int64_t budget = 0;
    int64_t visits = 0;
    bool spent = false;
};

bool gutter_is_valid(const ColumnRegion& region, const LinePieces& fragments, float gl, float gr,
                     const StructureOptions& options, CutWork& work) {
    const auto piece = [&](size_t k) -> const LinePiece& {
        return fragments.pieces[static_cast<size_t>(region.pieces[k])];
    };
    work.visits += static_cast<int64_t>(region.pieces.size());
    const size_t n_groups = region.groups.size();
    size_t first_left = n_groups, first_right = n_groups, last_left = 0, last_right = 0;
    bool any_left = false, any_right = false;
    for (size_t g = 0; g < n_groups; ++g) {
        bool left = false, right = false;
        for (size_t k = region.groups[g].start; k < region.groups[g].end; ++k) {
            if (piece(k).right <= gl) left = true;
            if (piece(k).left >= gr) right = true;
        }
        if (left) {
            if (!any_left) first_left = g;
            last_left = g;
            any_left = true;
        }
        if (right) {
            if (!any_right) first_right = g;
            last_right = g;
            any_right = true;
        }
    }
    if (!any_left || !any_right) return false;
    const size_t top = std::max(first_left, first_right);
    const size_t bottom = std::min(last_left, last_right);
    if (bottom < top) return false;
    int64_t left_groups = 0, right_groups = 0, crossing = 0;
    float widest_left = 0, widest_right = 0;
    for (size_t g = top; g <= bottom; ++g) {
        bool left = false, right = false;
        for (size_t k = region.groups[g].start; k < region.groups[g].end; ++k) {
            const LinePiece& p = piece(k);
            ++work.visits;
            if (p.right <= gl) {
                left = true;
                widest_left = std::max(widest_left, p.right - p.left);
            } else if (p.left >= gr) {
                right = true;
                widest_right = std::max(widest_right, p.right - p.left);
            } else {
                ++crossing;
            }
        }
        left_groups += left;
        right_groups += right;
    }
    const auto n = static_cast<float>(bottom - top + 1);
    return left_groups >= options.column_min_rows && right_groups >= options.column_min_rows &&
           widest_left >= gr - gl && widest_right >= gr - gl &&
           static_cast<float>(crossing) <= n * options.column_max_crossing_share;
}

struct Gutter {
    float left = 0;
    float right = 0;
    int64_t h = 0;
};

bool find_column_gutter(const ColumnRegion& region, const LinePieces& fragments, float w,
                        const StructureOptions& options, CutWork& work, Gutter& chosen) {
    std::vector<float> rights, lefts;
    rights.reserve(region.pieces.size());
    lefts.reserve(region.pieces.size());
    for (int32_t k : region.pieces) {
        rights.push_back(fragments.pieces[static_cast<size_t>(k)].right);
        lefts.push_back(fragments.pieces[static_cast<size_t>(k)].left);
    }
    std::sort(rights.begin(), rights.end(), sort_less);
    std::sort(lefts.begin(), lefts.end(), sort_less);
    bool found = false;
    for (size_t i = 0; i < rights.size(); ++i) {
        const float r = rights[i];
        if (i + 1 < rights.size() && std::floor(rights[i + 1]) == std::floor(r)) continue;
        const auto g_at = std::lower_bound(lefts.begin(), lefts.end(), r + w, sort_less);
        if (g_at == lefts.end()) break;
        const float g = *g_at;
        if (r >= g) continue;
        const int64_t h = static_cast<int64_t>(g_at - lefts.begin()) - static_cast<int64_t>(i) - 1;
        if (found && chosen.h < h) continue;
        if (work.visits >= work.budget) {
            work.spent = true;
            break;
        }
        if (!gutter_is_valid(region, fragments, r, g, options, work)) continue;
        if (!found || h < chosen.h || (h == chosen.h && g - r > chosen.right - chosen.left)) {
            chosen = {r, g, h};
            found = true;
        }
    }
    return found;
}

bool cut_region(const ColumnRegion& region, const LinePieces& fragments, float w,
                const StructureOptions& options, CutWork& work,
                std::vector<std::vector<int32_t>>& stack) {
    const int32_t min_rows = options.column_min_rows > 0 ? options.column_min_rows : 1;
    if (static_cast<int64_t>(region.groups.size()) < min_rows) return false;
    Gutter gutter;
    if (!find_column_gutter(region, fragments, w, options, work, gutter)) return false;
    const auto piece = [&](size_t k) -> const LinePiece& {
        return fragments.pieces[static_cast<size_t>(region.pieces[k])];
    };
    std::vector<bool> crossing(region.groups.size(), false);
    for (size_t g = 0; g < region.groups.size(); ++g)
        for (size_t k = region.groups[g].start; k < region.groups[g].end; ++k)
            if (piece(k).left < gutter.right && piece(k).right > gutter.left) crossing[g] = true;
    std::vector<std::pair<size_t, size_t>> sections;  // [first group, last group + 1)
    for (size_t g = 0; g < region.groups.size(); ++g) {
        if (g > 0 && crossing[g] == crossing[g - 1])
            sections.back().second = g + 1;
        else
            sections.push_back({g, g + 1});
    }
    if (sections.size() == 1) {
        if (crossing[0]) return false;
        std::vector<int32_t> left, right;
        for (size_t k = 0; k < region.pieces.size(); ++k)
            (piece(k).right <= gutter.left ? left : right).push_back(region.pieces[k]);
        stack.push_back(std::move(right));
        stack.push_back(std::move(left));
        return true;
    }
    for (size_t s = sections.size(); s-- > 0;) {
        std::vector<int32_t> part;
        for (size_t k = region.groups[sections[s].first].start;
             k < region.groups[sections[s].second - 1].end; ++k)
            part.push_back(region.pieces[k]);
        stack.push_back(std::move(part));
    }
    return true;
}

template <class Runs>
void emit_region_lines(const ColumnRegion& region, const LinePieces& fragments, const Runs& view,
                       int32_t page, int32_t region_number, std::vector<LayoutLine>& lines) {
    const auto piece = [&](size_t k) -> const LinePiece& {
        return fragments.pieces[static_cast<size_t>(region.pieces[k])];
    };
    const int32_t* runs = fragments.runs.data();
    // The runs of all the region's lines go into one block, in line order.
    size_t total = 0;
    for (size_t k = 0; k < region.pieces.size(); ++k) total += piece(k).count;
    if (total == 0) total = 1;
    const std::shared_ptr<int32_t[]> block = std::make_shared_for_overwrite<int32_t[]>(total);
    const std::shared_ptr<const int32_t[]> shared = block;
    size_t used = 0;
    for (const RowGroup& group : region.groups) {
        const size_t first = used;
        for (size_t k = group.start; k < group.end; ++k) {
            const LinePiece& p = piece(k);
            std::copy(runs + p.first, runs + p.first + p.count, block.get() + used);
            used += p.count;
        }
        LayoutLine line;
        line.page = page;
        if (group.end - group.start == 1) {
            const LinePiece& p = piece(group.start);
            line.left = p.left;
            line.top = p.top;
            line.right = p.right;
            line.bottom = p.bottom;
            line.size = p.size;
        } else {
            measure_runs(view, block.get() + first, used - first, line);
        }
        line.runs = RunList(shared, first, used - first);
        line.region = region_number;
        lines.push_back(std::move(line));
    }
}

}  // namespace

void SizeTotals::add(const TextRun& run) {
    if (run.artifact || !(run.size > 0)) return;
    add(run, count_utf8_chars(run.text));
}

void SizeTotals::add(const TextRun& run, size_t chars) {
    if (run.artifact || !(run.size > 0)) return;
    const int64_t key = round_key(static_cast<double>(run.size * 10.0f));
    if (last_ == totals_.end() || last_->first != key) last_ = totals_.try_emplace(key, 0).first;
    last_->second += chars;
}

float SizeTotals::result() const {
    int64_t best = 0;
    size_t best_total = 0;
    for (const auto& [key, total] : totals_)
        if (total > best_total) {
            best = key;
            best_total = total;
        }
    return best_total > 0 ? static_cast<float>(best) / 10.0f : 0.0f;
}

float dominant_run_size(const PdfModel& model) {
    SizeTotals totals;
    for (const TextRun& run : model.runs) totals.add(run);
    return totals.result();
}

RunSurvey survey_runs(const PdfModel& model, const StructureOptions& options,
                      TaggedContentBuilder* contents) {
    RunSurvey survey;
    WordGapBins gaps(options);
    SizeTotals sizes;
    survey.page_lists.resize(model.pages.size());
    // Each page's list starts with room for the average page, most pages being alike.
    if (!model.pages.empty())
        for (std::vector<int32_t>& list : survey.page_lists)
            list.reserve(model.runs.size() / model.pages.size());
    // Every run appends its box: no zeroed table to write over.
    survey.boxes.reserve(model.runs.size());
    for (size_t i = 0; i < model.runs.size(); ++i) {
        if (i + 16 < model.runs.size()) prefetch_run(model.runs[i + 16]);
        const TextRun& run = model.runs[i];
        gaps.add(run);
        // The characters are counted once for the size totals, the contents and the box.
        const size_t counted = count_utf8_chars(run.text);
        const size_t chars = run.artifact ? 0 : counted;
        sizes.add(run, chars);
        if (contents) contents->add_run(i, run, chars);
        const bool reaches_lines = run.page >= 0 &&
                                   static_cast<size_t>(run.page) < model.pages.size() &&
                                   has_visible_byte(run.text);
        survey.boxes.push_back({run.left, run.top, run.right, run.bottom, run.size, run.space_width,
                                static_cast<uint32_t>(counted), reaches_lines ? run.page : -1});
        if (run.artifact || !reaches_lines) continue;
        survey.page_lists[static_cast<size_t>(run.page)].push_back(static_cast<int32_t>(i));
    }
    survey.word_gap_ratio = gaps.result();
    survey.dominant_size = sizes.result();
    return survey;
}

namespace {

template <class Runs>
bool build_page_lines_polling(const PdfModel& model, const Runs& view,
                              std::vector<int32_t>& page_runs, int32_t page, float dominant_size,
                              float word_gap_ratio, const StructureOptions& options, bool may_poll,
                              std::vector<LayoutLine>& lines, const LineBuildLimits& limits,
                              LineBuildStats* stats, LineBuildScratch& scratch,
                              bool known_overprint_free = false) {
    const auto drop_duplicates = [&](bool* near) {
        if (!drop_duplicates_by_position(model, view, page_runs, options, near))
            drop_duplicates_by_group(model, page_runs, options, near);
    };
    if (stats && page >= 0) {
        bool near = false;
        drop_duplicates(&near);
        if (stats->overprint_free.size() <= static_cast<size_t>(page))
            stats->overprint_free.resize(static_cast<size_t>(page) + 1, 0);
        stats->overprint_free[static_cast<size_t>(page)] = near ? 0 : 1;
    } else if (!known_overprint_free) {
        drop_duplicates(nullptr);
    }
    page_fragments(view, page_runs, word_gap_ratio, options, scratch);
    const LinePieces& fragments = scratch.pieces;
    page_runs.clear();
    if (fragments.pieces.empty()) return true;
    const float w = (dominant_size > 0 ? dominant_size : 10.0f) * options.column_gap_factor;
    const bool may_cut = !limits.may_cut || limits.may_cut();
    if (!may_cut && stats) ++stats->pages_uncut_for_time;

    std::vector<std::vector<int32_t>> stack(1);
    stack[0].reserve(fragments.pieces.size());
    for (size_t k = 0; k < fragments.pieces.size(); ++k)
        stack[0].push_back(static_cast<int32_t>(k));
    CutWork work;
    work.budget = limits.gutter_visit_budget;
    int32_t cuts = 0, region_number = 0;
    bool finished = true;
    while (!stack.empty()) {
        const ColumnRegion region = make_region(std::move(stack.back()), fragments);
        stack.pop_back();
        bool cut = false;
        if (may_cut && !work.spent && cuts < options.max_column_cuts) {
            const int32_t min_rows = options.column_min_rows > 0 ? options.column_min_rows : 1;
            const bool searches = static_cast<int64_t>(region.groups.size()) >= min_rows;
            cut = cut_region(region, fragments, w, options, work, stack);
            if (stats && searches) ++stats->cut_attempts;
            if (cut) ++cuts;
            // A page of very many pieces must stay cancellable between cuts.
            if (searches && may_poll && polled_true(options)) {
                finished = false;
                break;
            }
        }
        if (!cut) emit_region_lines(region, fragments, view, page, region_number++, lines);
    }
    if (stats) {
        stats->cuts += cuts;
        stats->gutter_visits += work.visits;
        if (work.spent) ++stats->pages_budget_spent;
    }
    return finished;
}

}  // namespace

bool build_page_lines(const PdfModel& model, std::vector<int32_t>& page_runs, int32_t page,
                      float dominant_size, float word_gap_ratio, const StructureOptions& options,
                      std::vector<LayoutLine>& lines, const LineBuildLimits& limits,
                      LineBuildStats* stats) {
    LineBuildScratch scratch;
    return build_page_lines_polling(model, ModelRuns{model}, page_runs, page, dominant_size,
                                    word_gap_ratio, options, true, lines, limits, stats, scratch);
}

namespace {

// Calls work with the view of the runs: the table when it covers every run, else the model.
template <class Work>
auto with_runs(const PdfModel& model, const std::vector<RunBox>* boxes, Work work) {
    if (boxes && boxes->size() == model.runs.size()) return work(TableRuns{boxes->data()});
    return work(ModelRuns{model});
}

// The lines of all pages from each page's list of eligible runs (the lists are consumed).
std::vector<LayoutLine> lines_of_page_lists(const PdfModel& model,
                                            std::vector<std::vector<int32_t>>& page_lists,
                                            float dominant, float word_gap_ratio,
                                            const StructureOptions& options,
                                            const LineBuildLimits& limits, LineBuildStats* stats,
                                            const std::vector<RunBox>* boxes = nullptr) {
    if (stats) stats->dominant_size = dominant;
    std::vector<LayoutLine> lines;
    LineBuildScratch scratch;
    with_runs(model, boxes, [&](const auto& view) {
        for (size_t p = 0; p < page_lists.size(); ++p) {
            if (polled_true(options)) break;
            if (!build_page_lines_polling(model, view, page_lists[p], static_cast<int32_t>(p),
                                          dominant, word_gap_ratio, options, true, lines, limits,
                                          stats, scratch))
                break;
        }
    });
    return lines;
}

std::vector<LayoutLine> without_running_headers_footers(std::vector<LayoutLine> lines,
                                                        const PdfModel& model,
                                                        float word_gap_ratio,
                                                        const StructureOptions& options) {
    const std::vector<bool> drop =
        find_running_headers_footers(lines, model, word_gap_ratio, options);
    // The kept lines close up in place.
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!drop[i]) {
            if (kept != i) lines[kept] = std::move(lines[i]);
            ++kept;
        }
    lines.resize(kept);
    return lines;
}

}  // namespace

std::vector<LayoutLine> group_runs_into_lines(const PdfModel& model,
                                              const std::vector<bool>& eligible,
                                              float word_gap_ratio, const StructureOptions& options,
                                              const LineBuildLimits& limits,
                                              LineBuildStats* stats) {
    const float dominant = dominant_run_size(model);
    std::vector<std::vector<int32_t>> page_lists(model.pages.size());
    for (size_t i = 0; i < model.runs.size(); ++i) {
        const TextRun& run = model.runs[i];
        if (i >= eligible.size() || !eligible[i]) continue;
        if (run.page < 0 || static_cast<size_t>(run.page) >= model.pages.size()) continue;
        if (!has_visible_byte(run.text)) continue;
        page_lists[static_cast<size_t>(run.page)].push_back(static_cast<int32_t>(i));
    }
    return lines_of_page_lists(model, page_lists, dominant, word_gap_ratio, options, limits,
                               stats);
}

std::vector<LayoutLine> build_lines(const PdfModel& model, float word_gap_ratio,
                                    const StructureOptions& options, const LineBuildLimits& limits,
                                    LineBuildStats* stats) {
    std::vector<bool> eligible(model.runs.size());
    for (size_t i = 0; i < model.runs.size(); ++i) eligible[i] = !model.runs[i].artifact;
    return without_running_headers_footers(
        group_runs_into_lines(model, eligible, word_gap_ratio, options, limits, stats), model,
        word_gap_ratio, options);
}

std::vector<LayoutLine> build_lines(const PdfModel& model, RunSurvey& survey,
                                    const StructureOptions& options, const LineBuildLimits& limits,
                                    LineBuildStats* stats) {
    if (stats) stats->run_boxes = &survey.boxes;
    return without_running_headers_footers(
        lines_of_page_lists(model, survey.page_lists, survey.dominant_size, survey.word_gap_ratio,
                            options, limits, stats, &survey.boxes),
        model, survey.word_gap_ratio, options);
}

std::vector<LayoutLine> build_lines_from_runs(const PdfModel& model,
                                              const std::vector<int32_t>& run_indices,
                                              float dominant_size, float word_gap_ratio,
                                              const StructureOptions& options) {
    return build_lines_from_runs(model, run_indices, dominant_size, word_gap_ratio, options,
                                 nullptr);
}

std::vector<LayoutLine> build_lines_from_runs(const PdfModel& model,
                                              const std::vector<int32_t>& run_indices,
                                              float dominant_size, float word_gap_ratio,
                                              const StructureOptions& options,
                                              const std::vector<uint8_t>* overprint_free,
                                              LineBuildScratch* reused,
                                              const std::vector<RunBox>* boxes) {
    LineBuildScratch own;
    LineBuildScratch& scratch = reused ? *reused : own;
    std::vector<int32_t>& runs = scratch.runs;
    runs.clear();
    runs.reserve(run_indices.size());
    const bool tabled = boxes && boxes->size() == model.runs.size();
    for (size_t k = 0; k < run_indices.size(); ++k) {
        const int32_t i = run_indices[k];
        if (i < 0 || static_cast<size_t>(i) >= model.runs.size()) continue;
        if (tabled) {
            // The table's page is -1 for a run of no page or a blank one.
            if ((*boxes)[static_cast<size_t>(i)].page >= 0) runs.push_back(i);
            continue;
        }
        // The runs of one item lie apart from the last item's: ask for them a little ahead.
        if (k + 8 < run_indices.size() &&
            static_cast<size_t>(run_indices[k + 8]) < model.runs.size())
            prefetch_run(model.runs[static_cast<size_t>(run_indices[k + 8])]);
        const TextRun& run = model.runs[static_cast<size_t>(i)];
        if (run.page < 0 || static_cast<size_t>(run.page) >= model.pages.size()) continue;
        if (!has_visible_byte(run.text)) continue;
        runs.push_back(i);
    }
    std::vector<LayoutLine> lines;
    with_runs(model, tabled ? boxes : nullptr, [&](const auto& view) {
        const auto page_of = [&](int32_t r) { return view.at(r).page; };
        const auto page_less = [&](int32_t a, int32_t b) { return page_of(a) < page_of(b); };
        // Most items lie on one page: sorting them would only cost its buffer.
        if (!std::is_sorted(runs.begin(), runs.end(), page_less))
            std::stable_sort(runs.begin(), runs.end(), page_less);
        const auto known_free = [&](int32_t page) {
            return overprint_free && static_cast<size_t>(page) < overprint_free->size() &&
                   (*overprint_free)[static_cast<size_t>(page)] != 0;
        };
        // The runs are in page order: when the first and the last share a page (most items),
        // the list goes to the page build as it is.
        if (!runs.empty() && page_of(runs.front()) == page_of(runs.back())) {
            const int32_t page = page_of(runs.front());
            build_page_lines_polling(model, view, runs, page, dominant_size, word_gap_ratio,
                                     options, false, lines, {}, nullptr, scratch,
                                     known_free(page));
            return;
        }
        std::vector<int32_t>& group = scratch.group;
        for (size_t k = 0; k < runs.size();) {
            const int32_t page = page_of(runs[k]);
            group.clear();
            while (k < runs.size() && page_of(runs[k]) == page) group.push_back(runs[k++]);
            build_page_lines_polling(model, view, group, page, dominant_size, word_gap_ratio,
                                     options, false, lines, {}, nullptr, scratch,
                                     known_free(page));
        }
    });
    return lines;
}

}  // namespace pdfimport
