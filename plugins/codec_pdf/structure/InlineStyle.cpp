/*
 * Turns the text runs of a block into inline runs with style bits and link targets.
 * index_page_decorations sorts a model's rules and web links by height for each page, and the
 * lookups then search these lists for every text run. run_inline_style cleans each text, looks up
 * its decoration and link, decides whether a space or a hyphen belongs at the join, and finally
 * merges and trims the result. All lookups made with one context spend the same budget; once it is
 * gone they find nothing more and a flag records it.
 */
#include "InlineStyle.h"

#include <algorithm>
#include <cctype>

#include "LayoutLine.h"
#include "TextHelpers.h"

namespace pdfimport {
namespace {

// Compares bytes directly, so the result depends neither on the locale nor on whether char is
// signed, as std::isspace would.
bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_whitespace(std::string_view text) {
    while (!text.empty() && is_space_byte(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space_byte(text.back())) text.remove_suffix(1);
    return text;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Narrower than is_space_byte: clean_run_text has already removed line breaks and other control
// characters except the tab.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool page_in_range(int32_t page, size_t pages) {
    return page >= 0 && static_cast<size_t>(page) < pages;
}

// Extends the last run when style and target are equal. A last run emptied by a removed hyphen is
// not extended; a new one starts, and finish_inline_runs drops the empty one.
void append_inline_run(std::vector<InlineRun>& out, std::string_view text, uint8_t flags,
                       std::string_view href) {
    if (!out.empty() && !out.back().text.empty() && out.back().flags == flags &&
        out.back().href == href) {
        out.back().text.append(text);
        return;
    }
    out.push_back({std::string(text), flags, std::string(href)});
}

// Setting bit 0x20 folds upper case onto lower case: 'A' is 0x41 and becomes 0x61. Bytes from 0x80
// up stay above 'z' and fail.
bool is_ascii_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Whether a space goes between the last output and `t`; may take a line-end hyphen off it.
bool join_needs_space(const TextRun& previous, const TextRun& current, std::string_view t,
                      std::vector<InlineRun>& out, const InlineStyleContext& context,
                      const StructureOptions& options) {
    // The caller must have appended a run before, and t must not be empty, since its first byte is
    // read below.
    std::string& last = out.back().text;
    // A previous text can vanish when its soft hyphen goes; nothing to separate then.
    if (last.empty()) return false;
    if (is_blank(last.back()) || is_blank(t.front())) return false;
    // Between two fonts on a row the narrower space decides: a word set in a wide typewriter
    // face is parted from the text face's words by the text face's space.
    if (previous.page == current.page &&
        vertical_overlap_ratio(previous, current) >= options.row_overlap_min)
        return current.left - previous.right >=
               std::min(effective_space_width(previous, context.word_gap_ratio, options),
                        effective_space_width(current, context.word_gap_ratio, options)) *
                   options.space_gap_factor;
    // From here on the two runs do not share a row, so the join is a line or page break. A soft
    // hyphen (C2 AD in UTF-8) marks a divided word: it goes and the halves meet without a space.
    if (last.size() >= 2 && static_cast<unsigned char>(last[last.size() - 2]) == 0xC2 &&
        static_cast<unsigned char>(last.back()) == 0xAD) {
        last.resize(last.size() - 2);
        return false;
    }
    // Without a hyphen the break itself stands for a space.
    if (last.back() != '-') return true;
    // The byte before the hyphen may sit in the run before, when the hyphen has a run of its own.
    // With nothing before it, c stays a space and the hyphen is treated as a dash.
    unsigned char c = ' ';
    if (last.size() >= 2) {
        c = static_cast<unsigned char>(last[last.size() - 2]);
    } else if (out.size() >= 2 && !out[out.size() - 2].text.empty()) {
        c = static_cast<unsigned char>(out[out.size() - 2].text.back());
    }
    // A number range keeps its hyphen: "10-" and "20" give "10-20".
    if (c >= '0' && c <= '9') return false;
    // After a space or ASCII punctuation the hyphen is a dash, so a space follows. Bytes from 0x80
    // up belong to a non-ASCII character and are treated like letters.
    if (!is_ascii_letter(c) && c < 0x80) return true;
    if (static_cast<unsigned char>(t.front()) >= 0xF0) return false;
    // A lower-case start means a divided word: "exam-" and "ple" give "example". Otherwise the
    // hyphen stays, so "Jean-" and "Paul" give "Jean-Paul".
    if (is_lower_case_letter(first_code_point(t))) last.pop_back();
    return false;
}

// Merges a second time because dropping an empty run can bring two runs of equal style together.
// Then it trims blanks at both ends of the block, across as many runs as needed.
void finish_inline_runs(std::vector<InlineRun>& runs) {
    std::vector<InlineRun> merged;
    for (InlineRun& run : runs) {
        if (run.text.empty()) continue;
        if (!merged.empty() && merged.back().flags == run.flags && merged.back().href == run.href)
            merged.back().text += run.text;
        else
            merged.push_back(std::move(run));
    }
    // Counts the leading runs that held nothing but blanks, so that they can be erased in one go
    // after the loop.
    size_t first = 0;
    while (first < merged.size()) {
        std::string& text = merged[first].text;
        size_t n = 0;
        while (n < text.size() && is_blank(text[n])) ++n;
        text.erase(0, n);
        if (!text.empty()) break;
        ++first;
    }
    merged.erase(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(first));
    while (!merged.empty()) {
        std::string& text = merged.back().text;
        while (!text.empty() && is_blank(text.back())) text.pop_back();
        if (!text.empty()) break;
        merged.pop_back();
    }
    runs = std::move(merged);
}

}  // namespace

// Surrounding white space is trimmed before the test for control characters, so a line break at
// the end is accepted but one inside is not. A target holding U+FFFD is refused, as some of its
// text was lost.
bool looks_like_url(std::string_view text) {
    text = trim_whitespace(text);
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    if (text.find("\xEF\xBF\xBD") != std::string_view::npos) return false;
    return starts_with_ignoring_case(text, "http:") || starts_with_ignoring_case(text, "https:") ||
           starts_with_ignoring_case(text, "mailto:");
}

// Removes control characters except the tab, and every U+FFFD. The result can be empty, and
// run_inline_style then skips the run.
std::string clean_run_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t') continue;
        if (c == 0xEF && text.substr(i, 3) == "\xEF\xBF\xBD") {
            // Two bytes are skipped here and the loop's own step takes the third.
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

InlineStyleContext index_page_decorations(const PdfModel& model, float word_gap_ratio,
                                          const StructureOptions& options) {
    InlineStyleContext context;
    const size_t pages = model.pages.size();
    context.word_gap_ratio = word_gap_ratio;
    context.rules.resize(pages);
    context.links.resize(pages);
    // Tells find_link_target how far above a point the top of a link covering it can lie.
    context.tallest_link.assign(pages, 0.0f);
    context.budget = options.inline_budget;
    for (const PageDecoration& d : model.decorations) {
        if (d.small_box) continue;
        // The limit applies to filled shapes only: a thick one is an area and not a line. Each
        // rule kept is reduced to its middle height and its horizontal extent.
        if (d.filled && d.thickness > options.filled_rule_max_thickness) continue;
        if (!page_in_range(d.page, pages)) continue;
        context.rules[static_cast<size_t>(d.page)].push_back({(d.y0 + d.y1) * 0.5f, d.x0, d.x1});
    }
    for (auto& rules : context.rules)
        std::stable_sort(
            rules.begin(), rules.end(),
            [](const RuleSegment& a, const RuleSegment& b) { return sort_less(a.y, b.y); });
    for (size_t i = 0; i < model.links.size(); ++i) {
        const LinkArea& link = model.links[i];
        if (!page_in_range(link.page, pages) || !looks_like_url(link.target)) continue;
        const auto p = static_cast<size_t>(link.page);
        // The model index is stored because sorting by top loses the original order, which decides
        // between overlapping links.
        context.links[p].push_back({link.left, link.top, link.right, link.bottom,
                                    std::string(trim_whitespace(link.target)), i});
        context.tallest_link[p] = std::max(context.tallest_link[p], link.bottom - link.top);
    }
    for (auto& links : context.links)
        std::stable_sort(links.begin(), links.end(), [](const LinkTarget& a, const LinkTarget& b) {
            return sort_less(a.top, b.top);
        });
    return context;
}

// Returns the underline and strike bits for one run. Running out of budget returns 0, even if one
// bit had been found already.
uint8_t find_text_decoration(InlineStyleContext& context, const TextRun& run,
                             const StructureOptions& options) {
    if (!page_in_range(run.page, context.rules.size())) return 0;
    const float h = run.bottom - run.top;
    const float w = run.right - run.left;
    const auto& rules = context.rules[static_cast<size_t>(run.page)];
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(h > 0) || !(w > 0) || rules.empty()) return 0;
    // Heights grow down the page, so the depths are fractions of the run's height measured from
    // its top. Rules between lo and hi count, and mid parts strike-through above from underline
    // below.
    const float lo = run.top + h * options.decoration_min_depth;
    const float hi = run.top + h * options.decoration_max_depth;
    const float mid = run.top + h * options.underline_min_depth;
    auto it = std::lower_bound(rules.begin(), rules.end(), lo,
                               [](const RuleSegment& r, float y) { return sort_less(r.y, y); });
    uint8_t found = 0;
    for (; it != rules.end() && it->y <= hi && found != (kInlineUnderline | kInlineStrike); ++it) {
        if (context.budget <= 0) {
            context.budget_exhausted = true;
            return 0;
        }
        --context.budget;
        // Each rule must cover enough of the run by itself; pieces are not added up. A run from
        // 100 to 200 and a rule from 150 to 300 overlap by 50, half the width.
        const float overlap = std::min(run.right, it->x1) - std::max(run.left, it->x0);
        if (overlap >= w * options.decoration_min_coverage)
            found |= it->y >= mid ? kInlineUnderline : kInlineStrike;
    }
    return found;
}

// The view points into the context's link list, so it must be copied if it has to outlive the
// context.
std::string_view find_link_target(InlineStyleContext& context, const TextRun& run) {
    if (!page_in_range(run.page, context.links.size())) return {};
    const auto p = static_cast<size_t>(run.page);
    const auto& links = context.links[p];
    if (links.empty()) return {};
    // The centre of the run decides, so a link that only touches its edge does not count.
    const float cx = (run.left + run.right) * 0.5f;
    const float cy = (run.top + run.bottom) * 0.5f;
    // A link whose top lies higher than this cannot reach down to cy. With cy at 500 and a tallest
    // link of 20, the search starts at tops of 480.
    auto it =
        std::lower_bound(links.begin(), links.end(), cy - context.tallest_link[p],
                         [](const LinkTarget& l, float top) { return sort_less(l.top, top); });
    const LinkTarget* best = nullptr;
    for (; it != links.end() && cy >= it->top; ++it) {
        if (context.budget <= 0) {
            context.budget_exhausted = true;
            return {};
        }
        --context.budget;
        // Where several links cover the centre, the one that comes first in the model wins,
        // whatever the sorted order.
        if (it->left <= cx && cx <= it->right && cy <= it->bottom &&
            (best == nullptr || it->index < best->index))
            best = &*it;
    }
    return best ? std::string_view(best->target) : std::string_view();
}

// The runs must come in reading order, since each is joined to the last one that left any text.
std::vector<InlineRun> run_inline_style(const std::vector<const TextRun*>& runs,
                                        InlineStyleContext& context,
                                        const StructureOptions& options) {
    std::vector<InlineRun> out;
    const TextRun* previous = nullptr;
    for (const TextRun* run : runs) {
        const std::string t = clean_run_text(run->text);
        if (t.empty()) continue;
        uint8_t flags = find_text_decoration(context, *run, options);
        if (run->bold) flags |= kInlineBold;
        if (run->italic) flags |= kInlineItalic;
        const std::string link(find_link_target(context, *run));
        // The underline is dropped on linked text, so link runs with and without a rule beneath
        // them can merge.
        if (!link.empty()) flags &= static_cast<uint8_t>(~kInlineUnderline);
        if (previous != nullptr && join_needs_space(*previous, *run, t, out, context, options)) {
            const InlineRun& last = out.back();
            // The space carries only what both sides share: between bold italic and bold it is
            // bold, and it is linked only inside one link. These values are taken before the
            // append, which may move the runs and leave last dangling.
            const uint8_t space_flags = flags & last.flags;
            const std::string space_link = link == last.href ? link : std::string();
            append_inline_run(out, " ", space_flags, space_link);
        }
        append_inline_run(out, t, flags, link);
        previous = run;
    }
    finish_inline_runs(out);
    return out;
}

}  // namespace pdfimport
