/*
 * Settles heading levels from three sources: font size and style, section numbering, and the
 * document outline. resolve_heading_levels runs the steps in order: it ranks the sizes, lines the
 * outline levels up with the numbering, combines sizes with numbering, then lets the outline
 * override and writes the result into the blocks. Candidates marked numbered_only get just a
 * tentative level in a first pass, so assign_heading_levels has to run later to confirm or
 * recompute them. The per-candidate vectors all run parallel to the candidate list, and level 0
 * means not a heading.
 */
#include "HeadingLevels.h"

#include <algorithm>
#include <map>

namespace pdfimport {

namespace {

// The most frequent value, the smallest among equal counts; 0 when there is none.
int32_t smallest_most_frequent(const std::map<int32_t, int64_t>& counts, int64_t* count = nullptr) {
    int32_t best = 0;
    int64_t best_count = 0;
    for (const auto& [value, n] : counts)
        if (n > best_count) {
            best = value;
            best_count = n;
        }
    if (count != nullptr) *count = best_count;
    return best;
}

}  // namespace

// Unlike smallest_most_frequent, a tie goes to the value that appears first in the input: {3, 1,
// 1, 3} gives 3. Empty input gives 0.
int32_t most_frequent_value(const std::vector<int32_t>& values) {
    std::map<int32_t, int64_t> counts;
    for (int32_t v : values) ++counts[v];
    int32_t best = 0;
    int64_t best_count = 0;
    for (int32_t v : values)
        if (counts[v] > best_count) {
            best = v;
            best_count = counts[v];
        }
    return best;
}

std::vector<int32_t> rank_heading_sizes(const std::vector<HeadingCandidate>& candidates,
                                        const StructureOptions& options) {
    std::vector<float> sizes;
    sizes.reserve(candidates.size());
    for (const HeadingCandidate& c : candidates) sizes.push_back(c.size);
    std::sort(sizes.begin(), sizes.end(), [](float a, float b) { return sort_less(b, a); });
    std::vector<float> tiers;
    // A tier is represented by its largest size. With a tolerance of 0.05, sizes 20, 19.5 and 14
    // give the tiers 20 and 14, because 19.5 is not below 19.
    for (float s : sizes)
        if (tiers.empty() || s < (1 - options.size_tolerance) * tiers.back()) tiers.push_back(s);
    std::vector<int32_t> scores;
    scores.reserve(candidates.size());
    std::map<int32_t, int64_t> counts;
    for (const HeadingCandidate& c : candidates) {
        int32_t rank = 0;
        // Counts the tiers at least as large as this size, so the largest tier has rank 1 and a
        // size slightly below its tier's head still gets that tier's rank.
        for (float t : tiers) rank += t >= c.size ? 1 : 0;
        const int32_t style = c.all_bold ? 0 : c.distinct_style ? 1 : 2;
        // Size outweighs style, since each tier spans three scores. A distinct but not bold
        // candidate in the second tier scores 1 + 3 * 1 = 4, after every candidate of the first
        // tier (0 to 2).
        const int32_t score = style + 3 * (rank - 1);
        scores.push_back(score);
        ++counts[score];
    }
    const int64_t min_count = options.heading_score_min_count;
    bool have_title = false;
    int32_t title_score = 0;
    // Looks for a title among the candidates before the first one with a frequent score. Of those
    // on page 0 the lowest score wins, and it is exempt from the minimum count below.
    for (size_t j = 0; j < candidates.size(); ++j) {
        if (counts[scores[j]] >= min_count) break;
        if (candidates[j].page != 0) continue;
        if (!have_title || scores[j] < title_score) title_score = scores[j];
        have_title = true;
    }
    std::vector<int32_t> levels(candidates.size(), 0);
    for (size_t j = 0; j < candidates.size(); ++j) {
        if (counts[scores[j]] < min_count && !(have_title && scores[j] == title_score)) continue;
        // The level is the position among all scores seen, rare ones included. With scores 0, 2
        // and 4 present, score 2 is level 2 even if score 0 was too rare to get a level itself.
        levels[j] = static_cast<int32_t>(std::distance(counts.begin(), counts.find(scores[j]))) + 1;
    }
    return levels;
}

void rebase_outline_levels(const std::vector<HeadingCandidate>& candidates,
                           std::vector<int32_t>& outline_levels) {
    // Counts how much deeper the outline puts numbered headings than their own numbers do. If "1
    // Intro" sits at outline level 2, the difference is 1.
    std::map<int32_t, int64_t> counts;
    for (size_t j = 0; j < candidates.size(); ++j)
        if (outline_levels[j] > 0 && candidates[j].numbering_level > 0)
            ++counts[outline_levels[j] - candidates[j].numbering_level];
    int64_t count = 0;
    const int32_t a0 = smallest_most_frequent(counts, &count);
    // Shifts only when the outline is deeper and at least three candidates agree, so that one or
    // two odd bookmarks cannot move everything.
    if (a0 <= 0 || count < 3) return;
    // Outline level 1 stays at 1 instead of falling to 0, which would mean no outline match.
    for (int32_t& u : outline_levels)
        if (u > 0) u = std::max(1, u - a0);
}

// Fits unnumbered headings around the numbered ones. Numbered levels keep their relative depth and
// are pushed down by one common shift, which makes room for larger unnumbered headings above them.
HeadingLevels combine_heading_levels(const std::vector<HeadingCandidate>& candidates,
                                     const std::vector<int32_t>& s,
                                     const StructureOptions& options) {
    const int32_t L = std::max(1, options.max_level);
    const size_t count = candidates.size();
    HeadingLevels out;
    out.levels.assign(count, 0);
    out.promoted.assign(count, false);
    size_t first_numbered = count;
    int32_t deepest = 0;
    std::map<int32_t, std::vector<int32_t>> by_numbering;  // numbering level -> size levels
    for (size_t j = 0; j < count; ++j) {
        const int32_t n = candidates[j].numbering_level;
        if (n > 0 && first_numbered == count) first_numbered = j;
        deepest = std::max(deepest, n);
        if (n > 0 && s[j] > 0) by_numbering[n].push_back(s[j]);
    }
    std::map<int32_t, int32_t> size_to_numbering;
    // Keys are visited from the shallowest numbering level, and try_emplace keeps the first entry,
    // so a size level shared by two numbering levels stands for the shallower one.
    for (const auto& [k, sizes] : by_numbering) size_to_numbering.try_emplace(most_frequent_value(sizes), k);
    // With no numbered candidate that has a size level there is nothing to align, so each
    // candidate uses its number or else its size level.
    if (size_to_numbering.empty()) {
        for (size_t j = 0; j < count; ++j) {
            const int32_t n = candidates[j].numbering_level;
            out.levels[j] = n >= 1 ? n : s[j] <= L ? s[j] : 0;
        }
        return out;
    }
    const int32_t k0 = by_numbering.begin()->first;
    // The usual size level of the shallowest numbering. Smaller values are more prominent, so the
    // tests against it below ask whether a candidate outranks the numbered headings.
    const int32_t l = most_frequent_value(by_numbering.begin()->second);
    std::map<int32_t, int64_t> unnumbered;
    for (size_t j = 0; j < count; ++j)
        if (candidates[j].numbering_level == 0) ++unnumbered[s[j]];
    std::vector<int32_t> frequent;
    for (const auto& [v, n] : unnumbered)
        if (v > 0 && v < l && n >= options.heading_level_min_count) frequent.push_back(v);
    const auto in_frequent = [&](int32_t v) {
        return std::find(frequent.begin(), frequent.end(), v) != frequent.end();
    };
    int32_t P = 0;
    // A rare, more prominent size before the first numbered heading is treated as a title. However
    // many are promoted, they share level 1, so P is at most 1.
    for (size_t j = 0; j < first_numbered; ++j)
        if (candidates[j].numbering_level == 0 && s[j] > 0 && s[j] < l && !in_frequent(s[j])) {
            out.promoted[j] = true;
            P = 1;
        }
    const int32_t F = static_cast<int32_t>(frequent.size());
    // Makes room for the title and the frequent larger sizes, less the levels left free above k0,
    // but never pushes the deepest number past L. With L = 6, deepest = 3, P = 1, F = 1 and k0 = 1
    // the shift is min(3, 2) = 2: title 1, frequent size 2, numbers from 3.
    const int32_t B = std::min(std::max(0, L - deepest), P + std::max(0, F - k0 + 1));
    out.shift = B;
    for (size_t j = 0; j < count; ++j) {
        const int32_t n = candidates[j].numbering_level;
        const int32_t v = s[j];
        int32_t level = 0;
        if (n >= 1) {
            level = B + n;
        } else if (const auto it = size_to_numbering.find(v); it != size_to_numbering.end()) {
            level = B + it->second;
        } else if (out.promoted[j]) {
            level = 1;
        } else if (in_frequent(v)) {
            level = v > L ? 0
                          : P + 1 +
                                static_cast<int32_t>(
                                    std::find(frequent.begin(), frequent.end(), v) -
                                    frequent.begin());
        } else if (v > 0 && v < l) {
            level = v <= L ? 1 : 0;
        } else if (v > 0) {
            if (v > L) {
                level = 0;
            } else {
                int32_t N = 0;
                // Less prominent than the numbered headings: goes one level below the deepest
                // numbering level whose size level ranks above it. The result may pass L, and
                // resolve_heading_levels then drops it.
                for (const auto& [key, k] : size_to_numbering)
                    if (key < v) N = std::max(N, B + k);
                level = N <= 0 ? v : N + 1;
            }
        }
        out.levels[j] = level;
    }
    return out;
}

void resolve_heading_levels(std::vector<LayoutBlock>& blocks,
                            const std::vector<HeadingCandidate>& given,
                            std::vector<int32_t> outline_levels,
                            const std::vector<int64_t>& block_indices, bool direct,
                            const StructureOptions& options) {
    const int32_t L = std::max(1, options.max_level);
    std::vector<HeadingCandidate> candidates = given;
    // Letters and parentheses have no depth of their own. Where roman numerals occur they nest
    // below them as levels 2 and 3, otherwise both count as level 1.
    const bool roman = std::any_of(candidates.begin(), candidates.end(), [](const auto& c) {
        return c.numbering_kind == numbering_kind::roman;
    });
    for (HeadingCandidate& c : candidates) {
        if (c.numbering_kind == numbering_kind::letter) c.numbering_level = roman ? std::min(L, 2) : 1;
        if (c.numbering_kind == numbering_kind::parenthesis)
            c.numbering_level = roman ? std::min(L, 3) : 1;
    }
    const std::vector<int32_t> size_levels = rank_heading_sizes(candidates, options);
    rebase_outline_levels(candidates, outline_levels);
    const HeadingLevels combined = combine_heading_levels(candidates, size_levels, options);
    std::map<int32_t, int64_t> offsets;
    for (size_t j = 0; j < candidates.size(); ++j)
        if (candidates[j].numbering_level > 0 &&
            candidates[j].numbering_level == outline_levels[j])
            ++offsets[combined.levels[j] - outline_levels[j]];
    // Where number and outline agree, the usual distance from outline level to combined level
    // shows how far unnumbered outline matches have to move to fit the same scale.
    const int32_t g = smallest_most_frequent(offsets);
    for (size_t j = 0; j < candidates.size(); ++j) {
        const int64_t b = block_indices[j];
        if (b < 0 || static_cast<size_t>(b) >= blocks.size()) continue;
        LayoutBlock& block = blocks[static_cast<size_t>(b)];
        int32_t o = combined.levels[j];
        const int32_t t = candidates[j].numbering_level;
        const int32_t u = outline_levels[j];
        if (u > 0) {
            // A number that contradicts the outline level rules the candidate out. An unnumbered
            // match takes its level from the outline, moved by g: with g = 1, outline level 2
            // becomes 3.
            if (t > 0 && t != u) o = 0;
            else if (t == 0) o = combined.promoted[j] || g + u < 2 ? 1 : g + u;
        }
        if (o != 0 && o <= L) {
            if (!candidates[j].numbered_only || direct) {
                block.kind = BlockKind::heading;
                block.heading_level = o;
            } else {
                block.tentative_level = o;
            }
        } else if (block.kind == BlockKind::heading) {
            block.kind = BlockKind::paragraph;
            block.heading_level = 0;
        }
    }
}

void assign_heading_levels(std::vector<LayoutBlock>& blocks, const HeadingCandidates& all,
                           const StructureOptions& options) {
    // Candidates are found again through the number stored in each block, not through block_index,
    // so blocks may have moved since detection. -1 marks a candidate that no block refers to any
    // more.
    std::vector<int64_t> block_of(all.candidates.size(), -1);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const int32_t c = blocks[b].heading_candidate;
        if (c >= 0 && static_cast<size_t>(c) < block_of.size()) block_of[static_cast<size_t>(c)] =
            static_cast<int64_t>(b);
    }
    std::vector<HeadingCandidate> kept;
    std::vector<int32_t> outline_levels;
    std::vector<int64_t> indices;
    bool changed = false;
    for (size_t j = 0; j < all.candidates.size(); ++j) {
        const int64_t b = block_of[j];
        // A numbered_only candidate counts only while its block is still a paragraph.
        if (all.candidates[j].numbered_only &&
            (b < 0 || blocks[static_cast<size_t>(b)].kind != BlockKind::paragraph)) {
            changed = true;
            continue;
        }
        kept.push_back(all.candidates[j]);
        outline_levels.push_back(all.outline_levels[j]);
        indices.push_back(b);
    }
    // Sizes and counts depend on the whole set, so losing one candidate can change the levels of
    // the others. Everything is resolved again, this time directly.
    if (changed) {
        resolve_heading_levels(blocks, kept, outline_levels, indices, true, options);
        return;
    }
    // Nothing was dropped, so the tentative levels from the first pass still hold.
    for (int64_t b : indices) {
        if (b < 0) continue;
        LayoutBlock& block = blocks[static_cast<size_t>(b)];
        if (block.kind == BlockKind::paragraph && block.tentative_level > 0) {
            block.kind = BlockKind::heading;
            block.heading_level = block.tentative_level;
        }
    }
}

}  // namespace pdfimport
