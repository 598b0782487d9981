/*
 * Finds lines that read as table-of-contents entries, a title followed by leaders or a wide gap
 * and a page number, and gives each accepted entry a block of its own. detect_contents_entries
 * first parses every candidate line, then groups neighbouring entries and discards groups whose
 * page numbers are implausible, and only then splits the paragraph blocks. That order matters,
 * because a rejected group clears its parsed entries and the split looks only at what is left. An
 * entry's block carries the title alone; the leaders and the number are cut off.
 */
#include "ContentsEntries.h"

#include <algorithm>
#include <array>
#include <map>

#include "TextHelpers.h"

namespace pdfimport {

namespace {

// Limit is how many times in a row the symbol may be taken.
struct RomanRow {
    std::string_view symbol;
    int32_t value;
    int32_t limit;
};

// The order matters to the greedy reader: values fall from row to row, and pairs such as "cm"
// stand ahead of the smaller single letters.
constexpr std::array<RomanRow, 13> kRomanRows = {{{"m", 1000, 3},
                                                  {"cm", 900, 1},
                                                  {"d", 500, 1},
                                                  {"cd", 400, 1},
                                                  {"c", 100, 3},
                                                  {"xc", 90, 1},
                                                  {"l", 50, 1},
                                                  {"xl", 40, 1},
                                                  {"x", 10, 3},
                                                  {"ix", 9, 1},
                                                  {"v", 5, 1},
                                                  {"iv", 4, 1},
                                                  {"i", 1, 3}}};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Meant for ASCII letters only. Adding 32 turns 'X' (88) into 'x' (120), but it would change a
// digit too.
char lower_byte(char c) {
    return static_cast<unsigned char>(c) < 'a' ? static_cast<char>(c + 32) : c;
}

}  // namespace

// A zero byte is not in the set, so the 0 that last_visible_byte returns for a blank line is
// rejected here.
bool is_roman_letter(unsigned char byte) {
    return std::string_view("ivxlcdmIVXLCDM").find(static_cast<char>(byte)) !=
           std::string_view::npos;
}

// Expects lower-case letters and reads them greedily from the largest symbol down. "xiv" takes "x"
// for 10 and "iv" for 4, giving 14. "iiii" leaves one letter over after three and gives -1, as
// does an empty list.
int32_t roman_value(const std::vector<uint32_t>& letters) {
    size_t at = 0;
    int32_t sum = 0;
    for (const RomanRow& row : kRomanRows) {
        for (int32_t used = 0; used < row.limit; ++used) {
            if (at + row.symbol.size() > letters.size()) break;
            bool match = true;
            for (size_t k = 0; k < row.symbol.size(); ++k)
                if (letters[at + k] != static_cast<uint32_t>(row.symbol[k])) match = false;
            if (!match) break;
            at += row.symbol.size();
            sum += row.value;
        }
    }
    return at == letters.size() && sum > 0 ? sum : -1;
}

LineText line_text_with_offsets(const LayoutLine& line, const PdfModel& model) {
    LineText out;
    out.run_starts.reserve(line.runs.size());
    for (int32_t r : line.runs) {
        // The separator depends on the text so far, not on the run number, so empty leading runs
        // add no space. Runs "", "Intro" and "12" give "Intro 12" with starts 0, 0 and 6.
        if (!out.text.empty()) out.text += ' ';
        out.run_starts.push_back(out.text.size());
        out.text += model.runs[static_cast<size_t>(r)].text;
    }
    return out;
}

// Returns where the number ending at end begins, or end itself when there is none. Digits are
// tried first, and Roman letters only when no digit stands there.
size_t page_number_start(std::string_view text, size_t end) {
    if (end == 0) return 0;
    size_t p = end;
    while (p > 0 && is_digit(text[p - 1])) --p;
    // More than five digits are not taken as a page number, which also keeps the later conversion
    // far from overflow.
    if (p < end) return end - p <= 5 ? p : end;
    while (p > 0 && is_roman_letter(static_cast<unsigned char>(text[p - 1]))) --p;
    if (p == end) return end;
    // The first letter sets the case for the rest, so "xiv" and "XIV" pass while "xIv" does not.
    const bool lower = static_cast<unsigned char>(text[p]) >= 'a';
    std::vector<uint32_t> letters;
    for (size_t k = p; k < end; ++k) {
        if ((static_cast<unsigned char>(text[k]) >= 'a') != lower) return end;
        letters.push_back(static_cast<unsigned char>(lower_byte(text[k])));
    }
    return roman_value(letters) >= 1 ? p : end;
}

// Expects the range found by page_number_start. The flag in the result is true for Roman numerals,
// whose value is -1 if the letters do not form one.
std::pair<int32_t, bool> parse_page_number(std::string_view text, size_t start, size_t end) {
    if (start < end && is_digit(text[start])) {
        int32_t value = 0;
        for (size_t k = start; k < end && k < start + 5; ++k) value = value * 10 + (text[k] - '0');
        return {value, false};
    }
    std::vector<uint32_t> letters;
    for (size_t k = start; k < end; ++k)
        letters.push_back(static_cast<unsigned char>(lower_byte(text[k])));
    return {roman_value(letters), true};
}

// Works backwards from the end of the line: trailing blanks, page number, leaders, then title. On
// success it returns the title's runs and fills number; number is left untouched when the line is
// no entry.
ContentsEntry parse_contents_entry(const LayoutLine& line, float column_right,
                                   const PdfModel& model, const StructureOptions& options,
                                   EntryPageNumber& number) {
    const LineText lt = line_text_with_offsets(line, model);
    const std::string& text = lt.text;
    size_t e = text.size();
    while (e > 0 && is_blank(text[e - 1])) --e;
    const size_t a = page_number_start(text, e);
    if (a == e) return std::nullopt;
    size_t p = a;
    int32_t leaders = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The start of the text is tested before any byte in front of P is read, so that a line
    // of only leaders and a number never walks off its start.
    while (true) {
        if (p == 0) return std::nullopt;
        // The checks below look up to three bytes back, so stripping stops once fewer than three
        // remain.
        if (p <= 2) break;
        if (is_blank(text[p - 1])) {
            --p;
        } else if (text[p - 1] == '.' || text[p - 1] == '_') {
            --p;
            // These are the UTF-8 bytes of a middle dot, which counts as one leader.
            ++leaders;
        } else if (byte(p - 2) == 0xC2 && byte(p - 1) == 0xB7) {
            p -= 2;
            // The next sequence is a UTF-8 ellipsis; it counts as three leaders because it stands
            // for three dots.
            ++leaders;
        } else if (byte(p - 3) == 0xE2 && byte(p - 2) == 0x80 && byte(p - 1) == 0xA6) {
            p -= 3;
            leaders += 3;
        } else {
            break;
        }
    }
    // If nothing was stripped, the number is glued to the text before it, as with the final "l" of
    // "Total", which alone would read as Roman 50. A colon in front marks a label and not a title.
    if (p == a || text[p - 1] == ':') return std::nullopt;

    size_t k = 0;
    // Picks the run in which the number begins. The first run starts at 0, so there is always a
    // match.
    for (size_t r = 0; r < lt.run_starts.size(); ++r)
        if (lt.run_starts[r] <= a) k = r;
    const TextRun& run_k = model.runs[static_cast<size_t>(line.runs[k])];
    const std::string_view before =
        std::string_view(text).substr(lt.run_starts[k], a - lt.run_starts[k]);
    bool gap = false;
    // A gap can replace leaders only if the number opens a later run, apart from blanks, and the
    // line reaches close to the column's right edge. With a gap factor of 3 and a size of 10, the
    // runs must then be at least 30 apart.
    if (k > 0 && line.right >= column_right - options.toc_right_reach_factor * line.size &&
        std::all_of(before.begin(), before.end(), is_blank)) {
        const TextRun& prev = model.runs[static_cast<size_t>(line.runs[k - 1])];
        gap = run_k.left - prev.right >= options.toc_gap_factor * line.size;
    }
    if (leaders < options.toc_min_leaders && !gap) return std::nullopt;

    const auto [value, roman] = parse_page_number(text, a, e);
    number.value = value;
    number.roman = roman;
    number.x = run_k.left;
    const size_t n = count_utf8_chars(run_k.text);
    // Estimates the number's left edge from its share of the run's characters, not bytes. In a run
    // from 100 to 200 with 10 characters, a number after the eighth starts at 180.
    if (n > 0)
        number.x = run_k.left + (run_k.right - run_k.left) *
                                    static_cast<float>(count_utf8_chars(before)) /
                                    static_cast<float>(n);

    // Copies of the runs up to the one holding the title's last byte, that one cut there.
    std::vector<TextRun> title;
    size_t last = 0;
    for (size_t r = 0; r < lt.run_starts.size(); ++r)
        if (lt.run_starts[r] <= p - 1) last = r;
    for (size_t r = 0; r <= last; ++r)
        title.push_back(model.runs[static_cast<size_t>(line.runs[r])]);
    TextRun& cut = title.back();
    // The byte before p can be the space that joins two runs, which belongs to neither, so the
    // length is capped at the run's own. For runs "A" and "... 5", p stops at 2 while the first
    // run holds 1 byte.
    const size_t keep = std::min<size_t>(p - lt.run_starts[last], cut.text.size());
    const size_t before_cut = count_utf8_chars(cut.text);
    cut.text.resize(keep);
    // The right edge shrinks in proportion to the characters kept, so the copy no longer spans the
    // leaders and number.
    if (before_cut > 0)
        cut.right = cut.left + (cut.right - cut.left) *
                                   static_cast<float>(count_utf8_chars(cut.text)) /
                                   static_cast<float>(before_cut);
    return title;
}

// Keeps or clears a whole group. Values must not fall within a numeral kind, and the kind may
// change once, so iii, iv, 1, 5 passes while iv, 1, v fails. A lone entry is rejected. The group
// is emptied either way, ready for the next one.
void accept_entry_group(std::vector<size_t>& group, const std::vector<EntryPageNumber>& numbers,
                        std::vector<ContentsEntry>& entries, const PdfModel& model) {
    bool accepted = group.size() >= 2;
    if (accepted) {
        // Arabic numbers may exceed the page count to some extent: a 100-page document allows up
        // to 220. Roman numbers have no such limit.
        const int64_t limit = 2 * static_cast<int64_t>(model.pages.size()) + 20;
        int32_t last_arabic = 0, last_roman = 0, switches = 0;
        bool first = true, prev_roman = false;
        for (size_t i : group) {
            const EntryPageNumber& n = numbers[i];
            if (!first && n.roman != prev_roman) ++switches;
            int32_t& last = n.roman ? last_roman : last_arabic;
            if ((!n.roman && n.value > limit) || switches >= 2 || n.value < last) {
                accepted = false;
                break;
            }
            last = n.value;
            prev_roman = n.roman;
            first = false;
        }
    }
    if (!accepted)
        for (size_t i : group) entries[i].reset();
    group.clear();
}

// Builds a block from whole lines; replacement runs, if given, stand in for those of the last
// line. Only lines, runs and page are filled in, so other settings of a block being split are not
// carried over.
LayoutBlock make_text_block(std::vector<int32_t> line_indices, const std::vector<LayoutLine>& lines,
                            const PdfModel& model, InlineStyleContext& context,
                            const StructureOptions& options,
                            const std::vector<TextRun>* replacement_runs) {
    LayoutBlock block;
    block.lines = std::move(line_indices);
    // Holds pointers into the model, the lines' runs being indices, or into the replacement runs;
    // both must outlive the styling call.
    std::vector<const TextRun*> runs;
    for (size_t k = 0; k < block.lines.size(); ++k) {
        if (k + 1 == block.lines.size() && replacement_runs != nullptr) {
            for (const TextRun& run : *replacement_runs) runs.push_back(&run);
            break;
        }
        for (int32_t r : lines[static_cast<size_t>(block.lines[k])].runs)
            runs.push_back(&model.runs[static_cast<size_t>(r)]);
    }
    block.runs = run_inline_style(runs, context, options);
    if (!block.lines.empty()) block.page = lines[static_cast<size_t>(block.lines.front())].page;
    return block;
}

namespace {

// The last character of the line that is not blank, or 0 when there is none.
char last_visible_byte(const LayoutLine& line, const PdfModel& model) {
    for (auto r = line.runs.rbegin(); r != line.runs.rend(); ++r) {
        const std::string& text = model.runs[static_cast<size_t>(*r)].text;
        for (auto c = text.rbegin(); c != text.rend(); ++c)
            if (!is_blank(*c)) return *c;
    }
    return 0;
}

}  // namespace

void detect_contents_entries(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                             const PdfModel& model, InlineStyleContext& context,
                             const StructureOptions& options) {
    std::map<std::pair<int32_t, int32_t>, float> column_right;
    for (const LayoutLine& line : lines) {
        auto [it, inserted] = column_right.try_emplace({line.page, line.region}, line.right);
        if (!inserted) it->second = std::max(it->second, line.right);
    }
    const size_t n = lines.size();
    std::vector<bool> is_entry(n, false);
    std::vector<ContentsEntry> entries(n);
    std::vector<EntryPageNumber> numbers(n);
    int64_t polled_page = -1;
    for (size_t i = 0; i < n; ++i) {
        const LayoutLine& line = lines[i];
        if (line.page != polled_page) {
            polled_page = line.page;
            // Polled when the page changes. Stopping here leaves the blocks as they were, since
            // they are not touched before the parsing is done.
            if (options.is_cancelled && options.is_cancelled()) return;
        }
        const char c = last_visible_byte(line, model);
        // A cheap filter that spares most lines the joining of their runs.
        if (!is_digit(c) && !is_roman_letter(static_cast<unsigned char>(c))) continue;
        entries[i] = parse_contents_entry(line, column_right[{line.page, line.region}], model,
                                          options, numbers[i]);
        is_entry[i] = entries[i].has_value();
    }

    std::vector<size_t> group;
    for (size_t i = 0; i < n; ++i) {
        if (!is_entry[i]) continue;
        if (!group.empty()) {
            int32_t ref_page = lines[i].page, ref_region = lines[i].region;
            bool crossed = false, continues = false;
            // Walks back to the previous entry to see whether this one continues its group. Plain
            // lines in between are allowed, but a region change within a page ends the walk. One
            // step to the directly preceding page is permitted, where the region of the first line
            // met becomes the new reference.
            for (size_t j = i; j-- > 0;) {
                const LayoutLine& line = lines[j];
                if (line.page == ref_page) {
                    if (line.region != ref_region) break;
                } else if (!crossed && static_cast<int64_t>(line.page) + 1 == ref_page) {
                    ref_page = line.page;
                    ref_region = line.region;
                    crossed = true;
                } else {
                    break;
                }
                // Tested before the line's end class, so a preceding entry links the two however
                // that line ends.
                if (is_entry[j]) {
                    continues = true;
                    break;
                }
                if (line_end_class(line, model) == 1) break;
            }
            // The open group is settled before the current entry starts a new one.
            if (!continues) accept_entry_group(group, numbers, entries, model);
        }
        group.push_back(i);
    }
    // Settles the last group; with no entries at all the call does nothing.
    accept_entry_group(group, numbers, entries, model);

    std::vector<LayoutBlock> out;
    out.reserve(blocks.size());
    for (LayoutBlock& block : blocks) {
        const bool has_entry = std::any_of(block.lines.begin(), block.lines.end(), [&](int32_t l) {
            return entries[static_cast<size_t>(l)].has_value();
        });
        // Blocks already marked to be kept whole pass through unchanged, which includes the entry
        // blocks made below if they are seen again.
        if (block.kind != BlockKind::paragraph || block.keep_whole || !has_entry) {
            out.push_back(std::move(block));
            continue;
        }
        std::vector<int32_t> pending;
        // Lines before the barrier can no longer be joined to a following entry.
        size_t barrier = 0;
        for (int32_t l : block.lines) {
            const LayoutLine& line = lines[static_cast<size_t>(l)];
            const ContentsEntry& entry = entries[static_cast<size_t>(l)];
            if (!entry) {
                pending.push_back(l);
                if (line_end_class(line, model) == 1) barrier = pending.size();
                continue;
            }
            // Lines directly above that reach nearly as far as the number are taken as the start
            // of a wrapped title. With the number at 500, a gap factor of 3 and a size of 10, the
            // bound is 470: right edges of 300, 480 and 490 leave the first line behind and take
            // the other two.
            const float t = numbers[static_cast<size_t>(l)].x - options.toc_gap_factor * line.size;
            size_t keep = pending.size();
            while (keep > barrier && lines[static_cast<size_t>(pending[keep - 1])].right >= t)
                --keep;
            std::vector<int32_t> taken(pending.begin() + static_cast<ptrdiff_t>(keep),
                                       pending.end());
            pending.resize(keep);
            if (!pending.empty())
                out.push_back(make_text_block(std::move(pending), lines, model, context, options));
            // The entry's line must come last, because the title runs replace those of the last
            // line.
            taken.push_back(l);
            out.push_back(
                make_text_block(std::move(taken), lines, model, context, options, &*entry));
            out.back().keep_whole = true;
            // The vector may have been moved from, so it is cleared to a known state before the
            // next entry collects its lines.
            pending.clear();
            barrier = 0;
        }
        // Lines after the last entry form a text block of their own, so no line of the split block
        // is lost.
        if (!pending.empty())
            out.push_back(make_text_block(std::move(pending), lines, model, context, options));
    }
    blocks = std::move(out);
}

}  // namespace pdfimport
