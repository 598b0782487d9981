// The page-tree check that runs before a reader that cannot be stopped inside its own walk.

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PageTreeCheck.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// The bytes are copied into a vector that lives until the call returns, because the check takes
// only a span over them. Leaving out the limits uses the defaults, which the Verdicts test pins to
// a depth of 100.
PageTreeVerdict check(const std::string& pdf, const PageTreeLimits& limits = {}) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    return check_page_tree(std::span<const uint8_t>(data.data(), data.size()), limits);
}

// Gives the builder instead of finished bytes, so that one tree can be written both with build()
// and with packed(). The other *_of helpers exist for the same reason, and the plain-named ones
// are their build() form.
PdfBuilder chain_of(int levels) {
    PdfBuilder b;
    b.page_chain(levels);
    return b;
}

std::string chain(int levels) {
    return chain_of(levels).build();
}

// Object 3 stands twice in the top's kids. There is no cycle, so a walk would end by itself, but
// the second visit to 3 must still count as repeated.
PdfBuilder shared_subtree_of() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Parent 2 0 R >>");
    b.object(4, "<< /Type /Page /MediaBox [0 0 30 40] /Parent 3 0 R >>");
    return b;
}

std::string shared_subtree() {
    return shared_subtree_of().build();
}

// The top lists itself after an ordinary page. This is caught only if the top counts as visited
// before its kids are read.
PdfBuilder kid_is_top_of() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /MediaBox [0 0 30 40] /Parent 2 0 R >>");
    return b;
}

std::string kid_is_top() {
    return kid_is_top_of().build();
}

PdfBuilder odd_kids_of() {
    // Kids that are not dictionaries, a direct page and a missing object: read as the
    // extraction reads them, nothing to refuse.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Nothing defines object 9, and it lies above the numbers packed() takes for its own two
    // streams (4 and 5 here), so the reference leads nowhere in both forms.
    b.object(2, "<< /Type /Pages /Kids [3 0 R 7 null (x) 9 0 R << /Type /Page >>] /Count 2 >>");
    b.object(3, "<< /Type /Page /MediaBox [0 0 30 40] /Parent 2 0 R >>");
    return b;
}

std::string odd_kids() {
    return odd_kids_of().build();
}

PdfBuilder many_pages_of(int n) {
    PdfBuilder b;
    b.simple_pages(n);
    return b;
}

std::string many_pages(int n) {
    return many_pages_of(n).build();
}

// The same objects as pdftest::page_tree_cycle(), which hands out only finished bytes. The packed
// test needs the builder, so keep the two alike.
PdfBuilder cycle_of() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 /Parent 2 0 R >>");
    b.object(4, "<< /Type /Page /MediaBox [0 0 30 40] /Parent 3 0 R >>");
    return b;
}


}  // namespace

// Runs with the default limits. chain(100) has 100 /Pages nodes, objects 2 to 101, with the page
// as object 102, which puts the page 100 levels below the top: the deepest that passes. A file
// that opens with the empty user password is checked like a plain one; one that needs "secret" is
// reported as encrypted.
TEST(PageTreeCheck, Verdicts) {
    struct Case {
        const char* what;
        std::string pdf;
        PageTreeVerdict want;
    };
    const Case cases[] = {
        {"three pages", many_pages(3), PageTreeVerdict::ok},
        {"page 100 levels down", chain(100), PageTreeVerdict::ok},
        {"page 101 levels down", chain(101), PageTreeVerdict::too_deep},
        {"3,000 levels", chain(3000), PageTreeVerdict::too_deep},
        {"a kid back to its grandparent", pdftest::page_tree_cycle(), PageTreeVerdict::repeated},
        {"a kid back to the top", kid_is_top(), PageTreeVerdict::repeated},
        {"one subtree under two parents", shared_subtree(), PageTreeVerdict::repeated},
        {"kids that are not nodes", odd_kids(), PageTreeVerdict::ok},
        {"not a PDF", "plain words, no header", PageTreeVerdict::unreadable},
        {"locked", pdftest::encrypted(many_pages(1), "secret"), PageTreeVerdict::encrypted},
        {"empty user password", pdftest::encrypted(many_pages(2), ""), PageTreeVerdict::ok},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.pdf), c.want) << c.what;
}

TEST(PageTreeCheck, NodeCapCountsTheTopAndEveryDictionary) {
    const std::string pdf = many_pages(9);  // the top and nine pages
    // The limits are depth first, then nodes. Ten dictionaries fit a cap of ten, so the cap is
    // inclusive, and a cap of nine refuses the same file.
    EXPECT_EQ(check(pdf, {100, 10}), PageTreeVerdict::ok);
    EXPECT_EQ(check(pdf, {100, 9}), PageTreeVerdict::too_large);
    // chain(5) holds only six nodes, far below the cap of 100, so the depth alone decides: its
    // page is five levels down, refused at 4 and accepted at 5.
    EXPECT_EQ(check(chain(5), {4, 100}), PageTreeVerdict::too_deep);
    EXPECT_EQ(check(chain(5), {5, 100}), PageTreeVerdict::ok);
}

TEST(PageTreeCheck, DeepTreeEndsAtTheCap) {
    // The parser's own page walk still reads the whole chain; the check stops at level 101.
    const std::string pdf = chain(200000);
    // The clock starts after the file has been built, so only the check is timed. The figure is
    // printed for the reader and no time limit is asserted.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(check(pdf), PageTreeVerdict::too_deep);
    std::printf("200,000 levels checked in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Each tree is written twice, with its nodes as plain objects and inside an object stream, and
// both must give the same verdict. The builders are kept in the table so that both forms come from
// the same objects.
TEST(PageTreeCheck, NodesInObjectStreamsGiveTheSameVerdicts) {
    struct Case {
        const char* what;
        PdfBuilder pdf;
        PageTreeVerdict want;
    };
    const Case cases[] = {
        {"three pages", many_pages_of(3), PageTreeVerdict::ok},
        {"page 100 levels down", chain_of(100), PageTreeVerdict::ok},
        {"page 101 levels down", chain_of(101), PageTreeVerdict::too_deep},
        {"3,000 levels", chain_of(3000), PageTreeVerdict::too_deep},
        {"a kid back to its grandparent", cycle_of(), PageTreeVerdict::repeated},
        {"a kid back to the top", kid_is_top_of(), PageTreeVerdict::repeated},
        {"one subtree under two parents", shared_subtree_of(), PageTreeVerdict::repeated},
        {"kids that are not nodes", odd_kids_of(), PageTreeVerdict::ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.pdf.build()), c.want) << c.what;
        EXPECT_EQ(check(c.pdf.packed()), c.want) << c.what << ", packed";
    }
    // The node cap must hold for packed nodes as well: the top and nine pages make ten, one above
    // the cap.
    EXPECT_EQ(check(many_pages_of(9).packed(), {100, 9}), PageTreeVerdict::too_large);
}

TEST(PageTreeCheck, NodeTextsAreReadByTheirOwnKeysAlone) {
    // The middle node of a cycle (2 -> 3 -> 2) written in ways a reader of its text must see
    // through, and ways it must leave to the full parser; each still closes the cycle, or, where
    // the text hides the kids, reads as a page.
    struct Case {
        const char* what;
        std::string node;
        PageTreeVerdict want;
    };
    // Each text carries something that could be mistaken for the node's own keys or end. The hex
    // string 3E3E spells ">>", and K#69ds is an escaped spelling of Kids. The nested /Kids name
    // object 9, which is not defined, so a reader that took them for the node's own would find no
    // cycle and answer ok instead of repeated.
    const Case cases[] = {
        {"plain", "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 >>", PageTreeVerdict::repeated},
        {"keys in a string", "<< /T (>> /Type /Page \\) (/Kids [] >>)) /Kids [4 0 R 2 0 R] >>",
         PageTreeVerdict::repeated},
        {"a nested page type",
         "<< /Resources << /Type /Page /Kids [9 0 R] /X [<< >> [1 0 R]] >> /Kids [4 0 R 2 0 R] "
         "/Type /Pages >>",
         PageTreeVerdict::repeated},
        {"comments and a hex string",
         "<< % /Kids [] >>\n /H <3E3E> /Kids % comment\n [4 0 R %x\n 2 0 R] >>",
         PageTreeVerdict::repeated},
        {"references before the kids", "<< /Parent 2 0 R /Count 2 /Kids[4 0 R 2 0 R]>>",
         PageTreeVerdict::repeated},
        {"an escaped key", "<< /K#69ds [4 0 R 2 0 R] >>", PageTreeVerdict::repeated},
        {"kids in an object of their own", "<< /Type /Pages /Kids 5 0 R >>",
         PageTreeVerdict::repeated},
        {"a direct kid", "<< /Kids [4 0 R << /Type /Page >> 2 0 R] >>", PageTreeVerdict::repeated},
        {"typed a page", "<< /Type /Page /Kids [4 0 R 2 0 R] >>", PageTreeVerdict::ok},
        {"no kids", "<< /Type /Pages /Count 0 >>", PageTreeVerdict::ok},
        {"not a dictionary", "[4 0 R 2 0 R]", PageTreeVerdict::ok},
        {"a broken hex string inside", "<< /R << /K [9 0 <R] >> /Kids [4 0 R 2 0 R] >>",
         PageTreeVerdict::repeated},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // Only object 3 changes between cases. The top reaches it as its sole kid, so a repeated
        // verdict means that the reference back to 2 was read out of this text.
        b.object(3, c.node);
        b.object(4, "<< /Type /Page /MediaBox [0 0 30 40] >>");
        // Used only by the case whose /Kids is a reference: the array is an object of its own and
        // must be followed to find the cycle.
        b.object(5, "[4 0 R 2 0 R]");
        EXPECT_EQ(check(b.build()), c.want) << c.what;
        EXPECT_EQ(check(b.packed()), c.want) << c.what << ", packed";
    }
}

namespace {

// The walk as qpdf alone reads the tree, every object through its own parser.
PageTreeVerdict qpdf_walk(const std::string& pdf) {
    // Depth-first with a stack of its own instead of recursion. It has no depth or node cap, so it
    // can stand in for the check only on small trees such as the five-object ones below. What qpdf
    // throws, on opening or while walking, becomes unreadable.
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("walk", pdf.data(), pdf.size());
        // A node ends the walk when it is typed /Page, even if it has kids, or when its /Kids is
        // not an array. The type is tested first, as in the "typed a page" case above.
        auto leaf = [](QPDFObjectHandle& n) {
            QPDFObjectHandle type = n.getKey("/Type");
            return (type.isName() && type.getName() == "/Page") || !n.getKey("/Kids").isArray();
        };
        QPDFObjectHandle top = q.getTrailer().getKey("/Root").getKey("/Pages");
        // The top is entered before its kids are read, so a kid that points back to it is already
        // a repeat.
        std::set<QPDFObjGen> visited{top.getObjGen()};
        if (!top.isDictionary() || leaf(top)) return PageTreeVerdict::ok;
        // Each entry is a kids array and the index of the next kid to read, so the walk resumes in
        // the parent's array once a subtree is done.
        std::vector<std::pair<QPDFObjectHandle, int>> stack{{top.getKey("/Kids"), 0}};
        while (!stack.empty()) {
            auto& [kids, next] = stack.back();
            if (next >= kids.getArrayNItems()) {
                stack.pop_back();
                continue;
            }
            // The index moves on before the push below. kids and next refer into the stack, and
            // emplace_back may move its storage, so neither may be used after it.
            QPDFObjectHandle kid = kids.getArrayItem(next++);
            // Direct kids have no object number to remember, so they are left out. The test comes
            // before the look at the kid's type, so listing one page twice is already a repeat.
            if (kid.isIndirect() && !visited.insert(kid.getObjGen()).second)
                return PageTreeVerdict::repeated;
            if (!kid.isDictionary() || leaf(kid)) continue;
            stack.emplace_back(kid.getKey("/Kids"), 0);
        }
    } catch (const std::exception&) {
        return PageTreeVerdict::unreadable;
    }
    return PageTreeVerdict::ok;
}

}  // namespace

TEST(PageTreeCheck, PackedNodeTextsReadAsQpdfReadsThem) {
    // Node texts cut up at random, with the tokens a reader of them must not lose track of: the
    // check on the packed file gives what qpdf's own walk of it gives.
    const std::vector<std::string> bases = {
        "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 >>",
        "<< /T (>> /Type /Page \\) (/Kids [] >>)) /Kids [4 0 R 2 0 R] >>",
        "<< /R << /Type /Page /Kids [9 0 R] /X [<< >> [1 0 R]] >> /Kids [4 0 R 2 0 R] >>",
        "<< % /Kids [] >>\n /H <3E3E> /Kids % c\n [4 0 R %x\n 2 0 R] >>",
        "<< /Type /Page /Kids [4 0 R 2 0 R] >>",
        "<< /R << /K [9 0 R] /H <3E> /X [<< >> [1 0 R]] >> /Kids [4 0 R 2 0 R] >>",
    };
    const std::vector<std::string> tokens = {"<<", ">>", "[", "]", "(", ")", "\\", "%", "\n",
                                             "/", "/Kids", "/Type", "/Page", " R", " 2 0 R",
                                             "4", " ", "#", "<", ">", "{", "\r", "null", "<R"};
    // A fixed seed, with plain remainders instead of library distributions, gives the same 3,000
    // nodes on every platform, so a failure can be run again.
    std::mt19937 random(88);
    int differences = 0;
    for (int run = 0; run < 3000; ++run) {
        std::string node = bases[random() % bases.size()];
        for (int edit = 0, edits = 1 + int(random() % 4); edit < edits; ++edit) {
            // The position may be one past the last character, which lets insert append. The
            // overwrite below must not touch that place, hence its guard; an edit that falls there
            // is simply skipped.
            const size_t at = random() % (node.size() + 1);
            switch (random() % 3) {
                case 0:
                    node.insert(at, tokens[random() % tokens.size()]);
                    break;
                case 1:
                    if (at < node.size()) node.erase(at, 1 + random() % 3);
                    break;
                default:
                    // Only the first character of the token is written, so "/Kids" puts in a
                    // single slash and "null" an n.
                    if (at < node.size()) node[at] = tokens[random() % tokens.size()][0];
            }
        }
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, node);
        b.object(4, "<< /Type /Page /MediaBox [0 0 30 40] >>");
        b.object(5, "[4 0 R 2 0 R]");
        const std::string pdf = b.packed();
        // The count goes up only when the verdicts differ, and just the first five nodes are
        // printed, so that one broken rule does not flood the log. The total is reported by the
        // check after the loop.
        if (check(pdf) != qpdf_walk(pdf) && ++differences <= 5) ADD_FAILURE() << node;
    }
    EXPECT_EQ(differences, 0);
}
