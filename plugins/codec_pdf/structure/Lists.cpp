/*
 * Turns paragraph blocks that hold bulleted or numbered lines into list blocks, leaving the text
 * around them as paragraphs. detect_lists first records a marker for each paragraph line in a
 * shared ListWork, measures the margins and makes the marker positions relative to them. Two
 * passes then clear the markers that look accidental, and a last walk over the blocks gathers the
 * surviving items and hands them to build_list_blocks for levels and numbering. The order matters:
 * margins are measured from absolute marker positions, while both clearing passes and the last
 * walk compare relative ones.
 */
#include "Lists.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "ContentsEntries.h"
#include "TextHelpers.h"

namespace pdfimport {

namespace {

struct LineEntry {
    int32_t line = -1;  // -1: a separator
    // True for the first line of its block. Such a line may join the item before it by its text
    // position, but not by lying under the marker.
    bool first = false;
};

// State shared by the passes of detect_lists. Apart from entries, which follows block order, the
// vectors are indexed by layout line number and have one element per layout line.
struct ListWork {
    const std::vector<LayoutLine>& layout;
    const PdfModel& model;
    const StructureOptions& options;
    std::vector<LineMarker> markers;
    std::vector<bool> heading_line;
    std::vector<float> margin;
    std::vector<LineEntry> entries;
    // For a marker line, the last line of its item, or the line itself when nothing wraps; -1 for
    // other lines. Filled by validate_markers.
    std::vector<int32_t> item_last;
    std::vector<bool> member;

    // Comparable with marker_x and text_x only after detect_lists has subtracted the margin from
    // those too.
    float rel_left(int32_t l) const {
        return layout[static_cast<size_t>(l)].left - margin[static_cast<size_t>(l)];
    }
    const LineMarker& marker(int32_t l) const { return markers[static_cast<size_t>(l)]; }
    LineMarker& marker(int32_t l) { return markers[static_cast<size_t>(l)]; }
};

// A wrapped line comes back under its marker, not to its left: a line left of an indented
// marker is the text after the list, which layout grouping often puts in the item's block.
bool under_marker(float left, const LineMarker& m, float tol) {
    return std::abs(left - m.marker_x) <= tol;
}

// The in_list / in_item walk shared by the item extent and the interior-marker test.
struct ItemWalk {
    bool in_list = false;
    bool in_item = false;
    // The marker line of the open item, or -1 when no item is open; a plain line can join only
    // while this is set.
    int32_t current = -1;

    // Returns whether the line is a member of an item.
    bool step(const ListWork& w, const LineEntry& e) {
        if (e.line < 0) {
            in_list = in_item = false;
            current = -1;
            return false;
        }
        if (w.marker(e.line).found) {
            in_list = in_item = true;
            current = e.line;
            return true;
        }
        const float tol = w.options.position_tolerance;
        bool is_member = false;
        if (current >= 0) {
            const LineMarker& item = w.marker(current);
            const float left = w.rel_left(e.line);
            // With a marker at 0, its text at 18 and a tolerance of 2, a line at 17 joins as a
            // hanging indent. A line at 1 joins only if it does not start a block, and a line at 9
            // ends the list.
            is_member = (in_list && std::abs(left - item.text_x) <= tol) ||
                        (!e.first && in_item && in_list && under_marker(left, item, tol));
        }
        if (is_member) {
            in_item = true;
        } else {
            // One line that does not fit closes the item for good: later lines stay outside until
            // another marker appears, even if they align with the old text.
            in_list = in_item = false;
            current = -1;
        }
        return is_member;
    }
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool ends_sentence(std::string_view tail) {
    // This ending is three bytes long, so it must be compared whole; back() sees a single byte and
    // would miss it.
    if (tail.size() >= 3 && tail.substr(tail.size() - 3) == "\xE2\x80\xA6") return true;
    if (tail.empty()) return false;
    const char last = tail.back();
    return last == '.' || last == '!' || last == '?';
}

// True when the item's text does not open with a lower-case letter and its last line ends like a
// sentence. It reads item_last, so the first loop of validate_markers must have finished.
bool is_sentence_item(const ListWork& w, int32_t l) {
    const LineMarker& m = w.marker(l);
    const LayoutLine& line = w.layout[static_cast<size_t>(l)];
    if (m.text_run < line.runs.size()) {
        const std::string& text = w.model.runs[static_cast<size_t>(line.runs[m.text_run])].text;
        // The offset counts bytes and already lies past the marker, so the case test sees the
        // item's own first letter.
        size_t at = static_cast<size_t>(m.text_offset);
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at < text.size() && is_lower_case_letter(decode_code_point(text, at))) return false;
    }
    const int32_t last = w.item_last[static_cast<size_t>(l)] >= 0 ? w.item_last[static_cast<size_t>(l)] : l;
    return ends_sentence(line_tail_text(w.layout[static_cast<size_t>(last)], w.model));
}

// Lower-case letters that a lettered list may leave out. For example 0x438 followed by 0x43A is
// still a sequence, because 0x439 between them is listed here.
bool cyrillic_gap_letter(uint32_t cp) {
    return cp == 0x437 || cp == 0x439 || cp == 0x43E || cp == 0x447 || cp == 0x44A ||
           cp == 0x44B || cp == 0x44C;
}

// Tells whether marker b can be the next item after marker a at the same indent. validate_markers
// confirms both when it holds.
bool follows(const ListWork& w, int32_t a_line, int32_t b_line) {
    const LineMarker& a = w.marker(a_line);
    const LineMarker& b = w.marker(b_line);
    const int32_t va = marker_value(a);
    // Compares Roman values before kinds, because a single letter is stored as Latin and a longer
    // numeral as Roman: "i." then "ii." gives 1 and 2 although the kinds differ. Plain numbers
    // have marker_value 0 and go on to the switch.
    if (va > 0 && marker_value(b) == va + 1 && a.upper == b.upper) return true;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case marker_kind::bullet:
            return a.bullet == b.bullet;
        case marker_kind::latin:
            return a.upper == b.upper && b.letter == a.letter + 1;
        case marker_kind::cyrillic: {
            if (a.upper != b.upper) return false;
            // 0x451 lies outside the run of the other letters, so its two neighbours are matched
            // by hand; the numeric comparison below would refuse both steps.
            if (a.letter == 0x435 && b.letter == 0x451) return true;
            if (a.letter == 0x451 && b.letter == 0x436) return true;
            if (b.letter <= a.letter) return false;
            for (uint32_t c = a.letter + 1; c < b.letter; ++c)
                if (!cyrillic_gap_letter(c)) return false;
            return true;
        }
        default:  // numbers and Roman numerals
            // In body text two numbers at one indent support each other whatever their values, so
            // 1 then 3 passes. As soon as one line comes from a heading candidate, the second
            // value must be exactly one higher.
            if (!w.heading_line[static_cast<size_t>(a_line)] &&
                !w.heading_line[static_cast<size_t>(b_line)])
                return true;
            return b.value == a.value + 1;
    }
}

// Clears markers that no neighbour supports. The first loop finds which lines belong to items, the
// second compares each marker with the previous one at its indent, and the third drops the
// doubtful kinds left unconfirmed. marker_x must already be relative to the margin.
void validate_markers(ListWork& w) {
    const float tol = w.options.position_tolerance;
    w.item_last.assign(w.layout.size(), -1);
    w.member.assign(w.layout.size(), false);
    ItemWalk walk;
    for (const LineEntry& e : w.entries) {
        const bool is_member = walk.step(w, e);
        if (e.line < 0) continue;
        w.member[static_cast<size_t>(e.line)] = is_member;
        // Overwritten by each further member, so it ends up at the item's last line. The marker
        // line is a member too, which gives a one-line item itself.
        if (is_member) w.item_last[static_cast<size_t>(walk.current)] = e.line;
    }
    std::vector<bool> confirmed(w.layout.size(), false);
    // Holds the latest marker of each open indent, leftmost at the bottom, with neighbours more
    // than the tolerance apart.
    std::vector<int32_t> stack;
    for (const LineEntry& e : w.entries) {
        // A separator or a line outside any item breaks the sequence, so markers on its two sides
        // cannot confirm each other. Wrapped lines of an item leave the stack alone.
        if (e.line < 0 || (!w.marker(e.line).found && !w.member[static_cast<size_t>(e.line)])) {
            stack.clear();
            continue;
        }
        if (!w.marker(e.line).found) continue;
        const int32_t b = e.line;
        // Deeper indents are closed first: for markers at 0, 20 and 0 the third drops the 20 and
        // is compared with the first.
        const float bx = w.marker(b).marker_x;
        while (!stack.empty() && w.marker(stack.back()).marker_x > bx + tol) stack.pop_back();
        if (!stack.empty() && std::abs(w.marker(stack.back()).marker_x - bx) <= tol) {
            const int32_t a = stack.back();
            if (follows(w, a, b)) {
                const uint32_t bullet = w.marker(a).kind == marker_kind::bullet ? w.marker(a).bullet : 0;
                // Two neighbouring dash items that both read as full sentences do not confirm each
                // other, as dialogue is set that way. Another neighbour may still confirm either
                // of them.
                const bool sentences = (bullet == 0x2013 || bullet == 0x2014) &&
                                       is_sentence_item(w, a) && is_sentence_item(w, b);
                if (!sentences) confirmed[static_cast<size_t>(a)] = confirmed[static_cast<size_t>(b)] = true;
            }
            // The newer marker takes the place even when it did not follow, so the next one is
            // compared with its nearest predecessor.
            stack.back() = b;
        } else {
            stack.push_back(b);
        }
    }
    for (size_t l = 0; l < w.layout.size(); ++l) {
        LineMarker& m = w.markers[l];
        if (!m.found || confirmed[l]) continue;
        // Without a confirming neighbour, dashes, single letters and any marker in a heading
        // candidate become ordinary text. Other bullets, numbers and longer Roman numerals may
        // stand alone in body text.
        const bool dash = m.kind == marker_kind::bullet && is_dash_bullet(m.bullet);
        if (dash || m.kind == marker_kind::latin || m.kind == marker_kind::cyrillic ||
            w.heading_line[l])
            m.found = false;
    }
}

// Clears markers that only appear at a line start because running text wrapped there. If a
// paragraph line ends in mid-sentence with "see section" and the next begins "3. ", the 3 is text.
// Bullets other than dashes are exempt, and so is a marker right after a line of an item.
void withdraw_interior_markers(ListWork& w) {
    ItemWalk walk;
    int32_t previous = -1;
    for (const LineEntry& e : w.entries) {
        if (e.line >= 0 && !e.first && previous >= 0) {
            LineMarker& m = w.marker(e.line);
            const bool dash = m.kind == marker_kind::bullet && is_dash_bullet(m.bullet);
            // The walk has not taken this line yet, so in_item still describes the line before it.
            if (m.found && (m.kind != marker_kind::bullet || dash) && !walk.in_item &&
                line_end_class(w.layout[static_cast<size_t>(previous)], w.model) != 1)
                m.found = false;
        }
        // Steps after the decision, so a marker just cleared opens no item and cannot shield the
        // next one.
        walk.step(w, e);
        previous = e.line;
    }
}

// Styles the item's text without its marker: the rest of the marker line first, then the wrapped
// lines in order. The item must have at least one line.
std::vector<InlineRun> item_inline_runs(const PendingItem& item, const std::vector<LayoutLine>& layout,
                                        const PdfModel& model, InlineStyleContext& context,
                                        const StructureOptions& options) {
    std::vector<const TextRun*> runs;
    // The runs list points at this copy, so it has to live until run_inline_style returns.
    TextRun head;
    const LayoutLine& first = layout[static_cast<size_t>(item.lines.front())];
    const size_t r = static_cast<size_t>(item.marker.text_run);
    if (r < first.runs.size()) {
        head = model.runs[static_cast<size_t>(first.runs[r])];
        // Only the text is cut; the copy keeps the edges of the whole run, marker included.
        head.text.erase(0, std::min(head.text.size(), static_cast<size_t>(item.marker.text_offset)));
        runs.push_back(&head);
        for (size_t k = r + 1; k < first.runs.size(); ++k)
            runs.push_back(&model.runs[static_cast<size_t>(first.runs[k])]);
    }
    for (size_t k = 1; k < item.lines.size(); ++k)
        for (int32_t run : layout[static_cast<size_t>(item.lines[k])].runs)
            runs.push_back(&model.runs[static_cast<size_t>(run)]);
    return run_inline_style(runs, context, options);
}

}  // namespace

// Expects absolute marker positions. The map is ordered by page and then region, so a region that
// borrows a margin finds only earlier pages, or earlier regions of its own page.
std::vector<float> compute_margins(const std::vector<LayoutLine>& layout,
                                   const std::vector<LineMarker>& markers,
                                   const StructureOptions& options) {
    // The infinities stand for nothing seen. A region without markers then passes the test for
    // setting its own margin, and one in which every line has a marker fails it.
    struct MarginRecord {
        float least_left = std::numeric_limits<float>::infinity();
        float least_marker = std::numeric_limits<float>::infinity();
        float least_plain = std::numeric_limits<float>::infinity();
        float most_right = -std::numeric_limits<float>::infinity();
        float margin = 0;
    };
    std::map<std::pair<int32_t, int32_t>, MarginRecord> records;
    for (size_t l = 0; l < layout.size(); ++l) {
        const LayoutLine& line = layout[l];
        MarginRecord& rec = records[{line.page, line.region}];
        rec.least_left = std::min(rec.least_left, line.left);
        rec.most_right = std::max(rec.most_right, line.right);
        if (l < markers.size() && markers[l].found)
            rec.least_marker = std::min(rec.least_marker, markers[l].marker_x);
        else
            rec.least_plain = std::min(rec.least_plain, line.left);
    }
    std::map<std::pair<int32_t, int32_t>, float> by_parity;
    std::map<int32_t, float> by_region;
    // Regions of the current page that set their own margin, latest last.
    std::vector<const MarginRecord*> page_set;
    int32_t page = std::numeric_limits<int32_t>::min();
    for (auto& [key, rec] : records) {
        // The added 2 keeps the result at 0 or 1 for negative pages as well: -3 gives -1, then 1.
        const int32_t parity = ((key.first % 2) + 2) % 2;
        if (key.first != page) {
            page = key.first;
            page_set.clear();
        }
        // Plain text reaching as far left as the leftmost marker shows the true margin: text at 72
        // beside markers at 90 gives 72. Markers at 90 with wrapped text at 108 show only an
        // indent, so the margin is looked for elsewhere.
        if (rec.least_plain <= rec.least_marker + options.position_tolerance) {
            rec.margin = rec.least_left;
            // Later pages overwrite earlier ones, so a borrower gets the nearest page before it.
            // Borrowed margins are not stored and do not spread further.
            by_parity[{parity, key.second}] = rec.margin;
            by_region[key.second] = rec.margin;
            page_set.push_back(&rec);
        } else if (const auto p = by_parity.find({parity, key.second}); p != by_parity.end()) {
            rec.margin = p->second;
        } else if (const auto r = by_region.find(key.second); r != by_region.end()) {
            // No earlier page of this parity had the region, so the latest page of the other
            // parity serves.
            rec.margin = r->second;
        } else {
            // A band of the page cut off around a list: the text above it in the same column
            // gives the margin, so its items do not count as unindented.
            rec.margin = rec.least_left;
            // For a list at 90 below text running from 72 to 520, the left edge lies inside that
            // text and the margin becomes 72, which leaves the items indented by 18. With no such
            // region the list's own left edge stays.
            for (auto s = page_set.rbegin(); s != page_set.rend(); ++s)
                if ((*s)->least_left <= rec.least_left && rec.least_left <= (*s)->most_right) {
                    rec.margin = (*s)->margin;
                    break;
                }
        }
    }
    std::vector<float> margins(layout.size(), 0);
    for (size_t l = 0; l < layout.size(); ++l)
        margins[l] = records[{layout[l].page, layout[l].region}].margin;
    return margins;
}

// Converts consecutive items into one or more list blocks. Levels come from the distinct marker
// positions among these items alone, so the same indent can have another level in another call.
std::vector<LayoutBlock> build_list_blocks(const std::vector<PendingItem>& items,
                                           const std::vector<LayoutLine>& layout,
                                           const PdfModel& model, InlineStyleContext& context,
                                           const StructureOptions& options) {
    struct Kept {
        const PendingItem* item;
        std::vector<InlineRun> runs;
    };
    std::vector<Kept> kept;
    std::vector<float> xs;
    for (const PendingItem& item : items) {
        if (item.lines.empty()) continue;
        std::vector<InlineRun> runs = item_inline_runs(item, layout, model, context, options);
        if (runs.empty()) continue;
        // Positions are collected only from items that have text, so an empty item does not create
        // a level.
        xs.push_back(item.marker.marker_x);
        kept.push_back({&item, std::move(runs)});
    }
    std::sort(xs.begin(), xs.end(), sort_less);
    std::vector<float> positions;
    // Each position is the leftmost of its group and the comparison is always with that, so groups
    // cannot drift. With a tolerance of 2, markers at 0, 1, 18, 19 and 36 give 0, 18 and 36.
    for (float x : xs)
        if (positions.empty() || x > positions.back() + options.position_tolerance)
            positions.push_back(x);
    const int32_t D = std::max(1, options.max_level);
    // Indexed by level from 1, hence the extra element.
    std::vector<NumberingState> states(static_cast<size_t>(D) + 1);
    int32_t previous = 0;
    std::vector<LayoutBlock> out;
    for (Kept& k : kept) {
        const LineMarker& marker = k.item->marker;
        // The number of positions at or left of the marker is its level: with 0, 18 and 36, a
        // marker at 19 gets 2.
        const auto below = static_cast<int32_t>(
            std::upper_bound(positions.begin(), positions.end(), marker.marker_x, sort_less) -
            positions.begin());
        // A level may be only one deeper than the item before. An item at 36 directly after one at
        // 0 becomes level 2, not 3, and the first item is always held to level 1.
        const int32_t level = std::min({below, D, previous + 1});
        previous = level;
        // Going back up forgets the deeper numbering, so a sublist under the next item starts
        // afresh.
        for (size_t d = static_cast<size_t>(level) + 1; d < states.size(); ++d) states[d].set = false;
        NumberingState& state = states[static_cast<size_t>(std::max(0, level))];
        const ItemNumbering num = item_numbering(marker, state);
        bool restart = false;
        if (state.set && state.list_kind == num.list_kind && state.number_style == num.number_style) {
            // Top-level numbers 1, 2, 1 start a second list at the last one. A repeated 1, 1, 1
            // does not, since last never passes 1, and bullets and nested levels do not restart
            // either.
            restart = level == 1 && num.list_kind == 1 && num.start == 1 && state.last > 1;
            if (restart) {
                state = {num.list_kind, num.number_style, num.start, 1, true};
            } else {
                // Only last moves on; start keeps the first number of the sequence. Items 3, 4 and
                // 5 therefore each carry start 3.
                state.last = num.start;
            }
        } else {
            state = {num.list_kind, num.number_style, num.start, 1, true};
        }
        // Only a restart splits the output; a change of marker style stays within the same block.
        if (out.empty() || restart) {
            LayoutBlock block;
            block.kind = BlockKind::list;
            block.page = layout[static_cast<size_t>(k.item->lines.front())].page;
            out.push_back(std::move(block));
        }
        LayoutBlock& list = out.back();
        list.lines.insert(list.lines.end(), k.item->lines.begin(), k.item->lines.end());
        StructuredListItem entry;
        entry.level = level;
        entry.list_kind = static_cast<uint32_t>(num.list_kind);
        entry.number_style = num.number_style;
        entry.start = state.start;
        entry.runs = std::move(k.runs);
        list.items.push_back(std::move(entry));
    }
    return out;
}

void detect_lists(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& layout,
                  const PdfModel& model, InlineStyleContext& context,
                  const StructureOptions& options) {
    ListWork w{layout, model, options, {}, {}, {}, {}, {}, {}};
    const PageMarks marks = collect_page_marks(model, options);
    w.markers.assign(layout.size(), LineMarker{});
    w.heading_line.assign(layout.size(), false);
    for (const LayoutBlock& block : blocks) {
        // Other blocks leave a separator, so no sequence runs across them. Adjacent paragraph
        // blocks get none, and their markers can confirm each other.
        if (block.kind != BlockKind::paragraph || block.keep_whole) {
            w.entries.push_back({-1, false});
            continue;
        }
        for (size_t j = 0; j < block.lines.size(); ++j) {
            const int32_t l = block.lines[j];
            w.marker(l) = analyze_line_marker(layout[static_cast<size_t>(l)], model, marks,
                                              context.word_gap_ratio, options);
            w.heading_line[static_cast<size_t>(l)] = block.tentative_level >= 1;
            w.entries.push_back({l, j == 0});
        }
    }
    // Must come before the subtraction below, since it compares marker_x with absolute line edges.
    w.margin = compute_margins(layout, w.markers, options);
    for (size_t l = 0; l < layout.size(); ++l)
        if (w.markers[l].found) {
            w.markers[l].marker_x -= w.margin[l];
            w.markers[l].text_x -= w.margin[l];
        }
    validate_markers(w);
    withdraw_interior_markers(w);
    // Measured now because the loop below moves the blocks away.
    const float typical_gap = typical_line_gap(blocks, layout);
    const float tol = options.position_tolerance;

    std::vector<LayoutBlock> out;
    out.reserve(blocks.size());
    std::vector<PendingItem> pending;
    // This and pending never hold lines at the same time: opening a paragraph flushes the items,
    // and a new marker flushes the paragraph. That keeps the output in reading order.
    std::vector<int32_t> paragraph_lines;
    const auto flush = [&] {
        if (pending.empty()) return;
        for (LayoutBlock& b : build_list_blocks(pending, layout, model, context, options))
            out.push_back(std::move(b));
        pending.clear();
    };
    const auto flush_paragraph = [&] {
        LayoutBlock piece = make_text_block(std::move(paragraph_lines), layout, model, context, options);
        paragraph_lines.clear();
        flush();
        out.push_back(std::move(piece));
    };
    for (LayoutBlock& block : blocks) {
        // These blocks pass through unchanged and end the current list.
        if (block.kind != BlockKind::paragraph || block.keep_whole || block.lines.empty()) {
            flush();
            out.push_back(std::move(block));
            continue;
        }
        const auto line_at = [&](size_t j) -> const LayoutLine& {
            return layout[static_cast<size_t>(block.lines[j])];
        };
        const bool has_marker = std::any_of(block.lines.begin(), block.lines.end(),
                                            [&](int32_t l) { return w.marker(l).found; });
        // Whether this block's first line carries on the last item of an earlier block.
        bool continues = false;
        if (!pending.empty()) {
            const PendingItem& item = pending.back();
            const float T = item.marker.text_x;
            const LayoutLine& first = line_at(0);
            const LayoutLine& last = layout[static_cast<size_t>(item.lines.back())];
            const bool aligned = std::abs(w.rel_left(block.lines[0]) - T) <= tol;
            // A gap counts only within one page and region. With size 10, a factor of 0.5 and a
            // typical gap of 2, more than 7 between the lines ends the item.
            const bool separated =
                first.page == last.page && first.region == last.region &&
                first.top - last.bottom > first.size * options.line_gap_factor + typical_gap;
            // The second line must also sit at the item text or open an item. A paragraph with an
            // indented first line, at 18 and then 0, would otherwise be taken into the item.
            const bool second_ok = block.lines.size() == 1 || w.marker(block.lines[1]).found ||
                                   std::abs(w.rel_left(block.lines[1]) - T) <= tol;
            continues = aligned && !separated && second_ok;
        }
        // Nothing here belongs to a list, so the block is moved out whole instead of being rebuilt
        // from its lines.
        if (!has_marker && !continues) {
            flush();
            out.push_back(std::move(block));
            continue;
        }
        bool in_item = false;
        for (size_t j = 0; j < block.lines.size(); ++j) {
            const int32_t l = block.lines[j];
            if (w.marker(l).found) {
                if (!paragraph_lines.empty()) flush_paragraph();
                pending.push_back({w.marker(l), {l}});
                in_item = true;
                continue;
            }
            bool joins = false;
            // Once a paragraph has begun in this block, no line joins an item until the next
            // marker. The tests mirror ItemWalk::step, so both passes should be changed together.
            if (paragraph_lines.empty()) {
                if (j > 0 && !pending.empty()) {
                    const LineMarker& m = pending.back().marker;
                    const float left = w.rel_left(l);
                    joins = std::abs(left - m.text_x) <= tol ||
                            (in_item && under_marker(left, m, tol));
                } else if (j == 0) {
                    joins = continues;
                }
            }
            if (joins) {
                pending.back().lines.push_back(l);
                in_item = true;
            } else {
                // The waiting items come before this line in the text, so they must be output
                // first.
                flush();
                paragraph_lines.push_back(l);
                in_item = false;
            }
        }
        // A paragraph ends with its block, but pending items stay open so that the next block can
        // continue them.
        if (!paragraph_lines.empty()) flush_paragraph();
    }
    flush();
    blocks = std::move(out);
}

}  // namespace pdfimport
