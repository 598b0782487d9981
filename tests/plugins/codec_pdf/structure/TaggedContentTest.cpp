/*
 * Checks how a PDF structure tree is judged and turned into document items, using small trees
 * built by hand instead of PDF files. Each case is a function that fills a fresh TaggedModel with
 * elements and runs; the model then yields one layout line per non-artifact run, and both go into
 * build_tagged_content_index. One table asks struct_tree_is_usable for a yes or no; the other
 * walks the tree with StructWalker and compares the items, printed as one string. Element 0 is the
 * root made by the TaggedModel constructor, and the number returned by add or chain is the parent
 * for what goes below it.
 */
#include "structure/TaggedContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TaggedTree.h"

namespace {

using namespace pdfimport;
using structuretest::TaggedModel;

// The lines come first because the index is built from them. Line numbers equal run numbers only
// while no earlier run is an artifact, as lines_per_run skips those.
bool usable(const TaggedModel& t) {
    const std::vector<LayoutLine> lines = t.lines_per_run();
    TaggedContentIndex index = build_tagged_content_index(t.model, lines);
    return struct_tree_is_usable(t.model, index, StructureOptions{});
}

struct AcceptCase {
    const char* name;
    std::function<void(TaggedModel&)> build;
    bool usable;
};

TEST(TaggedAcceptance, DepthRolesShareAndOrder) {
    const std::vector<AcceptCase> cases = {
        {"no elements", [](TaggedModel& t) {
             t.text(-1, "text");
             // Removes even the root that the constructor added, so the check meets an empty
             // element list and not a root without children.
             t.model.struct_elements.clear();
         }, false},
        {"root, heading, content: depth 2",
         [](TaggedModel& t) { t.text(t.add(0, "H1"), "Title"); }, false},
        {"root, group, heading, content: depth 3",
         [](TaggedModel& t) { t.text(t.chain(0, {"Document", "H1"}), "Title"); }, true},
        {"no heading or list role",
         [](TaggedModel& t) { t.text(t.chain(0, {"Document", "Sect", "P"}), "Text"); }, false},
        {"a list item is a structure role",
         [](TaggedModel& t) { t.text(t.chain(0, {"Document", "LI"}), "Item"); }, true},
        {"H7 is no heading role",
         [](TaggedModel& t) { t.text(t.chain(0, {"Document", "H7"}), "Text"); }, false},
        {"800 of 1000 characters tagged", [](TaggedModel& t) {
             // 800 of 1000 is exactly 0.8 and is refused, while 801 in the next case passes: the
             // tagged share must be above 80 percent, not equal to it. The element chain is the
             // one accepted above, so the share alone decides.
             t.text(t.chain(0, {"Document", "H1"}), std::string(800, 'a'));
             t.text(-1, std::string(200, 'b'));
         }, false},
        {"801 of 1000 characters tagged", [](TaggedModel& t) {
             t.text(t.chain(0, {"Document", "H1"}), std::string(801, 'a'));
             t.text(-1, std::string(199, 'b'));
         }, true},
        {"artifact characters do not count", [](TaggedModel& t) {
             t.text(t.chain(0, {"Document", "H1"}), std::string(10, 'a'));
             t.text(-1, std::string(990, 'b'));
             // Once marked, the 990 characters leave the count and the share is 10 of 10; counted,
             // it would be 10 of 1000 and fail.
             t.model.runs.back().artifact = true;
         }, true},
        {"every run an artifact", [](TaggedModel& t) {
             t.text(t.chain(0, {"Document", "H1"}), "Title");
             // No run is left to count, so the share has a total of zero, and that must not be
             // taken for a share of 0.
             t.model.runs.back().artifact = true;
         }, true},
        {"first lines 10, 3, 11, 12: 2 forward steps of 3", [](TaggedModel& t) {
             const int32_t h = t.chain(0, {"Document", "H1"});
             std::vector<int32_t> runs;
             // Thirteen untagged runs in an empty model, so run k is also line k, from 0 to 12.
             // Their text is empty, which keeps the character share out of this case.
             for (int k = 0; k < 13; ++k) runs.push_back(t.text(-1, ""));
             // The heading's kids name the lines in this order: 10 to 3 goes back, 3 to 11 and 11
             // to 12 go forward. Two steps of three, about 0.67, are too few.
             for (const int line : {10, 3, 11, 12}) {
                 TextRun& run = t.model.runs[static_cast<size_t>(runs[static_cast<size_t>(line)])];
                 // text gave these runs no MCID, so it is set by hand. The same number must go
                 // into the reference below, or the run stays untied to the heading.
                 run.mcid = 100 + line;
                 t.reference(h, 0, run.mcid);
             }
         }, false},
        {"first lines 3, 10, 11, 12: all steps forward", [](TaggedModel& t) {
             const int32_t h = t.chain(0, {"Document", "H1"});
             std::vector<int32_t> runs;
             for (int k = 0; k < 13; ++k) runs.push_back(t.text(-1, ""));
             for (const int line : {3, 10, 11, 12}) {
                 TextRun& run = t.model.runs[static_cast<size_t>(runs[static_cast<size_t>(line)])];
                 run.mcid = 100 + line;
                 t.reference(h, 0, run.mcid);
             }
         }, true},
        {"children pointing backwards and at themselves are ignored", [](TaggedModel& t) {
             const int32_t d = t.add(0, "Document");
             t.text(t.add(d, "H1"), "Title");
             // A kid is an element number, a page and an MCID, with -1 where unused. Here d is 1,
             // so the three bad kids name an earlier element, d itself and an element past the
             // end; followed, the first two would go round without end and the last would read
             // outside the vector.
             t.model.struct_elements[static_cast<size_t>(d)].kids.push_back({0, -1, -1});
             t.model.struct_elements[static_cast<size_t>(d)].kids.push_back({d, -1, -1});
             t.model.struct_elements[static_cast<size_t>(d)].kids.push_back({99, -1, -1});
         }, true},
        {"content below 70 levels is cut at 64", [](TaggedModel& t) {
             int32_t e = t.add(0, "L");
             // The root, L and 70 Div make 72 nested elements, so the text hangs well below the
             // cut and must not make the tree usable.
             for (int k = 0; k < 70; ++k) e = t.add(e, "Div");
             t.text(e, "deep");
         }, false},
    };
    for (const AcceptCase& c : cases) {
        TaggedModel t;
        c.build(t);
        EXPECT_EQ(c.usable, usable(t)) << c.name;
    }
}

// Items as text: P paragraph, H<level> heading, C caption, I<image> image, N note, L[...] list
// with depth/label:text per entry; a leading T marks items finished inside contents.
std::string walk(const TaggedModel& t) {
    const std::vector<LayoutLine> lines = t.lines_per_run();
    TaggedContentIndex index = build_tagged_content_index(t.model, lines);
    StructWalker walker(t.model, index);
    walker.walk_struct_children(0, 0, 1);
    // The space between runs tells one item of three runs, "P:a b c", from three items, "P:a | P:b
    // | P:c".
    const auto texts = [&](const std::vector<int32_t>& runs) {
        std::string out;
        for (const int32_t r : runs) {
            if (!out.empty()) out += " ";
            out += t.model.runs[static_cast<size_t>(r)].text;
        }
        return out;
    };
    std::string out;
    const auto add = [&](const TaggedItem& item) {
        if (!out.empty()) out += " | ";
        if (item.in_contents) out += "T";
        switch (item.kind) {
            case TaggedKind::heading: out += "H" + std::to_string(item.heading_level) + ":"; break;
            case TaggedKind::image: out += "I" + std::to_string(item.image_index); return;
            case TaggedKind::note: out += "N:"; break;
            case TaggedKind::list: {
                out += "L[";
                for (size_t k = 0; k < item.list_entries.size(); ++k) {
                    const TaggedListEntry& e = item.list_entries[k];
                    if (k) out += ", ";
                    out += std::to_string(e.depth) + "/" + e.label + ":" + texts(e.runs);
                }
                out += "]";
                return;
            }
            default: out += item.caption ? "C:" : "P:";
        }
        out += texts(item.runs);
    };
    for (const TaggedItem& item : walker.items()) add(item);
    // The walker keeps notes apart and they are printed last, so a note standing between a and b
    // still comes out as "P:a b | N:n".
    for (const TaggedItem& item : walker.notes()) add(item);
    return out;
}

struct WalkCase {
    const char* name;
    std::function<void(TaggedModel&)> build;
    const char* items;
};

TEST(TaggedRoleWalk, ElementsBecomeItems) {
    const std::vector<WalkCase> cases = {
        {"H in the root", [](TaggedModel& t) { t.text(t.add(0, "H"), "a"); }, "H1:a"},
        {"H in 3 Sect", [](TaggedModel& t) { t.text(t.chain(0, {"Sect", "Sect", "Sect", "H"}), "a"); },
         "H3:a"},
        {"H in 8 Sect", [](TaggedModel& t) {
             // The level follows the number of Sect around the H, but eight of them stop at 6.
             t.text(t.chain(0, {"Sect", "Sect", "Sect", "Sect", "Sect", "Sect", "Sect", "Sect", "H"}),
                    "a");
         }, "H6:a"},
        {"H7 and h1 are groups", [](TaggedModel& t) {
             t.text(t.add(0, "H7"), "a");
             t.text(t.add(0, "h1"), "b");
             t.text(t.add(0, "H2"), "c");
         }, "P:a | P:b | H2:c"},
        {"loose text around a Span is one paragraph", [](TaggedModel& t) {
             const int32_t s = t.add(0, "Sect");
             t.text(s, "a");
             t.text(t.add(s, "Span"), "b");
             t.text(s, "c");
         }, "P:a b c"},
        {"loose text around a table is split", [](TaggedModel& t) {
             const int32_t s = t.add(0, "Sect");
             t.text(s, "a");
             t.text(t.chain(s, {"Table", "TR", "TD"}), "b");
             t.text(s, "c");
         }, "P:a | P:b | P:c"},
        {"a P holding a list", [](TaggedModel& t) {
             const int32_t p = t.add(0, "P");
             t.text(p, "a");
             t.text(t.chain(p, {"L", "LI"}), "b");
             t.text(p, "c");
         }, "P:a | L[1/:b] | P:c"},
        {"a figure with an image drops its text; its caption follows", [](TaggedModel& t) {
             const int32_t f = t.add(0, "Figure");
             // The caption stands before the image in the tree, yet has to follow it in the items.
             t.text(t.add(f, "Caption"), "cap");
             t.image(f, 0, 200);
             t.text(f, "label");
         }, "I0 | C:cap"},
        {"a figure with text only gives only its caption", [](TaggedModel& t) {
             const int32_t f = t.add(0, "Figure");
             t.text(f, "label");
             t.text(t.add(f, "Caption"), "cap");
         }, "C:cap"},
        {"nested lists at depths 1, 1, 2", [](TaggedModel& t) {
             const int32_t l = t.add(0, "L");
             t.text(t.add(l, "LI"), "a");
             const int32_t second = t.add(l, "LI");
             t.text(t.add(second, "LBody"), "b");
             // The inner list does not become an item of its own: its entry joins those of the
             // outer list, at depth 2.
             t.text(t.chain(second, {"L", "LI"}), "c");
         }, "L[1/:a, 1/:b, 2/:c]"},
        {"a label is kept apart from the body", [](TaggedModel& t) {
             const int32_t li = t.chain(0, {"L", "LI"});
             t.text(t.add(li, "Lbl"), "3.");
             t.text(t.add(li, "LBody"), "text");
         }, "L[1/3.:text]"},
        {"a note inside a P", [](TaggedModel& t) {
             const int32_t p = t.add(0, "P");
             t.text(p, "a");
             t.text(t.add(p, "Note"), "n");
             t.text(p, "b");
         }, "P:a b | N:n"},
        {"contents paragraphs are marked, a list in a contents item is not", [](TaggedModel& t) {
             const int32_t toc = t.add(0, "TOC");
             t.text(t.chain(toc, {"TOCI", "P"}), "entry");
             t.text(t.chain(toc, {"TOCI", "L", "LI"}), "item");
             t.text(t.add(0, "P"), "after");
         }, "TP:entry | L[1/:item] | P:after"},
        {"an element under two parents is walked once", [](TaggedModel& t) {
             const int32_t a = t.add(0, "Div");
             const int32_t p = t.add(a, "P");
             t.text(p, "once");
             // p is reached first through the Div; the extra kid of the root comes later and must
             // add nothing.
             t.model.struct_elements[0].kids.push_back({p, -1, -1});
         }, "P:once"},
        {"a cycle back to the root is ignored", [](TaggedModel& t) {
             const int32_t p = t.chain(0, {"Div", "P"});
             t.text(p, "a");
             t.model.struct_elements[static_cast<size_t>(p)].kids.push_back({0, -1, -1});
         }, "P:a"},
        {"a content referenced twice is handed out once", [](TaggedModel& t) {
             const int32_t p = t.add(0, "P");
             t.text(p, "a");
             // The H1 refers to the MCID the P has already taken, so it is left without content
             // and yields no item.
             t.reference(t.add(0, "H1"), 0, t.model.runs.back().mcid);
         }, "P:a"},
    };
    for (const WalkCase& c : cases) {
        TaggedModel t;
        c.build(t);
        EXPECT_EQ(c.items, walk(t)) << c.name;
    }
}

}  // namespace
