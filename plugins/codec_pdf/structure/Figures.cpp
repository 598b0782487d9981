/*
 * Splits captions that run across pages and puts images back between the text blocks of a
 * document. Image placement first indexes the untouched blocks by page, region and y, then finds
 * the nearest text region for each image centre, and from these picks an insertion position and
 * perhaps a caption block. Block ids in the index are positions in the block vector, so the vector
 * must not change until the final merge, which rebuilds it in one pass. Cancellation is polled
 * once per page change, and a cancelled step leaves complete blocks behind.
 */
#include "Figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "ContentsEntries.h"

namespace pdfimport {

namespace {

// Matched byte for byte at the start of a line, so case matters and nothing is required after the
// prefix: "Figure 3" and "Figures" both match, "figure 3" does not.
constexpr std::array<std::string_view, 4> kCaptionPrefixes = {
    "\u0420\u0438\u0441.", "\u0420\u0438\u0441\u0443\u043d\u043e\u043a", "Fig.", "Figure"};

// Orders by y first and by block id on equal y, so blocks at the same height always sort the same
// way.
bool y_less(const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) {
    if (sort_less(a.first, b.first)) return true;
    if (sort_less(b.first, a.first)) return false;
    return a.second < b.second;
}

// A callback that is not set counts as not cancelled.
bool polled_true(const StructureOptions& options) {
    return options.is_cancelled && options.is_cancelled();
}

}  // namespace

bool is_caption_line(const LayoutLine& line, const PdfModel& model) {
    const LineText lt = line_text_with_offsets(line, model);
    // This is a view into lt.text, so lt has to stay a named local for as long as rest is used.
    std::string_view rest = lt.text;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    for (std::string_view prefix : kCaptionPrefixes)
        if (rest.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// Cuts a block in two when it opens with a caption line and continues on another page. Without the
// cut, the text of the following page would travel with the caption when place_images moves it
// next to its image.
void split_caption_blocks(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                          const PdfModel& model, InlineStyleContext& context,
                          const StructureOptions& options) {
    std::vector<LayoutBlock> out;
    out.reserve(blocks.size());
    int64_t polled_page = -1;
    for (size_t b = 0; b < blocks.size(); ++b) {
        LayoutBlock& block = blocks[b];
        // A block without lines has no first line to read a page from, so it passes through as it
        // is.
        if (block.lines.empty()) {
            out.push_back(std::move(block));
            continue;
        }
        const int32_t page = lines[static_cast<size_t>(block.lines.front())].page;
        if (page != polled_page) {
            polled_page = page;
            if (polled_true(options)) {
                // On cancel the current block and all later ones move over unchanged. They must
                // reach out, because blocks is replaced by it below.
                for (; b < blocks.size(); ++b) out.push_back(std::move(blocks[b]));
                break;
            }
        }
        // Finds the first line that is not on the page of the block's first line. With lines on
        // pages 3, 3, 4, 4 the head gets the first two and the tail the last two.
        const auto change = std::find_if(block.lines.begin(), block.lines.end(), [&](int32_t l) {
            return lines[static_cast<size_t>(l)].page != page;
        });
        if (change == block.lines.end() ||
            !is_caption_line(lines[static_cast<size_t>(block.lines.front())], model)) {
            out.push_back(std::move(block));
            continue;
        }
        std::vector<int32_t> head(block.lines.begin(), change);
        std::vector<int32_t> tail(change, block.lines.end());
        // Both halves are built anew from their line indices, head before tail to keep the reading
        // order. The tail takes everything after the first page change, even if it spans further
        // pages.
        out.push_back(make_text_block(std::move(head), lines, model, context, options));
        out.push_back(make_text_block(std::move(tail), lines, model, context, options));
    }
    blocks = std::move(out);
}

// Boxes and lists are built from the blocks' current order. A block is filed under the page and
// region of its first line, even if it runs on to another page.
PlacementIndex build_placement_index(const std::vector<LayoutBlock>& blocks,
                                     const std::vector<LayoutLine>& lines) {
    PlacementIndex index;
    for (const LayoutLine& line : lines) {
        auto [it, inserted] = index.region_boxes.try_emplace(
            {line.page, line.region}, LineBox{line.left, line.top, line.right, line.bottom});
        // A region's box grows to cover every line in it, whether or not a block uses that line.
        if (!inserted) it->second = box_union(it->second, line);
    }
    // Sized to the blocks so that a block id indexes it directly. Blocks without lines keep a
    // default box and enter none of the lists, so no search returns them.
    index.block_boxes.resize(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
        const LayoutBlock& block = blocks[b];
        if (block.lines.empty()) continue;
        const LayoutLine& first = lines[static_cast<size_t>(block.lines.front())];
        const auto id = static_cast<int32_t>(b);
        index.region_blocks[{first.page, first.region}].emplace_back(first.top, id);
        LineBox box{first.left, first.top, first.right, first.bottom};
        for (int32_t l : block.lines) {
            const LayoutLine& line = lines[static_cast<size_t>(l)];
            // Coordinates on different pages cannot be compared, so lines past the first page must
            // not stretch the box.
            if (line.page == first.page) box = box_union(box, line);
        }
        index.block_boxes[b] = box;
        index.page_tops[first.page].emplace_back(box.top, id);
        index.page_bottoms[first.page].emplace_back(box.bottom, id);
    }
    // The caption searches in place_images use binary search on these page lists, which needs them
    // in ascending y.
    for (auto& [page, list] : index.page_tops) std::sort(list.begin(), list.end(), y_less);
    for (auto& [page, list] : index.page_bottoms) std::sort(list.begin(), list.end(), y_less);
    return index;
}

// Returns one region per image, in the order of model.images, or -1 for artifacts, for centres
// that are not finite and for pages without a usable region. Each page is swept downwards, so a
// box is only measured while it can still be the nearest.
std::vector<int32_t> assign_image_regions(const PlacementIndex& index, const PdfModel& model) {
    std::vector<int32_t> regions(model.images.size(), -1);
    struct Point {
        int32_t page;
        float x, y;
        size_t image;
    };
    std::vector<Point> points;
    for (size_t i = 0; i < model.images.size(); ++i) {
        const ImagePlacement& im = model.images[i];
        const float x = (im.left + im.right) * 0.5f, y = (im.top + im.bottom) * 0.5f;
        // Values that are not finite would break the ordering the sort below depends on.
        if (im.artifact || !std::isfinite(x) || !std::isfinite(y)) continue;
        points.push_back({im.page, x, y, i});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.page != b.page ? a.page < b.page : a.y < b.y;
    });
    struct Box {
        LineBox box;
        int32_t region;
    };
    size_t k = 0;
    while (k < points.size()) {
        const int32_t page = points[k].page;
        size_t end = k;
        while (end < points.size() && points[end].page == page) ++end;
        std::vector<Box> boxes;
        // The map is ordered by page and then region, so starting at the smallest possible region
        // visits all regions of this page and stops at the next page.
        for (auto it = index.region_boxes.lower_bound({page, std::numeric_limits<int32_t>::min()});
             it != index.region_boxes.end() && it->first.first == page; ++it)
            if (std::isfinite(it->second.top) && std::isfinite(it->second.bottom))
                boxes.push_back({it->second, it->first.second});
        if (boxes.empty()) {
            k = end;
            continue;
        }
        std::vector<size_t> by_top(boxes.size()), by_bottom(boxes.size());
        for (size_t b = 0; b < boxes.size(); ++b) by_top[b] = by_bottom[b] = b;
        std::sort(by_top.begin(), by_top.end(), [&](size_t a, size_t b) {
            return boxes[a].box.top != boxes[b].box.top ? boxes[a].box.top < boxes[b].box.top
                                                        : a < b;
        });
        std::sort(by_bottom.begin(), by_bottom.end(), [&](size_t a, size_t b) {
            return boxes[a].box.bottom != boxes[b].box.bottom
                       ? boxes[a].box.bottom < boxes[b].box.bottom
                       : a < b;
        });
        // Holds the boxes whose vertical span contains the current centre. Centres come in
        // ascending y, so a box that has ended above one centre can be dropped for all later ones.
        std::vector<size_t> active;
        size_t joined = 0;  // boxes of by_top with top at or above the centre so far
        for (; k < end; ++k) {
            const Point& pt = points[k];
            while (joined < by_top.size() && boxes[by_top[joined]].box.top <= pt.y)
                active.push_back(by_top[joined++]);
            std::erase_if(active, [&](size_t b) { return boxes[b].box.bottom < pt.y; });
            double best = std::numeric_limits<double>::infinity();
            int32_t best_region = -1;
            // Squared distance from the centre to the box, zero when the centre is inside. For a
            // box spanning x 100 to 300 and y 50 to 80, the centre (340, 110) gives dx 40, dy 30
            // and d 2500. Equal distances go to the lower region number, so the order of measuring
            // does not affect the result.
            const auto measure = [&](size_t b) {
                const LineBox& box = boxes[b].box;
                const double dx = std::max({static_cast<double>(box.left) - pt.x, 0.0,
                                            static_cast<double>(pt.x) - box.right});
                const double dy = std::max({static_cast<double>(box.top) - pt.y, 0.0,
                                            static_cast<double>(pt.y) - box.bottom});
                const double d = dx * dx + dy * dy;
                if (d < best || (d == best && boxes[b].region < best_region)) {
                    best = d;
                    best_region = boxes[b].region;
                }
            };
            for (size_t b : active) measure(b);
            // The remaining boxes start below the centre, nearest first. Once the vertical gap
            // alone exceeds the best distance, no later box can win: with best at 400, a gap of 30
            // gives 900 and ends the loop. An equal gap goes on, since it may still win the tie.
            for (size_t t = joined; t < by_top.size(); ++t) {
                const double dy = static_cast<double>(boxes[by_top[t]].box.top) - pt.y;
                if (dy * dy > best) break;
                measure(by_top[t]);
            }
            // Boxes that end above the centre, nearest first.
            auto above =
                std::lower_bound(by_bottom.begin(), by_bottom.end(), pt.y,
                                 [&](size_t b, float y) { return boxes[b].box.bottom < y; });
            while (above != by_bottom.begin()) {
                --above;
                const double dy = static_cast<double>(pt.y) - boxes[*above].box.bottom;
                if (dy * dy > best) break;
                measure(*above);
            }
            regions[pt.image] = best_region;
        }
    }
    return regions;
}

// Gives each image that is no artifact a position among the blocks and at most one caption, then
// merges both into a new block list. The position search needs blocks in ascending page order.
void place_images(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                  const PdfModel& model, float body_size, const StructureOptions& options) {
    if (model.images.empty()) return;
    const PlacementIndex index = build_placement_index(blocks, lines);
    const std::vector<int32_t> regions = assign_image_regions(index, model);
    // Marks blocks already claimed as captions. Images are handled in model order, so the first to
    // claim a block keeps it, and the merge skips marked blocks at their old place.
    std::vector<bool> caption_mark(blocks.size(), false);
    const auto is_caption_candidate = [&](int32_t b) {
        const LayoutBlock& block = blocks[static_cast<size_t>(b)];
        if (caption_mark[static_cast<size_t>(b)] || block.kind != BlockKind::paragraph ||
            block.keep_whole || block.lines.empty())
            return false;
        const LayoutLine& first = lines[static_cast<size_t>(block.lines.front())];
        // Small text counts as a caption even without a prefix. With a size tolerance of 0.1 and a
        // body size of 10, a first line below 9 qualifies.
        return is_caption_line(first, model) ||
               first.size < (1 - options.size_tolerance) * body_size;
    };
    // Tests horizontal overlap only; boxes that merely touch at an edge do not count.
    const auto overlaps = [&](const ImagePlacement& im, int32_t b) {
        const LineBox& box = index.block_boxes[static_cast<size_t>(b)];
        return im.right > box.left && box.right > im.left;
    };
    // Static, so that page_list can return a reference to it for a page without blocks.
    static const PlacementIndex::YList kNone;
    const auto page_list = [](const auto& map, int32_t page) -> const PlacementIndex::YList& {
        const auto it = map.find(page);
        return it == map.end() ? kNone : it->second;
    };

    std::vector<PlacedImage> placed;
    int64_t polled_page = -1;
    for (size_t i = 0; i < model.images.size(); ++i) {
        const ImagePlacement& im = model.images[i];
        if (im.artifact) continue;
        if (im.page != polled_page) {
            polled_page = im.page;
            // Nothing has been moved yet, so returning here leaves blocks exactly as they came in.
            if (polled_true(options)) return;
        }
        PlacedImage p;
        p.image = static_cast<int32_t>(i);
        // The default position is just after the last block of the image's page, or where that
        // page would be if it has no blocks.
        p.position = static_cast<uint64_t>(
            std::upper_bound(blocks.begin(), blocks.end(), im.page,
                             [](int32_t page, const LayoutBlock& b) { return page < b.page; }) -
            blocks.begin());
        if (regions[i] >= 0) {
            const auto it = index.region_blocks.find({im.page, regions[i]});
            if (it != index.region_blocks.end()) {
                const auto below = std::upper_bound(
                    it->second.begin(), it->second.end(), im.top,
                    [](float top, const std::pair<float, int32_t>& e) { return top < e.first; });
                // Puts the image in front of the block found in its own region, which keeps it
                // inside that column instead of at the end of the page.
                if (below != it->second.end()) p.position = static_cast<uint64_t>(below->second);
            }
        }
        const PlacementIndex::YList& tops = page_list(index.page_tops, im.page);
        // Looks for a caption below first. With a bottom edge at 400, a tolerance of 2, a distance
        // factor of 1.5 and a body size of 10, block tops from 398 to 415 are considered.
        for (auto it = std::lower_bound(
                 tops.begin(), tops.end(), im.bottom - options.position_tolerance,
                 [](const std::pair<float, int32_t>&e, float y) { return sort_less(e.first, y); });
             it != tops.end(); ++it) {
            if (it->first > im.bottom + options.caption_distance_factor * body_size) break;
            if (!overlaps(im, it->second)) continue;
            if (is_caption_candidate(it->second)) p.caption = it->second;
            // Only the nearest overlapping block is tried. If it is no candidate the search ends,
            // so a caption is never taken from beyond other text.
            break;
        }
        // With nothing found below, the same search runs upwards from the image's top edge over
        // block bottoms, again stopping at the first overlapping block.
        if (p.caption < 0) {
            const PlacementIndex::YList& bottoms = page_list(index.page_bottoms, im.page);
            auto it = std::upper_bound(
                bottoms.begin(), bottoms.end(), im.top + options.position_tolerance,
                [](float y, const std::pair<float, int32_t>& e) { return sort_less(y, e.first); });
            while (it != bottoms.begin()) {
                --it;
                if (it->first < im.top - options.caption_distance_factor * body_size) break;
                if (!overlaps(im, it->second)) continue;
                if (is_caption_candidate(it->second)) p.caption = it->second;
                break;
            }
        }
        if (p.caption >= 0) caption_mark[static_cast<size_t>(p.caption)] = true;
        placed.push_back(p);
    }
    // The merge consumes this list front to back, so position comes first. Images can share a
    // position across pages: those on pages 4 and 5 without text both land before the first block
    // of page 6, and the page then decides.
    std::stable_sort(placed.begin(), placed.end(), [&](const PlacedImage& a, const PlacedImage& b) {
        const ImagePlacement& x = model.images[static_cast<size_t>(a.image)];
        const ImagePlacement& y = model.images[static_cast<size_t>(b.image)];
        if (a.position != b.position) return a.position < b.position;
        if (x.page != y.page) return x.page < y.page;
        if (sort_less(x.top, y.top) || sort_less(y.top, x.top)) return sort_less(x.top, y.top);
        return sort_less(x.left, y.left);
    });
    std::vector<LayoutBlock> out;
    out.reserve(blocks.size() + placed.size() * 2);
    size_t next = 0;
    // Runs one step past the last block so that images positioned at the end are written too.
    for (size_t j = 0; j <= blocks.size(); ++j) {
        for (; next < placed.size() && placed[next].position == j; ++next) {
            LayoutBlock image;
            image.kind = BlockKind::image;
            image.image_index = placed[next].image;
            image.page = model.images[static_cast<size_t>(placed[next].image)].page;
            out.push_back(std::move(image));
            if (placed[next].caption >= 0) {
                // Copied to follow its image directly. The source is still intact whatever its
                // index, because marked blocks are never moved out below.
                out.push_back(blocks[static_cast<size_t>(placed[next].caption)]);
                out.back().keep_whole = true;
            }
        }
        if (j < blocks.size() && !caption_mark[j]) out.push_back(std::move(blocks[j]));
    }
    blocks = std::move(out);
}

}  // namespace pdfimport
