/*
 * Keeps the number of rows of each line and converts between line numbers and row numbers without
 * summing all lines. In the uniform form every line has 0 or 1 rows, and sorted runs of the 0-row
 * lines are enough to answer queries. Otherwise the counts sit in chunks with sums per block, and
 * a Fenwick tree over the chunks holds prefix sums of lines and rows. An edit that brings a count
 * above 1 turns the uniform form into chunks; assign_uniform goes the other way. Both forms share
 * lines_ and total, which each edit must keep in step with the stored counts.
 */
#include "editor/layout/RowCounts.h"

#include <algorithm>
#include <bit>

namespace editor::layout {
namespace {

// The lowest set bit, 4 for 12. In the one-based Fenwick tree, slot i covers that many chunks
// ending at chunk i, and i plus its low bit is the next slot that covers them too.
std::size_t low_bit(std::size_t i) {
    return i & (~i + 1);
}

std::int64_t sum_of(const std::uint32_t* first, const std::uint32_t* last) {
    std::int64_t sum = 0;
    for (; first != last; ++first) sum += *first;
    return sum;
}

}  // namespace

// Both sizes are used as divisors, so 0 is raised to 1.
RowCounts::RowCounts(std::uint32_t chunk_lines, std::uint32_t block_lines)
    : chunk_lines_(std::max<std::uint32_t>(1, chunk_lines)),
      block_lines_(std::max<std::uint32_t>(1, block_lines)) {}

void RowCounts::assign(std::vector<std::uint32_t> counts) {
    uniform_ = false;
    runs_.clear();
    run_before_.clear();
    chunks_ = cut(counts);
    lines_ = counts.size();
    rebuild_trees();
}

void RowCounts::assign_fill(std::uint64_t lines, std::uint32_t count) {
    uniform_ = false;
    runs_.clear();
    run_before_.clear();
    // Rounded up, then the lines are spread evenly: 10 lines with chunk_lines_ 4 make 3 chunks of
    // 3, 3 and 4 lines. Each stays flat, holding one fill value instead of a count per line.
    const std::uint64_t pieces = (lines + chunk_lines_ - 1) / chunk_lines_;
    chunks_.assign(static_cast<std::size_t>(pieces), Chunk{});
    std::uint64_t from = 0;
    for (std::uint64_t i = 0; i < pieces; ++i) {
        const std::uint64_t to = lines * (i + 1) / pieces;
        Chunk& c = chunks_[static_cast<std::size_t>(i)];
        c.flat = true;
        c.flat_lines = static_cast<std::uint32_t>(to - from);
        c.fill = count;
        c.rows = static_cast<std::int64_t>(c.flat_lines) * count;
        from = to;
    }
    lines_ = lines;
    rebuild_trees();
}

// Gives a flat chunk real counts and block sums. It must run before counts or block_sums are
// indexed directly, as both are empty in a flat chunk; size and rows come out the same.
void RowCounts::own(Chunk& chunk) const {
    if (!chunk.flat) return;
    chunk.counts.assign(chunk.flat_lines, chunk.fill);
    chunk.flat = false;
    resum(chunk, 0);
}

void RowCounts::append_counts(const Chunk& chunk, std::size_t from,
                              std::vector<std::uint32_t>& out) {
    if (chunk.flat) {
        // The clamp keeps a `from` past the end from wrapping the unsigned length.
        out.insert(out.end(), chunk.flat_lines - std::min<std::size_t>(from, chunk.flat_lines),
                   chunk.fill);
    } else {
        out.insert(out.end(), chunk.counts.begin() + static_cast<std::ptrdiff_t>(from),
                   chunk.counts.end());
    }
}

// Recomputes block sums from the block holding `from_line` onward and then the chunk's rows.
// Earlier block sums are reused, so counts before `from_line` must be unchanged since the last
// call. The trees and total are left to the caller.
void RowCounts::resum(Chunk& chunk, std::size_t from_line) const {
    const std::size_t n = chunk.counts.size();
    const std::size_t blocks = (n + block_lines_ - 1) / block_lines_;
    chunk.block_sums.resize(blocks);
    const std::uint32_t* data = chunk.counts.data();
    for (std::size_t b = from_line / block_lines_; b < blocks; ++b) {
        const std::size_t first = b * block_lines_;
        chunk.block_sums[b] = sum_of(data + first, data + std::min(n, first + block_lines_));
    }
    chunk.rows = 0;
    for (std::int64_t s : chunk.block_sums) chunk.rows += s;
}

std::vector<RowCounts::Chunk> RowCounts::cut(const std::vector<std::uint32_t>& counts) const {
    const std::size_t n = counts.size();
    const std::size_t pieces = (n + chunk_lines_ - 1) / chunk_lines_;
    std::vector<Chunk> out(pieces);
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Even sizes, so no chunk starts out small enough to be merged by the next edit.
        const std::size_t to = n * (i + 1) / pieces;
        out[i].counts.assign(counts.begin() + static_cast<std::ptrdiff_t>(from),
                             counts.begin() + static_cast<std::ptrdiff_t>(to));
        resum(out[i], 0);
        from = to;
    }
    return out;
}

// Must follow any change in the number or order of chunks, because tree slots are tied to chunk
// positions. It recomputes total as well, but not lines_.
void RowCounts::rebuild_trees() {
    const std::size_t n = chunks_.size();
    tree_.assign(n + 1, Slot{});
    total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tree_[i + 1] = Slot{chunks_[i].size(), chunks_[i].rows};
        total += chunks_[i].rows;
    }
    // Each slot passes its finished sum to its parent once: O(chunks) instead of n inserts.
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t parent = i + low_bit(i);
        if (parent <= n) {
            tree_[parent].lines += tree_[i].lines;
            tree_[parent].rows += tree_[i].rows;
        }
    }
}

void RowCounts::add_to_trees(std::size_t chunk, std::int64_t lines, std::int64_t rows) {
    for (std::size_t i = chunk + 1; i < tree_.size(); i += low_bit(i)) {
        tree_[i].lines += static_cast<std::uint64_t>(lines);  // wraps back for a negative change
        tree_[i].rows += rows;
    }
}

RowCounts::Place RowCounts::locate(std::uint64_t line) const {
    const std::size_t n = chunks_.size();
    Place p;
    std::uint64_t rest = line;
    // The slots the descent takes are the prefix's own, so their rows sum to the rows before.
    for (std::size_t step = std::bit_floor(n); step >= 1; step >>= 1) {
        const std::size_t next = p.chunk + step;
        // Equality moves on as well: a line number equal to the lines passed so far is the first
        // line of the following chunk.
        if (next <= n && rest >= tree_[next].lines) {
            p.chunk = next;
            rest -= tree_[next].lines;
            p.rows_before += tree_[next].rows;
        }
    }
    p.offset = static_cast<std::size_t>(rest);
    return p;
}

void RowCounts::splice(std::uint32_t at, std::uint32_t remove,
                       const std::vector<std::uint32_t>& counts) {
    // Out-of-range requests are clamped: a start past the end appends, and a removal stops at the
    // last line.
    const std::uint64_t first = std::min<std::uint64_t>(at, lines_);
    const std::uint64_t gone = std::min<std::uint64_t>(remove, lines_ - first);
    if (gone == 0 && counts.empty()) return;
    if (uniform_) {
        // Counts of 0 and 1 can be expressed as hidden runs, so such an edit stays in the uniform
        // form.
        if (std::all_of(counts.begin(), counts.end(), [](std::uint32_t c) { return c <= 1; })) {
            splice_uniform(first, gone, counts);
            return;
        }
        materialize();
    }
    if (chunks_.empty()) {
        assign(counts);
        return;
    }
    // An append has no line to locate, so it is placed at the end of the last chunk.
    const Place p =
        first < lines_ ? locate(first) : Place{chunks_.size() - 1, chunks_.back().size()};
    Chunk& c = chunks_[p.chunk];
    const std::size_t old_size = c.size();
    const std::size_t new_size = old_size - std::min<std::size_t>(old_size, gone) + counts.size();
    // Chunks may drift between a quarter of and twice chunk_lines_, 16 to 128 lines for 64, before
    // they are cut again. A lone chunk may be smaller, as it has no neighbour to join.
    const bool fits = new_size > 0 && new_size <= 2 * std::size_t{chunk_lines_} &&
                      (4 * new_size >= chunk_lines_ || chunks_.size() == 1);
    if (p.offset + gone <= old_size && fits) {
        // The common edit: one chunk's counts move, the trees take the two differences.
        own(c);
        const auto pos = c.counts.begin() + static_cast<std::ptrdiff_t>(p.offset);
        // Counts present on both sides of the edit are overwritten in place, so the chunk's tail
        // moves by the difference in length alone. Replacing 3 lines by 5 copies 3 and inserts 2.
        const std::size_t common = std::min<std::size_t>(gone, counts.size());
        std::copy_n(counts.begin(), common, pos);
        if (gone > common) {
            c.counts.erase(pos + static_cast<std::ptrdiff_t>(common),
                           pos + static_cast<std::ptrdiff_t>(gone));
        } else if (counts.size() > common) {
            c.counts.insert(pos + static_cast<std::ptrdiff_t>(common),
                            counts.begin() + static_cast<std::ptrdiff_t>(common), counts.end());
        }
        const std::int64_t old_rows = c.rows;
        resum(c, p.offset);
        const auto line_change =
            static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size);
        add_to_trees(p.chunk, line_change, c.rows - old_rows);
        lines_ = lines_ + new_size - old_size;
        total += c.rows - old_rows;
        return;
    }
    // Across chunks, or a chunk that would grow too large or too small: the chunks the range
    // touches are cut again from their remaining counts and the new ones.
    std::size_t c0 = p.chunk;
    std::size_t c1 = c0;
    std::size_t tail = p.offset;  // first line of chunk c1 kept after the range
    if (gone > 0) {
        // Locates the last removed line rather than the first kept one, which does not exist when
        // the removal reaches the end. Tail may then equal the chunk's size, and nothing is
        // appended from it.
        const Place last = locate(first + gone - 1);
        c1 = last.chunk;
        tail = last.offset + 1;
    }
    // The head is copied straight from counts, which a flat chunk lacks; the tail goes through
    // append_counts, which handles both kinds.
    own(chunks_[c0]);
    std::vector<std::uint32_t> merged(
        chunks_[c0].counts.begin(),
        chunks_[c0].counts.begin() + static_cast<std::ptrdiff_t>(p.offset));
    merged.insert(merged.end(), counts.begin(), counts.end());
    append_counts(chunks_[c1], tail, merged);
    // A remainder under a quarter chunk absorbs the next chunk, or the previous one at the end of
    // the list. Widening c0 or c1 also puts that neighbour in the range erased below, so its lines
    // are not held twice.
    if (4 * merged.size() < chunk_lines_) {
        if (c1 + 1 < chunks_.size()) {
            ++c1;
            append_counts(chunks_[c1], 0, merged);
        } else if (c0 > 0) {
            --c0;
            std::vector<std::uint32_t> before;
            append_counts(chunks_[c0], 0, before);
            merged.insert(merged.begin(), before.begin(), before.end());
        }
    }
    // Removing every line leaves nothing to cut and no chunks; the next splice then starts again
    // through assign.
    std::vector<Chunk> pieces = cut(merged);
    const auto from = chunks_.begin() + static_cast<std::ptrdiff_t>(c0);
    chunks_.erase(from, from + static_cast<std::ptrdiff_t>(c1 - c0 + 1));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c0),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    lines_ = lines_ - gone + counts.size();
    rebuild_trees();
}

void RowCounts::set(std::uint32_t line, std::uint32_t count) {
    if (line >= lines_) return;
    if (uniform_) {
        if (count == rows_of_line(line)) return;
        if (count <= 1) {
            // Replacing the line by one new count lets the run code split, shrink or join the
            // hidden runs around it.
            splice_uniform(line, 1, {count});
            return;
        }
        materialize();
    }
    const Place p = locate(line);
    Chunk& c = chunks_[p.chunk];
    // Writing the value a flat chunk already has must not expand it.
    if (c.flat && c.fill == count) return;
    own(c);
    // The change is applied to the block sum, the chunk, the trees and total alike; queries read
    // all of these and would disagree if one were left out.
    const std::int64_t delta = std::int64_t{count} - c.counts[p.offset];
    c.counts[p.offset] = count;
    c.block_sums[p.offset / block_lines_] += delta;
    c.rows += delta;
    add_to_trees(p.chunk, 0, delta);
    total += delta;
}

std::int64_t RowCounts::rows_before(std::uint32_t line) const {
    if (line >= lines_) return total;
    if (uniform_) return static_cast<std::int64_t>(line - hidden_before(line));
    const Place p = locate(line);
    const Chunk& c = chunks_[p.chunk];
    if (c.flat) return p.rows_before + static_cast<std::int64_t>(p.offset) * c.fill;
    // Whole blocks come from their sums and the rest from single counts: with block_lines_ 4 and
    // offset 10, blocks 0 and 1 are added, then counts 8 and 9.
    const std::size_t b = p.offset / block_lines_;
    std::int64_t sum = p.rows_before;
    for (std::size_t i = 0; i < b; ++i) sum += c.block_sums[i];
    const std::uint32_t* data = c.counts.data();
    return sum + sum_of(data + b * block_lines_, data + p.offset);
}

std::uint32_t RowCounts::line_of_row(std::int64_t row) const {
    if (lines_ == 0 || row < 0) return 0;
    if (row >= total) return static_cast<std::uint32_t>(lines_ - 1);
    if (uniform_) {
        // The runs that start with at most `row` visible lines before them lie before the line.
        std::size_t lo = 0;
        std::size_t hi = runs_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::uint64_t visible = runs_[mid].first - run_before_[mid];
            if (visible <= static_cast<std::uint64_t>(row)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        const std::uint64_t hidden =
            lo == 0 ? 0 : run_before_[lo - 1] + runs_[lo - 1].second - runs_[lo - 1].first + 1;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(row) + hidden);
    }
    // The largest run of whole chunks whose rows are at most `row`; the next chunk holds it.
    const std::size_t n = chunks_.size();
    std::size_t pos = 0;
    std::uint64_t line = 0;
    std::int64_t rest = row;
    for (std::size_t step = std::bit_floor(n); step >= 1; step >>= 1) {
        // Equality moves past a chunk, so chunks whose lines all have 0 rows are skipped.
        if (pos + step <= n && rest >= tree_[pos + step].rows) {
            pos += step;
            rest -= tree_[pos].rows;
            line += tree_[pos].lines;
        }
    }
    if (pos >= n) return static_cast<std::uint32_t>(lines_ - 1);
    const Chunk& c = chunks_[pos];
    // Its rows pass the rest, so a flat chunk's fill is not 0.
    if (c.flat) return static_cast<std::uint32_t>(line + static_cast<std::uint64_t>(rest) / c.fill);
    std::size_t b = 0;
    while (b + 1 < c.block_sums.size() && rest >= c.block_sums[b]) rest -= c.block_sums[b++];
    // Counts are not negative, so the first line whose count passes the rest is never of count 0.
    const std::size_t end = std::min(c.counts.size(), (b + 1) * block_lines_);
    for (std::size_t i = b * block_lines_; i < end; ++i) {
        // For counts 2, 0, 3 and a rest of 2, the first line uses up the rest, the line of count 0
        // fails the test, and the third is returned.
        if (rest < std::int64_t{c.counts[i]}) return static_cast<std::uint32_t>(line + i);
        rest -= c.counts[i];
    }
    return static_cast<std::uint32_t>(lines_ - 1);
}

std::uint32_t RowCounts::rows_of_line(std::uint32_t line) const {
    if (line >= lines_) return 0;
    if (uniform_) return hidden(line) ? 0 : 1;
    const Place p = locate(line);
    const Chunk& c = chunks_[p.chunk];
    return c.flat ? c.fill : c.counts[p.offset];
}

std::vector<std::uint32_t> RowCounts::per_line() const {
    std::vector<std::uint32_t> out;
    out.reserve(lines_);
    if (uniform_) {
        out.assign(lines_, 1);
        // Run ends are inclusive, hence the + 1.
        for (const Run& r : runs_) std::fill(out.begin() + r.first, out.begin() + r.second + 1, 0u);
        return out;
    }
    for (const Chunk& c : chunks_) append_counts(c, 0, out);
    return out;
}

// `hidden` must be ordered by first line, since each run is compared with just the last one kept.
// Runs are clipped to the line count, and overlapping or touching ones are joined: 2 to 3 and 4 to
// 6 become 2 to 6. The searches over runs_ depend on that order and separation.
void RowCounts::assign_uniform(std::uint64_t lines, const std::vector<Run>& hidden) {
    chunks_.clear();
    tree_.clear();
    uniform_ = true;
    lines_ = lines;
    std::vector<Run> runs;
    for (Run r : hidden) {
        if (r.first > r.second || r.first >= lines) continue;
        r.second = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.second, lines - 1));
        if (!runs.empty() && std::uint64_t{r.first} <= std::uint64_t{runs.back().second} + 1) {
            runs.back().second = std::max(runs.back().second, r.second);
        } else {
            runs.push_back(r);
        }
    }
    set_runs(std::move(runs));
}

// Stores the runs with the number of hidden lines before each. lines_ must already have its new
// value, as total is derived from it.
void RowCounts::set_runs(std::vector<Run> runs) {
    runs_ = std::move(runs);
    run_before_.resize(runs_.size());
    std::uint64_t hidden = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        run_before_[i] = hidden;
        hidden += std::uint64_t{runs_[i].second} - runs_[i].first + 1;
    }
    total = static_cast<std::int64_t>(lines_ - hidden);
}

std::uint64_t RowCounts::hidden_before(std::uint64_t line) const {
    // The first run that ends at or after the line.
    const auto it = std::lower_bound(runs_.begin(), runs_.end(), line,
                                     [](const Run& r, std::uint64_t l) { return r.second < l; });
    const auto i = static_cast<std::size_t>(it - runs_.begin());
    // When every run ends before the line, all hidden lines count: those before the last run plus
    // that run's own length.
    std::uint64_t hidden = i < run_before_.size() ? run_before_[i]
                           : runs_.empty()
                               ? 0
                               : run_before_.back() + runs_.back().second - runs_.back().first + 1;
    if (it != runs_.end() && it->first < line) hidden += line - it->first;
    return hidden;
}

bool RowCounts::hidden(std::uint64_t line) const {
    const auto it = std::lower_bound(runs_.begin(), runs_.end(), line,
                                     [](const Run& r, std::uint64_t l) { return r.second < l; });
    return it != runs_.end() && it->first <= line;
}

void RowCounts::splice_uniform(std::uint64_t first, std::uint64_t gone,
                               const std::vector<std::uint32_t>& counts) {
    const std::uint64_t added = counts.size();
    std::vector<Run> runs;
    runs.reserve(runs_.size() + 2);
    // Joins a run that touches or overlaps the last one, so the result stays sorted and separated
    // even where the edit closes a gap.
    auto push = [&runs](std::uint64_t a, std::uint64_t b) {
        if (a > b) return;
        if (!runs.empty() && a <= std::uint64_t{runs.back().second} + 1) {
            runs.back().second =
                static_cast<std::uint32_t>(std::max<std::uint64_t>(runs.back().second, b));
        } else {
            runs.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
        }
    };
    std::size_t i = 0;
    // Runs before the edit, cut at its first line.
    for (; i < runs_.size() && runs_[i].first < first; ++i)
        push(runs_[i].first, std::min<std::uint64_t>(runs_[i].second, first - 1));
    for (std::uint64_t k = 0; k < added; ++k)
        if (counts[k] == 0) push(first + k, first + k);
    // Back up to a run that also reaches past the removed lines.
    if (i > 0 && runs_[i - 1].second >= first) --i;
    for (; i < runs_.size(); ++i) {
        const std::uint64_t a = std::max<std::uint64_t>(runs_[i].first, first + gone);
        const std::uint64_t b = runs_[i].second;
        if (b < first + gone) continue;
        // Here a is at least first + gone, so subtracting before adding cannot wrap.
        push(a - gone + added, b - gone + added);
    }
    lines_ = lines_ - gone + added;
    set_runs(std::move(runs));
}

// Leaves the uniform form with the same counts. Without hidden lines every count is 1, and flat
// chunks avoid a full array of counts.
void RowCounts::materialize() {
    if (runs_.empty()) {
        assign_fill(lines_, 1);
    } else {
        assign(per_line());
    }
}

}  // namespace editor::layout
