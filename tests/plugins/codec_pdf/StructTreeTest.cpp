// The tagged-structure reader over generated files, hostile trees included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// The bytes sit in a local vector that is gone on return, so callers use the result without the
// input behind it.
ExtractResult run_struct_tree(const std::string& pdf) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    PdfExtractor extractor([] { return int64_t{0}; });
    return extractor.extract(std::span<const uint8_t>(data.data(), data.size()), ExtractOptions{});
}

// Two pages (3 and 4); the catalog points at the structure tree root 10.
PdfBuilder tagged(const std::string& root, const std::string& catalog_extra = "") {
    // The root is passed as the whole text of object 10, so a test can also put something there
    // that is no dictionary. The tests need the catalog set here to win over the one from
    // simple_pages, hence the order.
    PdfBuilder b;
    b.simple_pages(2);
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R " + catalog_extra + " >>");
    b.object(10, root);
    return b;
}

// Expects status 0 even for broken trees: a bad structure tree must not fail the extraction.
std::vector<StructElement> tree_of(const PdfBuilder& b) {
    const ExtractResult r = run_struct_tree(b.build());
    EXPECT_EQ(0, r.status);
    return r.model.struct_elements;
}

// The kids as text: "e<index>" for an element, "<page>:<mcid>" for marked content.
std::string kids(const StructElement& e) {
    // Pages count from 0, so page object 3 prints as 0 and object 4 as 1. An element without kids
    // gives an empty string.
    std::string out;
    for (const StructKid& k : e.kids) {
        if (!out.empty()) out += ' ';
        out += k.element >= 0 ? "e" + std::to_string(k.element)
                              : std::to_string(k.page) + ":" + std::to_string(k.mcid);
    }
    return out;
}

}  // namespace

// Three outcomes: no root in the catalog and a root that is an array both give an empty list,
// while a bare root dictionary gives one element without kids.
TEST(PdfStructTree, RootsThatGiveNothingOrOnlyTheRoot) {
    PdfBuilder none;
    none.simple_pages(1);
    EXPECT_TRUE(tree_of(none).empty());
    EXPECT_TRUE(tree_of(tagged("[1 2 3]")).empty());
    const auto only = tree_of(tagged("<< /Type /StructTreeRoot >>"));
    ASSERT_EQ(1u, only.size());
    EXPECT_EQ("StructTreeRoot", only[0].type);
    EXPECT_TRUE(only[0].kids.empty());
}

TEST(PdfStructTree, KidsKeepTheirOrderAndPages) {
    // Element 11 on page 3 holds: MCID 0, an MCR on page 4, a child P, an MCR with Stm, an
    // OBJR and MCID 2. The second root kid has no page anywhere: its MCIDs are dropped.
    PdfBuilder b = tagged("<< /Type /StructTreeRoot /K [11 0 R 13 0 R] >>");
    // The MCR's own Pg wins over the element's, which puts MCID 5 on page 1. The MCR with Stm and
    // the OBJR leave no kid behind.
    b.object(11,
             "<< /S /Sect /Pg 3 0 R /K [0 << /Type /MCR /Pg 4 0 R /MCID 5 >> 12 0 R << /Type /MCR "
             "/Stm 20 0 R /MCID 7 >> << /Type /OBJR /Obj 20 0 R >> 2] >>");
    // Has no Pg of its own, so its MCIDs take page 0 from the parent, object 11.
    b.object(12, "<< /S /P /K [1 << /Type /MCR /MCID 3 >>] >>");
    b.object(13, "<< /S /P /K [4 6] >>");
    b.object(20, "<< >>");
    const auto t = tree_of(b);
    ASSERT_EQ(4u, t.size());
    // Indexes follow a depth-first read: object 11 is 1, its child 12 is 2, and only then comes 13
    // as 3.
    EXPECT_EQ("e1 e3", kids(t[0]));
    EXPECT_EQ("Sect", t[1].type);
    EXPECT_EQ("0:0 1:5 e2 0:2", kids(t[1]));
    EXPECT_EQ("P", t[2].type);
    EXPECT_EQ("0:1 0:3", kids(t[2]));
    // The element itself stays in the tree; only its kids without a page are lost.
    EXPECT_EQ("", kids(t[3]));
}

TEST(PdfStructTree, RoleMapping) {
    // Chains are followed, so A goes through C to H1. A string is no role name and leaves A as it
    // was, and #20 in a name is an escaped space.
    struct Case {
        std::string role_map;
        std::string type;
    } cases[] = {
        {"<< /A /P >>", "P"},
        {"<< /A /C /C /H1 >>", "H1"},
        {"<< /A /X /X /A >>", "A"},  // eight steps from A end at A
        {"<< /A (P) >>", "A"},
        {"<< /A /P#20x >>", "P x"},
    };
    for (const Case& c : cases) {
        PdfBuilder b = tagged("<< /Type /StructTreeRoot /RoleMap " + c.role_map + " /K 11 0 R >>");
        // The same element serves each case, so the role map alone decides the type found at index
        // 1.
        b.object(11, "<< /S /A /Pg 3 0 R /K 0 >>");
        const auto t = tree_of(b);
        ASSERT_EQ(2u, t.size()) << c.role_map;
        EXPECT_EQ(c.type, t[1].type) << c.role_map;
    }
}

TEST(PdfStructTree, ListNumbering) {
    // The attributes may be one dictionary or an array of them, and the numbering must be a name:
    // the string (Decimal) gives nothing.
    struct Case {
        std::string attributes;
        std::string numbering;
    } cases[] = {
        {"[<< /O /Layout >> << /O /List /ListNumbering /Decimal >>]", "Decimal"},
        {"<< /O /List /ListNumbering /UpperRoman >>", "UpperRoman"},
        {"<< /O /List /ListNumbering (Decimal) >>", ""},
        {"[<< >> << >>]", ""},
    };
    for (const Case& c : cases) {
        PdfBuilder b = tagged("<< /Type /StructTreeRoot /K [11 0 R 12 0 R] >>");
        b.object(11, "<< /S /L /A " + c.attributes + " >>");
        // A paragraph with the same attributes, to show that the numbering is taken for the role L
        // only.
        b.object(12, "<< /S /P /A " + c.attributes + " >>");
        const auto t = tree_of(b);
        ASSERT_EQ(3u, t.size());
        EXPECT_EQ(c.numbering, t[1].list_numbering) << c.attributes;
        EXPECT_EQ("", t[2].list_numbering);
    }
}

TEST(PdfStructTree, HostileTreesAreBounded) {
    // One element under two parents is attached to the first only.
    PdfBuilder shared = tagged("<< /Type /StructTreeRoot /K [11 0 R 12 0 R] >>");
    // Object 11 is read first and claims 13 as element 2. When 12 is read as element 3, its kids
    // 13, 11 and the root 10 have all been seen, so it ends up with none.
    shared.object(11, "<< /S /Div /K 13 0 R >>");
    shared.object(12, "<< /S /Div /K [13 0 R 11 0 R 10 0 R] >>");
    shared.object(13, "<< /S /P /Pg 3 0 R /K 0 >>");
    const auto s = tree_of(shared);
    ASSERT_EQ(4u, s.size());
    EXPECT_EQ("e1 e3", kids(s[0]));
    EXPECT_EQ("e2", kids(s[1]));
    EXPECT_EQ("", kids(s[3]));

    // 70 levels below the root: 63 are read, the deepest read element has no kids.
    PdfBuilder deep = tagged("<< /Type /StructTreeRoot /K 11 0 R >>");
    // Level n is object 10 + n and points at the next one. The last, object 80, points at 81,
    // which this loop does not define.
    for (int level = 1; level <= 70; ++level) {
        deep.object(10 + level, "<< /S /Div /K " + std::to_string(11 + level) + " 0 R >>");
    }
    const auto d = tree_of(deep);
    // The root and 63 levels make 64 elements.
    ASSERT_EQ(64u, d.size());
    // Each element but the last holds just the next one, so the cut leaves an unbroken chain.
    for (size_t i = 0; i + 1 < d.size(); ++i) EXPECT_EQ("e" + std::to_string(i + 1), kids(d[i]));
    EXPECT_TRUE(d.back().kids.empty());

    // A K that points back at its own element ends there.
    PdfBuilder loop = tagged("<< /Type /StructTreeRoot /K 11 0 R >>");
    // The links to itself and to the root are dropped, but the MCID after them is still read.
    loop.object(11, "<< /S /P /K [11 0 R 10 0 R 0] /Pg 3 0 R >>");
    const auto l = tree_of(loop);
    ASSERT_EQ(2u, l.size());
    EXPECT_EQ("0:0", kids(l[1]));
}

// Only a boolean true sets the flag, given directly or through a reference. The string (true) and
// a missing MarkInfo leave it false.
TEST(PdfStructTree, MarkInfo) {
    struct Case {
        std::string mark_info;
        bool marked;
    } cases[] = {
        {"/MarkInfo << /Marked true >>", true},
        {"/MarkInfo << /Marked false >>", false},
        {"/MarkInfo << /Marked (true) >>", false},
        {"/MarkInfo 20 0 R", true},
        {"", false},
    };
    for (const Case& c : cases) {
        // Built without tagged(), whose catalog names a structure tree root, so the flag is shown
        // to be read without one.
        PdfBuilder b;
        b.simple_pages(1);
        b.object(1, "<< /Type /Catalog /Pages 2 0 R " + c.mark_info + " >>");
        // Present in each case, but only the catalog that refers to object 20 makes use of it.
        b.object(20, "<< /Marked true >>");
        const ExtractResult r = run_struct_tree(b.build());
        ASSERT_EQ(0, r.status);
        EXPECT_EQ(c.marked, r.model.marked) << c.mark_info;
    }
}
