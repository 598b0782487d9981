// Where a block edit from the Markdown preview lands in the source text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/editing/PreviewEditRange.h"
#include "editor/Document.h"

namespace qel_app {
namespace {

// Applies the edit to a plain string: the bytes from start up to, but not including, end give way
// to the new text. This lets the cases compare whole results instead of offsets.
std::string apply(const std::string& text, const PreviewEdit& edit) {
    return text.substr(0, edit.start) + edit.text + text.substr(edit.end);
}

TEST(PreviewEditRange, BlockLinesBecomeBytesOfTheSource) {
    const std::string doc = "# Title\n\npara one\nstill one\n\n  \n- item\n";
    struct Case {
        const char* name;
        std::string text;
        int ls, le;
        std::string replacement;
        std::optional<std::string> result;  // nothing: refused
    };
    // A final line break opens one more, empty line: "x\ny\n" has three lines, so 0 to 3 is valid,
    // while doc has eight and 6 to 9 is refused. A replacement of only whitespace counts as
    // emptying the block, which also removes neighbouring blank lines so that no gap is left.
    const Case cases[] = {
        {"heading; its line break kept", doc, 0, 1, "# New",
         "# New\n\npara one\nstill one\n\n  \n- item\n"},
        {"two-line block", doc, 2, 4, "joined", "# Title\n\njoined\n\n  \n- item\n"},
        {"block of several lines in", doc, 6, 7, "- a\n- b",
         "# Title\n\npara one\nstill one\n\n  \n- a\n- b\n"},
        {"last line without a break", "a\n\nend", 2, 3, "END", "a\n\nEND"},
        {"whole text up to the end", "x\ny\n", 0, 3, "z", "z\n"},
        {"emptied block takes the blank lines after it", doc, 2, 4, "", "# Title\n\n- item\n"},
        {"emptied with blanks only: space, tab, CR", doc, 2, 4, " \t\r\n", "# Title\n\n- item\n"},
        {"emptied last block takes the blank lines before it", doc, 6, 7, "",
         "# Title\n\npara one\nstill one\n"},
        {"emptied everything", "\n\nonly\n\n", 2, 3, "", ""},
        {"range past the end", doc, 6, 9, "x", std::nullopt},
        {"empty range", doc, 2, 2, "x", std::nullopt},
        {"reversed range", doc, 3, 2, "x", std::nullopt},
        {"negative line", doc, -1, 1, "x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor::Document document;
        document.set_text(c.text, editor::encoding::TextEncoding::Utf8);
        const std::optional<PreviewEdit> edit =
            preview_edit_range(document, c.ls, c.le, c.replacement);
        // Stops before the result is read if one side refused and the other didn't.
        ASSERT_EQ(c.result.has_value(), edit.has_value());
        if (edit) {
            EXPECT_EQ(*c.result, apply(c.text, *edit));
        }
    }
}

}  // namespace
}  // namespace qel_app
