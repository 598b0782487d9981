// The diff model built from the provider's records: spans in UTF-16 units of the decoded line,
// numbers from the low half of their slots, the label, names, and records that are absent.
#include <gtest/gtest.h>

#include <QPair>

#include <cstring>
#include <string>
#include <vector>

#include "app/viewers/DiffModel.h"

namespace qel_app {
namespace {

// Hands hand-made provider records to build_diff_model and compares the resulting DiffModel field
// by field. A line record carries its kind, old and new line number, text and spans; spans go in
// as byte ranges of the UTF-8 text and come out as ranges in UTF-16 units. The records only point
// at their texts and spans, so the tests keep these in locals that outlive the call. Either the
// diff or the hunk list may be null, and what it would have supplied is then empty or zero.
EditorVcsDiffLine line(int32_t kind, uint64_t a, uint64_t b, const char* text, EditorVcsSpan* spans = nullptr,
                       uint64_t span_count = 0) {
    return {kind, a, b, text, spans, span_count};
}

TEST(DiffModel, SpansCountUtf16UnitsOfTheDecodedText) {
    // "мир" is 2 bytes a letter; "😀" 4 bytes and 2 units.
    struct Case {
        const char* text;
        EditorVcsSpan span;
        QPair<int, int> units;
    };
    // In "при мир" the first word and the space take 7 bytes but 4 units, so bytes 7 and 8 become
    // unit 4, length 1. In "😀😀x" byte 4 is unit 2, and the 5 bytes after it are one emoji and one
    // letter, 3 units.
    const std::vector<Case> cases = {
        {"abc def", {4, 3}, {4, 3}},
        {"при мир", {7, 2}, {4, 1}},           // one Cyrillic letter
        {"при мир", {0, 6}, {0, 3}},
        {"a😀b", {1, 4}, {1, 2}},               // one emoji
        {"😀😀x", {4, 5}, {2, 3}},
        {"ab", {1, 10}, {1, 1}},                // past the end: clipped
        {"ab", {7, 3}, {2, 0}},
        {"ab", {-3, 1}, {0, 0}},
        {"ab", {0, -4}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.span.start));
        // The record wants a pointer to a span it may change, so the constant case is copied.
        EditorVcsSpan span = c.span;
        EditorVcsDiffLine l = line(1, 0, 3, c.text, &span, 1);
        EditorVcsDiff diff{&l, 1, 1, 0, {}};
        const DiffModel model = build_diff_model(&diff, nullptr, QStringLiteral("/r/f.txt"), 0);
        ASSERT_EQ(model.lines.size(), 1);
        // A span lying wholly outside the text is kept with length 0, not dropped.
        ASSERT_EQ(model.lines[0].spans.size(), 1);
        EXPECT_EQ(model.lines[0].spans[0], c.units);
        const auto [start, length] = model.lines[0].spans[0];
        // Whatever the input, a span must end within the text, so a painter can use it unchecked.
        EXPECT_LE(start + length, model.lines[0].text.size());
    }
}

TEST(DiffModel, LinesHunksCountsAndNamesAreCopiedInOrder) {
    EditorVcsSpan spans[] = {{0, 2}, {4, 2}};
    EditorVcsDiffLine lines[] = {
        line(0, 4, 4, "same"),
        line(2, 5, 0, "Привет", spans, 2),
        line(1, 0, 5, nullptr, spans, 2),  // no text: no spans
        line(7, 0xFFFFFFFF00000006ull, 0x100000007ull, "odd kind"),
    };
    EditorVcsDiff diff{lines, 4, 1, 1, {}};
    // The label was zeroed by the braces above, so the bytes after these seven end the text.
    std::memcpy(diff.label, "abc1234", 7);
    // The second hunk has no header text, which has to read as an empty string.
    EditorVcsHunkItem items[] = {{4, 3, 4, 3, "@@ -4,3 +4,3 @@ int main()"}, {9, 0, 10, 2, nullptr}};
    EditorVcsHunkList hunks{items, 2};
    const DiffModel model = build_diff_model(&diff, &hunks, QStringLiteral("/home/u/src/app/main.cpp"), 1);
    EXPECT_EQ(model.path, "/home/u/src/app/main.cpp");
    // Both names come from the path: its last part, and the directory just above it.
    EXPECT_EQ(model.file_name, "main.cpp");
    EXPECT_EQ(model.folder_name, "app");
    EXPECT_EQ(model.axis, 1);
    EXPECT_FALSE(model.untracked);
    EXPECT_EQ(model.added, 1);
    EXPECT_EQ(model.removed, 1);
    EXPECT_EQ(model.base_label, "abc1234");
    ASSERT_EQ(model.lines.size(), 4);
    EXPECT_EQ(model.lines[1].text, QString::fromUtf8("Привет"));
    EXPECT_EQ(model.lines[1].kind, 2);
    EXPECT_EQ(model.lines[1].old_line, 5);
    EXPECT_EQ(model.lines[1].new_line, 0);
    // Each letter of "Привет" is 2 bytes, so bytes 0-1 are the first letter and bytes 4-5 the
    // third.
    EXPECT_EQ(model.lines[1].spans, (QList<QPair<int, int>>{{0, 1}, {2, 1}}));
    EXPECT_TRUE(model.lines[2].text.isEmpty());
    EXPECT_TRUE(model.lines[2].spans.isEmpty());
    // A kind other than 0, 1 or 2 is passed on unchanged.
    EXPECT_EQ(model.lines[3].kind, 7);
    // Just the low 32 bits of a slot count: 0xFFFFFFFF00000006 gives 6 and 0x100000007 gives 7.
    EXPECT_EQ(model.lines[3].old_line, 6);
    EXPECT_EQ(model.lines[3].new_line, 7);
    ASSERT_EQ(model.hunks.size(), 2);
    EXPECT_EQ(model.hunks[0].header, "@@ -4,3 +4,3 @@ int main()");
    EXPECT_EQ(model.hunks[1].old_start, 9);
    EXPECT_EQ(model.hunks[1].old_count, 0);
    EXPECT_EQ(model.hunks[1].new_start, 10);
    EXPECT_EQ(model.hunks[1].new_count, 2);
    EXPECT_TRUE(model.hunks[1].header.isEmpty());
    // Any axis but 1 is the working-tree axis.
    EXPECT_EQ(build_diff_model(&diff, &hunks, QString(), 5).axis, 0);
}

TEST(DiffModel, AFullLabelANullDiffAndNoRecordsAtAll) {
    EditorVcsDiff diff{nullptr, 3, 0, 0, {}};  // a count without lines reads as none
    // Sixteen characters are copied with no closing NUL, and all of them must arrive with nothing
    // after them.
    std::memcpy(diff.label, "0123456789abcdef", 16);
    const DiffModel labelled = build_diff_model(&diff, nullptr, QStringLiteral("/a/b"), 0);
    EXPECT_EQ(labelled.base_label, "0123456789abcdef");
    EXPECT_TRUE(labelled.lines.isEmpty());

    EditorVcsHunkItem items[] = {{1, 1, 1, 1, "@@ -1 +1 @@"}};
    EditorVcsHunkList hunks{items, 1};
    // Hunks are taken over even when there is no diff to go with them.
    const DiffModel only_hunks = build_diff_model(nullptr, &hunks, QStringLiteral("/a/b"), 0);
    EXPECT_EQ(only_hunks.hunks.size(), 1);
    EXPECT_TRUE(only_hunks.lines.isEmpty());
    EXPECT_EQ(only_hunks.added, 0);
    EXPECT_EQ(only_hunks.removed, 0);
    EXPECT_TRUE(only_hunks.base_label.isEmpty());

    const DiffModel none = build_diff_model(nullptr, nullptr, QString(), 0);
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_TRUE(none.hunks.isEmpty());
    EXPECT_TRUE(none.path.isEmpty());
    EXPECT_TRUE(none.file_name.isEmpty());
    EXPECT_EQ(none.axis, 0);
    // A model that was never filled must look the same as one built from nothing.
    const DiffModel defaults;
    EXPECT_EQ(defaults.axis, 0);
    EXPECT_FALSE(defaults.untracked);
    EXPECT_EQ(defaults.added, 0);
}

}  // namespace
}  // namespace qel_app
