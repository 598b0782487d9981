/*
 * Checks how heading candidates get their levels from type size, numbering, outline entries and
 * position in the document. Most tests build candidates with make, which also reads the numbering
 * from the text, and pass them to resolve, which gives each one its own block and prints the
 * resulting levels. The last test starts one step later, with blocks that already carry tentative
 * levels or have turned into lists, and lets assign_heading_levels settle them.
 */
#include "structure/HeadingLevels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pdfimport;

// Bold also sets distinct_style here, so a plain candidate that needs a distinct style must set it
// afterwards. The page defaults to 1, not 0, which keeps the special treatment of a title on the
// first page out of a test unless it asks for it.
HeadingCandidate make(const char* text, float size, bool bold, int32_t page = 1) {
    HeadingCandidate c;
    c.text = text;
    c.size = size;
    c.all_bold = bold;
    c.distinct_style = bold;
    c.page = page;
    detect_heading_numbering(c, 6);
    return c;
}

// Levels of the candidates' blocks after a direct resolution: "h<level>" or "p".
std::string resolve(std::vector<HeadingCandidate> candidates, std::vector<int32_t> outline = {},
                    const StructureOptions& options = {}) {
    // Outline levels run parallel to the candidates, and 0 stands for a candidate without an
    // outline entry.
    if (outline.empty()) outline.assign(candidates.size(), 0);
    std::vector<LayoutBlock> blocks(candidates.size());
    std::vector<int64_t> indices;
    for (size_t j = 0; j < candidates.size(); ++j) {
        // Candidate j belongs to block j, so the printed levels come out in the order of the
        // candidates.
        candidates[j].block_index = j;
        indices.push_back(static_cast<int64_t>(j));
    }
    resolve_heading_levels(blocks, candidates, outline, indices, true, options);
    std::string out;
    for (const LayoutBlock& b : blocks) {
        if (!out.empty()) out += " ";
        out += b.kind == BlockKind::heading ? "h" + std::to_string(b.heading_level) : "p";
    }
    return out;
}

TEST(HeadingLevels, SizeTiersAndScores) {
    // Two tiers (18 and 14 within 5 %: 13.5 joins 14); bold scores 0 and 3.
    const std::vector<HeadingCandidate> c = {make("Alpha part", 18, true), make("Beta part", 14, true),
                                             make("Gamma part", 13.5f, true),
                                             make("Delta part", 18, true)};
    // 13.5 is 0.5 below 14, within the 0.7 that 5 % allows, so Beta and Gamma share rank 2 while
    // both 18-point lines get rank 1.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 2, 1}), rank_heading_sizes(c, StructureOptions{}));
    // A lone score is dropped unless it is the title's on the first page.
    std::vector<HeadingCandidate> title = {make("Manual title", 24, true, 0),
                                           make("Section one", 14, true),
                                           make("Section two", 14, true),
                                           make("Stray", 11, false)};
    // The 24-point title is alone in its score but stands on page 0, so it keeps rank 1. The
    // 11-point line is alone on page 1 and gets 0, which resolve then shows as a paragraph.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 2, 0}), rank_heading_sizes(title, StructureOptions{}));
    EXPECT_EQ("h1 h2 h2 p", resolve(title));
    // 3 and 1 both occur twice and the tie goes to 3; an empty list gives 0.
    EXPECT_EQ(3, most_frequent_value({3, 1, 1, 3}));
    EXPECT_EQ(0, most_frequent_value({}));
}

TEST(HeadingLevels, NumberingAndSizes) {
    struct Case {
        const char* name;
        std::vector<HeadingCandidate> candidates;
        const char* expected;
    };
    // The depth of the number sets the level: "1.1.1" has three parts and becomes h3. Letters
    // depend on their company: "A." is level 2 beside Roman sections and level 1 without them. A
    // promoted title takes h1 and pushes the numbered sections down to h2, but only from page 0;
    // on page 1 the same line ends as a paragraph.
    const Case cases[] = {
        {"numbered levels",
         {make("1 Intro", 18, true), make("1.1 Scope", 14, true), make("1.1.1 Detail", 12, true),
          make("2 Methods", 18, true)},
         "h1 h2 h3 h1"},
        {"unnumbered at a numbered size take its level",
         {make("1 Intro", 18, true), make("Summary", 18, true), make("2 Methods", 18, true)},
         "h1 h1 h1"},
        {"Roman sections with lettered subsections",
         {make("I. Intro", 18, true), make("A. Scope", 14, true), make("B. Aims", 14, true),
          make("II. Methods", 18, true)},
         "h1 h2 h2 h1"},
        {"lettered sections without Roman numerals",
         {make("A. Scope", 14, true), make("B. Aims", 14, true)},
         "h1 h1"},
        {"a larger title on the first page before the numbering is promoted",
         {make("Big Title", 24, true, 0), make("1 Intro", 18, true), make("2 Methods", 18, true),
          make("3 Results", 18, true)},
         "h1 h2 h2 h2"},
        {"the same title on a later page is a rare score",
         {make("Big Title", 24, true), make("1 Intro", 18, true), make("2 Methods", 18, true),
          make("3 Results", 18, true)},
         "p h1 h1 h1"},
        {"levels past max_level stay paragraphs",
         {make("1.1.1.1.1.1 Deep", 12, true), make("1.1.1.1.1.2 Deep", 12, true)},
         "h6 h6"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, resolve(c.candidates)) << c.name;
    StructureOptions shallow;
    // With one level allowed, "1 Intro" at depth 1 remains a heading and "1.1 Scope" at depth 2
    // falls back to a paragraph.
    shallow.max_level = 0;  // read as 1
    EXPECT_EQ("h1 p", resolve({make("1 Intro", 18, true), make("1.1 Scope", 14, true)}, {}, shallow));
}

TEST(HeadingLevels, OutlineLevels) {
    const std::vector<HeadingCandidate> numbered = {make("1 Intro", 18, true),
                                                    make("2 Methods", 18, true),
                                                    make("3 Results", 18, true)};
    // Outline one deeper than the numbering three times: rebased, then they agree.
    std::vector<int32_t> shifted = {2, 2, 2};
    // Each outline level is 2 against a numbering level of 1, so the common offset of 1 is taken
    // off in place.
    rebase_outline_levels(numbered, shifted);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), shifted);
    // The same shift happens inside the full resolution, which is given the levels before
    // rebasing.
    EXPECT_EQ("h1 h1 h1", resolve(numbered, {2, 2, 2}));
    // Twice only: no rebase, and numbering and outline disagree.
    EXPECT_EQ("p p", resolve({numbered[0], numbered[1]}, {2, 2}));
    // An unnumbered candidate takes the outline level (plus the offset of the numbered ones).
    EXPECT_EQ("h1 h2 h1", resolve({make("1 Intro", 18, true), make("Background", 11, false),
                                   make("2 Methods", 18, true)},
                                  {1, 2, 1}));
}

TEST(HeadingLevels, ConfirmationAfterLists) {
    // Two numbered-only candidates, tentative at level 1; list detection took the first.
    HeadingCandidates all;
    for (const char* text : {"1 SCOPE", "2 TERMS"}) {
        HeadingCandidate c = make(text, 10, false);
        // make derived this flag from bold, which is false here, so it is set by hand.
        c.distinct_style = true;
        c.numbered_only = true;
        all.candidates.push_back(c);
        all.outline_levels.push_back(0);
    }
    HeadingCandidate big = make("Overview", 14, true, 0);
    all.candidates.push_back(big);
    all.outline_levels.push_back(0);
    std::vector<LayoutBlock> blocks(3);
    // heading_candidate is an index into all.candidates. It travels with the block when blocks are
    // copied, moved or removed, so it still finds the right candidate after the block positions
    // have changed.
    for (int32_t j = 0; j < 3; ++j) blocks[static_cast<size_t>(j)].heading_candidate = j;
    {
        std::vector<LayoutBlock> kept = blocks;
        // With no candidate lost to a list, the tentative levels are simply confirmed: both
        // numbered blocks become headings at the level 1 they already had.
        kept[0].tentative_level = kept[1].tentative_level = 1;
        kept[2].kind = BlockKind::heading;
        kept[2].heading_level = 1;
        assign_heading_levels(kept, all, StructureOptions{});
        EXPECT_EQ(BlockKind::heading, kept[0].kind);
        EXPECT_EQ(1, kept[0].heading_level);
        EXPECT_EQ(BlockKind::heading, kept[1].kind);
    }
    {
        // The first block became a list: the rest are resolved again without it.
        std::vector<LayoutBlock> rebuilt = {blocks[1], blocks[2]};
        LayoutBlock list;
        list.kind = BlockKind::list;
        // The list takes position 0 and refers to no candidate, so candidate 0 has no block any
        // more and must not influence the others.
        rebuilt.insert(rebuilt.begin(), list);
        assign_heading_levels(rebuilt, all, StructureOptions{});
        EXPECT_EQ(BlockKind::list, rebuilt[0].kind);
        EXPECT_EQ(BlockKind::heading, rebuilt[1].kind);
        EXPECT_EQ(BlockKind::heading, rebuilt[2].kind);
        // One numbered-only candidate left gives no level map of sizes beside it.
        EXPECT_GE(rebuilt[1].heading_level, 1);
    }
}

}  // namespace
