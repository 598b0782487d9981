/*
 * Checks match_bracket() on documents built in memory: a table of single texts first, then one
 * text put together by inserts. A case expects either no match or a pair, given as opener and
 * closer whichever of the two the search began from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/BracketMatch.h"
#include "editor/Document.h"

namespace editor {
namespace {

struct Case {
    std::string name;
    std::string text;
    // May also stand just after a bracket or beyond the text: in f, 12 leads to the ) at 11, and
    // 50 in x{y} leads to the } at 3.
    uint64_t offset;
    // A span is a start and a length: {4, 3} covers bytes 4 to 6 and so hides the quoted ) at 5.
    std::vector<ExcludedSpan> excluded;
    // Counts the bytes from one bracket to the other with both ends included: 1 to 11 makes 11, so
    // a limit of 10 finds nothing.
    uint64_t limit;
    bool found;
    uint64_t open = 0;
    uint64_t close = 0;
};

TEST(BracketMatch, Cases) {
    const std::string f = "f(a[1], (b))";  // ( at 1, [ at 3, ] at 5, ( at 8, ) at 10, ) at 11
    const std::vector<Case> cases = {
        {"outer pair forwards", f, 1, {}, 100, true, 1, 11},
        {"just after the last closer", f, 12, {}, 100, true, 1, 11},
        {"offset past the end", "x{y}", 50, {}, 100, true, 1, 3},
        {"square pair skips other kinds", f, 3, {}, 100, true, 3, 5},
        {"inner pair backwards", f, 10, {}, 100, true, 8, 10},
        {"other kind is ignored", "(]", 0, {}, 100, false},
        {"bracket inside an exclusion", f, 1, {{0, 2}}, 100, false},
        {"closer inside an exclusion is skipped", "((x)\")\")", 0, {{4, 3}}, 100, true, 0, 7},
        {"opener inside an exclusion is skipped backwards",
         "(\"(\")",
         4,
         {{1, 3}},
         100,
         true,
         0,
         4},
        {"limit short of the partner", f, 1, {}, 10, false},
        {"limit exactly reaching it", f, 1, {}, 11, true, 1, 11},
        {"backwards limit exactly reaching it", f, 11, {}, 11, true, 1, 11},
        {"backwards limit short", f, 11, {}, 10, false},
        {"no bracket here", f, 7, {}, 100, false},
        {"unbalanced", "((a)", 0, {}, 100, false},
        {"zero limit", f, 1, {}, 0, false},
        {"empty document", "", 0, {}, 100, false},
    };
    for (const auto& c : cases) {
        Document doc;
        doc.set_text(c.text, encoding::TextEncoding::Utf8);
        const auto m = match_bracket(doc, c.offset, c.excluded.data(), c.excluded.size(), c.limit);
        EXPECT_EQ(c.found, m.found) << c.name;
        if (c.found && m.found) {
            EXPECT_EQ(c.open, m.open) << c.name;
            EXPECT_EQ(c.close, m.close) << c.name;
        }
    }
}

// The window is read across piece borders like any other text.
TEST(BracketMatch, AcrossPieces) {
    Document doc;
    doc.set_text("{}", encoding::TextEncoding::Utf8);
    doc.insert(1, "a(b");
    doc.insert(4, ")c");
    // The inserts have made {a(b)c}, with the braces at 0 and 6.
    const auto m = match_bracket(doc, 0, nullptr, 0, 0x20000);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(6u, m.close);
    // Offset 5 is the c, so the ) just before it is used and leads back to the ( at 2.
    EXPECT_EQ(2u, match_bracket(doc, 5, nullptr, 0, 0x20000).open);
}

}  // namespace
}  // namespace editor
