#include "structure/LineBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ModelBuilder.h"
#include "structure/RunSurvey.h"
#include "structure/StructureRecovery.h"

namespace {

using namespace pdfimport;
using structuretest::dump_lines;
using structuretest::ModelBuilder;

std::string lines_of(const PdfModel& model, const StructureOptions& options = {}) {
    return dump_lines(build_lines(model, 0, options), model);
}

TEST(LineBuilder, RowsOverlapAgainstTheFirstRunsBand) {
    struct Case {
        const char* name;
        float top0, bottom0, top1, bottom1, top2, bottom2;  // a third run when bottom2 > 0
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"half of the smaller height", 100, 110, 105, 115, 0, 0, "p0 r0 a|b\n"},
        {"just under half", 100, 110, 106, 116, 0, 0, "p0 r0 a\np0 r0 b\n"},
        {"zero height inside the band", 100, 110, 105, 105, 0, 0, "p0 r0 a|b\n"},
        {"zero height outside the band", 100, 110, 120, 120, 0, 0, "p0 r0 a\np0 r0 b\n"},
        // The first run fixes the band: c overlaps it, not b, and joins; a short band keeps c out.
        {"band does not grow", 100, 130, 112, 122, 124, 134, "p0 r0 a|b|c\n"},
        {"band fixed by a short opener", 100, 110, 104, 114, 108, 118, "p0 r0 a|b\np0 r0 c\n"},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.run(0, "a", 10, c.top0, 20, c.bottom0);
        b.run(0, "b", 22, c.top1, 32, c.bottom1);
        if (c.bottom2 > 0) b.run(0, "c", 34, c.top2, 44, c.bottom2);
        EXPECT_EQ(c.expected, lines_of(b.model())) << c.name;
    }
}

TEST(LineBuilder, SplitsRowsAtWideGaps) {
    struct Case {
        const char* name;
        float gap, space_width, ratio;
        size_t pieces;
    };
    const std::vector<Case> cases = {
        {"30 points, own space 2.5", 30, 2.5f, 0, 2},
        {"4 points, own space 2.5", 4, 2.5f, 0, 1},
        {"exactly 2 x 2.5", 5, 2.5f, 0, 2},
        {"own space too wide: default 0.25 x 10", 4.9f, 8, 0, 1},
        {"own space too wide: default 0.25 x 10, reached", 5, 8, 0, 2},
        {"own space too wide: measured ratio 0.4", 7.9f, 8, 0.4f, 1},
        {"own space too wide: measured ratio 0.4, reached", 8, 8, 0.4f, 2},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        b.run(0, "a", 10, 100, 20, 110).space_width = c.space_width;
        b.run(0, "b", 20 + c.gap, 100, 30 + c.gap, 110);
        LineFragments fragments;
        split_row_at_gaps(b.model(), {1, 0}, 0, 0, c.ratio, StructureOptions{}, fragments);
        EXPECT_EQ(c.pieces, fragments.pieces.size()) << c.name;
        // Two pieces of one row in one region still make one line, left to right.
        EXPECT_EQ("p0 r0 a|b\n", lines_of(b.model())) << c.name;
    }
}

// A full-width title, two columns of four rows, a full-width footer.
ModelBuilder title_columns_footer(int32_t rows = 4) {
    ModelBuilder b;
    b.line(0, "A title across the whole width of the page here", 50, 50, 14);
    for (int32_t r = 0; r < rows; ++r) {
        const float y = 100 + static_cast<float>(r) * 14;
        b.line(0, "left " + std::to_string(r) + " has some more text in column one", 50, y);
        b.line(0, "right " + std::to_string(r) + " has some more text in column two", 320, y);
    }
    b.line(0, "A footer line that runs right across the whole width of the page at the foot", 50,
           700);
    return b;
}

TEST(LineBuilder, ColumnCutReadsTitleColumnsFooterInOrder) {
    ModelBuilder b = title_columns_footer();
    std::string expected = "p0 r0 A|title|across|the|whole|width|of|the|page|here\n";
    for (const char* side : {"left", "right"})
        for (int r = 0; r < 4; ++r)
            expected += std::string("p0 r") + (side[0] == 'l' ? "1 " : "2 ") + side + "|" +
                        std::to_string(r) + "|has|some|more|text|in|column|" +
                        (side[0] == 'l' ? "one" : "two") + "\n";
    expected +=
        "p0 r3 A|footer|line|that|runs|right|across|the|whole|width|of|the|page|at|the|foot\n";
    EXPECT_EQ(expected, lines_of(b.model()));
}

TEST(LineBuilder, TwoRowsOfTwoColumnsAreNotCut) {
    ModelBuilder b;
    b.line(0, "left one", 50, 100);
    b.line(0, "right one", 320, 100);
    b.line(0, "left two", 50, 114);
    b.line(0, "right two", 320, 114);
    EXPECT_EQ("p0 r0 left|one|right|one\np0 r0 left|two|right|two\n", lines_of(b.model()));
}

TEST(LineBuilder, DropsOverprintedDuplicatesOnly) {
    ModelBuilder b;
    b.word(0, "bold", 50, 100);
    b.word(0, "bold", 50.3f, 100.3f);                     // overprint: dropped
    b.word(0, "bold", 50.3f, 100.3f, 10.5f);              // other size: kept
    b.word(0, "bold", 200, 100);                          // elsewhere: kept
    b.word(0, "bold", 50.3f, 100.3f).font_name = "Sans";  // other font: kept
    b.run(0, "   ", 300, 100, 320, 110);                  // blanks never reach a line
    b.run(0, "bold", std::nanf(""), 100, 20, 110);        // no position: kept, no reference
    b.run(0, "bold", std::nanf(""), 100, 20, 110);
    std::vector<int32_t> runs = {0, 1, 2, 3, 4, 6, 7};
    drop_overprinted_duplicates(b.model(), runs, StructureOptions{});
    EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 4, 6, 7}), runs);
}

// The runs an overprint check keeps, by comparing each with every run kept before it: same text
// and font, size within 1 %, left, top and right within a tenth of the size.
std::vector<int32_t> survivors_by_plain_search(const PdfModel& model,
                                               const std::vector<int32_t>& runs) {
    std::vector<int32_t> expected;
    for (int32_t i : runs) {
        const TextRun& run = model.runs[static_cast<size_t>(i)];
        const float t = run.size * 0.1f;
        bool duplicate = false;
        for (int32_t j : expected) {
            const TextRun& ref = model.runs[static_cast<size_t>(j)];
            if (ref.text == run.text && ref.font_name == run.font_name &&
                std::fabs(ref.size - run.size) <= 0.01f * run.size &&
                std::fabs(ref.left - run.left) < t && std::fabs(ref.top - run.top) < t &&
                std::fabs(ref.right - run.right) < t)
                duplicate = true;
        }
        if (!duplicate) expected.push_back(i);
    }
    return expected;
}

// The grid from the 8th reference on must find exactly what the plain search finds.
TEST(LineBuilder, DuplicateGridEqualsLinearSearch) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(0, 300);
    std::uniform_real_distribution<float> jitter(-1.2f, 1.2f);
    ModelBuilder b;
    std::vector<int32_t> runs;
    for (int32_t i = 0; i < 3000; ++i) {
        const bool again = i > 0 && random() % 2 == 0;
        const TextRun base = again ? b.model().runs[random() % b.model().runs.size()] : TextRun{};
        const float left = again ? base.left + jitter(random) : coordinate(random);
        const float top = again ? base.top + jitter(random) : coordinate(random);
        const float size = again ? base.size : static_cast<float>(8 + random() % 5);
        TextRun& r = b.run(0, "w", left, top, left + size, top + size, size);
        if (again) r.right = base.right + jitter(random);
        runs.push_back(i);
    }
    const PdfModel& model = b.model();
    const std::vector<int32_t> expected = survivors_by_plain_search(model, runs);
    ASSERT_GT(expected.size(), 200u);
    ASSERT_LT(expected.size(), runs.size());
    drop_overprinted_duplicates(model, runs, StructureOptions{});
    EXPECT_EQ(expected, runs);
}

// Groups of other texts or fonts at the same places never count as duplicates, also once
// several of them are in the grid and share its cells.
TEST(LineBuilder, DuplicateGridKeepsGroupsApart) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(0, 120);
    std::uniform_real_distribution<float> jitter(-1.2f, 1.2f);
    const char* const texts[] = {"a", "b", "ab"};
    const char* const fonts[] = {"Serif", "Sans"};
    ModelBuilder b;
    std::vector<int32_t> runs;
    for (int32_t i = 0; i < 4000; ++i) {
        const bool again = i > 0 && random() % 2 == 0;
        const TextRun base = again ? b.model().runs[random() % b.model().runs.size()] : TextRun{};
        const float left = again ? base.left + jitter(random) : coordinate(random);
        const float top = again ? base.top + jitter(random) : coordinate(random);
        const float size = again ? base.size : static_cast<float>(8 + random() % 3);
        TextRun& r = b.run(0, texts[random() % 3], left, top, left + size, top + size, size);
        r.font_name = fonts[random() % 2];
        if (again) r.right = base.right + jitter(random);
        runs.push_back(i);
    }
    const PdfModel& model = b.model();
    const std::vector<int32_t> expected = survivors_by_plain_search(model, runs);
    ASSERT_GT(expected.size(), 6u * 64u);  // every group reaches the grid
    ASSERT_LT(expected.size(), runs.size());
    drop_overprinted_duplicates(model, runs, StructureOptions{});
    EXPECT_EQ(expected, runs);
}

// Whether some run lies near an earlier kept run of its text and font, each side's tolerance
// and size share counting, whichever is wider (the overprint-free test of a page).
bool near_pair_by_plain_search(const PdfModel& model, const std::vector<int32_t>& runs,
                               const std::vector<int32_t>& kept) {
    for (size_t k = 0; k < runs.size(); ++k) {
        const TextRun& run = model.runs[static_cast<size_t>(runs[k])];
        const float t = run.size * 0.1f;
        for (int32_t j : kept) {
            if (j == runs[k]) break;
            const TextRun& ref = model.runs[static_cast<size_t>(j)];
            const float w = std::max(t, ref.size * 0.1f);
            if (ref.text == run.text && ref.font_name == run.font_name &&
                std::fabs(ref.size - run.size) <= 0.01f * std::max(run.size, ref.size) &&
                std::fabs(ref.left - run.left) < w && std::fabs(ref.top - run.top) < w &&
                std::fabs(ref.right - run.right) < w)
                return true;
        }
    }
    return false;
}

// Pages of every shape the check treats apart (sizes close together, sizes far apart, one run
// far off the rest, no near pair at all, many pages' worth of runs on one page) keep exactly
// the runs the plain search keeps and report a near pair exactly when it finds one.
TEST(LineBuilder, DuplicateCheckEqualsPlainSearchOnEveryPageShape) {
    struct Case {
        const char* name;
        int32_t runs;
        float min_size, max_size;
        float far_left;  // 0: no run far off
        bool repeats;
    };
    const Case cases[] = {
        {"sizes close together", 3000, 8, 12, 0, true},
        {"sizes far apart", 2000, 1, 30, 0, true},
        {"one run far off", 2000, 8, 12, 1.0e7f, true},
        {"one run very far off", 2000, 8, 12, 1.0e30f, true},
        {"no near pair", 1500, 9, 11, 0, false},
        {"many runs", 6000, 9, 11, 0, true},
    };
    for (const Case& c : cases) {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(0, 600);
        std::uniform_real_distribution<float> jitter(-1.2f, 1.2f);
        std::uniform_real_distribution<float> size(c.min_size, c.max_size);
        const char* const texts[] = {"a", "b"};
        ModelBuilder b;
        std::vector<int32_t> runs;
        for (int32_t i = 0; i < c.runs; ++i) {
            const bool again = c.repeats && i > 0 && random() % 2 == 0;
            const TextRun base =
                again ? b.model().runs[random() % b.model().runs.size()] : TextRun{};
            // Without repeats, every run has a text of its own.
            const std::string text = again       ? base.text
                                     : c.repeats ? texts[random() % 2]
                                                 : "w" + std::to_string(i);
            const float left = again ? base.left + jitter(random) : coordinate(random);
            const float top = again ? base.top + jitter(random) : coordinate(random);
            const float s = again ? base.size : std::round(size(random));
            TextRun& r = b.run(0, text, left, top, left + s, top + s, s);
            if (again) r.right = base.right + jitter(random);
            runs.push_back(i);
        }
        if (c.far_left != 0) {
            b.run(0, "a", c.far_left, 10, c.far_left + 10, 20);
            runs.push_back(static_cast<int32_t>(runs.size()));
        }
        const PdfModel& model = b.model();
        const std::vector<int32_t> expected = survivors_by_plain_search(model, runs);
        const bool expected_near = near_pair_by_plain_search(model, runs, expected);
        EXPECT_EQ(c.repeats, expected_near) << c.name;
        bool near = !expected_near;
        std::vector<int32_t> got = runs;
        drop_overprinted_duplicates(model, got, StructureOptions{}, &near);
        EXPECT_EQ(expected, got) << c.name;
        EXPECT_EQ(expected_near, near) << c.name;
    }
}

// A pair that is a duplicate in one order only (the later run's tolerance, 1.009, reaches
// the earlier one; the other way round 1.0 does not): the page that holds it the other way
// round is not overprint-free, so lines for the pair in the first order still drop the copy,
// while a page free of near pairs skips the check.
TEST(LineBuilder, OverprintFreePagesSkipOnlyWhatCannotBeDropped) {
    ModelBuilder b(3);
    b.run(0, "x", 51.005f, 100, 61.005f, 110, 10.09f);
    b.run(0, "x", 50, 100, 60, 110, 10);
    b.run(1, "y", 50, 300, 60, 310, 10);
    b.run(1, "z", 80, 300, 90, 310, 10);
    b.run(2, "v", 50, 400, 60, 410, 10);
    b.run(2, "v", 50.3f, 400.3f, 60.3f, 410.3f, 10);  // an overprint
    LineBuildStats stats;
    EXPECT_EQ("p0 r0 x|x\np1 r0 y|z\np2 r0 v\n",
              dump_lines(build_lines(b.model(), 0, StructureOptions{}, {}, &stats), b.model()));
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 0}), stats.overprint_free);
    const std::vector<LayoutLine> again = build_lines_from_runs(
        b.model(), {1, 0, 2, 3}, stats.dominant_size, 0, StructureOptions{}, &stats.overprint_free);
    EXPECT_EQ("p0 r0 x\np1 r0 y|z\n", dump_lines(again, b.model()));
}

// Rows of many runs (past the insertion sort's budget when far out of order) are slices of
// the order a stable sort by vertical centre gives, ties and NaN centres included.
TEST(LineBuilder, RowsOfManyRunsFollowAStableSortByCentre) {
    for (const char* order : {"reversed", "nearly in order", "shuffled"}) {
        std::mt19937 random(5);
        ModelBuilder b;
        std::vector<int32_t> runs;
        for (int32_t i = 0; i < 700; ++i) {
            int32_t row = i / 3;  // three runs share each centre
            if (std::string(order) == "reversed") row = 300 - row;
            if (std::string(order) == "nearly in order" && i % 97 == 0) row = 250 - row;
            if (std::string(order) == "shuffled") row = static_cast<int32_t>(random() % 200);
            const float top = i % 61 == 0 ? std::nanf("") : static_cast<float>(row) * 20;
            b.run(0, "w" + std::to_string(i), static_cast<float>(i % 7) * 30, top,
                  static_cast<float>(i % 7) * 30 + 20, top + 10);
            runs.push_back(i);
        }
        const PdfModel& model = b.model();
        std::vector<int32_t> expected = runs;
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
            const TextRun& p = model.runs[static_cast<size_t>(x)];
            const TextRun& q = model.runs[static_cast<size_t>(y)];
            return sort_less((p.top + p.bottom) / 2, (q.top + q.bottom) / 2);
        });
        std::vector<int32_t> flat;
        for (const std::vector<int32_t>& row : group_runs_into_rows(model, runs, StructureOptions{}))
            flat.insert(flat.end(), row.begin(), row.end());
        EXPECT_EQ(expected, flat) << order;
    }
}

TEST(LineBuilder, CancelBeforeTheFirstPageBuildsNothing) {
    ModelBuilder b = title_columns_footer();
    StructureOptions options;
    int calls = 0;
    options.is_cancelled = [&] { return ++calls > 0; };
    EXPECT_TRUE(build_lines(b.model(), 0, options).empty());
    EXPECT_EQ(1, calls);
}

TEST(LineBuilder, SkipsArtifactsOutOfRangePagesAndBlankRuns) {
    ModelBuilder b(2);
    b.word(0, "kept", 50, 100);
    b.word(0, "artifact", 50, 120).artifact = true;
    b.word(5, "nowhere", 50, 140);
    b.word(-1, "before", 50, 160);
    b.run(1, "\t \x01", 50, 100, 60, 110);
    b.word(1, "\xC3\xA9t\xC3\xA9", 50, 120);
    EXPECT_EQ("p0 r0 kept\np1 r0 \xC3\xA9t\xC3\xA9\n", lines_of(b.model()));
}

TEST(LineBuilder, LinesFromRunsSortByPageAndSkipTheUnusable) {
    ModelBuilder b(2);
    b.word(1, "second", 50, 100);
    b.word(0, "first", 50, 100);
    b.word(7, "off", 50, 100);
    b.run(0, "  ", 50, 120, 60, 130);
    EXPECT_EQ(
        "p0 r0 first\np1 r0 second\n",
        dump_lines(build_lines_from_runs(b.model(), {0, 1, 2, 3, 42, -1}, 10, 0, {}), b.model()));
}

TEST(LineBuilder, DominantRunSizeCountsCharacters) {
    ModelBuilder b;
    b.word(0, "abcd", 0, 0, 10.04f);
    b.word(0, "ab", 0, 20, 9.96f);
    b.word(0, "abcde", 0, 40, 12);
    b.word(0, "abcdefghij", 0, 60, 14).artifact = true;
    EXPECT_FLOAT_EQ(10.0f, dominant_run_size(b.model()));
}

// One walk over the runs gives what measure_word_gap, dominant_run_size and build_lines give
// on their own: artifacts, a page change, blank and out-of-range runs and a run of another size.
TEST(LineBuilder, RunSurveyMatchesTheSeparateMeasures) {
    ModelBuilder b(2);
    for (int32_t row = 0; row < 12; ++row) b.line(row % 2, "alpha beta gamma delta", 50, 100 + 14.0f * row);
    b.line(1, "a larger title", 50, 40, 16);
    b.word(0, "artifact", 300, 100).artifact = true;
    b.run(0, "   ", 400, 100, 420, 110);
    b.word(5, "elsewhere", 50, 100);
    StructureOptions options;
    const PdfModel& model = b.model();
    RunSurvey survey = survey_runs(model, options);
    EXPECT_FLOAT_EQ(measure_word_gap(model, options), survey.word_gap_ratio);
    EXPECT_GT(survey.word_gap_ratio, 0.0f);
    EXPECT_FLOAT_EQ(dominant_run_size(model), survey.dominant_size);
    const std::string alone = dump_lines(build_lines(model, survey.word_gap_ratio, options), model);
    EXPECT_EQ(alone, dump_lines(build_lines(model, survey, options), model));
    options.word_gap_bin_width = 0;  // no histogram at all
    EXPECT_FLOAT_EQ(0.0f, survey_runs(model, options).word_gap_ratio);
}

// Scattered one-letter runs, each on its own row: no piece is as wide as a gutter, so no gap is
// valid, and every candidate costs a pass over the pieces: the search ends on its visit budget.
ModelBuilder scattered_page(int32_t runs) {
    ModelBuilder b(1, 612, static_cast<float>(runs) * 12 + 100);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0, 560);
    for (int32_t i = 0; i < runs; ++i) b.word(0, "a", x(random), static_cast<float>(i) * 12);
    return b;
}

TEST(LineBuilder, ScatteredPageSpendsItsGutterBudgetAndKeepsAllText) {
    ModelBuilder b = scattered_page(200000);
    LineBuildStats stats;
    const auto lines = build_lines(b.model(), 0, StructureOptions{}, {}, &stats);
    EXPECT_EQ(1, stats.pages_budget_spent);
    EXPECT_EQ(0, stats.cuts);
    EXPECT_LT(stats.gutter_visits, kGutterVisitBudget + 2 * 200000 + 1);
    EXPECT_EQ(200000u, lines.size());
}

TEST(LineBuilder, CancelStopsAScatteredPageWithinThePage) {
    ModelBuilder b = scattered_page(200000);
    StructureOptions options;
    int calls = 0;
    options.is_cancelled = [&] { return ++calls == 2; };  // the first poll comes before the page
    LineBuildStats stats;
    const auto lines = build_lines(b.model(), 0, options, {}, &stats);
    EXPECT_EQ(2, calls);
    EXPECT_EQ(1, stats.cut_attempts);
    EXPECT_TRUE(lines.empty());
}

TEST(LineBuilder, ColumnCutWaitsForItsTime) {
    ModelBuilder b = title_columns_footer();
    LineBuildLimits limits;
    limits.may_cut = [] { return false; };
    LineBuildStats stats;
    const auto lines = build_lines(b.model(), 0, StructureOptions{}, limits, &stats);
    EXPECT_EQ(1, stats.pages_uncut_for_time);
    ASSERT_EQ(6u, lines.size());  // rows in order, each row one line
    EXPECT_EQ(
        "p0 r0 left|1|has|some|more|text|in|column|one|right|1|has|some|more|text|in|column|"
        "two\n",
        dump_lines({lines[2]}, b.model()));
}

// The lines of one region share a block of run indices: a change to one line's list (each way
// a list can change) and the end of a line leave every other line, and copies, as they were.
TEST(LineBuilder, ChangingOneLinesRunsLeavesTheRegionsOtherLines) {
    ModelBuilder b;
    for (int32_t r = 0; r < 3; ++r)
        b.line(0, "three words here", 50, 100 + static_cast<float>(r) * 14);
    const std::vector<LayoutLine> built = build_lines(b.model(), 0, StructureOptions{});
    ASSERT_EQ(built.size(), 3u);
    const std::vector<std::vector<int32_t>> want = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    const auto as_vector = [](const RunList& runs) {
        return std::vector<int32_t>(runs.begin(), runs.end());
    };
    struct Change {
        const char* name;
        std::function<void(RunList&)> change;
        std::vector<int32_t> after;
    };
    const Change changes[] = {
        {"push_back", [](RunList& runs) { runs.push_back(42); }, {3, 4, 5, 42}},
        {"assign",
         [](RunList& runs) {
             static constexpr int32_t one[] = {5};
             runs.assign(one, one + 1);
         },
         {5}},
        {"clear", [](RunList& runs) { runs.clear(); }, {}},
        {"list",
         [](RunList& runs) {
             runs = {7, 7};
         },
         {7, 7}},
        {"vector", [](RunList& runs) { runs = std::vector<int32_t>{9}; }, {9}},
        {"reserve", [](RunList& runs) { runs.reserve(64); }, {3, 4, 5}},
    };
    for (const Change& c : changes) {
        std::vector<LayoutLine> lines = built;
        const LayoutLine copy = lines[1];
        c.change(lines[1].runs);
        EXPECT_EQ(as_vector(lines[1].runs), c.after) << c.name;
        EXPECT_EQ(as_vector(lines[0].runs), want[0]) << c.name;
        EXPECT_EQ(as_vector(lines[2].runs), want[2]) << c.name;
        EXPECT_EQ(as_vector(copy.runs), want[1]) << c.name;
        EXPECT_EQ(as_vector(built[1].runs), want[1]) << c.name;
    }
    // A line outlives the lines it was built with.
    RunList kept;
    {
        const std::vector<LayoutLine> again = build_lines(b.model(), 0, StructureOptions{});
        kept = again[2].runs;
    }
    EXPECT_EQ(as_vector(kept), want[2]);
}

}  // namespace
