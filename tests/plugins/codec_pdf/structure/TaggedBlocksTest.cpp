/*
 * Checks how a tagged structure tree becomes blocks: the order of headings, paragraphs, lists,
 * images and notes, the place of content outside the tree, and when a tree is refused. Cases fill
 * a TaggedModel, pass it to build_structure and compare the flat string made by dump. List levels
 * are tested on the list builder directly, and refusal on build_from_struct_tree as well as
 * through build_structure. The element numbers 1 and 2 written in the cases hold only if
 * usable_root is the first to add elements to the model.
 */
#include "structure/TaggedBlocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "TaggedTree.h"
#include "structure/LineBuilder.h"
#include "structure/StructureRecovery.h"

namespace {

using namespace pdfimport;
using structuretest::TaggedModel;

std::string text_of(const std::vector<InlineRun>& runs) {
    // Runs are joined without a separator, so a missing or doubled space between them shows up in
    // the comparison.
    std::string out;
    for (const InlineRun& run : runs) out += run.text;
    return out;
}

// Blocks as "k<kind> p<page>:<text>", lists as "L[level/kind/style/start:text, ...]",
// images as "I<index>".
std::string dump(const StructuredDocument& document) {
    std::string out;
    for (const StructuredBlock& b : document.blocks) {
        if (!out.empty()) out += " | ";
        if (b.kind == BlockKind::image) {
            // The number is the image's index in the model, which lets a case tell which of
            // several images was placed.
            out += "I" + std::to_string(b.image_index);
        } else if (b.kind == BlockKind::list) {
            out += "L[";
            for (size_t k = 0; k < b.items.size(); ++k) {
                const StructuredListItem& item = b.items[k];
                if (k) out += ", ";
                // Each item prints its own start, so a list that begins at 4 shows 4 on every
                // entry.
                out += std::to_string(item.level) + "/" + std::to_string(item.list_kind) + "/" +
                       std::to_string(item.number_style) + "/" + std::to_string(item.start) + ":" +
                       text_of(item.runs);
            }
            out += "]";
        } else {
            out += "k" + std::to_string(static_cast<int>(b.kind)) + " p" + std::to_string(b.page) +
                   ":" + text_of(b.runs);
        }
    }
    return out;
}

struct BlockCase {
    const char* name;
    std::function<void(TaggedModel&)> build;
    const char* blocks;
};

// Every case holds a heading under a group element so that the tree is usable.
void usable_root(TaggedModel& t, int32_t page = 0) {
    // In a fresh model Document becomes element 1 and H1 element 2, after the root at 0, and the
    // cases use these numbers directly. The group element matters: a heading placed right under
    // the root is refused in RefusedAndCancelledTrees.
    t.text(t.chain(0, {"Document", "H1"}), "Title", page);
}

TEST(TaggedBlocks, ItemsLeftoversImagesAndNotesInPlace) {
    const std::vector<BlockCase> cases = {
        {"untagged text follows the last tagged block of its page", [](TaggedModel& t) {
             // Page 1 holds nothing but untagged text, so its block has no tagged neighbour there
             // and goes between the blocks of pages 0 and 2.
             usable_root(t);
             const int32_t doc = 1;
             t.text(t.add(doc, "P"), "tagged", 0);
             t.skip(0, 20);
             t.text(-1, "untagged.", 0);
             t.text(-1, "loose.", 1);
             t.text(t.add(doc, "P"), "later", 2);
         }, "k1 p0:Title | k0 p0:tagged | k0 p0:untagged. | k0 p1:loose. | k0 p2:later"},
        {"untagged text before the first tagged block comes first", [](TaggedModel& t) {
             // The heading goes on page 1, so page 0 has no tagged block that the opening text
             // could follow.
             t.text(-1, "opening", 0);
             usable_root(t, 1);
         }, "k0 p0:opening | k1 p1:Title"},
        {"a free image stands between the untagged paragraphs around it", [](TaggedModel& t) {
             usable_root(t);
             t.skip(0, 20);
             t.text(-1, "above", 0);
             t.image(-1, 0, 120);
             t.skip(0, 80);
             t.text(-1, "below", 0);
         }, "k1 p0:Title | k0 p0:above | I0 | k0 p0:below"},
        {"an image level with a paragraph's first line comes after it", [](TaggedModel& t) {
             usable_root(t);
             t.skip(0, 20);
             const int32_t r = t.text(-1, "level", 0);
             // The image gets exactly the top of the run, a tie that the text wins.
             t.image(-1, 0, t.model.runs[static_cast<size_t>(r)].top);
         }, "k1 p0:Title | k0 p0:level | I0"},
        {"artifact images never, figure images once where the figure stands", [](TaggedModel& t) {
             // The tree is made by hand here because the figure has to stand before the heading.
             // Its image on page 1 comes out ahead of the heading on page 0, so the order of the
             // tree decides and not the page. The second image, once flagged as an artifact, gives
             // no block.
             const int32_t doc = t.add(0, "Document");
             const int32_t f = t.add(doc, "Figure");
             t.image(f, 1, 300);
             t.text(t.add(doc, "H1"), "After", 0);
             t.image(-1, 0, 400);
             t.model.images.back().artifact = true;
         }, "I0 | k1 p0:After"},
        {"a paragraph over two pages is one block on the first", [](TaggedModel& t) {
             usable_root(t);
             // One element holds runs of pages 1 and 2. The block takes the page of the first run,
             // and a space is put between the two parts.
             const int32_t p = t.add(1, "P");
             t.text(p, "starts here and", 1);
             t.text(p, "ends here", 2);
         }, "k1 p0:Title | k0 p1:starts here and ends here"},
        {"notes come last in page order", [](TaggedModel& t) {
             usable_root(t);
             // The tree lists the note of page 2 before that of page 1 and both before the body,
             // so the expected order shows the notes sorted by page and moved to the end.
             t.text(t.add(1, "Note"), "second", 2);
             t.text(t.add(1, "Note"), "first", 1);
             t.text(t.add(1, "P"), "body", 2);
         }, "k1 p0:Title | k0 p2:body | k4 p1:first | k4 p2:second"},
        {"a blank paragraph gives no block", [](TaggedModel& t) {
             usable_root(t);
             t.text(t.add(1, "P"), "   ", 0);
         }, "k1 p0:Title"},
        {"no text: only the images of figures and the free ones", [](TaggedModel& t) {
             const int32_t doc = t.add(0, "Document");
             // The heading holds no run, so the model has no text at all, yet the tree is still
             // used. The figure's image at 300 comes before the free one at 100.
             t.add(doc, "H1");
             t.image(t.add(doc, "Figure"), 0, 300);
             t.image(-1, 0, 100);
         }, "I0 | I1"},
        {"contents paragraphs lose leaders and page numbers, a caption in them stays whole",
         [](TaggedModel& t) {
             usable_root(t);
             const int32_t toc = t.add(1, "TOC");
             for (const char* entry : {"Introduction", "Methods", "Results"}) {
                 const int32_t p = t.chain(toc, {"TOCI", "P"});
                 t.text(p, entry);
                 // The leader belongs to no element and is made an artifact, so the paragraph
                 // itself holds just the title and the number, with a wide gap between them.
                 t.append(-1, ". . . . . . . .", 10);
                 t.model.runs.back().artifact = true;
                 // The gap is worked out from the right edge of the last run, so that the numbers
                 // of the three entries line up at x 460 despite titles of different length.
                 t.append(p, "3", 460 - t.model.runs.back().right);
             }
             // The caption is a direct child of TOC and its dots are part of its text; they stay,
             // since only the entries are trimmed.
             t.text(t.add(toc, "Caption"), "Figures . . . . . . 9");
         }, "k1 p0:Title | k0 p0:Introduction | k0 p0:Methods | k0 p0:Results | "
            "k0 p0:Figures . . . . . . 9"},
    };
    // Untagged text is most of these small documents: the share rule is set aside.
    StructureOptions options;
    options.struct_min_tagged_share = 0;
    for (const BlockCase& c : cases) {
        TaggedModel t;
        c.build(t);
        const StructuredDocument document = build_structure(t.model, options);
        // The same dump could also come from the recovery without a tree, so the flag is checked
        // as well.
        EXPECT_TRUE(document.used_struct_tree) << c.name;
        EXPECT_EQ(c.blocks, dump(document)) << c.name;
    }
}

// A list of entries "marker text" (marker empty: none) under one L with the numbering given;
// a marker in brackets is the entry's Lbl instead.
void tagged_list(TaggedModel& t, const std::vector<std::string>& entries,
                 const std::string& numbering = "") {
    usable_root(t);
    const int32_t l = t.add(1, "L", numbering);
    for (const std::string& e : entries) {
        const int32_t li = t.add(l, "LI");
        // Splits at the first space: "a) one" gives the marker "a)" and the text "one", and a
        // leading space gives an empty marker. Each entry needs a space: without one, npos + 1
        // wraps to 0 and marker and text would both be the whole entry.
        const size_t space = e.find(' ');
        const std::string marker = e.substr(0, space);
        const std::string text = e.substr(space + 1);
        // The length test keeps a bare [] from being taken for a label with no text.
        if (marker.size() > 2 && marker.front() == '[') {
            const int32_t lbl = t.add(li, "Lbl");
            t.text(lbl, marker.substr(1, marker.size() - 2));
            t.append(t.add(li, "LBody"), text, 4);
        } else if (!marker.empty()) {
            t.text(li, marker);
            // With no text after it, the marker stays the only run of the entry, as the lone
            // bullet case needs.
            if (!text.empty()) t.append(li, text, 4);
        } else {
            t.text(li, text);
        }
    }
}

TEST(TaggedBlocks, ListsTakeNumberingFromMarkersLabelsAndListNumbering) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string numbering;
        const char* list;
    };
    // The numbers before a text are level, kind, style and start. UpperRoman changes the style
    // from 1 to 4, but the letters are still recognised and removed. Decimal turns bullets from
    // kind 0 into kind 1, while an unknown value such as Circle leaves them at 0. Labels 4. and 5.
    // make both items carry the start 4.
    const std::vector<Case> cases = {
        {"letters without ListNumbering", {"a) one", "b) two", "c) three"}, "",
         "L[1/1/1/1:one, 1/1/1/1:two, 1/1/1/1:three]"},
        {"letters under UpperRoman", {"a) one", "b) two", "c) three"}, "UpperRoman",
         "L[1/1/4/1:one, 1/1/4/1:two, 1/1/4/1:three]"},
        {"bullets under Decimal", {"\xE2\x80\xA2 one", "\xE2\x80\xA2 two"}, "Decimal",
         "L[1/1/0/1:one, 1/1/0/1:two]"},
        {"labels 4. and 5. under Decimal", {"[4.] four", "[5.] five"}, "Decimal",
         "L[1/1/0/4:four, 1/1/0/4:five]"},
        {"unknown ListNumbering keeps the bullets", {"\xE2\x80\xA2 one"}, "Circle",
         "L[1/0/0/1:one]"},
        // A label with no body makes no line: the entry is dropped and the numbering goes on.
        {"an entry of only its label is dropped", {"1. one", "[\xE2\x80\xA2] ", "2. two"}, "",
         "L[1/1/0/1:one, 1/1/0/1:two]"},
        // A bullet with no text after it is no marker (its gap test fails): the entry shows it.
        {"a lone bullet stays as the item's text", {"1. one", "\xE2\x80\xA2 "}, "",
         "L[1/1/0/1:one, 1/0/0/1:\xE2\x80\xA2]"},
    };
    for (const Case& c : cases) {
        TaggedModel t;
        tagged_list(t, c.entries, c.numbering);
        const StructuredDocument document = build_structure(t.model, StructureOptions{});
        // The heading added by usable_root comes before each list, so it is put in front of the
        // expected text here and not repeated in the table.
        EXPECT_EQ(std::string("k1 p0:Title | ") + c.list, dump(document)) << c.name;
    }
}

// Entries made directly, with the depths given, through the list builder.
std::string list_levels(const std::vector<int32_t>& depths, int32_t max_level,
                        const std::vector<std::string>& texts = {}) {
    TaggedModel t;
    TaggedItem item;
    item.kind = TaggedKind::list;
    // When texts is given it is indexed by k, so it needs a string for each depth.
    for (size_t k = 0; k < depths.size(); ++k) {
        TaggedListEntry entry;
        entry.depth = depths[k];
        // An empty text stands for an entry that holds no line.
        if (texts.empty() || !texts[k].empty())
            entry.runs.push_back(t.text(-1, texts.empty() ? "item" + std::to_string(k) : texts[k]));
        item.list_entries.push_back(entry);
    }
    StructureOptions options;
    options.max_level = max_level;
    // The order matters: lines are built once all runs exist, the index is built from those lines,
    // and the context needs both together with the page decorations and marks.
    const std::vector<LayoutLine> lines = build_lines(t.model, 0, options);
    TaggedContentIndex index = build_tagged_content_index(t.model, lines);
    InlineStyleContext inline_context = index_page_decorations(t.model, 0, options);
    const PageMarks marks = collect_page_marks(t.model, options);
    TaggedBlockContext context{t.model, index, inline_context, options, marks,
                               dominant_run_size(t.model), 0};
    std::vector<LayoutLine> line_list;
    const LayoutBlock block = build_tagged_list(context, item, line_list);
    std::string out;
    // Levels are written as bare digits, so "1231" means 1, 2, 3, 1; this is readable only while
    // levels stay below 10.
    for (const StructuredListItem& i : block.items) out += std::to_string(i.level);
    return out + " lines " + std::to_string(block.lines.size());
}

TEST(TaggedBlocks, ListLevelsGoOneDeeperAtATime) {
    // The first 3 follows level 1 and may rise only to 2; the second 3 then reaches 3, and the
    // last entry falls straight back to 1. With a maximum of 2 in the next check, the third entry
    // stays at 2.
    EXPECT_EQ("1231 lines 4", list_levels({1, 3, 3, 1}, 6));
    EXPECT_EQ("1221 lines 4", list_levels({1, 3, 3, 1}, 2));
    // No level is deeper than 1 when max_level is 0 or below, and no state is missed.
    EXPECT_EQ("1111 lines 4", list_levels({1, 3, 3, 1}, 0));
    // A first depth of 2 also starts at level 1, and a negative maximum acts like 1.
    EXPECT_EQ("1111 lines 4", list_levels({2, 5, 3, 1}, -3));
    // An entry without lines raises nothing.
    EXPECT_EQ("12 lines 2", list_levels({1, 2, 3}, 6, {"one", "", "two"}));
}

TEST(TaggedBlocks, RefusedAndCancelledTrees) {
    TaggedModel flat;
    flat.text(flat.add(0, "H1"), "Title");  // depth 2
    std::vector<std::string> warnings;
    const std::vector<LayoutLine> lines = build_lines(flat.model, 0, StructureOptions{});
    // A refusal gives no blocks and leaves the warnings untouched. The struct_tree_rejected entry
    // appears only in the result of build_structure, which then recovers the page without the
    // tree, so the H1 text becomes a plain paragraph.
    TaggedResult refused = build_from_struct_tree(flat.model, lines, 0, StructureOptions{}, warnings);
    EXPECT_FALSE(refused.accepted);
    EXPECT_TRUE(refused.blocks.empty());
    EXPECT_TRUE(warnings.empty());
    StructuredDocument document = build_structure(flat.model, StructureOptions{});
    EXPECT_FALSE(document.used_struct_tree);
    ASSERT_FALSE(document.warnings.empty());
    EXPECT_EQ("struct_tree_rejected", document.warnings.front());
    EXPECT_EQ("k0 p0:Title", dump(document));

    StructureOptions off;
    // With the tree switched off no attempt is made, so there is nothing to reject and no warning,
    // even for a tree that would be refused.
    off.use_struct_tree = false;
    EXPECT_TRUE(build_structure(flat.model, off).warnings.empty());

    TaggedModel good;
    usable_root(good);
    StructureOptions cancel;
    cancel.is_cancelled = [] { return true; };
    // The lines are made with options that do not cancel, so the cancellation is met inside
    // build_from_struct_tree and not before it.
    const std::vector<LayoutLine> good_lines = build_lines(good.model, 0, StructureOptions{});
    TaggedResult cancelled = build_from_struct_tree(good.model, good_lines, 0, cancel, warnings);
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_TRUE(cancelled.blocks.empty());

    // Cancelled inside the tagged path: the driver ends as cancelled, with no rejection.
    int calls = 0;
    StructureOptions later;
    // The first poll passes and the later ones cancel. A cancelled tree must not be mistaken for a
    // refused one: that would bring the rejection warning and the text recovered without the tree.
    later.is_cancelled = [&calls] { return ++calls > 1; };
    document = build_structure(good.model, later);
    EXPECT_TRUE(document.cancelled);
    EXPECT_TRUE(document.blocks.empty());
    EXPECT_TRUE(document.warnings.empty());
}

// Hostile trees: children pointing backwards, cycles, 70 levels, one element under two
// parents, every run an artifact.
TEST(TaggedBlocks, HostileTreesAreBounded) {
    struct Case {
        const char* name;
        std::function<void(TaggedModel&)> build;
        bool used;
        const char* blocks;
    };
    const std::vector<Case> cases = {
        {"children pointing backwards", [](TaggedModel& t) {
             usable_root(t);
             // The heading gets its own parent and the root as children, and its text must still
             // come out once.
             t.model.struct_elements[2].kids.push_back({1, -1, -1});
             t.model.struct_elements[2].kids.push_back({0, -1, -1});
         }, true, "k1 p0:Title"},
        {"a cycle through every element", [](TaggedModel& t) {
             usable_root(t);
             const int32_t p = t.add(1, "P");
             t.text(p, "body");
             // The root is among these elements, so it becomes its own child too; the line below
             // does the same for the paragraph.
             for (auto& e : t.model.struct_elements) e.kids.push_back({0, -1, -1});
             t.model.struct_elements[static_cast<size_t>(p)].kids.push_back({p, -1, -1});
         }, true, "k1 p0:Title | k0 p0:body"},
        {"70 levels", [](TaggedModel& t) {
             // The whole tree is one deep chain. It is refused, and the text comes out as a
             // paragraph of the ordinary recovery.
             int32_t e = t.add(0, "L");
             for (int k = 0; k < 70; ++k) e = t.add(e, "Div");
             t.text(e, "deep");
         }, false, "k0 p0:deep"},
        {"70 levels under a usable top", [](TaggedModel& t) {
             usable_root(t);
             t.text(-1, "x");
             int32_t e = 1;
             for (int k = 0; k < 70; ++k) e = t.add(e, "Div");
             // Id 77 ties the loose x to the element at the bottom of the chain. That element lies
             // too deep to give a block, so x is handled like untagged text and follows the
             // heading, while the tree itself stays in use.
             t.reference(e, 0, 77);
             t.model.runs.back().mcid = 77;
         }, true, "k1 p0:Title | k0 p0:x"},
        {"one element under two parents", [](TaggedModel& t) {
             usable_root(t);
             const int32_t a = t.add(1, "Div");
             const int32_t p = t.add(a, "P");
             t.text(p, "shared");
             // The paragraph is now a child of both the Div and the Document, but its text may
             // appear only once.
             t.model.struct_elements[1].kids.push_back({p, -1, -1});
         }, true, "k1 p0:Title | k0 p0:shared"},
        {"every run an artifact", [](TaggedModel& t) {
             usable_root(t);
             t.text(t.add(1, "P"), "hidden");
             // The heading is hidden along with the paragraph. The tree is still accepted, but no
             // text is left for a block, so the dump is empty.
             for (TextRun& run : t.model.runs) run.artifact = true;
         }, true, ""},
    };
    for (const Case& c : cases) {
        TaggedModel t;
        c.build(t);
        const StructuredDocument document = build_structure(t.model, StructureOptions{});
        EXPECT_EQ(c.used, document.used_struct_tree) << c.name;
        EXPECT_EQ(c.blocks, dump(document)) << c.name;
    }
}

}  // namespace
