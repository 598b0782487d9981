/*
 * Finds the paragraphs that look like headings and hands them over for levelling. detect_headings
 * first derives the body font, the separation gap and the outline titles per page, then tests each
 * block by size, weight, numbering and distance from the block above. A block that fails can still
 * get in through a strict match with an outline title. Title comparisons draw on one shared
 * budget, which bounds the work on large documents. Each accepted block stores its candidate's
 * index, which assign_heading_levels later relies on, and resolve_heading_levels then sets the
 * first levels.
 */
#include "Headings.h"

#include <algorithm>
#include <map>

#include "ContentsEntries.h"
#include "HeadingLevels.h"
#include "TextHelpers.h"

namespace pdfimport {

namespace {

// Tests single bytes, so a non-breaking space in UTF-8 is not blank here, although normalize_title
// treats it as one.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool has_visible(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return !is_blank(c); });
}

const TextRun& model_run(const PdfModel& model, int32_t r) {
    return model.runs[static_cast<size_t>(r)];
}

// Cuts off the style suffix, so "Arial-Bold" and "Arial,Italic" both give "Arial". The result is a
// view into font_name and must not outlive it.
std::string_view family_of(std::string_view font_name) {
    const size_t cut = font_name.find_first_of("-,");
    return cut == std::string_view::npos ? font_name : font_name.substr(0, cut);
}

bool page_valid(int32_t page, const PdfModel& model) {
    return page >= 0 && static_cast<size_t>(page) < model.pages.size();
}

// Walks the layout runs rather than the block's inline runs, because font, size and style are read
// from the model. Blank runs are skipped so that a space in another font cannot spoil an "all runs
// are" test.
template <class F>
void for_visible_runs(const LayoutBlock& block, const std::vector<LayoutLine>& layout,
                      const PdfModel& model, F&& visit) {
    for (int32_t l : block.lines)
        for (int32_t r : layout[static_cast<size_t>(l)].runs) {
            const TextRun& run = model_run(model, r);
            if (has_visible(run.text)) visit(run);
        }
}

// True if the block stands out from body text without regard to size: all bold, all italic against
// an upright body, no run in the body family, or capitals only.
bool has_distinct_style(const LayoutBlock& block, bool all_bold,
                        const std::vector<LayoutLine>& layout, const PdfModel& model,
                        const HeadingContext& context) {
    if (all_bold) return true;
    bool all_italic = true, all_other_family = true, lower_seen = false;
    int64_t capitals = 0;
    for_visible_runs(block, layout, model, [&](const TextRun& run) {
        all_italic = all_italic && run.italic;
        if (all_other_family && family_of(run.font_name) == context.body_font.family)
            all_other_family = false;
        for (size_t at = 0; at < run.text.size();) {
            const uint32_t cp = decode_code_point(run.text, at);
            if (is_lower_case_letter(cp)) lower_seen = true;
            if (to_lower_letter(cp) != cp) ++capitals;
        }
    });
    if (all_italic && !context.body_font.italic) return true;
    if (all_other_family) return true;
    // At least three capitals are required, so that a short label such as "A1" does not pass as a
    // line in capitals.
    return !lower_seen && capitals >= 3;
}

// Digits from `at`; returns their count.
size_t digits_at(std::string_view text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && is_digit(text[at + n])) ++n;
    return n;
}

bool blank_at(std::string_view text, size_t at) {
    return at < text.size() && is_blank(text[at]);
}

// "." + digits groups from `at`; returns the groups and moves `at` past them and an optional
// final ".". Fails (-1) when a "." is followed by a digit group that does not end cleanly.
int32_t dotted_groups(std::string_view text, size_t& at) {
    int32_t groups = 0;
    while (at < text.size() && text[at] == '.' && at + 1 < text.size() && is_digit(text[at + 1])) {
        // Steps over the dot and its digits: for "1.2.3 Scope" with `at` on the first dot, two
        // rounds end on the blank and return 2.
        at += 1 + digits_at(text, at + 1);
        ++groups;
    }
    // Accepts the closing dot of "1." or "1.2.", leaving `at` where the caller expects the blank.
    if (at < text.size() && text[at] == '.') ++at;
    return groups;
}

// Checks only the form of the block and fills in the candidate; size and spacing are left to
// is_heading_candidate. The outline path in detect_headings uses it alone, so a heading in plain
// body type can still be found. The candidate must come in empty, because the text is appended to
// it.
bool prepare_heading_candidate(const std::vector<LayoutBlock>& blocks, size_t i,
                               const std::vector<LayoutLine>& layout, const PdfModel& model,
                               const HeadingContext& context, const StructureOptions& options,
                               HeadingCandidate& candidate) {
    const LayoutBlock& block = blocks[i];
    if (block.kind != BlockKind::paragraph || block.keep_whole || block.runs.empty() ||
        block.lines.empty() ||
        static_cast<int64_t>(block.lines.size()) > static_cast<int64_t>(options.heading_max_lines))
        return false;
    const LayoutLine& first = layout[static_cast<size_t>(block.lines.front())];
    const LayoutLine& last = layout[static_cast<size_t>(block.lines.back())];
    // A block that runs across a page break has no single page or position to match with the
    // outline.
    if (first.page != last.page) return false;
    if (starts_with_bullet(first, model, context.marks, context.word_gap, options)) return false;
    for (const InlineRun& run : block.runs) candidate.text += run.text;
    bool all_bold = true;
    for_visible_runs(block, layout, model, [&](const TextRun& run) { all_bold &= run.bold; });
    candidate.all_bold = all_bold;
    // Size, position and page come from the first line and stand for the whole block.
    candidate.size = first.size;
    candidate.top = first.top;
    candidate.page = first.page;
    candidate.distinct_style = has_distinct_style(block, all_bold, layout, model, context);
    // Needs the complete text, and has to run before the numbering level and title offset are
    // read.
    detect_heading_numbering(candidate, std::max(1, options.max_level));
    candidate.block_index = i;
    return true;
}

bool is_heading_candidate(const std::vector<LayoutBlock>& blocks, size_t i,
                          const std::vector<LayoutLine>& layout, const PdfModel& model,
                          const HeadingContext& context, const StructureOptions& options,
                          HeadingCandidate& candidate) {
    if (!prepare_heading_candidate(blocks, i, layout, model, context, options, candidate))
        return false;
    const std::string_view trimmed = trim_closing_marks(candidate.text);
    // A closing full stop marks a sentence. Closing marks are trimmed first, so they cannot hide
    // the stop.
    if (!trimmed.empty() && trimmed.back() == '.') return false;
    const float body = context.body_size;
    const bool larger = candidate.size >= body * options.heading_size_factor;
    const bool bold_at_body =
        candidate.all_bold && std::abs(candidate.size - body) <= body * options.size_tolerance;
    float max_size = 0;
    for_visible_runs(blocks[i], layout, model,
                     [&](const TextRun& run) { max_size = std::max(max_size, run.size); });
    // The third way in, for numbered headings set at about body size. It asks for a distinct style
    // and enough letters straight after the number, which keeps out list items and formulas such
    // as "1.2 x = 3".
    const bool numbered_body =
        candidate.numbering_level > 0 && candidate.distinct_style &&
        candidate.numbering_kind != numbering_kind::chapter &&
        count_title_letters(candidate, options.numbered_heading_min_letters) >=
            options.numbered_heading_min_letters &&
        max_size >= body * options.numbered_heading_min_size_factor &&
        max_size < body * options.heading_size_factor;
    if (!larger && !bold_at_body) {
        if (!numbered_body) return false;
        // Weak evidence: unless resolved directly, such a candidate gets only a tentative level,
        // and assign_heading_levels decides later.
        candidate.numbered_only = true;
    } else {
        candidate.numbered_only = false;
    }
    // A number is evidence enough for a short title; without one, the normalized text needs a
    // minimum length, which drops stray symbols.
    if (candidate.numbering_level == 0 &&
        static_cast<int64_t>(normalize_title(candidate.text).size()) <
            static_cast<int64_t>(options.heading_min_chars))
        return false;
    if (i == 0) return true;
    const LayoutBlock& prev = blocks[i - 1];
    if (prev.lines.empty()) return true;
    const LayoutLine& above = layout[static_cast<size_t>(prev.lines.back())];
    const LayoutLine& first = layout[static_cast<size_t>(blocks[i].lines.front())];
    // Within one region the gap above must exceed the threshold. A change of page or region
    // already separates the blocks, and their coordinates could not be compared usefully.
    if (above.page == first.page && above.region == first.region)
        return first.top - above.bottom > context.separation_threshold;
    return true;
}

// Files each bookmark under its target page, with its nesting depth capped at max_level. An item
// without a valid page is left out, but its children are still visited and keep their true depth.
void walk_outline(const std::vector<OutlineItem>& items, int32_t depth, int32_t max_level,
                  const PdfModel& model, std::vector<std::vector<OutlineTitle>>& titles) {
    for (const OutlineItem& item : items) {
        if (page_valid(item.page, model))
            titles[static_cast<size_t>(item.page)].push_back(
                {normalize_title(item.title), item.top, std::min(depth, max_level)});
        // Bookmark trees nest only as deep as extraction allowed, so recursion is bounded.
        walk_outline(item.children, depth + 1, max_level, model, titles);
    }
}

}  // namespace

// Works without a Unicode table: apart from the exceptions listed here, everything from 0xC0 up
// counts as a letter. Digits do not.
bool is_title_letter(uint32_t cp) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return true;
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x2E00 && cp <= 0x2E7F) ||
        (cp >= 0x3000 && cp <= 0x303F))
        return false;
    return true;
}

// Brings titles into a comparable form: lower case, letters and digits only, inner blanks
// collapsed to one space, none at the ends. Punctuation disappears without leaving a space, so
// "1.2  Scope!" becomes "12 scope".
std::u32string normalize_title(std::string_view text) {
    std::u32string out;
    bool blank = false;
    for (size_t at = 0; at < text.size();) {
        // Keeps the m * n cost of text_similarity bounded for very long text.
        if (out.size() >= 256) break;
        const uint32_t cp = to_lower_letter(decode_code_point(text, at));
        if (cp == ' ' || cp == '\t' || cp == 0xA0) {
            blank = true;
        } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') ||
                   (cp >= 0xC0 && is_title_letter(cp))) {
            if (blank && !out.empty()) out.push_back(U' ');
            blank = false;
            out.push_back(static_cast<char32_t>(cp));
        }
    }
    return out;
}

// Similarity is 1 minus the edit distance divided by the longer length: "scope" against "scops" is
// 1 - 1/5 = 0.8. A result of 0 can also mean that the pair was skipped or the budget ran out, so
// callers check the budget afterwards.
float text_similarity(const std::u32string& a, const std::u32string& b, float threshold,
                      int64_t& budget) {
    if (a.empty() && b.empty()) return 0;
    const size_t m = a.size(), n = b.size();
    const size_t big = std::max(m, n), small = std::min(m, n);
    // The edit distance is at least the difference in length, so such a pair cannot reach the
    // threshold. At 0.8, lengths 10 and 7 differ by 3, more than the 2 allowed. This exit costs no
    // budget.
    if (static_cast<float>(big - small) > (1 - threshold) * static_cast<float>(big)) return 0;
    budget -= static_cast<int64_t>(m * n);
    // A negative budget is the lasting sign of exhaustion, which match_outline_title tests before
    // and during its loop.
    if (budget < 0) {
        budget = -1;
        return 0;
    }
    std::vector<size_t> row(n + 1);
    for (size_t j = 0; j <= n; ++j) row[j] = j;
    for (size_t i = 1; i <= m; ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= n; ++j) {
            // One row serves for the whole table. The old value is saved before it is overwritten,
            // because the next column needs it as its diagonal.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return 1.0f - static_cast<float>(row[n]) / static_cast<float>(big);
}

// Returns the level of the most similar title on the page, or 0 for no match. On equal similarity
// the earlier title wins.
int32_t match_outline_title(const HeadingCandidate& candidate,
                            const std::vector<OutlineTitle>& titles, float body_size,
                            const StructureOptions& options, bool strict, int64_t& budget) {
    if (titles.empty() || budget < 0) return 0;
    const std::u32string full = normalize_title(candidate.text);
    // Bookmarks may or may not repeat the section number, so the text is compared both with and
    // without it. It stays empty if no number was found.
    const std::u32string rest =
        candidate.title_offset != 0 &&
                static_cast<uint64_t>(candidate.title_offset) <= candidate.text.size()
            ? normalize_title(
                  std::string_view(candidate.text).substr(static_cast<size_t>(candidate.title_offset)))
            : std::u32string();
    int32_t result = 0;
    float best = 0;
    bool matched = false;
    for (const OutlineTitle& title : titles) {
        // A top of 0 is taken as an unknown position. The normal mode then relies on the text
        // alone, while strict mode, used for blocks that do not look like headings, demands a
        // position to check.
        if (strict && title.top == 0) continue;
        if (title.top != 0 &&
            std::abs(title.top - candidate.top) > body_size * options.outline_max_distance_factor)
            continue;
        const float s1 = text_similarity(rest, title.title, options.outline_min_similarity, budget);
        const float s2 = text_similarity(full, title.title, options.outline_min_similarity, budget);
        // Running out of budget also discards a match found earlier in this loop, since the
        // remaining titles were not compared.
        if (budget < 0) return 0;
        const float s = std::max(s1, s2);
        if (s >= options.outline_min_similarity && (!matched || s > best)) {
            result = title.level;
            best = s;
            matched = true;
        }
    }
    return result;
}

// Reads a number at the start of the text. title_offset is set to the blank after it, and the
// level is capped at `deepest`. Without a recognized number the candidate is left untouched.
void detect_heading_numbering(HeadingCandidate& candidate, int32_t deepest) {
    const std::string_view text = candidate.text;
    const auto take = [&](int32_t level, size_t blank, uint32_t kind) {
        candidate.numbering_level = std::min(deepest, level);
        candidate.title_offset = static_cast<int64_t>(blank);
        candidate.numbering_kind = kind;
    };
    if (text.empty()) return;
    if (is_digit(text[0])) {
        const size_t first = digits_at(text, 0);
        if (first <= 3 && first < text.size() && text[first] == ')' && blank_at(text, first + 1)) {
            take(1, first + 1, numbering_kind::parenthesis);
            return;
        }
        size_t at = first;
        const int32_t groups = 1 + dotted_groups(text, at);
        // A lone number may have at most three digits, so "2024 Report" is not numbered, while
        // "2024.1 Report" is, at level 2.
        if (blank_at(text, at) && (groups > 1 || first <= 3))
            take(groups, at, numbering_kind::dotted);
        return;
    }
    for (std::string_view word : {std::string_view("\u0413\u043b\u0430\u0432\u0430"),
                                  std::string_view("\u0427\u0430\u0441\u0442\u044c"),
                                  std::string_view("Chapter"), std::string_view("Part")})
        if (text.substr(0, word.size()) == word && blank_at(text, word.size())) {
            take(1, word.size(), numbering_kind::chapter);
            return;
        }
    const char c = text[0];
    if (c >= 'A' && c <= 'Z') {
        if (text.size() >= 3 && text[1] == '.' && is_digit(text[2])) {
            size_t at = 1;
            const int32_t groups = dotted_groups(text, at);
            // The letter counts as the first level, so "A.1 Scope" has one group and gets level 2.
            if (groups > 0 && blank_at(text, at)) take(groups + 1, at, numbering_kind::dotted);
            return;
        }
        // I, V and X are left to the roman branch, so "I. Scope" is roman, whereas "C. Scope" is a
        // letter heading.
        if (c != 'I' && c != 'V' && c != 'X' && text.size() > 1 && text[1] == '.' &&
            blank_at(text, 2)) {
            take(1, 2, numbering_kind::letter);
            return;
        }
        std::vector<uint32_t> letters;
        size_t at = 0;
        while (at < text.size() && std::string_view("IVXLCDM").find(text[at]) != std::string_view::npos)
            letters.push_back(static_cast<uint32_t>(text[at++] + 32));
        if (letters.empty()) return;
        const bool dot = at < text.size() && text[at] == '.';
        if (dot) ++at;
        if (!blank_at(text, at) || (letters.size() == 1 && !dot)) return;
        if (roman_value(letters) >= 1) take(1, at, numbering_kind::roman);
    }
}

// Counts the unbroken letters at the start of the title, after the number. Any other character
// ends the count, and it stops at `limit`.
int32_t count_title_letters(const HeadingCandidate& candidate, int32_t limit) {
    const std::string_view text = candidate.text;
    size_t at = static_cast<size_t>(std::max<int64_t>(0, candidate.title_offset));
    while (at < text.size() && is_blank(text[at])) ++at;
    int32_t n = 0;
    while (at < text.size() && n < limit) {
        if (!is_title_letter(decode_code_point(text, at))) break;
        ++n;
    }
    return n;
}

BodyFont find_body_font(const std::vector<LayoutLine>& layout, const PdfModel& model,
                        float body_size, const StructureOptions& options) {
    // Counts by full font name, so "Arial" and "Arial-Bold" compete separately and only the winner
    // is cut down to its family. The keys are views into the model.
    std::map<std::string_view, std::pair<size_t, size_t>> totals;  // name -> (chars, italic)
    for (const LayoutLine& line : layout)
        for (int32_t r : line.runs) {
            const TextRun& run = model_run(model, r);
            if (!(std::abs(run.size - body_size) <= body_size * options.size_tolerance)) continue;
            auto& [chars, italic] = totals[run.font_name];
            const size_t n = count_utf8_chars(run.text);
            chars += n;
            if (run.italic) italic += n;
        }
    BodyFont font;
    const std::pair<size_t, size_t>* best = nullptr;
    for (const auto& [name, counts] : totals)
        if (best == nullptr || counts.first > best->first) {
            best = &counts;
            font.family = std::string(family_of(name));
        }
    // Italic if more than half of the winning font's characters are italic.
    if (best != nullptr) font.italic = best->first < 2 * best->second;
    return font;
}

// Returns one list for each page, indexed by page number; pages without bookmarks have an empty
// list.
std::vector<std::vector<OutlineTitle>> collect_outline_titles(const PdfModel& model,
                                                              int32_t max_level) {
    std::vector<std::vector<OutlineTitle>> titles(model.pages.size());
    walk_outline(model.outline, 1, std::max(1, max_level), model, titles);
    return titles;
}

HeadingCandidates detect_headings(std::vector<LayoutBlock>& blocks,
                                  const std::vector<LayoutLine>& layout, const PdfModel& model,
                                  float body_size, float word_gap, const StructureOptions& options,
                                  OutlineMatchStats* stats) {
    HeadingCandidates out;
    // Written as a negation so that NaN is turned away along with zero and negative sizes; every
    // threshold below scales with the body size.
    if (!(body_size > 0)) return out;
    HeadingContext context;
    context.body_size = body_size;
    // A heading must stand further from the block above than lines usually do, by a share of the
    // body size.
    context.separation_threshold =
        typical_line_gap(blocks, layout) + options.line_gap_factor * body_size;
    context.marks = collect_page_marks(model, options);
    context.word_gap = word_gap;
    context.body_font = find_body_font(layout, model, body_size, options);
    std::vector<std::vector<OutlineTitle>> titles(model.pages.size());
    if (options.use_outline_for_headings) titles = collect_outline_titles(model, options.max_level);
    // Shared by all blocks. Once it is spent, blocks that look like headings are still kept with
    // outline level 0, but the outline alone no longer adds any.
    int64_t budget = options.outline_match_budget;
    // Static, because the lambda returns a reference that must stay valid for pages without a
    // list.
    static const std::vector<OutlineTitle> kNone;
    const auto page_titles = [&](int32_t page) -> const std::vector<OutlineTitle>& {
        return page_valid(page, model) ? titles[static_cast<size_t>(page)] : kNone;
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Clears any earlier index, so assign_heading_levels cannot link this block to the wrong
        // candidate.
        blocks[i].heading_candidate = -1;
        HeadingCandidate candidate;
        int32_t level = 0;
        bool keep = false;
        if (is_heading_candidate(blocks, i, layout, model, context, options, candidate)) {
            level = match_outline_title(candidate, page_titles(candidate.page), body_size, options,
                                        false, budget);
            keep = true;
        } else {
            // The failed check may already have filled in text and numbering, and preparing it
            // again would append the text a second time.
            candidate = HeadingCandidate{};
            if (prepare_heading_candidate(blocks, i, layout, model, context, options, candidate) &&
                !page_titles(candidate.page).empty()) {
                level = match_outline_title(candidate, page_titles(candidate.page), body_size,
                                            options, true, budget);
                keep = level > 0;
            }
        }
        if (!keep) continue;
        // Set before the push, so it is the index the candidate is about to receive.
        blocks[i].heading_candidate = static_cast<int32_t>(out.candidates.size());
        out.candidates.push_back(std::move(candidate));
        out.outline_levels.push_back(level);
    }
    if (stats != nullptr) {
        stats->budget_start = options.outline_match_budget;
        stats->budget_left = budget;
    }
    if (!out.candidates.empty()) {
        std::vector<int64_t> indices;
        indices.reserve(out.candidates.size());
        for (const HeadingCandidate& c : out.candidates)
            indices.push_back(static_cast<int64_t>(c.block_index));
        // Not direct, so numbered_only candidates remain paragraphs until assign_heading_levels
        // has run.
        resolve_heading_levels(blocks, out.candidates, out.outline_levels, indices, false, options);
    }
    return out;
}

}  // namespace pdfimport
