/*
 * Builds the document's blocks from the PDF structure tree. The walker turns the tree into items,
 * and each item's runs are made into lines and then into a block; content that no item took is
 * laid out separately and merged in by page, and notes go last. Blocks refer to their lines by
 * index into one growing list, so lines built in a separate list need their indices shifted before
 * the lists are joined. The helpers share a TaggedBlockContext, which also carries the reusable
 * buffers.
 */
#include "TaggedBlocks.h"

#include <algorithm>

#include "Alignment.h"
#include "ContentsEntries.h"
#include "LineBuilder.h"
#include "RunSurvey.h"

namespace pdfimport {

namespace {

// Only spaces and tabs count as blank; any other byte, a line break included, makes the text
// non-blank.
bool has_non_blank(std::string_view text) {
    return text.find_first_not_of(" \t") != std::string_view::npos;
}

// Each new line takes the column region of the first pass's line that holds its first run.
void take_regions(std::vector<LayoutLine>& new_lines, const TaggedContentIndex& index,
                  const std::vector<LayoutLine>& layout_lines) {
    for (LayoutLine& line : new_lines) {
        if (line.runs.empty()) continue;
        const auto r = static_cast<size_t>(line.runs.front());
        // A run without a known line leaves the region as the line builder set it.
        if (r >= index.line_of_run.size()) continue;
        const int32_t holder = index.line_of_run[r];
        if (holder >= 0 && static_cast<size_t>(holder) < layout_lines.size())
            line.region = layout_lines[static_cast<size_t>(holder)].region;
    }
}

// Call it with the size of the target list before the lines are appended; after that the size no
// longer marks where they start.
void shift_lines(std::vector<LayoutBlock>& blocks, int32_t offset) {
    for (LayoutBlock& block : blocks)
        for (int32_t& line : block.lines) line += offset;
}

// The source keeps its length but holds moved-from elements, so it must not be read afterwards.
template <class Vector>
void append_moved(Vector& to, Vector& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}


// The same test that build_structure applies to its layout blocks before output. Here it also
// keeps dropped blocks from anchoring leftover content.
bool keeps(const LayoutBlock& block) {
    return !block.runs.empty() || !block.items.empty() || block.kind == BlockKind::image;
}

struct ListNumberingName {
    std::string_view name;
    int32_t style;
};

// Names are compared exactly, case included. A name that is not in the table leaves the numbering
// found from the label or the marker as it is.
constexpr ListNumberingName kListNumbering[] = {
    {"Decimal", 0}, {"LowerAlpha", 1}, {"UpperAlpha", 2}, {"LowerRoman", 3}, {"UpperRoman", 4}};

}  // namespace

// Moves the runs and items out of the block, so keeps must be asked before this call, not after
// it.
StructuredBlock to_structured(LayoutBlock& block) {
    StructuredBlock out;
    out.kind = block.kind;
    out.heading_level = block.heading_level;
    out.alignment = block.alignment;
    out.runs = std::move(block.runs);
    out.items = std::move(block.items);
    out.image_index = block.image_index;
    out.page = block.page;
    return out;
}

// Appends the lines of the runs to line_list and returns the index of the first one and their
// count. The count is 0 when the runs give no line, and the index then names no line of this item.
std::pair<int32_t, int32_t> lines_for_runs(TaggedBlockContext& context,
                                           const std::vector<int32_t>& runs,
                                           std::vector<LayoutLine>& line_list) {
    const auto first = static_cast<int32_t>(line_list.size());
    std::vector<LayoutLine> made = build_lines_from_runs(
        context.model, runs, context.dominant_size, context.word_gap, context.options,
        context.overprint_free, context.line_scratch, context.run_boxes);
    take_regions(made, context.index, context.index.lines);
    // The runs of one item alone may not show a page's columns (a paragraph that ends at the
    // foot of one column and goes on at the head of the next), so its lines keep the order
    // of the whole page's lines that hold them.
    const auto order = [&](const LayoutLine& line) {
        const auto r = line.runs.empty() ? size_t{0} : static_cast<size_t>(line.runs.front());
        return r < context.index.line_of_run.size() ? context.index.line_of_run[r] : -1;
    };
    const auto before = [&](const LayoutLine& a, const LayoutLine& b) {
        // Pages come first, then the position of the line in the first pass.
        return a.page != b.page ? a.page < b.page : order(a) < order(b);
    };
    // Mostly they are in that order already: sorting would only cost its buffer.
    if (!std::is_sorted(made.begin(), made.end(), before))
        std::stable_sort(made.begin(), made.end(), before);
    append_moved(line_list, made);
    return {first, static_cast<int32_t>(line_list.size()) - first};
}

// Styles the text of lines first up to, but not including, end. In the first line it starts at run
// number position and removes cut bytes from that run, which is how a list marker is left out; an
// invalid line range or position gives no runs.
std::vector<InlineRun> inline_runs_for_lines(TaggedBlockContext& context,
                                             const std::vector<LayoutLine>& line_list,
                                             int32_t first, int32_t end, uint64_t position,
                                             uint64_t cut) {
    if (first >= end || first < 0 || static_cast<size_t>(end) > line_list.size()) return {};
    const LayoutLine& head = line_list[static_cast<size_t>(first)];
    if (position >= head.runs.size()) return {};
    const TextRun& first_run = context.model.runs[static_cast<size_t>(head.runs[position])];
    // Only a marker cut off the first run needs a copy of it.
    TextRun cut_run;
    // The copy keeps the model's run intact. With a cut of 3, "1. Apples" becomes "Apples"; a cut
    // longer than the text leaves it empty.
    if (cut > 0) {
        cut_run = first_run;
        cut_run.text.erase(0, std::min<uint64_t>(cut, cut_run.text.size()));
    }
    size_t total = head.runs.size() - position;
    for (int32_t l = first + 1; l < end; ++l) total += line_list[static_cast<size_t>(l)].runs.size();
    std::vector<const TextRun*> own;
    // The shared buffer keeps its capacity from one call to the next, which saves an allocation
    // per item. Its pointers, one of which may point to the local cut_run, are valid only during
    // this call.
    std::vector<const TextRun*>& runs = context.run_pointers ? *context.run_pointers : own;
    runs.clear();
    runs.reserve(total);
    runs.push_back(cut > 0 ? &cut_run : &first_run);
    for (size_t k = position + 1; k < head.runs.size(); ++k)
        runs.push_back(&context.model.runs[static_cast<size_t>(head.runs[k])]);
    for (int32_t l = first + 1; l < end; ++l)
        for (const int32_t r : line_list[static_cast<size_t>(l)].runs)
            runs.push_back(&context.model.runs[static_cast<size_t>(r)]);
    return run_inline_style(runs, context.inline_context, context.options);
}

// Adds the item's lines to line_list and returns a block whose line indices refer to that list, so
// the two must be kept or shifted together.
LayoutBlock tagged_item_block(TaggedBlockContext& context, const TaggedItem& item,
                              std::vector<LayoutLine>& line_list) {
    LayoutBlock block;
    const auto [first, count] = lines_for_runs(context, item.runs, line_list);
    // Returns an empty paragraph, which keeps filters out before output.
    if (count == 0) return block;
    // The tagged kinds number as the block kinds do (a note is a plain block).
    block.kind = static_cast<BlockKind>(item.kind);
    block.heading_level = item.heading_level;
    block.runs = inline_runs_for_lines(context, line_list, first, first + count, 0, 0);
    block.page = line_list[static_cast<size_t>(first)].page;
    block.keep_whole = item.caption != 0;
    for (int32_t l = first; l < first + count; ++l) block.lines.push_back(l);
    return block;
}

// Makes one list block from the entries in order, with a numbering state for each level. An
// entry's numbering comes from its tagged label or, failing that, from the marker on its first
// line; a numbering name known from the tree then overrides the style.
LayoutBlock build_tagged_list(TaggedBlockContext& context, const TaggedItem& item,
                              std::vector<LayoutLine>& line_list) {
    LayoutBlock block;
    block.kind = BlockKind::list;
    // Any max_level below 1 still leaves level 1 its own state.
    const int32_t deepest = std::max(1, context.options.max_level);
    // Levels run from 1 to deepest, so slot 0 stays unused. With a max_level of 6 there are 8
    // slots.
    std::vector<NumberingState> states(static_cast<size_t>(deepest) + 2);
    int32_t previous = 0;
    for (const TaggedListEntry& entry : item.list_entries) {
        const auto [first, count] = lines_for_runs(context, entry.runs, line_list);
        if (count == 0) continue;
        // An item may go only one level deeper than the one before it, so depths 1, 3, 3 become
        // levels 1, 2, 3. It may come back up by any number of levels.
        const int32_t level = std::min({deepest, previous + 1, std::max(1, entry.depth)});
        NumberingState& s = states[static_cast<size_t>(level)];
        ItemNumbering numbering;
        uint64_t position = 0, cut = 0;
        // With a label in the tree the text is used whole. Only a marker found in the line itself
        // sets position and cut, so that it does not appear in the item's text.
        if (has_non_blank(entry.label)) {
            numbering = label_numbering(entry.label, s);
        } else {
            const LineMarkerNumbering marker = line_marker_numbering(
                line_list[static_cast<size_t>(first)], context.model, context.marks, s,
                context.word_gap, context.options);
            if (marker.found) {
                numbering = marker.numbering;
                position = marker.text_run;
                cut = marker.text_offset;
            }
        }
        std::vector<InlineRun> runs =
            inline_runs_for_lines(context, line_list, first, first + count, position, cut);
        // The numbering states and previous stay untouched, so a skipped entry does not affect the
        // items after it.
        if (runs.empty()) continue;  // nothing but its marker
        for (const ListNumberingName& known : kListNumbering)
            if (entry.numbering == known.name) {
                // A start that came with a bulleted result is no ordinal, so the list starts at 1.
                // A numbered result keeps its own start.
                if (numbering.list_kind != 1) numbering.start = 1;
                numbering.list_kind = 1;
                numbering.number_style = known.style;
                break;
            }
        // The first item on a level, or a change of kind or style, opens a new sequence. Later
        // items of the same sequence take its start and not their own: a list that opens at 3
        // carries 3 on each of them.
        if (!s.set || s.list_kind != numbering.list_kind || s.number_style != numbering.number_style) {
            s.list_kind = numbering.list_kind;
            s.number_style = numbering.number_style;
            s.start = numbering.start;
            s.last = numbering.start;
            s.set = true;
        }
        // Forgets the deeper levels, so a sublist under this item starts afresh and does not
        // continue the one under an earlier item.
        for (size_t deeper = static_cast<size_t>(level) + 1; deeper < states.size(); ++deeper)
            states[deeper] = {};
        if (block.items.empty()) block.page = line_list[static_cast<size_t>(first)].page;
        StructuredListItem out;
        out.level = level;
        out.list_kind = static_cast<uint32_t>(numbering.list_kind);
        out.number_style = numbering.number_style;
        out.start = s.start;
        out.runs = std::move(runs);
        block.items.push_back(std::move(out));
        for (int32_t l = first; l < first + count; ++l) block.lines.push_back(l);
        previous = level;
    }
    return block;
}

// Merges the images that the tree did not use into the blocks by page and top edge. The blocks
// keep their order among themselves. Artifacts and images on pages outside the document are left
// out.
std::vector<LayoutBlock> place_remaining_images(std::vector<LayoutBlock> blocks,
                                                const std::vector<LayoutLine>& line_list,
                                                const PdfModel& model,
                                                const std::vector<bool>& used_images) {
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < model.images.size(); ++i) {
        const ImagePlacement& image = model.images[i];
        if (image.artifact || (i < used_images.size() && used_images[i])) continue;
        if (image.page < 0 || static_cast<size_t>(image.page) >= model.pages.size()) continue;
        candidates.push_back(static_cast<int32_t>(i));
    }
    // Being stable, the sort keeps the model's order for images with equal tops on one page.
    std::stable_sort(candidates.begin(), candidates.end(), [&](int32_t a, int32_t b) {
        const ImagePlacement& x = model.images[static_cast<size_t>(a)];
        const ImagePlacement& y = model.images[static_cast<size_t>(b)];
        if (x.page != y.page) return x.page < y.page;
        return sort_less(x.top, y.top);
    });
    std::vector<LayoutBlock> out;
    out.reserve(blocks.size() + candidates.size());
    size_t next = 0;
    const auto lies_before = [&](const LayoutBlock& block, const ImagePlacement& image) {
        // A block without a usable line has no position, so it passes ahead and does not hold up
        // the merge.
        if (block.lines.empty()) return true;
        const auto l = static_cast<size_t>(block.lines.front());
        if (l >= line_list.size()) return true;
        const LayoutLine& line = line_list[l];
        // Only the top of the block's first line counts, and on a tie the block goes first. With
        // blocks at 100 and 300 and an image at 200 on one page, the image lands between them.
        return line.page < image.page || (line.page == image.page && !(line.top > image.top));
    };
    for (const int32_t c : candidates) {
        const ImagePlacement& image = model.images[static_cast<size_t>(c)];
        // Stops at the first block that does not lie before the image; blocks behind it wait even
        // if they lie higher up.
        while (next < blocks.size() && lies_before(blocks[next], image))
            out.push_back(std::move(blocks[next++]));
        LayoutBlock block;
        block.kind = BlockKind::image;
        block.image_index = c;
        block.page = image.page;
        out.push_back(std::move(block));
    }
    for (; next < blocks.size(); ++next) out.push_back(std::move(blocks[next]));
    return out;
}

// Puts each leftover block after the last kept tagged block of its page or, if the page has none,
// of the nearest earlier page that does. With tagged blocks 0 and 1 on page 0 and block 2 on page
// 2, a leftover of page 1 follows block 1.
std::vector<LayoutBlock> merge_tagged_blocks(std::vector<LayoutBlock> tagged_blocks,
                                             std::vector<LayoutBlock> leftover_blocks,
                                             size_t page_count) {
    std::vector<int64_t> last(page_count, -1);
    for (size_t i = 0; i < tagged_blocks.size(); ++i) {
        const LayoutBlock& block = tagged_blocks[i];
        if (!keeps(block) || block.page < 0 || static_cast<size_t>(block.page) >= page_count)
            continue;
        last[static_cast<size_t>(block.page)] = static_cast<int64_t>(i);
    }
    // Going upward carries a value over several empty pages in a row. Pages before the first
    // tagged block stay at -1, so their leftovers open the output.
    for (size_t p = 1; p < page_count; ++p)
        if (last[p] == -1) last[p] = last[p - 1];
    // Bucket 0 is written before all tagged blocks and bucket i + 1 right after tagged block i.
    // Leftovers within a bucket keep their incoming order.
    std::vector<std::vector<LayoutBlock>> buckets(tagged_blocks.size() + 1);
    for (LayoutBlock& block : leftover_blocks) {
        // A page outside the document cannot come from a run; such a block opens the output.
        const bool known = block.page >= 0 && static_cast<size_t>(block.page) < page_count;
        const int64_t slot = known ? last[static_cast<size_t>(block.page)] + 1 : 0;
        buckets[static_cast<size_t>(slot)].push_back(std::move(block));
    }
    std::vector<LayoutBlock> out;
    out.reserve(tagged_blocks.size() + leftover_blocks.size());
    append_moved(out, buckets[0]);
    for (size_t i = 0; i < tagged_blocks.size(); ++i) {
        out.push_back(std::move(tagged_blocks[i]));
        append_moved(out, buckets[i + 1]);
    }
    return out;
}

// Returns a result that is not accepted when the tree is unusable or the caller cancels; the
// caller must check for the cancel itself. On success the blocks hold the body followed by the
// notes.
TaggedResult build_from_struct_tree(const PdfModel& model, const std::vector<LayoutLine>& lines,
                                    float word_gap, const StructureOptions& options,
                                    std::vector<std::string>& warnings,
                                    const std::function<bool()>& may_align,
                                    const LineBuildStats* line_stats,
                                    TaggedContentBuilder* contents) {
    TaggedResult result;
    TaggedContentIndex index =
        contents ? contents->finish(lines) : build_tagged_content_index(model, lines);
    if (!struct_tree_is_usable(model, index, options)) return result;
    StructWalker walker(model, index);
    walker.walk_struct_children(0, 0, 1);

    InlineStyleContext inline_context = index_page_decorations(model, word_gap, options);
    const PageMarks marks = collect_page_marks(model, options);
    // Without line statistics the dominant size is measured here, and the overprint and run box
    // data stay null. The scratch buffers set below are locals of this function, so the context
    // must not outlive it.
    TaggedBlockContext context{model,   index, inline_context, options, marks,
                               line_stats ? line_stats->dominant_size : dominant_run_size(model),
                               word_gap, line_stats ? &line_stats->overprint_free : nullptr};
    LineBuildScratch line_scratch;
    context.line_scratch = &line_scratch;
    context.run_boxes = line_stats ? line_stats->run_boxes : nullptr;
    std::vector<const TextRun*> run_pointers;
    context.run_pointers = &run_pointers;
    std::vector<LayoutLine> tagged_lines;
    std::vector<LayoutBlock> tagged_blocks;
    // The items' lines are about the pages' lines again: room for them at once.
    tagged_lines.reserve(lines.size() + lines.size() / 8);
    const auto cancelled = [&] { return options.is_cancelled && options.is_cancelled(); };
    const std::vector<TaggedItem>& items = walker.items();
    tagged_blocks.reserve(items.size());
    const auto in_contents = [&](size_t k) {
        return items[k].kind == TaggedKind::paragraph && items[k].in_contents;
    };
    for (size_t k = 0; k < items.size();) {
        if (cancelled()) return {};
        const TaggedItem& item = items[k];
        if (in_contents(k)) {
            // Contents entries are looked for only among the paragraphs of one contents element.
            std::vector<LayoutLine> group_lines;
            std::vector<LayoutBlock> group;
            // Advances the outer index itself, which is why this branch continues without reaching
            // the ++k at the end of the loop.
            for (; k < items.size() && in_contents(k); ++k) {
                LayoutBlock block = tagged_item_block(context, items[k], group_lines);
                if (!block.lines.empty()) group.push_back(std::move(block));
            }
            detect_contents_entries(group, group_lines, model, inline_context, options);
            shift_lines(group, static_cast<int32_t>(tagged_lines.size()));
            append_moved(tagged_lines, group_lines);
            append_moved(tagged_blocks, group);
            continue;
        }
        if (item.kind == TaggedKind::list) {
            tagged_blocks.push_back(build_tagged_list(context, item, tagged_lines));
        } else if (item.kind == TaggedKind::image) {
            LayoutBlock block;
            block.kind = BlockKind::image;
            block.image_index = item.image_index;
            block.page = model.images[static_cast<size_t>(item.image_index)].page;
            tagged_blocks.push_back(std::move(block));
        } else {
            tagged_blocks.push_back(tagged_item_block(context, item, tagged_lines));
        }
        ++k;
    }

    // What the tree did not hand to any item keeps its place by page and position.
    std::vector<int32_t> leftover_runs;
    for (size_t r = 0; r < model.runs.size(); ++r) {
        // Runs that the first pass put on no line are not brought back here.
        if (index.line_of_run[r] == -1) continue;
        const TaggedContent* content = index.content_for_run(r);
        // Covers both runs without tagged content and runs whose content no item consumed.
        if (content == nullptr || !content->consumed) leftover_runs.push_back(static_cast<int32_t>(r));
    }
    std::vector<LayoutLine> leftover_lines =
        build_lines_from_runs(model, leftover_runs, context.dominant_size, word_gap, options,
                              context.overprint_free, &line_scratch, context.run_boxes);
    take_regions(leftover_lines, index, lines);
    std::vector<LayoutBlock> leftover =
        group_lines_into_blocks(leftover_lines, model, inline_context, options);
    shift_lines(leftover, static_cast<int32_t>(tagged_lines.size()));
    append_moved(tagged_lines, leftover_lines);
    // Needs the shifted indices and the joined line list, since it looks up each block's first
    // line in tagged_lines.
    leftover = place_remaining_images(std::move(leftover), tagged_lines, model, walker.used_images());
    std::vector<LayoutBlock> merged =
        merge_tagged_blocks(std::move(tagged_blocks), std::move(leftover), model.pages.size());
    // An empty callback means alignment is wanted. The notes are built after this point and so
    // keep the default alignment.
    if (!may_align || may_align()) detect_alignment(merged, tagged_lines, options);

    for (LayoutBlock& block : merged)
        if (keeps(block)) result.blocks.push_back(to_structured(block));
    std::vector<StructuredBlock> notes;
    for (const TaggedItem& note : walker.notes()) {
        LayoutBlock block = tagged_item_block(context, note, tagged_lines);
        if (!block.runs.empty()) notes.push_back(to_structured(block));
    }
    // Notes go by page, and the stable sort keeps the walker's order within a page.
    std::stable_sort(notes.begin(), notes.end(), [](const StructuredBlock& a, const StructuredBlock& b) {
        return a.page < b.page;
    });
    append_moved(result.blocks, notes);
    if (inline_context.budget_exhausted) warnings.push_back("inline_budget_exhausted");
    result.accepted = true;
    return result;
}

}  // namespace pdfimport
