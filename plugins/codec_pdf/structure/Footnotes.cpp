/*
 * Lifts notes at the foot of a page out of the line list and turns each into its own block. A
 * first pass finds how far down the larger text reaches on each page; a second walks the lines in
 * order, opening a note at a marker, adding the lines that follow and closing it when the foot
 * zone or the page ends. Lines that belong to no note stay in their original order.
 */
#include "Footnotes.h"

#include <unordered_map>

#include "ContentsEntries.h"
#include "TextHelpers.h"

namespace pdfimport {

namespace {

// Superscript 1, 2 and 3 have code points of their own in Latin-1, outside the 0x2070 range, so
// they are listed separately.
bool is_note_marker(uint32_t cp) {
    return (cp >= '0' && cp <= '9') || cp == '*' || cp == 0xB9 || cp == 0xB2 || cp == 0xB3 ||
           (cp >= 0x2070 && cp <= 0x2079);
}

}  // namespace

bool starts_with_note_marker(const LayoutLine& line, const PdfModel& model) {
    const LineText lt = line_text_with_offsets(line, model);
    const std::string_view text = lt.text;
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t markers = 0;
    while (at < text.size()) {
        size_t next = at;
        // Decoding advances next only, so at stays on the first character that is no marker.
        if (!is_note_marker(decode_code_point(text, next))) break;
        at = next;
        ++markers;
    }
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // Text must follow the marker: "1 See above" qualifies, while a lone "12", such as a page
    // number, does not.
    return markers > 0 && at < text.size();
}

std::vector<StructuredBlock> extract_footnotes(std::vector<LayoutLine>& lines,
                                               const PdfModel& model, float body_size,
                                               InlineStyleContext& context,
                                               const StructureOptions& options) {
    std::vector<StructuredBlock> notes;
    // Written as a negation so that a NaN body size also ends here, leaving lines untouched.
    if (!(body_size > 0)) return notes;
    const float limit = options.note_size_ratio * body_size;
    // Lowest bottom edge of the text above the size limit, per page. A page set wholly in small
    // text gets no entry and so has no foot zone.
    std::unordered_map<int32_t, float> main_bottom;
    for (const LayoutLine& line : lines) {
        if (!(line.size > limit)) continue;
        auto [it, inserted] = main_bottom.try_emplace(line.page, line.bottom);
        if (!inserted && line.bottom > it->second) it->second = line.bottom;
    }
    bool open = false;
    int32_t note_page = -1;
    std::vector<const TextRun*> runs;
    // Closes the open note, if there is one, and always clears the runs. A note whose styling
    // yields no runs adds no block.
    const auto flush_note = [&] {
        if (open) {
            std::vector<InlineRun> inline_runs = run_inline_style(runs, context, options);
            if (!inline_runs.empty()) {
                StructuredBlock block;
                block.kind = BlockKind::plain;
                block.runs = std::move(inline_runs);
                block.page = note_page;
                notes.push_back(std::move(block));
            }
        }
        open = false;
        runs.clear();
    };
    const auto take = [&](const LayoutLine& line) {
        // The pointers refer to the model's runs, not to the line, so they stay valid while lines
        // are moved about.
        for (int32_t r : line.runs) runs.push_back(&model.runs[static_cast<size_t>(r)]);
    };
    std::vector<LayoutLine> kept;
    kept.reserve(lines.size());
    int64_t polled_page = -1;
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        LayoutLine& line = lines[i];
        if (line.page != polled_page) {
            polled_page = line.page;
            if (options.is_cancelled && options.is_cancelled()) break;
        }
        const auto bottom = main_bottom.find(line.page);
        // With a ratio of 0.9 and a body size of 10 the limit is 9, so a line of size 8 starting
        // at 700 is in the zone when the larger text ends at 690.
        const bool zone =
            bottom != main_bottom.end() && line.size <= limit && line.top >= bottom->second;
        if (zone && starts_with_note_marker(line, model)) {
            flush_note();
            open = true;
            note_page = line.page;
            take(line);
        } else if (zone) {
            // A note does not continue on the next page; an unmarked small line there is kept as
            // ordinary text.
            if (line.page != note_page) flush_note();
            if (open)
                take(line);
            else
                kept.push_back(std::move(line));
        } else {
            flush_note();
            kept.push_back(std::move(line));
        }
    }
    // The last note has no following line to close it.
    flush_note();
    // A cancel keeps the lines not yet walked; the driver drops the document anyway.
    for (; i < lines.size(); ++i) kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
    return notes;
}

}  // namespace pdfimport
