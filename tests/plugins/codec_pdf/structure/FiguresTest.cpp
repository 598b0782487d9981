/*
 * Checks how captions are recognised and how images are put among text blocks, on small hand-made
 * pages instead of real PDFs. Each test describes its lines as coordinates, from which a Flow
 * builds a model, layout lines and text blocks. Images are then added to the same model, the code
 * under test changes the block list in place, and the result is compared as one string.
 * Coordinates grow downwards, so a larger top means lower on the page.
 */
#include "structure/Figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "structure/ContentsEntries.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

// Specs are filled by position, so the field order matters: page comes before size here. The
// defaults give a body-size line in region 0 that spans 72 to 300.
struct FiguresLineSpec {
    std::string text;
    float top;
    int32_t page = 0;
    float size = 10;
    int32_t region = 0;
    float left = 72;
    float right = 300;
};

// One run per line; `blocks` lists the lines of each block.
struct Flow {
    ModelBuilder builder{4};
    std::vector<LayoutLine> lines;
    std::vector<LayoutBlock> blocks;
    InlineStyleContext context;

    Flow(const std::vector<FiguresLineSpec>& specs,
         const std::vector<std::vector<int32_t>>& groups) {
        for (const FiguresLineSpec& s : specs) {
            builder.run(s.page, s.text, s.left, s.top, s.right, s.top + s.size, s.size);
            LayoutLine line;
            // The index is that of the run just added, so it must be taken before another run is
            // appended.
            line.runs = {static_cast<int32_t>(builder.model().runs.size() - 1)};
            line.left = s.left;
            line.right = s.right;
            line.top = s.top;
            line.bottom = s.top + s.size;
            line.page = s.page;
            line.size = s.size;
            line.region = s.region;
            lines.push_back(line);
        }
        // Groups hold indexes into the specs, so blocks can be built only once all lines exist.
        // Their order is the reading order and may differ from the order of the lines.
        for (const auto& g : groups)
            blocks.push_back(
                make_text_block(g, lines, builder.model(), context, StructureOptions{}));
    }

    // Changes the blocks in place, so a second call starts from the result of the first. Images
    // must be in the builder before the call.
    std::string place(float body_size = 10) {
        place_images(blocks, lines, builder.model(), body_size, StructureOptions{});
        return dump();
    }

    // An image prints as its index in the model and its page; a leading K marks a block with
    // keep_whole set, which the tests expect on captions.
    std::string dump() const {
        std::string out;
        for (const LayoutBlock& b : blocks) {
            if (b.kind == BlockKind::image)
                out += "img" + std::to_string(b.image_index) + " p" + std::to_string(b.page) + "\n";
            else
                out += (b.keep_whole ? "K " : "") + dump_runs(b.runs) + "\n";
        }
        return out;
    }
};

// Only the start of the line counts: leading spaces are skipped, case matters, "Fig" needs its
// dot, and no number is required, so "Figures of speech" passes too.
TEST(Figures, CaptionLinePrefixes) {
    const std::pair<const char*, bool> cases[] = {
        {"Figure 3: a plot", true}, {"  Fig. 2", true},  {"Figures of speech", true},
        {"Рис. 4", true},           {"Рисунок", true},   {"figure 3", false},
        {"Fig 2", false},           {"A Figure", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) {
        Flow flow({{text, 100}}, {});
        EXPECT_EQ(expected, is_caption_line(flow.lines[0], flow.builder.model())) << text;
    }
}

// Both blocks run from page 0 to page 1, but only the one that opens with a caption prefix is cut.
// The second half of the caption takes the page of its own line, while the body paragraph stays in
// one piece.
TEST(Figures, SplitsCaptionAtPageChange) {
    Flow flow({{"Figure 1: the end of", 700, 0},
               {"the caption.", 100, 1},
               {"Body on", 720, 0},
               {"the next page.", 112, 1}},
              {{0, 1}, {2, 3}});
    split_caption_blocks(flow.blocks, flow.lines, flow.builder.model(), flow.context,
                         StructureOptions{});
    EXPECT_EQ("[]Figure 1: the end of\n[]the caption.\n[]Body on the next page.\n", flow.dump());
    EXPECT_EQ(1, flow.blocks[1].page);
}

TEST(Figures, PlacesImagesByPageRegionAndTop) {
    {
        Flow flow({{"Page zero.", 100, 0}, {"Page two.", 100, 2}}, {{0}, {1}});
        EXPECT_EQ("[]Page zero.\n[]Page two.\n", flow.place());  // no images: untouched
        // The artifact image is never placed but still takes index 0, which is why the next image
        // prints as img1.
        flow.builder.image(0, 72, 300, 300, 400).artifact = true;
        EXPECT_EQ("[]Page zero.\n[]Page two.\n", flow.place());
        flow.builder.image(1, 72, 300, 300, 400);  // a page without text
        EXPECT_EQ("[]Page zero.\nimg1 p1\n[]Page two.\n", flow.place());
    }
    {
        // Two regions side by side; an image above region 1's text, one below all text.
        Flow flow({{"Left top.", 100, 0, 10, 0, 72, 290},
                   {"Right top.", 300, 0, 10, 1, 320, 540},
                   {"Left end.", 400, 0, 10, 0, 72, 290},
                   {"Next page.", 100, 1}},
                  {{0}, {2}, {1}, {3}});
        // The image at 150 to 250 lies over the right column, so it goes before "Right top." at
        // 300 and not between the two left lines, though its top falls between theirs. The second
        // image, at 600, lies under the left column yet comes after the right column's text, as
        // the last item of page 0.
        flow.builder.image(0, 320, 150, 540, 250);
        flow.builder.image(0, 72, 600, 290, 700);
        EXPECT_EQ("[]Left top.\n[]Left end.\nimg0 p0\n[]Right top.\nimg1 p0\n[]Next page.\n",
                  flow.place());
    }
    {
        // One insert position: page, then top, then left; equal boxes keep model order.
        Flow flow({{"Text.", 100, 1}}, {{0}});
        // All four go before the only block, which is on page 1. Top 100 precedes top 300, and at
        // top 100 left 72 precedes left 300, giving 2, 3, 0, 1.
        flow.builder.image(0, 300, 100, 400, 200);
        flow.builder.image(0, 72, 300, 200, 400);
        flow.builder.image(0, 72, 100, 200, 200);
        flow.builder.image(0, 72, 100, 200, 200);
        EXPECT_EQ("img2 p0\nimg3 p0\nimg0 p0\nimg1 p0\n[]Text.\n", flow.place());
    }
}

TEST(Figures, FindsCaptionsBelowThenAbove) {
    struct Case {
        const char* name;
        std::vector<FiguresLineSpec> lines;
        const char* expected;
    };
    // The image spans 200 to 300 vertically. A line at 318 is 18 below it and near enough, one at
    // 330 is not. Size 8 against body size 10 needs no prefix, body-size text does. When the line
    // below fails, the one ending at 200 just above is tried, and the image is still put before
    // its caption.
    const Case cases[] = {
        {"small type below",
         {{"Body before.", 100}, {"A small note.", 318, 0, 8}, {"Body after.", 400}},
         "[]Body before.\nimg0 p0\nK []A small note.\n[]Body after.\n"},
        {"body size below needs a prefix",
         {{"Body before.", 100}, {"Figure 1", 318}, {"Body after.", 400}},
         "[]Body before.\nimg0 p0\nK []Figure 1\n[]Body after.\n"},
        {"body size below without prefix, caption above",
         {{"Fig. 1 above", 190, 0, 10}, {"Plain text.", 318}, {"Body after.", 400}},
         "img0 p0\nK []Fig. 1 above\n[]Plain text.\n[]Body after.\n"},
        {"too far below",
         {{"Body before.", 100}, {"A small note.", 330, 0, 8}},
         "[]Body before.\nimg0 p0\n[]A small note.\n"},
        {"no horizontal overlap",
         {{"Body before.", 100}, {"A small note.", 318, 0, 8, 0, 400, 500}},
         "[]Body before.\nimg0 p0\n[]A small note.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<int32_t>> groups;
        for (size_t i = 0; i < c.lines.size(); ++i) groups.push_back({static_cast<int32_t>(i)});
        Flow flow(c.lines, groups);
        flow.builder.image(0, 72, 200, 300, 300);
        EXPECT_EQ(c.expected, flow.place()) << c.name;
    }
    // The caption below the first image is taken: the second image's search above ends there.
    Flow flow({{"Figure 1", 305}, {"Body.", 600}}, {{0}, {1}});
    // "Figure 1" spans 305 to 315, so it lies 5 below the first image and 5 above the second. It
    // must be used once only, by the first.
    flow.builder.image(0, 72, 200, 300, 300);
    flow.builder.image(0, 72, 320, 300, 420);
    EXPECT_EQ("img0 p0\nK []Figure 1\nimg1 p0\n[]Body.\n", flow.place());
}

TEST(Figures, NearestRegionSweep) {
    Flow flow({{"a", 100, 0, 10, 0, 72, 200},
               {"b", 100, 0, 10, 1, 300, 400},
               {"c", 500, 0, 10, 2, 72, 400}},
              {{0}, {1}, {2}});
    PlacementIndex index = build_placement_index(flow.blocks, flow.lines);
    // Distances run from the image's centre: x is 220 here, 20 from region 0's right edge at 200
    // and 80 from region 1's left edge at 300. The next image is centred on 250, which gives 50
    // both ways.
    flow.builder.image(0, 210, 95, 230, 105);   // nearer region 0 (dx 20 vs 80)
    flow.builder.image(0, 240, 95, 260, 105);   // equal distance 50: smaller region wins
    flow.builder.image(0, 300, 480, 310, 490);  // just above region 2
    flow.builder.image(1, 0, 0, 1, 1);          // no regions on page 1
    EXPECT_EQ((std::vector<int32_t>{0, 0, 2, -1}),
              assign_image_regions(index, flow.builder.model()));
}

}  // namespace
