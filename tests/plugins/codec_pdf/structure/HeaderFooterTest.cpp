/*
 * Checks how running heads and feet are recognised, first as the key made from one line of text,
 * then as the lines that build_lines leaves out of a whole model. The second part goes through
 * kept_text, which lays out a small document, builds its lines and returns the ones that are not
 * body text. An empty result therefore means that the given head or foot lines were all dropped.
 */
#include "structure/HeaderFooter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "structure/LineBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::ModelBuilder;

TEST(HeaderFooterKey, NumbersBecomeHashes) {
    struct Case {
        const char* text;
        const char* key;
        int32_t number;
        bool roman;
    };
    // The key is lower-cased, its ends are trimmed, runs of white space become one space and each
    // number becomes "#". The number kept is the first one, so "12 Main Street 34" gives 12. Roman
    // numerals count only as whole words: "mix" is 1009, while "civil" and "xiith" stay text with
    // number -1. Large values stop at 1000000.
    const Case cases[] = {
        {"Page 12", "page #", 12, false},
        {"  Page \t 12\u00a0 ", "page #", 12, false},
        {"- iv -", "- # -", 4, true},
        {"Chapter IV", "chapter #", 4, true},
        {"12 Main Street 34", "# main street #", 12, false},
        {"mix", "#", 1009, true},
        {"civil", "civil", -1, false},
        {"xii\u00e9", "xii\u00e9", -1, false},
        {"xiith", "xiith", -1, false},
        {"\u0421\u0442\u0440. 7 \u0418\u0417 9", "\u0441\u0442\u0440. # \u0438\u0437 #", 7, false},
        {"99999999", "#", 1000000, false},
        {"\u2014 3 \u2014", "\u2014 # \u2014", 3, false},
        {"", "", -1, false},
    };
    for (const Case& c : cases) {
        const HeaderFooterKey key = header_footer_key(c.text);
        EXPECT_EQ(c.key, key.text) << c.text;
        EXPECT_EQ(c.number, key.number) << c.text;
        EXPECT_EQ(c.roman, key.roman) << c.text;
    }
}

// Pages of 1000 points: one body line each, plus the given head or foot lines.
struct Page {
    int32_t page;
    std::string text;
    float top;
};

std::string kept_text(int32_t pages, const std::vector<Page>& extra) {
    ModelBuilder b(pages, 612, 1000);
    // The body line sits mid-page, outside the head and foot bands, so it recurs on each page
    // without being dropped.
    for (int32_t p = 0; p < pages; ++p) b.line(p, "Body text of the page.", 72, 500);
    for (const Page& e : extra) b.line(e.page, e.text, 72, e.top);
    const std::vector<LayoutLine> lines = build_lines(b.model(), 0.25f, StructureOptions{});
    std::string out;
    for (const LayoutLine& line : lines) {
        const std::string text = line_text(line.runs, b.model(), 0.25f, StructureOptions{});
        if (text != "Body text of the page.") out += std::to_string(line.page) + ":" + text + ";";
    }
    return out;
}

TEST(RunningHeadersFooters, DropsRecurringHeadsAndCountingNumbers) {
    std::vector<Page> footers, roman_heads;
    const char* romans[] = {"i", "ii", "iii", "iv", "v"};
    // Each foot shows its page index plus one, so the text differs but the key "#" and the
    // distance from number to page stay the same.
    for (int32_t p = 0; p < 10; ++p) footers.push_back({p, std::to_string(p + 1), 960});
    for (int32_t p = 0; p < 5; ++p)
        roman_heads.push_back({p, std::string("- ") + romans[p] + " -", 20});
    EXPECT_EQ("", kept_text(10, footers));
    EXPECT_EQ("", kept_text(10, roman_heads));

    // The 5 fits page index 4, yet it stands on one page only and is kept.
    EXPECT_EQ("4:5;", kept_text(10, {{4, "5", 960}}));

    const auto title_on = [](int n, float top) {
        std::vector<Page> v;
        for (int32_t p = 0; p < n; ++p) v.push_back({p, "A Running Title", top});
        return v;
    };
    // Five pages of ten are enough to drop a title; four are not.
    EXPECT_EQ("", kept_text(10, title_on(5, 20)));
    EXPECT_EQ("0:A Running Title;1:A Running Title;2:A Running Title;3:A Running Title;",
              kept_text(10, title_on(4, 20)));
    // Three at the top and two at the bottom are separate groups, neither recurs enough.
    std::vector<Page> split = title_on(3, 20);
    split.push_back({3, "A Running Title", 960});
    split.push_back({4, "A Running Title", 960});
    const std::string split_kept = kept_text(10, split);
    EXPECT_EQ(5, std::count(split_kept.begin(), split_kept.end(), ';')) << split_kept;

    // One page of one is a full share but still no recurrence; two of two is.
    EXPECT_EQ("0:Only Page;", kept_text(1, {{0, "Only Page", 20}}));
    EXPECT_EQ("", kept_text(2, {{0, "Two Pages", 20}, {1, "Two Pages", 20}}));
    // Two lines with one key on one page count that page once.
    EXPECT_EQ("0:Twice;0:Twice;", kept_text(2, {{0, "Twice", 10}, {0, "Twice", 40}}));
}

TEST(RunningHeadersFooters, BandEdgeCountsAsTop) {
    // Centre at 0.08 x 1000 exactly: a 10-point line from 75 to 85.
    EXPECT_EQ("", kept_text(2, {{0, "Edge", 75}, {1, "Edge", 75}}));
    // One point lower the centre is at 81, past the limit of 80.
    EXPECT_EQ("0:Inside;1:Inside;", kept_text(2, {{0, "Inside", 76}, {1, "Inside", 76}}));
}

}  // namespace
