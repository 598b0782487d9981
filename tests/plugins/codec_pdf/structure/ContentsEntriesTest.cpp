#include "structure/ContentsEntries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

struct RunSpec {
    std::string text;
    float left, right;
};

struct LineSpec {
    std::vector<RunSpec> runs;
    float top;
    int32_t page = 0;
    int32_t region = 0;
    float size = 10;
};

// Lines of the given runs; all lines of one call form one paragraph block unless split.
struct Toc {
    ModelBuilder builder{20};
    std::vector<LayoutLine> lines;

    explicit Toc(const std::vector<LineSpec>& specs) {
        for (const LineSpec& s : specs) {
            LayoutLine line;
            line.top = s.top;
            line.bottom = s.top + s.size;
            line.page = s.page;
            line.region = s.region;
            line.size = s.size;
            line.left = s.runs.front().left;
            line.right = s.runs.back().right;
            for (const RunSpec& r : s.runs) {
                builder.run(s.page, r.text, r.left, s.top, r.right, s.top + s.size, s.size);
                line.runs.push_back(static_cast<int32_t>(builder.model().runs.size() - 1));
            }
            lines.push_back(line);
        }
    }

    // Runs the pass over one block of all lines (or the given blocks) and dumps the result.
    std::string detect(std::vector<std::vector<int32_t>> groups = {}) {
        if (groups.empty()) {
            groups.emplace_back();
            for (size_t i = 0; i < lines.size(); ++i)
                groups.back().push_back(static_cast<int32_t>(i));
        }
        InlineStyleContext context;
        std::vector<LayoutBlock> blocks;
        for (auto& g : groups)
            blocks.push_back(
                make_text_block(g, lines, builder.model(), context, StructureOptions{}));
        detect_contents_entries(blocks, lines, builder.model(), context, StructureOptions{});
        std::string out;
        for (const LayoutBlock& b : blocks)
            out += (b.keep_whole ? "E " : "- ") + dump_runs(b.runs) + "\n";
        return out;
    }
};

LineSpec one(const std::string& text, float top, int32_t page = 0) {
    return {{{text, 72, 72 + 5.0f * static_cast<float>(text.size())}}, top, page};
}

TEST(ContentsEntries, PageNumberTokenAndRomanValue) {
    struct Case {
        const char* text;
        size_t start;
    };
    const Case cases[] = {{"Intro 12", 6},    {"Intro 123456", 12},
                          {"Intro 12345", 6}, {"Preface iv", 8},
                          {"Preface IV", 8},  {"Preface iV", 10},
                          {"Preface vv", 10}, {"", 0},
                          {"12", 0},          {"xii", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.start, page_number_start(c.text, std::string_view(c.text).size())) << c.text;

    const auto roman = [](std::string_view s) {
        return roman_value(std::vector<uint32_t>(s.begin(), s.end()));
    };
    EXPECT_EQ(4, roman("iv"));
    EXPECT_EQ(1009, roman("mix"));
    EXPECT_EQ(-1, roman("vv"));
    EXPECT_EQ(-1, roman("civil"));
    EXPECT_EQ(-1, roman(""));
    EXPECT_EQ(1300, roman("cmcd"));  // greedy: "cd" after "cm" is accepted
    EXPECT_EQ(5331, roman("mmmcmdcdcccxclxlxxxixviviii"));
    EXPECT_EQ((std::pair<int32_t, bool>{4, true}), parse_page_number("IV", 0, 2));
    EXPECT_EQ((std::pair<int32_t, bool>{12345, false}), parse_page_number("12345", 0, 5));
}

// Each case: two lines that, as a pair, are entries exactly when `entries`.
TEST(ContentsEntries, LeadersAndLineTests) {
    struct Case {
        const char* first;
        const char* second;
        bool entries;
    };
    const Case cases[] = {
        {"Introduction ........ 1", "Methods ........ 5", true},
        {"Introduction \u2026 1", "Methods \u2026 5", true},  // an ellipsis is three
        {"Introduction \u00b7\u00b7\u00b7 1", "Methods \u00b7\u00b7\u00b7 5", true},
        {"Introduction \u00b7\u00b7 1", "Methods \u00b7\u00b7 5", false},
        {"Introduction .. 1", "Methods .. 5", false},
        {"Introduction1", "Methods5", false},
        {"Introduction: ... 1", "Methods: ... 5", false},
        {"Introduction 1", "Methods 5", false},
        {"Front ... iv", "Back ... IV", true},
        {"Front ... iV", "Back ... v", false},
        {"Front ... vv", "Back ... x", false},
        {"Intro ... 123456", "Back ... 123457", false},
        {". 12", "\u2026\u2026 7", false},  // nothing but leaders and a number
        {". 12", "Methods ... 13", false},
    };
    for (const Case& c : cases) {
        Toc toc({one(c.first, 100), one(c.second, 112)});
        const std::string out = toc.detect();
        EXPECT_EQ(c.entries, out.find("E ") != std::string::npos) << c.first << "\n" << out;
    }
    Toc toc({one("Introduction ........ 1", 100), one("Methods ........ 5", 112)});
    EXPECT_EQ("E []Introduction\nE []Methods\n", toc.detect());
}

TEST(ContentsEntries, WideGapNeedsOwnRunAndColumnEdge) {
    // Two dots only: the number in a run of its own 40 points right, reaching the column edge.
    const auto gap_line = [](const char* title, const char* number, float top, float number_left) {
        return LineSpec{{{title, 72, 150}, {number, number_left, number_left + 10}}, top};
    };
    Toc wide({gap_line("Intro ..", "3", 100, 190), gap_line("Methods", "9", 112, 190),
              one("A body line.", 124)});
    EXPECT_EQ("E []Intro\nE []Methods\n- []A body line.\n", wide.detect());
    // The widest body line reaches past the numbers by more than one size: no entries.
    Toc short_of_edge({gap_line("Intro ..", "3", 100, 190),
                       gap_line("Methods", "9", 112, 190),
                       {{{"x", 72, 400}}, 124}});
    EXPECT_EQ(std::string::npos, short_of_edge.detect().find("E "));
    Toc narrow({gap_line("Intro ..", "3", 100, 180), gap_line("Methods", "9", 112, 180)});
    EXPECT_EQ(std::string::npos, narrow.detect().find("E "));  // 30 points < 4 x 10
}

TEST(ContentsEntries, GroupValidation) {
    struct Case {
        std::vector<const char*> lines;
        bool entries;
    };
    const Case cases[] = {
        {{"Only ... 3"}, false},
        {{"One ... 3", "Two ... 61"}, false},  // above 2 x 20 pages + 20
        {{"One ... 3", "Two ... 60"}, true},
        {{"One ... 9", "Two ... 4"}, false},
        {{"One ... iii", "Two ... iv", "Three ... 1", "Four ... 5"}, true},
        {{"One ... iii", "Two ... 1", "Three ... v"}, false},
    };
    for (const Case& c : cases) {
        std::vector<LineSpec> specs;
        for (size_t i = 0; i < c.lines.size(); ++i)
            specs.push_back(one(c.lines[i], 100 + 12.0f * static_cast<float>(i)));
        Toc toc(specs);
        const std::string out = toc.detect();
        EXPECT_EQ(c.entries, out.find("E ") != std::string::npos) << c.lines.front() << "\n" << out;
    }
}

TEST(ContentsEntries, WrappedTitlesAndGroupWalks) {
    // The first line reaches within 4 x size of the number: it is part of the title.
    Toc wrapped({{{{"A title that wraps over", 72, 300}}, 100},
                 one("two lines ...... 3", 112),
                 one("Next ...... 7", 124)});
    EXPECT_EQ("E []A title that wraps over two lines\nE []Next\n", wrapped.detect());
    // A sentence end before it keeps it out.
    Toc ended({{{{"Some text ends here.", 72, 300}}, 100},
               one("two lines ...... 3", 112),
               one("Next ...... 7", 124)});
    EXPECT_EQ("- []Some text ends here.\nE []two lines\nE []Next\n", ended.detect());

    // Across a page break through a line that ends no sentence: one group of two.
    Toc pages({one("First ... 3", 700, 0), one("continued", 100, 1), one("Second ... 5", 112, 1)});
    EXPECT_NE(std::string::npos, pages.detect({{0}, {1, 2}}).find("E []First"));
    // A region change on one page ends the group, so both lines stand alone.
    Toc regions({one("First ... 3", 100), {{{"Second ... 5", 300, 360}}, 112, 0, 1}});
    EXPECT_EQ(std::string::npos, regions.detect({{0}, {1}}).find("E "));
}

TEST(ContentsEntries, ParseLineAndCutRun) {
    // A title run cut inside: its right edge keeps the share of the code points kept.
    Toc toc({{{{"Intro ....", 100, 200}, {"7", 210, 215}}, 100}});
    EntryPageNumber number;
    const ContentsEntry entry =
        parse_contents_entry(toc.lines[0], 215, toc.builder.model(), StructureOptions{}, number);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(1u, entry->size());
    EXPECT_EQ("Intro", entry->front().text);
    EXPECT_FLOAT_EQ(150, entry->front().right);
    EXPECT_EQ(7, number.value);
    EXPECT_FLOAT_EQ(210, number.x);
    // The walk over leaders stops at the text's start and never reads before it.
    for (const char* text : {". 12", "\u2026\u2026 7", ".... 5", "\u00b7\u00b7 7", "_ 1"}) {
        Toc only({one(text, 100)});
        EntryPageNumber ignored;
        EXPECT_FALSE(parse_contents_entry(only.lines[0], 1000, only.builder.model(),
                                          StructureOptions{}, ignored))
            << text;
    }
    Toc short_title({one("ab ...... 7", 100)});
    EXPECT_EQ("ab", parse_contents_entry(short_title.lines[0], 1000, short_title.builder.model(),
                                         StructureOptions{}, number)
                        ->front()
                        .text);
    Toc blocks({one("Chapter ... 3", 100), one("Other ... 4", 112)});
    blocks.lines.push_back(blocks.lines[0]);
    InlineStyleContext context;
    std::vector<LayoutBlock> list = {
        make_text_block({0, 1}, blocks.lines, blocks.builder.model(), context, StructureOptions{})};
    list[0].keep_whole = true;
    detect_contents_entries(list, blocks.lines, blocks.builder.model(), context,
                            StructureOptions{});
    EXPECT_EQ(1u, list.size());  // a keep-whole block stays as it was
}

}  // namespace
