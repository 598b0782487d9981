/*
 * Checks page structure recovery on small models built in code: word gap, body size, cancellation,
 * deadlines, HTML output and broken coordinates. Builder functions return a filled ModelBuilder,
 * whose model goes to build_structure or to a measuring function, and the result is compared as a
 * dump string, a warning list or a count of polls. Several builders also supply the models written
 * as fuzz seeds, so changing one affects both a test and a seed. The cancel and clock callbacks
 * capture local counters by reference, which are set back to 0 before they are used again.
 */
#include "structure/StructureRecovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "ModelCodec.h"
#include "TaggedTree.h"
#include "structure/HtmlWriter.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::dump_document;
using structuretest::ModelBuilder;

// Runs of size 10 in one row, each `ratio` × 10 after the one before.
struct GapCase {
    const char* name;
    std::vector<float> ratios;
    // Runs after the row is built, so a case can spoil a single run without moving the others.
    std::function<void(ModelBuilder&)> tweak;
    float expected;
};

ModelBuilder gap_row(const std::vector<float>& ratios) {
    // Two pages, because some tweaks move a run to page 1; the row itself lies on page 0.
    ModelBuilder b(2);
    float x = 10;
    b.run(0, "w", x, 100, x + 5, 110);
    for (float ratio : ratios) {
        // Each run is 5 wide, so x moves past the run and then over the gap: a ratio of 0.25 gives
        // 5 + 2.5 = 7.5. With n ratios there are n + 1 runs and n neighbouring pairs.
        x += 5 + ratio * 10;
        b.run(0, "w", x, 100, x + 5, 110);
    }
    return b;
}

TEST(StructureRecovery, WordGapFromTwentyPairs) {
    std::vector<float> twenty;
    // The ratios run from 0.241 to 0.259, around the expected 0.25. One pair fewer must turn the
    // answer to 0, which is what lets the cases below notice the loss of a single pair.
    for (int i = 0; i < 20; ++i) twenty.push_back(0.241f + 0.018f * static_cast<float>(i) / 19);
    const std::vector<float> nineteen(twenty.begin(), twenty.begin() + 19);
    const auto none = [](ModelBuilder&) {};
    const std::vector<GapCase> cases = {
        {"19 pairs", nineteen, none, 0},
        {"20 pairs in bin 12", twenty, none, 0.25f},
        {"0.05 is not counted", std::vector<float>(20, 0.05f), none, 0},
        {"0.7 is not counted", std::vector<float>(20, 0.7f), none, 0},
        {"pair across pages not counted", twenty,
         [](ModelBuilder& b) { b.model().runs[5].page = 1; }, 0},
        {"earlier run of size 0 not counted", twenty,
         [](ModelBuilder& b) { b.model().runs[5].size = 0; }, 0},
        {"other row not counted", twenty,
         [](ModelBuilder& b) {
             // The rows 100 to 110 and 106 to 116 share 4 units of a height of 10, so a partial
             // overlap is not enough to make a pair.
             b.model().runs[5].top = 106;
             b.model().runs[5].bottom = 116;
         },
         0},
        {"artifact between keeps the pair", twenty,
         [](ModelBuilder& b) {
             // The copy sits between runs 4 and 5 and names another page. If artifacts took part,
             // no pair would join runs 4 and 5 and the count would fall below twenty; the result
             // 0.25 shows that they are still paired.
             TextRun artifact = b.model().runs[5];
             artifact.artifact = true;
             artifact.page = 1;
             b.model().runs.insert(b.model().runs.begin() + 5, artifact);
         },
         0.25f},
    };
    for (const GapCase& c : cases) {
        ModelBuilder b = gap_row(c.ratios);
        c.tweak(b);
        EXPECT_FLOAT_EQ(c.expected, measure_word_gap(b.model(), {})) << c.name;
    }
    // Twenty pairs would be enough for a result, so the 0 here comes from the bin width alone: no
    // ratio can be sorted into bins of width 0.
    StructureOptions no_bins;
    no_bins.word_gap_bin_width = 0;
    EXPECT_EQ(0, measure_word_gap(gap_row(twenty).model(), no_bins));
    // 0.25 / 1e-30 is 2.5e29, past the range of a 64-bit bin number. The row has nineteen pairs
    // and must still give 0.
    no_bins.word_gap_bin_width = 1e-30f;
    EXPECT_EQ(0, measure_word_gap(gap_row(nineteen).model(), no_bins));
}

TEST(StructureRecovery, BodySizeByCharacters) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, float>> runs;
        float expected;
    };
    // Sizes are grouped by their rounded tenfold value: 10.04 gives 100.4 and 9.96 gives 99.6,
    // both key 100. Together they hold 3 + 2 = 5 characters and beat the 4 at size 12, which would
    // win if they were kept apart. In the third case two accented letters take 4 bytes but count
    // as 2, so the three plain letters win.
    const std::vector<Case> cases = {
        {"10.04 and 9.96 share key 100", {{"abc", 10.04f}, {"ab", 9.96f}, {"abcd", 12}}, 10.0f},
        {"a tie goes to the lower size", {{"abc", 11}, {"xyz", 9}}, 9.0f},
        {"characters, not bytes", {{"\xC3\xA9\xC3\xA9", 11}, {"abc", 9}}, 9.0f},
        {"no text", {}, 0},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        // The estimate reaches the runs through layout lines, so one line lists all runs of a
        // case. In the last case that line stays empty and the size is 0.
        std::vector<LayoutLine> lines(1);
        for (const auto& [text, size] : c.runs) {
            b.word(0, text, 0, 0, size);
            // Lines refer to runs by index, and the word just added is the last run of the model.
            lines[0].runs.push_back(static_cast<int32_t>(b.model().runs.size() - 1));
        }
        EXPECT_FLOAT_EQ(c.expected, estimate_body_font_size(lines, b.model())) << c.name;
    }
}

ModelBuilder two_paragraphs(int32_t pages = 1) {
    ModelBuilder b(pages);
    for (int32_t p = 0; p < pages; ++p) {
        b.line(p, "The first paragraph of the", 72, 100);
        b.line(p, "page ends here.", 72, 112);
        // The step of 48 from 112 to 160, against 12 between the first two lines, is what starts a
        // second paragraph.
        b.line(p, "A second one.", 72, 160);
    }
    return b;
}

// Two rows: too few for a column cut, so no poll comes from inside the page.
ModelBuilder two_lines(int32_t pages = 1) {
    ModelBuilder b(pages);
    for (int32_t p = 0; p < pages; ++p) {
        b.line(p, "The first paragraph of the", 72, 100);
        b.line(p, "page ends here.", 72, 112);
    }
    return b;
}

// Polls, one page: before the page, running heads (once a page), after lines, notes (once a
// page), after notes, blocks (once a page), after blocks, caption split and contents entries
// (once a page each), after images, after headings, after lists, after alignment.
TEST(StructureRecovery, CancelIsLatchedAndPolledInOrder) {
    const ModelBuilder b = two_lines();
    // One page of two rows makes thirteen polls, so each k stops the work at a different step of
    // the list above.
    for (int k = 1; k <= 13; ++k) {
        StructureOptions options;
        int calls = 0;
        // True on call k alone and false again afterwards, so cancelled stays set only if the
        // answer is remembered. A count of exactly k shows that nothing is polled after the first
        // true.
        options.is_cancelled = [&] { return ++calls == k; };
        const StructuredDocument document = build_structure(b.model(), options);
        EXPECT_TRUE(document.cancelled) << k;
        EXPECT_TRUE(document.blocks.empty()) << k;
        EXPECT_EQ(k, calls);
    }
    StructureOptions options;
    int calls = 0;
    // The incremented counter is not below 0, so this callback counts the polls without
    // cancelling.
    options.is_cancelled = [&] { return ++calls < 0; };
    StructuredDocument document = build_structure(b.model(), options);
    EXPECT_FALSE(document.cancelled);
    EXPECT_EQ(13, calls);
    EXPECT_EQ(1u, document.blocks.size());

    // The options still hold the lambda that counts into calls, so the counter is reset before
    // each further run. Six of the thirteen polls are page-wise: before the page, running heads,
    // notes, blocks, caption split and contents entries. Hence 13 + 6 = 19 for two pages.
    calls = 0;
    build_structure(two_lines(2).model(), options);
    EXPECT_EQ(19, calls);  // the second page adds one poll of each page-wise step

    calls = 0;
    build_structure(two_paragraphs().model(), options);
    EXPECT_EQ(14, calls);  // three rows: the page's column-cut attempt polls too

    document = build_structure(two_paragraphs().model(), StructureOptions{});
    EXPECT_FALSE(document.cancelled);
    EXPECT_EQ("k0 p0 []The first paragraph of the page ends here.\nk0 p0 []A second one.\n",
              dump_document(document));
}

TEST(StructureRecovery, BlocksWithoutTextAreDropped) {
    ModelBuilder b;
    b.line(0, "kept", 72, 100);
    // Two U+FFFD replacement characters: they form a run in the model but count as no text, so
    // their block goes while the line above stays.
    b.word(0, "\xEF\xBF\xBD\xEF\xBF\xBD", 72, 300);
    EXPECT_EQ("k0 p0 []kept\n", dump_document(build_structure(b.model(), {})));
}

ModelBuilder columns_page() {
    ModelBuilder b;
    // Title and footer cross the gap between the columns, so one cut from top to bottom cannot
    // separate the columns. Only the four rows between them leave the gap free.
    b.line(0, "A title across the whole width of the page here", 50, 50, 14);
    for (int r = 0; r < 4; ++r) {
        const float y = 100 + static_cast<float>(r) * 12;
        b.line(0, "left has some more text in column one", 50, y);
        b.line(0, "right has some more text in column two", 320, y);
    }
    b.line(0, "A footer line that runs right across the whole width of the page at the foot", 50,
           700);
    return b;
}

TEST(StructureRecovery, DeadlineLeavesPagesUncutButKeepsTheText) {
    const ModelBuilder b = columns_page();
    int64_t now = 0;
    // Time stands still at 0, before the deadline of 1000, which gives the full result that the
    // late runs are compared with.
    const MonotonicClock clock = [&] { return now; };
    const StructuredDocument in_time = build_structure(b.model(), {}, clock, 1000);
    EXPECT_TRUE(in_time.warnings.empty());
    EXPECT_EQ(4u, in_time.blocks.size());  // title, left column, right column, footer

    // Time runs out after the page was cut: only the refining passes are skipped.
    int64_t reads = 0;
    // Time here depends on the number of reads: the first two give 0 and later ones 1000, and
    // reaching the deadline already counts as late. Adding or removing a clock read in
    // build_structure moves the point where time runs out, so the 2 must follow such a change.
    const MonotonicClock after_cut = [&] { return reads++ < 2 ? 0 : 1000; };
    const StructuredDocument refined_late = build_structure(b.model(), {}, after_cut, 1000);
    EXPECT_EQ(std::vector<std::string>{"structure_timeout"}, refined_late.warnings);
    // The same text in the same blocks; only the title is no heading without the refining.
    ASSERT_EQ(in_time.blocks.size(), refined_late.blocks.size());
    EXPECT_EQ(BlockKind::heading, in_time.blocks[0].kind);
    EXPECT_EQ(BlockKind::paragraph, refined_late.blocks[0].kind);
    for (size_t i = 0; i < in_time.blocks.size(); ++i)
        EXPECT_EQ(dump_runs(in_time.blocks[i].runs), dump_runs(refined_late.blocks[i].runs));

    reads = 0;
    // Only the first read is in time, so the deadline passes before the page is cut into columns.
    const MonotonicClock late = [&] { return reads++ == 0 ? 0 : 1000; };
    StructureOptions options;
    // Both limits are hit in one run. The warnings are compared as an ordered list, so the budget
    // warning has to come before the timeout.
    options.inline_budget = 0;
    ModelBuilder ruled = columns_page();
    ruled.rule(0, 109, 50, 100);  // a rule under the first words: its test meets no budget
    const StructuredDocument timed_out = build_structure(ruled.model(), options, late, 1000);
    EXPECT_EQ((std::vector<std::string>{"inline_budget_exhausted", "structure_timeout"}),
              timed_out.warnings);
    // Rows read across both columns; every word is still there.
    ASSERT_EQ(3u, timed_out.blocks.size());
    // The middle block is wrapped in a document of its own to keep title and footer out of the
    // dump. In an uncut page each row is read straight across the gap, so the left and right
    // phrases alternate four times.
    EXPECT_EQ(
        "k0 p0 []left has some more text in column one right has some more text in column two "
        "left has some more text in column one right has some more text in column two left has "
        "some more text in column one right has some more text in column two left has some more "
        "text in column one right has some more text in column two\n",
        dump_document({{timed_out.blocks[1]}, false, {}, false}));
}

TEST(StructureRecovery, HtmlOfARecoveredPage) {
    ModelBuilder b;
    // The hyphen ends the line in the middle of a word, so the two parts are joined as "example"
    // without hyphen or space.
    b.line(0, "Read the exam-", 72, 100);
    b.line(0, "ple at", 72, 112);
    b.word(0, "site", 104, 112).italic = true;
    // The rectangle spans x 100 to 130 and takes in the word at 104. The next word starts at 126,
    // also inside it, yet comes out after the anchor. The spaces around the address are trimmed,
    // and its ampersand is escaped in the attribute.
    b.link(0, 100, 110, 130, 124, " https://example.org/?a&b ");
    b.word(0, "now.", 126, 112).bold = true;
    b.line(0, "Next <one>.", 72, 160);
    const StructuredDocument document = build_structure(b.model(), {});
    EXPECT_EQ(
        "<p>Read the example at <a href=\"https://example.org/?a&amp;b\"><i>site</i></a> "
        "<b>now.</b></p><p>Next &lt;one&gt;.</p>",
        write_html(document, b.model(), {}));
}

// Coordinates and sizes that are no numbers, infinite or huge: every word still comes out.
ModelBuilder hostile_numbers() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 1e-40 is a subnormal float. 3.0e38 is close to the float maximum of about 3.4e38, so
    // doubling it, or taking its distance to -3.0e38, overflows to infinity.
    const float values[] = {nan, inf, -inf, 3.0e38f, -3.0e38f, 0, 1e-40f, 72, 100};
    ModelBuilder b(2);
    int n = 0;
    for (float a : values)
        for (float c : values) {
            // Distinct words, so that none recurs as a running head on both pages.
            const std::string word = {static_cast<char>('a' + n % 26),
                                      static_cast<char>('a' + n / 26), 'q'};
            // Nine values paired with nine give 81 runs, which alternate between the two pages.
            // Adding 10 leaves NaN and infinity as they are and is lost in rounding at 3.0e38, so
            // some runs have no width or height.
            TextRun& r = b.run(n % 2, word, a, c, a + 10, c + 10, 10);
            // n % 9 is the position of c in the inner loop, so size and space_width both get the
            // value of c, and the 10 passed above is replaced.
            r.size = values[static_cast<size_t>(n) % std::size(values)];
            r.space_width = c;
            ++n;
        }
    b.rule(0, nan, 0, inf);
    b.rule(0, inf, nan, 10);
    b.link(0, nan, 0, inf, 10, "http://x");
    b.image(0, nan, 0, inf, 10);
    return b;
}

// Two pages with a running head and page numbers, contents lines, a captioned image and a note.
ModelBuilder heads_contents_figure_notes() {
    ModelBuilder b(2);
    for (int32_t p = 0; p < 2; ++p) {
        // The head repeats word for word on both pages, while the page number below changes from 1
        // to 2; both have to be recognised as running lines.
        b.line(p, "A Running Title", 72, 20, 9);
        b.line(p, std::to_string(p + 1), 300, 770, 9);
        b.line(p, "The body text of the page goes on here.", 72, 100);
        b.line(p, "1 A note at the foot of the page.", 72, 700, 8);
    }
    // One entry has dots and an arabic number, the next an ellipsis and a roman one, so both forms
    // of ending must be cut off.
    b.line(0, "Introduction ........ 1", 72, 120);
    b.line(0, "Methods \u2026 iv", 72, 132);
    b.image(1, 72, 200, 300, 300);
    b.line(1, "Figure 1: a picture", 72, 305, 8);
    return b;
}

TEST(StructureRecovery, RunningHeadsNotesContentsAndFiguresJoinTheFlow) {
    const StructuredDocument document = build_structure(heads_contents_figure_notes().model(), {});
    // Heads and page numbers are gone, although the body and note lines repeat on both pages too
    // and stay. The image, kind 3, stands before its caption, and the notes, kind 4, move behind
    // the text of both pages.
    EXPECT_EQ(
        "k0 p0 []The body text of the page goes on here.\nk0 p0 []Introduction\nk0 p0 []Methods\n"
        "k0 p1 []The body text of the page goes on here.\nk3 p1 \nk0 p1 []Figure 1: a picture\n"
        "k4 p0 []1 A note at the foot of the page.\nk4 p1 []1 A note at the foot of the page.\n",
        dump_document(document));
}

TEST(StructureRecovery, HostileNumbersKeepTheirText) {
    const ModelBuilder b = hostile_numbers();
    const StructuredDocument document = build_structure(b.model(), {});
    // Order and block kinds are left open; only the presence of each word counts. Two neighbouring
    // words cannot fake a match: a word has a to d in the middle and q at the end, and a piece
    // shifted across a boundary does not.
    std::string text;
    for (const StructuredBlock& block : document.blocks)
        for (const InlineRun& run : block.runs) text += run.text;
    for (const TextRun& run : b.model().runs)
        EXPECT_NE(std::string::npos, text.find(run.text)) << run.text;
}

// Writes models of the cases above as seeds of the structure fuzz target into
// $QEL_PDF_STRUCTURE_SEEDS (the seed replay sets it; without it there is nothing to do).
TEST(StructureFuzzSeeds, WriteModels) {
    const char* dir = std::getenv("QEL_PDF_STRUCTURE_SEEDS");
    // An empty value is treated like a missing one. GTEST_SKIP returns from the test, so no
    // directory or file is made.
    if (!dir || !*dir) GTEST_SKIP() << "QEL_PDF_STRUCTURE_SEEDS is not set";
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const PdfModel& model, uint8_t bits) {
        // The stream is a temporary, so the file is closed at the end of the statement; a file of
        // the same name is overwritten.
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
            << structuretest::ModelWriter(bits).encode(model);
    };
    write("columns", columns_page().model(), 0);
    write("columns_one_cut", columns_page().model(), 4 | 2);
    write("paragraphs", two_paragraphs(3).model(), 8);
    ModelBuilder styled;
    // Three hyphen cases in one seed: a word split at a line end, a soft hyphen within a line, and
    // a line end between two years.
    styled.line(0, "Read the exam-", 72, 100);
    styled.line(0, "ple \xC2\xAD at 1990-", 72, 112);
    styled.line(0, "1995 here", 72, 124);
    styled.rule(0, 109, 72, 100);
    styled.rule(0, 105, 72, 100, 4, true);
    styled.link(0, 70, 98, 120, 112, "http://x");
    // Page -1 is no page of the model, though the rectangle equals that of the link above.
    styled.link(-1, 70, 98, 120, 112, "mailto:y");
    styled.image(0, 0, 0, 0.5f, 30000);
    write("styled", styled.model(), 0);
    write("styled_tiny_budget", styled.model(), 1);
    ModelBuilder overprint;
    // Eighty copies of one word almost on top of each other: x cycles through 72, 72.3 and 72.6
    // while y creeps from 100 to 100.79.
    for (int i = 0; i < 80; ++i) overprint.word(0, "dup", 72 + (i % 3) * 0.3f, 100 + i * 0.01f);
    write("overprint", overprint.model(), 0);
    write("hostile_numbers", hostile_numbers().model(), 2 | 8);
    write("heads_contents_figure_notes", heads_contents_figure_notes().model(), 0);
    // Tagged: a usable tree with a list, a figure, a note and contents, then hostile links.
    structuretest::TaggedModel tagged;
    const int32_t doc = tagged.add(0, "Document");
    tagged.text(tagged.add(doc, "H1"), "Title");
    const int32_t li = tagged.chain(doc, {"L", "LI"});
    tagged.text(tagged.add(li, "Lbl"), "1.");
    tagged.append(tagged.add(li, "LBody"), "item", 4);
    const int32_t figure = tagged.add(doc, "Figure");
    tagged.image(figure, 0, 200);
    tagged.text(tagged.add(figure, "Caption"), "Figure 1");
    tagged.text(tagged.chain(doc, {"TOC", "TOCI", "P"}), "Entry");
    tagged.append(-1, "3", 200);
    tagged.text(tagged.add(doc, "Note"), "1 A note", 1);
    tagged.text(-1, "untagged", 1);
    write("tagged", tagged.model, 0);
    // Every element gets the root as a child, and element 1 also itself, so a walk that does not
    // track visits or limit its depth would not end. The model is changed in place, which is why
    // the plain seed is written first.
    for (auto& e : tagged.model.struct_elements) e.kids.push_back({0, -1, -1});
    tagged.model.struct_elements[1].kids.push_back({1, -1, -1});
    write("tagged_cycles", tagged.model, 0);
}

}  // namespace

namespace {

// Marked-content ids and the structure tree survive the fuzz target's model form.
TEST(StructureFuzzSeeds, TaggedModelsRoundTrip) {
    structuretest::TaggedModel tagged;
    const int32_t doc = tagged.add(0, "Document");
    tagged.text(tagged.add(doc, "H1"), "Title");
    tagged.image(tagged.add(doc, "Figure"), 0, 200);
    tagged.add(doc, "L", "Decimal");
    tagged.model.struct_elements[1].kids.push_back({-1, -1, 300});
    const std::string bytes = structuretest::ModelWriter(0).encode(tagged.model);
    structuretest::ModelReader reader(bytes);
    const PdfModel model = reader.decode();
    // A fatal check, because the loop indexes both vectors with the same e; the check on kids
    // below guards the inner loop likewise.
    ASSERT_EQ(tagged.model.struct_elements.size(), model.struct_elements.size());
    for (size_t e = 0; e < model.struct_elements.size(); ++e) {
        const StructElement& a = tagged.model.struct_elements[e];
        const StructElement& b = model.struct_elements[e];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.list_numbering, b.list_numbering);
        ASSERT_EQ(a.kids.size(), b.kids.size());
        for (size_t k = 0; k < a.kids.size(); ++k) {
            EXPECT_EQ(a.kids[k].element, b.kids[k].element);
            EXPECT_EQ(a.kids[k].page, b.kids[k].page);
            // Ids from 255 up are not kept: the 300 added to element 1 reads back as -1, while
            // smaller ids come back unchanged.
            EXPECT_EQ(a.kids[k].mcid < 255 ? a.kids[k].mcid : -1, b.kids[k].mcid);
        }
    }
    EXPECT_EQ(tagged.model.runs[0].mcid, model.runs[0].mcid);
    EXPECT_EQ(tagged.model.images[0].mcid, model.images[0].mcid);
    // Equal fields are not the whole test: the decoded tree must also still be accepted by the
    // recovery.
    EXPECT_TRUE(build_structure(model, {}).used_struct_tree);
}

}  // namespace
