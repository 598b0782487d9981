/*
 * Decides whether a line opens with a list marker, which may be a bullet character, an enumerator
 * such as "12." or "b)", or a small mark drawn beside the text. analyze_line_marker tries them in
 * that order and reports where the marker stands and where the item text begins; the two written
 * forms must also be set off from the text by a gap. collect_page_marks has to run beforehand, as
 * it prepares the sorted marks that the drawn test searches. item_numbering then turns a marker
 * into list kind, number style and value, using the state of the running list to settle letters
 * that are also Roman numerals. Text offsets are counted in bytes.
 */
#include "Markers.h"

#include <algorithm>
#include <optional>
#include <string>

#include "ContentsEntries.h"
#include "TextHelpers.h"

namespace pdfimport {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The private-use codes here are not accepted on sight: match_bullet also requires their font to
// differ from that of the following text.
bool is_bullet_char(uint32_t cp) {
    switch (cp) {
        case 0x2022: case 0x25E6: case 0x25AA: case 0x2023: case 0x2013: case 0x2014:
        case 0x002A: case 0x00B7: case 0xF0B7: case 0xF0A7: case 0xF076: case 0xF0D8:
        case 0xF0FC: case 0xF06E: case 0xF0A8:
            return true;
        default:
            return false;
    }
}

bool is_enumerator_letter(uint32_t cp) {
    // 0x401 and 0x451 lie outside the continuous range 0x410 to 0x44F and have to be named
    // separately.
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == 0x401 ||
           (cp >= 0x410 && cp <= 0x44F) || cp == 0x451;
}

bool is_latin(uint32_t cp) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

// Expects a lower-case letter. D and m are left out, so "d)" is always a plain letter.
bool is_roman_enumerator_letter(uint32_t lower) {
    return lower == 'i' || lower == 'v' || lower == 'x' || lower == 'l' || lower == 'c';
}

int32_t single_roman(uint32_t letter) {
    return roman_value(std::vector<uint32_t>{letter});
}

// Position of the first run with a visible character, or none.
std::optional<size_t> first_text_run(const LayoutLine& line, const PdfModel& model) {
    for (size_t k = 0; k < line.runs.size(); ++k) {
        const std::string& text = model.runs[static_cast<size_t>(line.runs[k])].text;
        if (std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); })) return k;
    }
    return std::nullopt;
}

// Returns the text size when only spaces and tabs remain, so callers compare the result with the
// size before reading.
size_t first_visible(std::string_view text, size_t from) {
    while (from < text.size() && is_blank(text[from])) ++from;
    return from;
}

const TextRun& run_at(const LayoutLine& line, const PdfModel& model, size_t k) {
    return model.runs[static_cast<size_t>(line.runs[k])];
}

// Where the item text begins after a marker from s to t in run r; none when it touches the
// marker or nothing follows it far enough.
std::optional<LineMarker> check_marker_gap(const LayoutLine& line, const PdfModel& model,
                                           size_t r, size_t s, size_t t, float word_gap,
                                           const StructureOptions& options) {
    const TextRun& run = run_at(line, model, r);
    LineMarker m;
    m.marker_x = x_at_offset(run, s);
    const size_t at = first_visible(run.text, t);
    if (at < run.text.size()) {
        // Text touching the marker rules it out: in "1.5" the 5 follows the dot directly. In "1.
        // Text" the marker ends at 2 and the text begins at 3.
        if (at == t) return std::nullopt;
        m.text_run = r;
        m.text_offset = at;
        m.text_x = x_at_offset(run, at);
        return m;
    }
    // A marker with nothing after it on the line does not count.
    if (r + 1 >= line.runs.size()) return std::nullopt;
    const TextRun& next = run_at(line, model, r + 1);
    // The distance to the next run matters only if the marker ends its run exactly; trailing
    // blanks are already a gap.
    if (t >= run.text.size() &&
        !(next.left - run.right >=
          effective_space_width(run, word_gap, options) * options.space_gap_factor))
        return std::nullopt;
    m.text_run = r + 1;
    m.text_offset = 0;
    m.text_x = next.left;
    return m;
}

// Needs e at a visible character of the run, which first_text_run and first_visible provide.
std::optional<LineMarker> match_bullet(const LayoutLine& line, const PdfModel& model, size_t r,
                                       size_t e, float word_gap, const StructureOptions& options) {
    const TextRun& run = run_at(line, model, r);
    // decode_code_point moves t past the character, so e to t spans the bullet.
    size_t t = e;
    const uint32_t c = decode_code_point(run.text, t);
    const bool font_test = c == 'o' || (c >= 0xE000 && c <= 0xF8FF);
    if (!is_bullet_char(c) && !font_test) return std::nullopt;
    std::optional<LineMarker> m = check_marker_gap(line, model, r, e, t, word_gap, options);
    if (!m) return std::nullopt;
    // An o or a symbol in the font of the text that follows is ordinary text.
    if (font_test && run.font_name == run_at(line, model, m->text_run).font_name)
        return std::nullopt;
    m->kind = marker_kind::bullet;
    m->bullet = c;
    m->found = true;
    return m;
}

// Finds the mark nearest to the left of the run whose y0 lies between the line's top and bottom,
// or null. With size 10 and a distance factor of 2, its right edge may be at most 20 away.
const PageDecoration* find_drawn_mark(const LayoutLine& line, const TextRun& run,
                                      const PageMarks& marks, const StructureOptions& options) {
    if (line.page < 0 || static_cast<size_t>(line.page) >= marks.size()) return nullptr;
    const std::vector<const PageDecoration*>& list = marks[static_cast<size_t>(line.page)];
    // The binary search relies on collect_page_marks having sorted the list by y0.
    auto it = std::lower_bound(list.begin(), list.end(), line.top,
                               [](const PageDecoration* d, float y) { return d->y0 < y; });
    const PageDecoration* best = nullptr;
    for (; it != list.end() && (*it)->y0 <= line.bottom; ++it) {
        const PageDecoration& d = **it;
        if (!(run.left >= d.x1 &&
              run.left - d.x1 <= options.drawn_mark_max_distance_factor * line.size))
            continue;
        if (best == nullptr || d.x1 > best->x1) best = &d;
    }
    return best;
}

// Kerned text arrives as several strings ("b" and "." for "b."); an enumerator that its run
// leaves unfinished is read on through the runs that follow without a word gap. `end_run`
// gets the run in which it ends; the enumerator's end is an offset in that run.
Enumeration match_glued_enumeration(const LayoutLine& line, const PdfModel& model, size_t r,
                                    size_t e, float word_gap, const StructureOptions& options,
                                    size_t& end_run) {
    constexpr size_t kMaxMarkerBytes = 64;  // the longest enumerator is 1 + 15 x 2 + 1 bytes
    std::string glued = run_at(line, model, r).text.substr(e);
    std::vector<size_t> starts = {0};  // where each glued run begins in `glued`
    for (size_t k = r + 1; k < line.runs.size() && glued.size() < kMaxMarkerBytes; ++k) {
        const TextRun& prev = run_at(line, model, k - 1);
        const TextRun& next = run_at(line, model, k);
        // The first word gap ends the gluing, so separate words are not merged into an enumerator.
        if (!(next.left - prev.right <
              effective_space_width(prev, word_gap, options) * options.space_gap_factor))
            break;
        starts.push_back(glued.size());
        glued += next.text;
    }
    Enumeration en;
    // No run was joined on, so there is nothing the test of the single run has not seen.
    if (starts.size() < 2) return en;
    en = match_enumeration(glued, 0);
    if (!en.found) return en;
    // Looks up the run holding the enumerator's last byte, hence end - 1. For "b" and "." the
    // starts are 0 and 1 and the end is 2, so the piece is 1 and the end becomes 1 within that
    // second run.
    const size_t piece =
        static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), en.end - 1) -
                            starts.begin()) - 1;
    if (piece == 0) return Enumeration{};  // ended inside run r: the plain test saw it
    end_run = r + piece;
    en.end -= starts[piece];
    return en;
}

}  // namespace

// The asterisk is grouped with the dashes. List detection keeps these markers only when a
// neighbour confirms them, and starts_with_bullet does not count them.
bool is_dash_bullet(uint32_t cp) {
    return cp == 0x2013 || cp == 0x2014 || cp == 0x2A;
}

// Estimates a position by giving every character an equal share of the run's width. For "1. ab"
// from 100 to 150, offset 3 gives 130. Characters are counted rather than bytes, so multi-byte
// letters do not shift the result.
float x_at_offset(const TextRun& run, size_t offset) {
    const size_t total = count_utf8_chars(run.text);
    if (total == 0) return run.left;
    const size_t before =
        count_utf8_chars(std::string_view(run.text).substr(0, std::min(offset, run.text.size())));
    return run.left + (run.right - run.left) * static_cast<float>(before) /
                          static_cast<float>(total);
}

// Collects for each page the decorations small enough to be bullets. The result points into
// model.decorations, so the model must outlive it and stay unchanged.
PageMarks collect_page_marks(const PdfModel& model, const StructureOptions& options) {
    PageMarks marks(model.pages.size());
    for (const PageDecoration& d : model.decorations) {
        if (d.artifact || !(d.filled || d.small_box)) continue;
        if (d.page < 0 || static_cast<size_t>(d.page) >= marks.size()) continue;
        const float length = d.x1 - d.x0;
        if (!(length <= options.drawn_mark_max_size) ||
            !(d.thickness <= options.drawn_mark_max_size))
            continue;
        // Filled shapes must also be compact: 8 long and 2 thick passes, 8 long and 1 thick is a
        // rule and is dropped.
        if (d.filled && !(length <= 4 * d.thickness)) continue;
        marks[static_cast<size_t>(d.page)].push_back(&d);
    }
    // find_drawn_mark searches by y0 and needs this order.
    for (auto& list : marks)
        std::stable_sort(list.begin(), list.end(), [](const PageDecoration* a,
                                                      const PageDecoration* b) {
            return sort_less(a->y0, b->y0);
        });
    return marks;
}

// Reads an optional opening bracket, up to three digits or a group of letters, and a closing dot
// or bracket. "(iv)" gives Roman 4 with end 4. Kind and value may be filled in even on failure, so
// callers must check found first.
Enumeration match_enumeration(std::string_view text, size_t position) {
    Enumeration out;
    size_t at = position;
    if (at < text.size() && text[at] == '(') ++at;
    size_t digits = 0;
    while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9')
        ++digits;
    // Four or more digits, such as the year in "2024.", are not an enumerator.
    if (digits > 3) return out;
    if (digits > 0) {
        out.kind = marker_kind::number;
        for (size_t k = 0; k < digits; ++k) out.value = out.value * 10 + (text[at + k] - '0');
        at += digits;
    } else {
        std::vector<uint32_t> letters;
        size_t end = at;
        // Reads one letter beyond the limit of 15, so that a longer word is refused rather than
        // cut short.
        while (letters.size() < 16) {
            size_t next = end;
            if (next >= text.size()) break;
            const uint32_t cp = decode_code_point(text, next);
            if (!is_enumerator_letter(cp)) break;
            letters.push_back(cp);
            end = next;
        }
        if (letters.empty() || letters.size() > 15) return out;
        out.upper = letters.front() != to_lower_letter(letters.front());
        // A single Latin letter stays a letter even if it is also a numeral; marker_value and
        // item_numbering settle that later from context.
        if (letters.size() == 1) {
            const uint32_t lower = to_lower_letter(letters.front());
            if (is_latin(letters.front())) {
                out.kind = marker_kind::latin;
                out.letter = lower;
            } else {
                out.kind = marker_kind::cyrillic;
                out.letter = lower;
                // Gives the place in the alphabet, with 0x451 as the seventh letter: 0x430 is 1,
                // 0x435 is 6, and 0x436 is 8 because of the inserted letter.
                out.value = lower == 0x451   ? 7
                            : lower <= 0x435 ? static_cast<int32_t>(lower) - 1071
                                             : static_cast<int32_t>(lower) - 1070;
            }
        } else {
            std::vector<uint32_t> lower;
            for (uint32_t cp : letters) {
                const uint32_t l = to_lower_letter(cp);
                // Several letters must form a Roman numeral in one case: "iv" and "IV" pass, "Iv"
                // and ordinary words with other letters do not.
                if (!is_latin(cp) || !is_roman_enumerator_letter(l) || (cp != l) != out.upper)
                    return out;
                lower.push_back(l);
            }
            const int32_t value = roman_value(lower);
            if (value < 1) return out;
            out.kind = marker_kind::roman;
            out.value = value;
        }
        at = end;
    }
    // Without the closing dot or bracket, a number or word at the line start is plain text.
    if (at >= text.size() || (text[at] != '.' && text[at] != ')')) return out;
    out.end = at + 1;
    out.found = true;
    return out;
}

LineMarker analyze_line_marker(const LayoutLine& line, const PdfModel& model,
                               const PageMarks& marks, float word_gap,
                               const StructureOptions& options) {
    const std::optional<size_t> r = first_text_run(line, model);
    if (!r) return {};
    const TextRun& run = run_at(line, model, *r);
    const size_t e = first_visible(run.text, 0);
    if (std::optional<LineMarker> bullet = match_bullet(line, model, *r, e, word_gap, options))
        return *bullet;
    // Stays at the first run unless the enumerator is glued from several; the gap is then checked
    // after the run in which it ends.
    size_t end_run = *r;
    Enumeration en = match_enumeration(run.text, e);
    if (!en.found) en = match_glued_enumeration(line, model, *r, e, word_gap, options, end_run);
    if (en.found) {
        if (std::optional<LineMarker> m =
                check_marker_gap(line, model, end_run, e, en.end, word_gap, options)) {
            // check_marker_gap measured from the run where the enumerator ends, so the position is
            // set again from the run where it starts.
            m->marker_x = x_at_offset(run, e);
            m->kind = en.kind;
            m->value = en.value;
            m->letter = en.letter;
            m->upper = en.upper;
            m->found = true;
            return *m;
        }
    }
    // Also reached when an enumerator failed the gap test, so a line starting "3.5" beside a drawn
    // square is still a bullet item.
    if (const PageDecoration* mark = find_drawn_mark(line, run, marks, options)) {
        LineMarker m;
        m.kind = marker_kind::bullet;
        m.marker_x = mark->x0;
        m.text_x = run.left;
        m.text_run = *r;
        // The drawn mark is not part of the text, so nothing is cut from the run.
        m.text_offset = 0;
        m.found = true;
        return m;
    }
    return {};
}

// A dash followed by a gap answers false at once, without looking for a drawn mark.
bool starts_with_bullet(const LayoutLine& line, const PdfModel& model, const PageMarks& marks,
                        float word_gap, const StructureOptions& options) {
    const std::optional<size_t> r = first_text_run(line, model);
    if (!r) return false;
    const TextRun& run = run_at(line, model, *r);
    const size_t e = first_visible(run.text, 0);
    if (std::optional<LineMarker> bullet = match_bullet(line, model, *r, e, word_gap, options))
        return !is_dash_bullet(bullet->bullet);
    return find_drawn_mark(line, run, marks, options) != nullptr;
}

// The value of a marker readable as a Roman numeral, otherwise 0. Plain numbers give 0 too, so
// this is no general way to get an item's number.
int32_t marker_value(const LineMarker& marker) {
    if (marker.kind == marker_kind::roman) return marker.value;
    if (marker.kind == marker_kind::latin && is_roman_enumerator_letter(marker.letter))
        return single_roman(marker.letter);
    return 0;
}

// Styles are 0 for numbers, 1 and 2 for lower- and upper-case letters, and 3 and 4 for Roman
// numerals in the same order. List kind 0 is a bullet and 1 a numbered item.
ItemNumbering item_numbering(const LineMarker& marker, const NumberingState& state) {
    const int32_t roman = marker.upper ? 4 : 3;
    const int32_t letters = marker.upper ? 2 : 1;
    const bool continuing = state.set && state.list_kind == 1;
    switch (marker.kind) {
        case marker_kind::number:
            return {1, 0, marker.value};
        case marker_kind::latin: {
            const uint32_t l = marker.letter;
            // A running Roman list of the same case claims the letter, so "v" after "iv" is 5.
            if (is_roman_enumerator_letter(l) && continuing && state.number_style == roman)
                return {1, roman, single_roman(l)};
            // Otherwise it counts as a letter: "v" is 22, and "i" in a running lettered list is 9.
            // Only an "i" outside such a list opens a Roman list at 1.
            if (l != 'i' || (continuing && state.number_style == letters))
                return {1, letters, static_cast<int32_t>(l) - 'a' + 1};
            return {1, roman, 1};
        }
        case marker_kind::cyrillic:
            return {1, 1, marker.value};
        case marker_kind::roman:
            return {1, roman, marker.value};
        default:
            return {0, 0, 1};
    }
}

// Reads a line's marker and numbering in one call. The caller's state is not updated, so the
// caller has to advance it between items.
LineMarkerNumbering line_marker_numbering(const LayoutLine& line, const PdfModel& model,
                                          const PageMarks& marks, const NumberingState& state,
                                          float word_gap, const StructureOptions& options) {
    LineMarkerNumbering out;
    const LineMarker m = analyze_line_marker(line, model, marks, word_gap, options);
    if (!m.found) return out;
    NumberingState given = state;
    given.last = given.start;
    out.numbering = item_numbering(m, given);
    out.text_run = m.text_run;
    out.text_offset = m.text_offset;
    out.found = true;
    return out;
}

// Works on a bare label, so no gap after the enumerator is needed: "iv." gives kind 1, style 3 and
// value 4. A label that is no enumerator counts as a bullet.
ItemNumbering label_numbering(std::string_view text, const NumberingState& state) {
    const Enumeration en = match_enumeration(text, first_visible(text, 0));
    if (!en.found) return {0, 0, 1};
    LineMarker m;
    m.kind = en.kind;
    m.value = en.value;
    m.letter = en.letter;
    m.upper = en.upper;
    NumberingState given = state;
    given.last = given.start;
    return item_numbering(m, given);
}

}  // namespace pdfimport
