/*
 * Finds page headers, footers and page numbers by their repetition across pages. Each line near
 * the top or bottom edge is reduced to a key in which numbers become "#", and the pages on which a
 * key or a page-number offset occurs are counted. Only after all lines are counted is each
 * candidate judged, since the thresholds apply to the totals. The result is a flag per line; the
 * lines themselves are not changed.
 */
#include "HeaderFooter.h"

#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "ContentsEntries.h"
#include "InlineStyle.h"
#include "LineBuilder.h"
#include "TextHelpers.h"

namespace pdfimport {

namespace {

// Compared with the whole key, so entries must have the form header_footer_key produces: lower
// case, single spaces and "#" for each number.
constexpr std::array<std::string_view, 18> kNumberLikeKeys = {
    "#",
    "#/#",
    "# / #",
    "- # -",
    "-#-",
    "\u2014 # \u2014",
    "\u2013 # \u2013",
    "# of #",
    "page #",
    "page # of #",
    "p. #",
    "\u0441\u0442\u0440. #",
    "\u0441\u0442\u0440 #",
    "\u0441\u0442\u0440. # \u0438\u0437 #",
    "\u0441. #",
    "\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430 #",
    "\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430 # \u0438\u0437 #",
    "# \u0438\u0437 #",
};

bool is_number_like(std::string_view key) {
    for (std::string_view k : kNumberLikeKeys)
        if (k == key) return true;
    return false;
}

// Digits and the letters from 192 up are not separators, so a roman numeral touching either is not
// taken as a number.
bool is_separator(uint32_t cp) {
    return cp <= 47 || (cp >= 58 && cp <= 64) || (cp >= 91 && cp <= 96) ||
           (cp >= 123 && cp <= 191) || cp == 215 || cp == 247 || (cp >= 0x2000 && cp <= 0x206F);
}

bool is_ascii_letter(uint32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

// Standard UTF-8, one to four bytes by range: 0x2014 becomes E2 80 94.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Group {
    // Counts a page once however many of its lines share the group, provided the lines of a page
    // come together, as only the last page is remembered.
    int32_t pages = 0;
    int32_t last_page = -1;
};

struct Candidate {
    size_t line = 0;
    bool number_like = false;
    Group* first = nullptr;
    // Set only for number-like candidates.
    Group* second = nullptr;
};

}  // namespace

// Makes lines that differ only in case, spacing or numbers equal, and reports the first number
// found. "Page 12 of 300" gives "page # of #" with number 12; "- iv -" gives "- # -" with number 4
// and roman set.
HeaderFooterKey header_footer_key(std::string_view text) {
    std::vector<uint32_t> cps;
    for (size_t offset = 0; offset < text.size();)
        cps.push_back(to_lower_letter(decode_code_point(text, offset)));
    HeaderFooterKey key;
    bool pending_space = false;
    const auto append = [&](uint32_t cp) {
        // A space is written only between two characters, so leading and trailing blanks vanish
        // and a run of them becomes one.
        if (pending_space && !key.text.empty()) key.text += ' ';
        pending_space = false;
        append_utf8(key.text, cp);
    };
    for (size_t i = 0; i < cps.size();) {
        const uint32_t cp = cps[i];
        if (cp == 0x09 || cp == 0x20 || cp == 0xA0) {
            pending_space = true;
            ++i;
        } else if (cp >= '0' && cp <= '9') {
            int32_t value = 0;
            // The cap keeps long digit runs from overflowing: at most 1000000 * 10 + 9 is computed
            // before it is cut back.
            for (; i < cps.size() && cps[i] >= '0' && cps[i] <= '9'; ++i)
                value = std::min(value * 10 + static_cast<int32_t>(cps[i] - '0'), 1000000);
            if (key.number == -1) {
                key.number = value;
                key.roman = false;
            }
            append('#');
        } else if (is_ascii_letter(cp)) {
            size_t end = i;
            while (end < cps.size() && is_ascii_letter(cps[end])) ++end;
            // The whole letter run must stand alone to be read as a numeral; otherwise letters
            // inside a longer word could turn into "#".
            const bool bounded = (i == 0 || is_separator(cps[i - 1])) &&
                                 (end == cps.size() || is_separator(cps[end]));
            const int32_t value =
                bounded
                    ? roman_value(std::vector<uint32_t>(cps.begin() + static_cast<ptrdiff_t>(i),
                                                        cps.begin() + static_cast<ptrdiff_t>(end)))
                    : -1;
            if (value >= 1) {
                if (key.number == -1) {
                    key.number = value;
                    key.roman = true;
                }
                append('#');
            } else {
                for (size_t k = i; k < end; ++k) append(cps[k]);
            }
            i = end;
        } else {
            append(cp);
            ++i;
        }
    }
    return key;
}

std::string line_text(std::span<const int32_t> line_runs, const PdfModel& model,
                      float word_gap_ratio, const StructureOptions& options) {
    // A fresh context keeps this trial styling from affecting any context used elsewhere.
    InlineStyleContext context;
    context.word_gap_ratio = word_gap_ratio;
    std::vector<const TextRun*> runs;
    runs.reserve(line_runs.size());
    for (int32_t r : line_runs) runs.push_back(&model.runs[static_cast<size_t>(r)]);
    std::string text;
    for (const InlineRun& run : run_inline_style(runs, context, options)) text += run.text;
    return text;
}

std::vector<bool> find_running_headers_footers(const std::vector<LayoutLine>& lines,
                                               const PdfModel& model, float word_gap_ratio,
                                               const StructureOptions& options) {
    std::vector<bool> drop(lines.size(), false);
    // Node-based, so candidates may hold pointers to their groups.
    std::unordered_map<std::string, Group> groups;
    std::vector<Candidate> candidates;
    // Valid pages are never negative, so the initial last_page of -1 makes the first occurrence
    // count.
    const auto count = [&](const std::string& key, int32_t page) {
        Group& group = groups[key];
        if (group.last_page != page) {
            group.last_page = page;
            ++group.pages;
        }
        return &group;
    };
    int64_t polled_page = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LayoutLine& line = lines[i];
        const int32_t p = line.page;
        if (p < 0 || static_cast<size_t>(p) >= model.pages.size()) continue;
        if (p != polled_page) {
            polled_page = p;
            // No flag has been set at this stage, so a cancel drops no lines.
            if (options.is_cancelled && options.is_cancelled()) return drop;
        }
        const float h = model.pages[static_cast<size_t>(p)].height;
        if (!(h > 0)) continue;
        const float centre = (line.top + line.bottom) / 2;
        // With a height of 800 and a band of 0.1, centres up to 80 are in the top band and those
        // from 720 on in the bottom one.
        const bool top = h * options.header_footer_band >= centre;
        const bool bottom = centre >= (1 - options.header_footer_band) * h;
        if (!top && !bottom) continue;
        const std::string raw = line_text(line.runs, model, word_gap_ratio, options);
        const HeaderFooterKey key = header_footer_key(raw);
        if (key.text.empty()) continue;
        Candidate candidate;
        candidate.line = i;
        candidate.number_like = is_number_like(key.text);
        if (candidate.number_like) {
            // Running page numbers keep a constant distance from the page index: 5, 6 and 7 on
            // indices 4, 5 and 6 all give 1 and share the group "a1". The band is not part of this
            // key, so numbers alternating between top and bottom still count together.
            const int64_t offset = static_cast<int64_t>(key.number) - p;
            candidate.first = count((key.roman ? "r" : "a") + std::to_string(offset), p);
            // The raw text is counted as well, which catches a number-like line that repeats
            // unchanged. The first letter of each key keeps the kinds of group apart in the one
            // map.
            candidate.second = count((top ? "T" : "B") + raw, p);
        } else {
            candidate.first = count((top ? "t" : "b") + key.text, p);
        }
        candidates.push_back(candidate);
    }
    const auto pages = static_cast<int64_t>(model.pages.size());
    const float share = static_cast<float>(pages) * options.header_footer_page_share;
    const double rounded = std::ceil(static_cast<double>(share));
    // For 41 pages and a share of 0.5, 20.5 rounds up to 21, unless the minimum is higher. The
    // clamp keeps the conversion to an integer in range, and a share that is not finite falls back
    // to the minimum.
    const int64_t needed = std::max<int64_t>(
        options.header_footer_min_repeats,
        std::isfinite(rounded) ? static_cast<int64_t>(std::clamp(rounded, -4.0e18, 4.0e18)) : 0);
    const bool enough_pages = pages >= options.header_footer_min_repeats;
    for (const Candidate& c : candidates) {
        // A steady page-number offset needs only the minimum number of repeats, not the page
        // share, so numbering that covers just a small part of a long document is still dropped.
        if (c.number_like)
            drop[c.line] = c.first->pages >= options.header_footer_min_repeats ||
                           (enough_pages && c.second->pages >= needed);
        else
            drop[c.line] = enough_pages && c.first->pages >= needed;
    }
    return drop;
}

}  // namespace pdfimport
