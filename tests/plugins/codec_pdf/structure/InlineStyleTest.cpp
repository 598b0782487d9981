/*
 * Checks how text runs become styled text: which rules count as underline or strike, which link
 * area gives a run its target, and where spaces or hyphens fall between runs. Each case builds a
 * small model with ModelBuilder, and most of them pass it through styled(), which indexes the page
 * decorations first and then styles the runs against that index. Results are compared as strings
 * in which a bracketed style stands before the text it applies to, with b, i, u and s for the
 * flags and the link target in angle brackets. The budget test also calls the two lookup functions
 * directly, with a context that holds no pages.
 */
#include "structure/InlineStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

// Builds a fresh context on every call, so a budget used up in one call cannot affect the next one
// on the same builder. The runs are handed over as pointers into the model, which therefore must
// not gain or lose runs before the dump is made. The exhausted flag is read only after styling,
// when both the indexing and the lookups have had their chance to set it.
std::string styled(ModelBuilder& b, const StructureOptions& options = {},
                   bool* exhausted = nullptr) {
    InlineStyleContext context = index_page_decorations(b.model(), 0, options);
    std::vector<const TextRun*> runs;
    for (const TextRun& r : b.model().runs) runs.push_back(&r);
    const std::string out = dump_runs(run_inline_style(runs, context, options));
    if (exhausted) *exhausted = context.budget_exhausted;
    return out;
}

// One run "word" at top 100, 10 high, x 100..150, with a rule below it.
TEST(InlineStyle, DecorationsFromRulesNearTheRun) {
    struct Case {
        const char* name;
        float depth;  // times the height below the top
        float x0, x1, thickness;
        bool filled;
        const char* link;
        const char* expected;
    };
    // The run is 50 wide, so a rule from 100 to 130 covers 60 % of it and one from 125 to 175
    // covers 25 of 50, exactly the half that still counts. Thickness matters only for filled bars:
    // 3 passes and 4 does not, while a stroked line of 4 does. A link suppresses the underline but
    // not the strike.
    const std::vector<Case> cases = {
        {"underline at 0.8", 0.8f, 100, 130, 0.5f, false, "", "[u]word"},
        {"strike at 0.5", 0.5f, 100, 130, 0.5f, false, "", "[s]word"},
        {"too high at 0.4", 0.4f, 100, 150, 0.5f, false, "", "[]word"},
        {"too low at 1.2", 1.2f, 100, 150, 0.5f, false, "", "[]word"},
        {"covers 40 %", 0.8f, 100, 120, 0.5f, false, "", "[]word"},
        {"covers half", 0.8f, 125, 175, 0.5f, false, "", "[u]word"},
        {"filled bar 4 thick", 0.8f, 100, 150, 4, true, "", "[]word"},
        {"filled bar 3 thick", 0.8f, 100, 150, 3, true, "", "[u]word"},
        {"stroked 4 thick", 0.8f, 100, 150, 4, false, "", "[u]word"},
        {"underlined link", 0.8f, 100, 150, 0.5f, false, "http://a", "[<http://a>]word"},
        {"struck link", 0.5f, 100, 150, 0.5f, false, "http://a", "[s<http://a>]word"},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.run(0, "word", 100, 100, 150, 110);
        // A depth of 0.8 puts the rule at 100 + 10 * 0.8 = 108, inside the run's band of 100 to
        // 110; 1.2 puts it at 112, below the run.
        b.rule(0, 100 + 10 * c.depth, c.x0, c.x1, c.thickness, c.filled);
        if (*c.link) b.link(0, 90, 95, 160, 115, c.link);
        EXPECT_EQ(c.expected, styled(b)) << c.name;
    }
}

TEST(InlineStyle, SmallBoxesAndOtherPagesAreNoRules) {
    ModelBuilder b(2);
    b.run(0, "word", 100, 100, 150, 110);
    // All three rules have the position and width of a valid underline (108 is 0.8 of the height),
    // so only the box flag or the page can rule them out. Page 9 does not exist in this model of
    // two pages and must be ignored without harm.
    b.rule(0, 108, 100, 150).small_box = true;
    b.rule(1, 108, 100, 150);
    b.rule(9, 108, 100, 150);
    EXPECT_EQ("[]word", styled(b));
}

TEST(InlineStyle, LinkOfTheEarliestAreaWithWebOrMailTarget) {
    struct Case {
        const char* name;
        std::vector<std::string> targets;  // areas in model order, later ones higher up
        const char* expected;
    };
    // Blanks around a target are trimmed, but a control character or U+FFFD within it refuses the
    // whole target. A refused area does not end the search: the next area that covers the run
    // still gets its turn.
    const std::vector<Case> cases = {
        {"earlier wins over higher", {"http://first", "http://second"}, "[<http://first>]w"},
        {"capital scheme", {"HTTP://X"}, "[<HTTP://X>]w"},
        {"https and mailto", {"mailto:a@b"}, "[<mailto:a@b>]w"},
        {"no scheme", {"www.example.org"}, "[]w"},
        {"internal page", {"#page=3"}, "[]w"},
        {"trimmed", {" \thttps://x \n"}, "[<https://x>]w"},
        {"tab inside", {"http://a\tb"}, "[]w"},
        {"line feed inside", {"http://a\nb"}, "[]w"},
        {"replacement character", {"http://a\xEF\xBF\xBD"}, "[]w"},
        {"refused first, kept second", {"file:x", "http://y"}, "[<http://y>]w"},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.run(0, "w", 100, 100, 110, 110);
        float top = 98;
        for (const std::string& t : c.targets) {
            // Every area encloses the run at 100 to 110, since the bottom stays at 112 while the
            // top goes from 98 to 78. Model order and order by top thus disagree, which shows
            // which of them decides.
            b.link(0, 95, top, 115, 112, t);
            top -= 20;  // a taller area, sorted before the earlier one by top
        }
        EXPECT_EQ(c.expected, styled(b)) << c.name;
    }
}

// The gap cases rest on word() making a character 5 wide at size 10: "Hello" ends at 125, so a
// start at 126.2 leaves 1.2, or 0.6 of a space of 2. "/usr" ends at 120 and leaves 1.5 before
// 121.5, which is 0.75 of the narrow space but only 0.25 of the wide one; hence a space beside
// "and" and none beside "/etc".
TEST(InlineStyle, SpacesAndHyphensBetweenRuns) {
    struct Piece {
        const char* text;
        float left;
        float top;
        bool bold = false;
        float space_width = 2;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        const char* expected;
    };
    // Runs of size 10 and own space width 2; a top of 120 starts another line.
    const std::vector<Case> cases = {
        {"gap 0.6 spaces", {{"Hello", 100, 100}, {"world", 126.2f, 100}}, "[]Hello world"},
        {"gap 0.4 spaces", {{"Hello", 100, 100}, {"world", 125.8f, 100}}, "[]Helloworld"},
        // A typewriter word with a space of 6 beside text words: the narrower space decides.
        {"wide space before", {{"/usr", 100, 100, false, 6}, {"and", 121.5f, 100}}, "[]/usr and"},
        {"wide space after", {{"and", 100, 100}, {"/usr", 116.5f, 100, false, 6}}, "[]and /usr"},
        {"both wide", {{"/usr", 100, 100, false, 6}, {"/etc", 121.5f, 100, false, 6}}, "[]/usr/etc"},
        {"hyphen joined", {{"exam-", 100, 100}, {"ple", 100, 120}}, "[]example"},
        {"capital after hyphen", {{"exam-", 100, 100}, {"Ple", 100, 120}}, "[]exam-Ple"},
        {"number range", {{"1990-", 100, 100}, {"1995", 100, 120}}, "[]1990-1995"},
        {"soft hyphen", {{"re\xC2\xAD", 100, 100}, {"sult", 100, 120}}, "[]result"},
        {"dash after space", {{"word -", 100, 100}, {"next", 100, 120}}, "[]word - next"},
        // The hyphen is a run of its own; the letter before it is in the run before.
        {"lone hyphen after a word",
         {{"exam", 100, 100}, {"-", 120, 100, true}, {"ple", 100, 120}},
         "[]example"},
        {"lone hyphen first", {{"-", 100, 100}, {"ple", 100, 120}}, "[]- ple"},
        {"next line", {{"one", 100, 100}, {"two", 100, 120}}, "[]one two"},
        {"next page, letter after hyphen",
         {{"\xC3\xA9-", 100, 100}, {"t\xC3\xA9", 100, 900}},
         "[]\xC3\xA9t\xC3\xA9"},
        {"four-byte start keeps the hyphen",
         {{"a-", 100, 100}, {"\xF0\x9D\x90\x80", 100, 120}},
         "[]a-\xF0\x9D\x90\x80"},
        {"control-only run skipped",
         {{"A", 100, 100}, {"\x01\x02", 106, 100}, {"B", 150, 100}},
         "[]A B"},
        {"all blank", {{" ", 100, 100}, {"\t", 120, 100}}, ""},
        {"blanks trimmed", {{"  a", 100, 100}, {"b  ", 100, 120}}, "[]a b"},
    };
    for (const Case& c : cases) {
        ModelBuilder b(2, 612, 792);
        for (const Piece& p : c.pieces) {
            // A top beyond the page height of 792 is a marker for the second page, where the run
            // is then placed at 100.
            const int32_t page = p.top > 792 ? 1 : 0;
            const float top = p.top > 792 ? 100 : p.top;
            TextRun& r = b.word(page, p.text, p.left, top);
            r.space_width = p.space_width;
            r.bold = p.bold;
        }
        EXPECT_EQ(c.expected, styled(b)) << c.name;
    }
}

TEST(InlineStyle, StyledRunsMergeAndSpacesTakeTheCommonStyle) {
    ModelBuilder b;
    for (const char* t : {"A", " ", "B"}) {
        // Each run starts where the last one ended, so no gap arises and the only space between A
        // and B is the blank run itself.
        const float left = b.model().runs.empty() ? 100 : b.model().runs.back().right;
        b.word(0, t, left, 100).bold = true;
    }
    b.word(0, "c", 130, 100).italic = true;
    b.word(0, "d", 140, 100).bold = true;
    b.model().runs.back().italic = true;
    // A space between two runs carries just the flags they share. B (bold) and c (italic) share
    // none, so that space is plain; c and d share italic, so their space joins c's segment. The
    // blank between A and B is bold like both neighbours and the three merge.
    EXPECT_EQ("[b]A B[] [i]c [bi]d", styled(b));
}

TEST(InlineStyle, BudgetAndContextWithoutPages) {
    ModelBuilder b;
    b.run(0, "word", 100, 100, 150, 110);
    b.rule(0, 108, 100, 150);
    b.rule(0, 109, 100, 150);
    b.link(0, 90, 90, 160, 120, "http://x");
    StructureOptions one;
    // Two rules and one link lie on the run, more than a budget of 1 can pay for. Text must
    // survive an exhausted budget; only its decoration and link are lost.
    one.inline_budget = 1;
    bool exhausted = false;
    EXPECT_EQ("[]word", styled(b, one, &exhausted));  // no decoration, no link
    EXPECT_TRUE(exhausted);

    StructureOptions none;
    none.inline_budget = 0;
    InlineStyleContext empty;  // as the running-header pass gets it: no pages at all
    const TextRun& run = b.model().runs[0];
    // With no pages there is nothing to look at, so even a budget of 0 is not reported as
    // exhausted.
    EXPECT_EQ(0, find_text_decoration(empty, run, none));
    EXPECT_TRUE(find_link_target(empty, run).empty());
    EXPECT_FALSE(empty.budget_exhausted);

    StructureOptions plenty;
    // The same model with the default budget finds the link, and the earlier true in exhausted is
    // overwritten.
    EXPECT_EQ("[<http://x>]word", styled(b, plenty, &exhausted));  // a link is never underlined
    EXPECT_FALSE(exhausted);
}

}  // namespace
