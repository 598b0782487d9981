/*
 * Groups layout lines into blocks and fills each block with styled inline runs.
 * group_lines_into_blocks first measures the dominant font of each line and the usual line pitch
 * of each text size. It then walks the lines in order and starts a new block wherever
 * continues_block refuses the next one. Only neighbouring lines are compared, so the lines must
 * already be in reading order. Styling comes last and passes one shared context, with its budget,
 * from block to block.
 */
#include "LayoutBlock.h"

#include <cmath>
#include <unordered_map>

#include "TextHelpers.h"

namespace pdfimport {
namespace {

// Lives as long as the program, so dominant_font can return a reference to it for a line without
// runs.
const std::string kNoFont;

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool starts_with(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

// One step of stripping blanks and closing marks from the end; false when nothing goes.
bool strip_one_closing(std::string_view& text) {
    if (text.empty()) return false;
    if (text.back() == ' ' || text.back() == '\t' || text.back() == '"' || text.back() == '\'') {
        text.remove_suffix(1);
        return true;
    }
    // Right guillemet and the right double and single quotation marks, each several bytes long in
    // UTF-8 and so removed whole.
    for (std::string_view mark : {"\xC2\xBB", "\xE2\x80\x9D", "\xE2\x80\x99"})
        if (ends_with(text, mark)) {
            text.remove_suffix(mark.size());
            return true;
        }
    return false;
}

// Strips opening brackets as well. The closing counterpart leaves brackets in place, because
// line_end_class looks at them.
bool strip_one_opening(std::string_view& text) {
    if (text.empty()) return false;
    const char c = text.front();
    if (c == ' ' || c == '\t' || c == '(' || c == '[' || c == '"' || c == '\'') {
        text.remove_prefix(1);
        return true;
    }
    for (std::string_view mark : {"\xC2\xAB", "\xE2\x80\x9C", "\xE2\x80\x9E"})
        if (starts_with(text, mark)) {
            text.remove_prefix(mark.size());
            return true;
        }
    return false;
}

// Whether the line's first character after opening marks is a lower-case letter.
bool starts_lower_case(const LayoutLine& line, const PdfModel& model) {
    // A run made up of nothing but opening marks says nothing about case, so the next run is
    // tried.
    for (int32_t r : line.runs) {
        std::string_view text = model.runs[static_cast<size_t>(r)].text;
        while (strip_one_opening(text)) {
        }
        if (!text.empty()) return is_lower_case_letter(first_code_point(text));
    }
    return false;
}

// Returns the most frequent distance, turning quarter units back: key 48 gives 12. The map is in
// ascending order and the comparison is strict, so a tie goes to the smaller distance.
float pitch_mode(const std::map<int64_t, int64_t>& counts) {
    int64_t best_key = 0, best_count = 0;
    for (const auto& [key, count] : counts)
        if (count > best_count) {
            best_key = key;
            best_count = count;
        }
    return static_cast<float>(best_key) * 0.25f;
}

}  // namespace

// Puts sizes into steps of a tenth, so that tiny float differences seldom separate lines of the
// same size.
int32_t line_size_key(float size) {
    return round_key32(static_cast<double>(size / 0.1f));
}

// The font with the most bytes of text in the line; a tie goes to the one met first. The reference
// points into the model or to kNoFont, and the grouping context stores its address, so the model
// must outlive that context.
const std::string& dominant_font(const LayoutLine& line, const PdfModel& model) {
    std::vector<std::pair<const std::string*, size_t>> totals;
    for (int32_t r : line.runs) {
        const TextRun& run = model.runs[static_cast<size_t>(r)];
        auto found = std::find_if(totals.begin(), totals.end(),
                                  [&](const auto& t) { return *t.first == run.font_name; });
        if (found == totals.end())
            totals.push_back({&run.font_name, run.text.size()});
        else
            found->second += run.text.size();
    }
    const std::string* best = &kNoFont;
    size_t best_total = 0;
    // The first font is taken even with a total of 0, so a line whose runs are all empty still has
    // its font.
    for (const auto& [name, total] : totals)
        if (best == &kNoFont || total > best_total) {
            best = name;
            best_total = total;
        }
    return *best;
}

// Lets the punctuation before a closing quote be seen: a full stop followed by a quote and a space
// ends in the full stop.
std::string_view trim_closing_marks(std::string_view text) {
    while (strip_one_closing(text)) {
    }
    return text;
}

std::string_view line_tail_text(const LayoutLine& line, const PdfModel& model) {
    // Goes backwards past runs that hold only blanks and closing marks, so a quote set in a run of
    // its own does not hide the end of the sentence.
    for (size_t k = line.runs.size(); k-- > 0;) {
        const std::string_view text =
            trim_closing_marks(model.runs[static_cast<size_t>(line.runs[k])].text);
        if (!text.empty()) return text;
    }
    return {};
}

// Returns 0 when the text seems to run on, 1 after closing punctuation, and 2 where the end is
// unclear, as after an ellipsis character or a closing bracket. An empty line gives 0.
int32_t line_end_class(const LayoutLine& line, const PdfModel& model) {
    const std::string_view text = line_tail_text(line, model);
    if (text.empty()) return 0;
    if (text.size() > 2 && ends_with(text, "\xE2\x80\xA6")) return 2;
    const char last = text.back();
    if (last == '.' || last == '!' || last == '?' || last == ':' || last == ';') return 1;
    if (last == ')' || last == ']') return 2;
    return 0;
}

bool contains_byte(std::string_view text, char byte) {
    return text.find(byte) != std::string_view::npos;
}

// Measures the white space between neighbouring lines of a block, from the bottom of one to the
// top of the next. Pairs across a page break are left out, and 0 means that no pair was found.
float typical_line_gap(const std::vector<LayoutBlock>& blocks,
                       const std::vector<LayoutLine>& lines) {
    std::map<int64_t, int64_t> counts;
    for (const LayoutBlock& block : blocks)
        for (size_t k = 1; k < block.lines.size(); ++k) {
            const LayoutLine& prev = lines[static_cast<size_t>(block.lines[k - 1])];
            const LayoutLine& next = lines[static_cast<size_t>(block.lines[k])];
            if (prev.page != next.page) continue;
            // Counting in quarters lets nearly equal gaps add up: a gap of 3.25 is counted under
            // 13.
            ++counts[round_key(static_cast<double>((next.top - prev.bottom) * 4.0f))];
        }
    return counts.empty() ? 0.0f : pitch_mode(counts);
}

BlockGroupingContext measure_line_pitch(const std::vector<LayoutLine>& lines, const PdfModel& model,
                                        const StructureOptions& options) {
    BlockGroupingContext grouping;
    grouping.dominant_font.reserve(lines.size());
    for (const LayoutLine& line : lines)
        grouping.dominant_font.push_back(&dominant_font(line, model));
    // One histogram per size: all takes every accepted pair, while inside takes pairs whose first
    // line does not end a sentence and so probably lie within a paragraph.
    std::map<int32_t, std::map<int64_t, int64_t>> all, inside;
    for (size_t i = 1; i < lines.size(); ++i) {
        const LayoutLine& prev = lines[i - 1];
        const LayoutLine& cur = lines[i];
        if (prev.page != cur.page || prev.region != cur.region) continue;
        const int32_t key = line_size_key(cur.size);
        if (line_size_key(prev.size) != key) continue;
        if (*grouping.dominant_font[i - 1] != *grouping.dominant_font[i]) continue;
        // Measured from bottom to bottom. Steps that go up, stay level or exceed the size limit
        // are no line pitch, and a NaN fails the test as well.
        const float p = cur.bottom - prev.bottom;
        if (!(p > 0 && p <= cur.size * options.max_pitch_factor)) continue;
        const int64_t quarter = round_key(static_cast<double>(p * 4.0f));
        ++all[key][quarter];
        // A step of half the line's height or less means the lines mostly overlap, which is no
        // pitch within a paragraph.
        if (line_end_class(prev, model) == 0 && p > (prev.bottom - prev.top) * 0.5f)
            ++inside[key][quarter];
    }
    for (const auto& [key, counts] : all) {
        // The smaller value wins, so that widely spaced short paragraphs do not stretch the pitch:
        // 18 over all pairs and 14 inside give 14.
        float pitch = pitch_mode(counts);
        const auto in = inside.find(key);
        if (in != inside.end()) pitch = std::min(pitch, pitch_mode(in->second));
        grouping.pitch[key] = pitch;
    }
    return grouping;
}

// Needs i to be at least 1 and line i - 1 to be the last line of the current block. The tests
// depend on their order, as later ones assume what earlier ones have ruled out.
bool continues_block(const std::vector<LayoutLine>& lines, size_t i, bool block_has_one_line,
                     const BlockGroupingContext& grouping, const PdfModel& model,
                     const StructureOptions& options) {
    const LayoutLine& prev = lines[i - 1];
    const LayoutLine& cur = lines[i];
    const std::string& prev_font = *grouping.dominant_font[i - 1];
    const std::string& cur_font = *grouping.dominant_font[i];
    const bool same_size = std::fabs(cur.size - prev.size) <= prev.size * options.size_tolerance;
    if (prev.page != cur.page) {
        // Positions cannot be compared across a page break, so font, size and the way the text
        // ends decide. The 64-bit sum avoids overflow at the largest page number.
        if (static_cast<int64_t>(cur.page) != static_cast<int64_t>(prev.page) + 1 ||
            prev_font != cur_font || !same_size)
            return false;
        switch (line_end_class(prev, model)) {
            case 0:
                return true;
            case 1:
                return false;
            default:
                // After an ellipsis or a bracket, a lower-case start shows that the sentence goes
                // on.
                return starts_lower_case(cur, model);
        }
    }
    if (prev.region != cur.region) return false;
    if (!same_size) return false;
    if (prev_font != cur_font) return false;
    // Without a known pitch, the limit applies to the gap between the two lines.
    float allowance = std::max(prev.size, cur.size) * options.line_gap_factor;
    float measured = cur.top - prev.bottom;
    const auto pitch = grouping.pitch.find(line_size_key(cur.size));
    if (pitch != grouping.pitch.end()) {
        // With a pitch, both the distance and the limit change to bottom-to-bottom and must do so
        // together. At size 10, a gap factor of 0.5 and a pitch of 12, steps up to 17 are
        // accepted.
        measured = cur.bottom - prev.bottom;
        allowance += pitch->second;
    }
    if (measured > allowance) return false;
    const float d = cur.left - prev.left;
    const float t = options.position_tolerance;
    const bool rights_aligned = std::fabs(cur.right - prev.right) <= t;
    // A line indented to the right after a finished sentence, with right edges level, opens a new
    // paragraph. This must come before the alignment test below, which would accept it for its
    // right edge.
    if (d > t && d <= options.max_indent_factor * cur.size && rights_aligned &&
        line_end_class(prev, model) == 1)
        return false;
    // A shared left edge, right edge or centre is enough. The centres are compared as sums of both
    // edges, twice the centre, hence twice the tolerance.
    if (std::fabs(d) <= t || rights_aligned ||
        std::fabs((cur.left + cur.right) - (prev.left + prev.right)) <= 2 * t)
        return true;
    // A second line further left than the first means that the first was indented. Later lines get
    // no such allowance.
    return block_has_one_line && d < 0 && -d <= options.max_indent_factor * prev.size;
}

void finish_block(LayoutBlock& block, const std::vector<LayoutLine>& lines, const PdfModel& model,
                  InlineStyleContext& context, const StructureOptions& options) {
    std::vector<const TextRun*> runs;
    for (int32_t l : block.lines)
        for (int32_t r : lines[static_cast<size_t>(l)].runs)
            runs.push_back(&model.runs[static_cast<size_t>(r)]);
    block.runs = run_inline_style(runs, context, options);
    // A block that runs over a page break belongs to the page it starts on.
    if (!block.lines.empty()) block.page = lines[static_cast<size_t>(block.lines.front())].page;
}

std::vector<LayoutBlock> group_lines_into_blocks(const std::vector<LayoutLine>& lines,
                                                 const PdfModel& model, InlineStyleContext& context,
                                                 const StructureOptions& options) {
    const BlockGroupingContext grouping = measure_line_pitch(lines, model, options);
    std::vector<LayoutBlock> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Once a block exists, its last line is line i - 1, as continues_block requires.
        if (!blocks.empty() &&
            continues_block(lines, i, blocks.back().lines.size() == 1, grouping, model, options)) {
            blocks.back().lines.push_back(static_cast<int32_t>(i));
        } else {
            blocks.emplace_back();
            blocks.back().lines.push_back(static_cast<int32_t>(i));
        }
    }
    // Styling spends the inline budget: poll once per page so that a cancel acts within a page.
    int64_t polled_page = -1;
    for (LayoutBlock& block : blocks) {
        // Each block was created with one line, so front is valid here.
        const int32_t page = lines[static_cast<size_t>(block.lines.front())].page;
        if (page != polled_page) {
            polled_page = page;
            // After a cancel the remaining blocks keep their lines but get no runs and no page, so
            // the result is incomplete.
            if (options.is_cancelled && options.is_cancelled()) break;
        }
        // Blocks are styled in order, so if the budget runs out it is the later text that loses
        // its decorations and links.
        finish_block(block, lines, model, context, options);
    }
    return blocks;
}

}  // namespace pdfimport
