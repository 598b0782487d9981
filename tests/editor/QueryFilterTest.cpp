/*
 * Builds filters from lists of include and exclude texts and checks which paths they let through.
 * Each text is split on blanks, and the pieces that parse become the ignore rules that decide a
 * match. A path passes when an include rule covers it, or there are no include rules, and no
 * exclude rule covers it. Equality goes by the split texts and the case flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/QueryFilter.h"

namespace editor {
namespace {

using Texts = std::vector<std::string>;

TEST(QueryFilter, SplitsTextsOnBlanksAndEscapesLeadingMarks) {
    QueryFilter f({" *.cpp\t*.h \r\n", "   ", ""}, {"#x !y", "\t"}, true);
    EXPECT_EQ((Texts{"*.cpp", "*.h"}), f.include_texts);
    // A leading # or ! would be read as a comment or a negated rule in ignore syntax, so a
    // backslash goes before it and the piece names a file.
    EXPECT_EQ((Texts{"\\#x", "\\!y"}), f.exclude_texts);
    ASSERT_EQ(2u, f.exclude_rules.size());
    for (const IgnoreRule& rule : f.exclude_rules) EXPECT_FALSE(rule.negated);
    EXPECT_TRUE(f.matches("a/b.cpp"));
    EXPECT_TRUE(f.matches("b.h"));
    EXPECT_FALSE(f.matches("b.txt"));
}

struct FilterCase {
    const char* name;
    Texts include;
    Texts exclude;
    bool ignore_case;
    std::vector<std::pair<const char*, bool>> paths;
};

TEST(QueryFilter, MatchTable) {
    const std::vector<FilterCase> cases = {
        {"blank include restricts nothing", {" \t "}, {}, true, {{"a/b.txt", true}}},
        {"number sign names files", {"#*"}, {}, true, {{"d/#notes", true}, {"d/notes", false}}},
        {"exclamation mark names files", {}, {"!x"}, true, {{"!x", false}, {"x", true}}},
        {"folder name includes everything below it",
         {"src"},
         {},
         true,
         {{"src/a/b.c", true}, {"x/src/a/b.c", true}, {"lib/a.c", false}, {"srcx/a.c", false}}},
        {"extension exclude in every folder",
         {},
         {"*.log"},
         true,
         {{"a/b/c.log", false}, {"a/b/c.txt", true}, {"c.log", false}}},
        {"capitals fold", {"*.CPP"}, {}, true, {{"src/main.cpp", true}}},
        {"capitals stay without folding", {"*.CPP"}, {}, false, {{"src/main.cpp", false}}},
        {"folder exclude wins over include",
         {"*.c"},
         {"vendor/"},
         true,
         {{"vendor/x/a.c", false}, {"src/a.c", true}, {"vendor.c", true}}},
        {"anchored folder pattern",
         {"src/lib"},
         {},
         true,
         {{"src/lib/a/b.c", true}, {"x/src/lib/b.c", false}}},
        {"unparsable include restricts nothing", {"#", "!"}, {}, true, {{"a.c", false}}},
    };
    for (const FilterCase& c : cases) {
        QueryFilter f(c.include, c.exclude, c.ignore_case);
        for (const auto& [path, expected] : c.paths) {
            EXPECT_EQ(expected, f.matches(path)) << c.name << ": " << path;
        }
    }
}

TEST(QueryFilter, EqualityComparesTextsAndFlag) {
    QueryFilter a({"*.c  /"}, {"x"}, true);
    QueryFilter b({"*.c", "/"}, {"x"}, true);  // "/" gives no rule but stays a text
    // The two spaces split like one, so the first list also yields *.c and / as separate texts.
    EXPECT_TRUE(a == b);
    EXPECT_EQ(1u, a.include_rules.size());
    EXPECT_EQ(2u, a.include_texts.size());
    EXPECT_FALSE(a == QueryFilter({"*.c"}, {"x"}, true));
    EXPECT_FALSE(a == QueryFilter({"*.c", "/"}, {"x"}, false));
    EXPECT_FALSE(a == QueryFilter({"*.c", "/"}, {}, true));
}

}  // namespace
}  // namespace editor
