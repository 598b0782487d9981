#include <gtest/gtest.h>

#include <QHash>
#include <QString>

#include "app/settings/help/HelpMarkdown.h"
#include "tests/app/QtPrinters.h"

namespace qel_app::help {
namespace {

TEST(HelpMarkdown, HeadingAnchorsComeOffAndNameTheirHeadingOrdinal) {
    const struct {
        const char* markdown;
        const char* stripped;
        QHash<QString, int> anchors;
    } cases[] = {
        {"## When the file changed meanwhile {#changed-meanwhile}",
         "## When the file changed meanwhile",
         {{"changed-meanwhile", 0}}},
        {"## Title {#a}  ", "## Title", {{"a", 0}}},
        {"# A\n## B {#b}\n## C", "# A\n## B\n## C", {{"b", 1}}},
        // Headings in a fence are neither counted nor stripped; the fence line itself stays.
        {"# A\n```cpp\n## X {#x}\n```\n## Y {#y}", "# A\n```cpp\n## X {#x}\n```\n## Y", {{"y", 1}}},
        // A Setext heading is no ATX heading line, so the next heading is still number 0.
        {"Title\n===\n# Next {#n}", "Title\n===\n# Next", {{"n", 0}}},
        {"#Title {#x}", "#Title {#x}", {}},
        {"####### Seven {#x}", "####### Seven {#x}", {}},
        {"###### Six {#six}", "###### Six", {{"six", 0}}},
        {"# One {#same}\n\n# Two {#same}", "# One\n\n# Two", {{"same", 1}}},
        // Any id but "}" is taken here; the link rule decides what can be reached.
        {"# T {#Not_A Rule}", "# T", {{"Not_A Rule", 0}}},
        // A marker that does not end the line is text.
        {"# T {#a} more", "# T {#a} more", {}},
        {"text {#a}\n# H", "text {#a}\n# H", {}},
        // An unclosed fence swallows the rest.
        {"```\n# A {#a}", "```\n# A {#a}", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        QHash<QString, int> anchors;
        EXPECT_EQ(extract_heading_anchors(QString::fromUtf8(c.markdown), &anchors),
                  QString::fromUtf8(c.stripped))
            << c.markdown;
        EXPECT_EQ(anchors, c.anchors) << c.markdown;
        EXPECT_EQ(extract_heading_anchors(QString::fromUtf8(c.markdown)),
                  QString::fromUtf8(c.stripped));
    }
}

TEST(HelpMarkdown, PlainTextDropsTheMarkup) {
    const struct {
        const char* markdown;
        const char* plain;
    } cases[] = {
        {"> **Note:** see [Find in files](find-in-files.md)", "Note: see Find in files"},
        {"| Key | Action |", "  Key   Action  "},
        {"|---|---|", ""},
        {"| :--- | ---: |", ""},
        {"1. Open the `File` menu", "Open the File menu"},
        {"a\nb", "a b"},
        {"a\n\nb", "a  b"},
        {"# Title\n---\ntext", "Title text"},
        {"- item *one* and _two_", "item one and two"},
        {"* star item", "star item"},
        {"snake_case_name stays", "snake_case_name stays"},
        {"2*3*4 stays", "2*3*4 stays"},
        // "\w" is ASCII: a Cyrillic letter next to the marker does not stop the emphasis.
        {"ж*слово*ж", "жсловож"},
        {"ж_слово_ж", "жсловож"},
        {"only one marker: ## not a heading", "only one marker: ## not a heading"},
        // Fence lines go; the lines between them are treated like any text.
        {"```cpp\nint a | b; // `x` **y**\n```", "int a   b; // x y"},
        {"[](empty.md) and [text]()", " and text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markdown_to_plain_text(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.plain))
            << c.markdown;
}

}  // namespace
}  // namespace qel_app::help
