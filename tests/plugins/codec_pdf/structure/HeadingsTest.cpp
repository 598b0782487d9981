/*
 * Checks how text blocks are recognised as headings, together with the steps this rests on:
 * reading a number off a title, normalising and comparing titles, and sorting outline entries by
 * page. HFlow turns a list of line descriptions into a model, layout lines and blocks, then runs
 * detect_headings and prints one mark per block. Detection changes the blocks in place, so the
 * tests set up a new flow for each case.
 */
#include "structure/Headings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "structure/ContentsEntries.h"

namespace {

using namespace pdfimport;
using structuretest::ModelBuilder;

struct HLine {
    std::string text;
    float top;
    float size = 10;
    bool bold = false;
    int32_t page = 0;
};

// One run per line; `groups` lists the lines of each block.
struct HFlow {
    ModelBuilder builder{2};
    std::vector<LayoutLine> lines;
    std::vector<LayoutBlock> blocks;
    InlineStyleContext context;

    // Line i of the specs becomes run i and layout line i, which is why the groups can name lines
    // by their position in the specs. The right edge is only an estimate of half the type size per
    // byte of text; twelve letters at size 10 reach from 72 to 132.
    HFlow(const std::vector<HLine>& specs, const std::vector<std::vector<int32_t>>& groups) {
        for (const HLine& s : specs) {
            const float right = 72 + static_cast<float>(s.text.size()) * s.size * 0.5f;
            TextRun& run = builder.run(s.page, s.text, 72, s.top, right, s.top + s.size, s.size);
            run.bold = s.bold;
            LayoutLine line;
            // The run just added is the last one in the model, so its index is the count less one.
            line.runs = {static_cast<int32_t>(builder.model().runs.size() - 1)};
            line.left = 72;
            line.right = right;
            line.top = s.top;
            line.bottom = s.top + s.size;
            line.page = s.page;
            line.size = s.size;
            lines.push_back(line);
        }
        // Blocks refer to lines by index, so they are built only after all the lines are in place.
        for (const auto& g : groups)
            blocks.push_back(make_text_block(g, lines, builder.model(), context, StructureOptions{}));
    }

    // "h<level>" for headings, "t<level>" for tentative ones, "p" otherwise; one per block.
    std::string detect(const StructureOptions& options = {}, float body = 10) {
        // The candidates are kept in the flow so that a test can inspect them after reading the
        // marks.
        candidates = detect_headings(blocks, lines, builder.model(), body, 0.25f, options);
        std::string out;
        for (const LayoutBlock& b : blocks) {
            if (!out.empty()) out += " ";
            out += b.kind == BlockKind::heading ? "h" + std::to_string(b.heading_level)
                   : b.tentative_level > 0     ? "t" + std::to_string(b.tentative_level)
                                               : std::string("p");
        }
        return out;
    }

    HeadingCandidates candidates;
};

// A body paragraph of three lines at `top`, 12 points apart.
std::vector<HLine> body_lines(float top, int32_t page = 0) {
    // With 10-point lines, a paragraph at 100 ends at 134. The tests place their headings relative
    // to that edge.
    return {{"Some words of body text that go on", top, 10, false, page},
            {"and on across the column to its end", top + 12, 10, false, page},
            {"before the paragraph ends here.", top + 24, 10, false, page}};
}

TEST(Headings, Numbering) {
    struct Case {
        const char* text;
        int32_t level;
        uint32_t kind;
        int64_t offset;
    };
    // The offset counts bytes, not letters: the five Cyrillic letters of the keyword give 10. It
    // is the length of the number with its closing mark, so "2.3.1" gives 5 and "12)" gives 3, but
    // after a keyword it stops before the number, as 7 for "Chapter 4". A single letter needs its
    // full stop: "I. Methods" is Roman, "I Methods" is nothing. "IIII" is no valid numeral, while
    // "MIX" and "CD" are and count as such. Eight parts are cut to level 6, the limit passed
    // below.
    const Case cases[] = {
        {"2.3.1 Results", 3, 1, 5}, {"12) Scope", 1, 5, 3},    {"1234 Scope", 0, 0, 0},
        {"3rd Street", 0, 0, 0},    {"1. Introduction", 1, 1, 2}, {"Chapter 4", 1, 2, 7},
        {"Chapter4", 0, 0, 0},      {"CHAPTER 4", 0, 0, 0},     {"IV. Methods", 1, 3, 3},
        {"IV Methods", 1, 3, 2},    {"A. Methods", 1, 4, 2},    {"I. Methods", 1, 3, 2},
        {"I Methods", 0, 0, 0},     {"IIII. Notes", 0, 0, 0},   {"MIX Tape", 1, 3, 3},
        {"CD Player", 1, 3, 2},     {"A.1 Scope", 2, 1, 3},     {"A.1b Scope", 0, 0, 0},
        {"Q&A", 0, 0, 0},           {"\u0413\u043b\u0430\u0432\u0430 2", 1, 2, 10},
        {"1.2.3.4.5.6.7.8 Deep", 6, 1, 15},
    };
    for (const Case& c : cases) {
        HeadingCandidate h;
        h.text = c.text;
        detect_heading_numbering(h, 6);
        EXPECT_EQ(c.level, h.numbering_level) << c.text;
        EXPECT_EQ(c.kind, h.numbering_kind) << c.text;
        EXPECT_EQ(c.offset, h.title_offset) << c.text;
    }
}

TEST(Headings, TitlesAndSimilarity) {
    // Punctuation vanishes, letters are lower-cased and white space, the no-break space included,
    // shrinks to one space, so differently typed forms of a title compare equal.
    EXPECT_EQ(U"1 introduction", normalize_title("1. Introduction"));
    EXPECT_EQ(U"1 introduction", normalize_title("  1 \u00A0Introduction!"));
    EXPECT_EQ(U"qa", normalize_title("Q&A"));
    EXPECT_EQ(U"\u00e9t\u00e9 \u0433\u043b\u0430\u0432\u0430",
              normalize_title("\u00c9t\u00e9 \u2014 \u0413\u043b\u0430\u0432\u0430"));
    // The input has 259 code points. The result stops at 257, which is the 255 letters, the space
    // and one letter more.
    EXPECT_EQ(257u, normalize_title(std::string(255, 'a') + " bcd").size());

    int64_t budget = 1000;
    // A comparison costs the product of both lengths, even for equal strings: 14 x 14 = 196 leaves
    // 804.
    EXPECT_FLOAT_EQ(1.0f, text_similarity(U"1 introduction", U"1 introduction", 0.8f, budget));
    EXPECT_EQ(1000 - 14 * 14, budget);
    // 100 against 60 code points: rejected for nothing.
    budget = 1000;
    // Even if all 60 matched, the lengths alone keep the score below 0.8, so no budget is spent.
    EXPECT_EQ(0.0f, text_similarity(std::u32string(100, U'a'), std::u32string(60, U'a'), 0.8f,
                                    budget));
    EXPECT_EQ(1000, budget);
    budget = 10;
    // The comparison needs 25 but only 10 is left. The result is 0 although the strings are equal,
    // and the budget becomes -1 to mark it as used up.
    EXPECT_EQ(0.0f, text_similarity(U"abcde", U"abcde", 0.8f, budget));
    EXPECT_EQ(-1, budget);
    budget = 100;
    // Four of five letters agree, which is exactly the minimum of 0.8 and still counts.
    EXPECT_FLOAT_EQ(0.8f, text_similarity(U"abcde", U"abcdx", 0.8f, budget));
    // Two empty titles score 0, not 1, so they never match each other.
    EXPECT_EQ(0.0f, text_similarity(U"", U"", 0.8f, budget));
}

TEST(Headings, CandidatesByLook) {
    struct Case {
        const char* name;
        HLine head;
        const char* expected;
    };
    // A head at 142 leaves 8 points below the paragraph that ends at 134; at 137 only 3 remain and
    // it is rejected. A closing full stop marks a sentence, even inside a quote. The numbered case
    // takes level 3 from its three parts rather than from its look.
    const Case cases[] = {
        {"bold at body size", {"Introduction", 142, 10, true}, "p h1 p"},
        {"with a full stop", {"Introduction.", 142, 10, true}, "p p p"},
        {"full stop inside a closing quote", {"\u201cIntroduction.\u201d", 142, 10, true},
         "p p p"},
        {"larger type", {"Introduction", 142, 14}, "p h1 p"},
        {"too short unnumbered", {"Q&A", 142, 10, true}, "p p p"},
        {"too close to the text above", {"Introduction", 137, 10, true}, "p p p"},
        {"plain body line", {"Introduction", 142, 10}, "p p p"},
        {"numbered bold", {"2.3.1 Results", 142, 10, true}, "p h3 p"},
    };
    for (const Case& c : cases) {
        std::vector<HLine> specs = body_lines(100);
        specs.push_back(c.head);
        for (const HLine& l : body_lines(160)) specs.push_back(l);
        HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
        EXPECT_EQ(c.expected, flow.detect()) << c.name;
    }
    // A three-line bold block is never a heading.
    HFlow three({{"Bold one", 100, 12, true}, {"Bold two", 114, 12, true},
                 {"Bold three", 128, 12, true}},
                {{0, 1, 2}});
    EXPECT_EQ("p", three.detect());
    EXPECT_TRUE(three.candidates.candidates.empty());
    // Body size 0 changes nothing.
    HFlow none({{"Introduction", 100, 14, true}}, {{0}});
    // The same line would be larger than any body text of normal size, but without a body size
    // there is nothing to compare with, so no candidate is recorded and the block keeps its index
    // of -1.
    EXPECT_EQ("p", none.detect({}, 0));
    EXPECT_TRUE(none.candidates.candidates.empty());
    EXPECT_EQ(-1, none.blocks[0].heading_candidate);
}

TEST(Headings, NumberedAtBodySizeIsTentative) {
    // A numbered line at body size in a distinct style (capitals) waits for list detection.
    std::vector<HLine> specs = body_lines(100);
    specs.push_back({"1 SCOPE OF WORK", 142, 10});
    for (const HLine& l : body_lines(160)) specs.push_back(l);
    HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
    EXPECT_EQ("p t1 p", flow.detect());
    ASSERT_EQ(1u, flow.candidates.candidates.size());
    EXPECT_TRUE(flow.candidates.candidates[0].numbered_only);
    // The block holds the index of its candidate, here the first; blocks that are no candidates
    // hold -1.
    EXPECT_EQ(0, flow.blocks[1].heading_candidate);
    EXPECT_EQ(-1, flow.blocks[0].heading_candidate);
}

TEST(Headings, OutlineMatches) {
    // "1. Introduction" in body type names the outline entry "1 Introduction" at its height.
    std::vector<HLine> specs = body_lines(100);
    specs.push_back({"1. Introduction", 142, 10});
    for (const HLine& l : body_lines(160)) specs.push_back(l);
    const auto outline = [](HFlow& flow, float top) {
        // The entry to be matched is a child of "Manual", so it has outline level 2, which the
        // first case below expects.
        OutlineItem top_item{"Manual", 0, 0, {}};
        top_item.children.push_back({"1 Introduction", 0, top, {}});
        flow.builder.model().outline.push_back(top_item);
    };
    {
        HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
        outline(flow, 142);
        flow.detect();
        ASSERT_EQ(1u, flow.candidates.candidates.size());
        EXPECT_EQ(2, flow.candidates.outline_levels[0]);
    }
    {  // Too far from the entry's height.
        HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
        outline(flow, 400);
        flow.detect();
        EXPECT_TRUE(flow.candidates.candidates.empty());
    }
    {  // With the outline off the strict second chance never adds a candidate.
        HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
        outline(flow, 142);
        StructureOptions options;
        options.use_outline_for_headings = false;
        flow.detect(options);
        EXPECT_TRUE(flow.candidates.candidates.empty());
    }
    {  // A budget of 10 ends all matching at the first comparison.
        HFlow flow(specs, {{0, 1, 2}, {3}, {4, 5, 6}});
        outline(flow, 142);
        StructureOptions options;
        options.outline_match_budget = 10;
        OutlineMatchStats stats;
        // Called directly because HFlow::detect does not hand out the statistics. Comparing the
        // two normalised titles would cost 196, far more than the 10 allowed.
        detect_headings(flow.blocks, flow.lines, flow.builder.model(), 10, 0.25f, options, &stats);
        EXPECT_EQ(-1, stats.budget_left);
    }
}

TEST(Headings, OutlineTitlesPerPage) {
    ModelBuilder b(2);
    // The model has pages 0 and 1 only, so the entry on page 7 is left out of the result. It still
    // counts as a parent, which puts its child at level 2.
    OutlineItem lost{"Lost", 7, 0, {}};
    lost.children.push_back({"Child", 1, 50, {}});
    OutlineItem deep{"A", 0, 10, {}};
    // Each step adds one child and descends into it. No list of children grows a second time, so
    // the pointer stays valid.
    OutlineItem* at = &deep;
    for (int i = 0; i < 4; ++i) {
        at->children.push_back({"Deeper", 0, 20, {}});
        at = &at->children.back();
    }
    // The outline takes copies, so the chain must be complete before this point.
    b.model().outline = {lost, deep};
    const auto titles = collect_outline_titles(b.model(), 3);
    ASSERT_EQ(2u, titles.size());
    ASSERT_EQ(1u, titles[1].size());
    EXPECT_EQ(2, titles[1][0].level);  // a child of an entry on no page
    // "A" and its four nested entries all lie on page 0; their levels are 1, 2, 3, 3 and 3.
    ASSERT_EQ(5u, titles[0].size());
    EXPECT_EQ(3, titles[0].back().level);  // deeper entries take the deepest level
}

}  // namespace
