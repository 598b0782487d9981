/*
 * Runs the diff helpers on literal strings, with no repository and no git process. Hunk headers
 * are read into four numbers, a file's diff is cut into hunks, headers are turned into gutter
 * marks, and a removed and an added line are compared for the part that differs. The mark cases go
 * through the header parser first, so a broken parser fails them as well.
 */
#include <gtest/gtest.h>

#include "git_status/GitDiff.h"

namespace {

using namespace git_status;

TEST(GitDiff, HunkHeaders) {
    struct Row {
        const char* line;
        bool ok;
        int32_t a, b, c, d;
    };
    // A count left out reads as 1, so "-5 +6" gives 5,1,6,1.
    for (const Row& r : {Row{"@@ -1,2 +3,4 @@ ctx", true, 1, 2, 3, 4}, Row{"@@ -5 +6 @@", true, 5, 1, 6, 1},
                         Row{"@@ -0,0 +1,3 @@", true, 0, 0, 1, 3}, Row{"@@ -7,2 +6,0 @@", true, 7, 2, 6, 0},
                         Row{"@@ -x +1 @@", false, 0, 0, 0, 0}, Row{"@@ -1 +2", false, 0, 0, 0, 0},
                         Row{"@@ --1 +2 @@", false, 0, 0, 0, 0}}) {
        SCOPED_TRACE(r.line);
        const auto h = parse_hunk_header(r.line);
        ASSERT_EQ(h.has_value(), r.ok);
        if (!h) continue;
        EXPECT_EQ(std::tie(h->old_start, h->old_count, h->new_start, h->new_count), std::tie(r.a, r.b, r.c, r.d));
    }
}

TEST(GitDiff, FileDiffKeepsRawHunksAndEndsAtTheNextFile) {
    const std::string text =
        "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
        "@@ -1,2 +1,2 @@\n-a\r\n+b\r\n c\n"
        "@@ -9 +9 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n"
        "diff --git a/g b/g\n@@ -1 +1 @@\n-q\n+r\n";
    const FileDiff d = parse_file_diff(text);
    EXPECT_EQ(d.file_header, "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n");
    ASSERT_EQ(d.hunks.size(), 2u);
    // raw_begin and raw_end are byte offsets into the whole input, end exclusive, so the carriage
    // returns survive the cut.
    EXPECT_EQ(text.substr(d.hunks[0].raw_begin, d.hunks[0].raw_end - d.hunks[0].raw_begin),
              "@@ -1,2 +1,2 @@\n-a\r\n+b\r\n c\n");
    EXPECT_EQ(old_text_of(d.hunks[0]), "a\r\n");
    // The marker line after "-x" takes the line feed off the old text.
    EXPECT_EQ(old_text_of(d.hunks[1]), "x");
    EXPECT_TRUE(d.hunks[1].lines[1].no_newline);
    EXPECT_EQ(text.substr(d.hunks[1].raw_end, 10), "diff --git");
}

TEST(GitDiff, MarksAndCover) {
    struct Row {
        const char* header;
        int64_t kind, first, count;
        std::vector<int64_t> covered;
    };
    // Marks count lines from 0: "+2,3" starts at 1 and covers 1 to 3. For a removal, "+3,0" names
    // the line before the gap, which counted from 0 is the line after it, hence 3.
    for (const Row& r : {Row{"@@ -0,0 +1,2 @@", 0, 0, 2, {0, 1}}, Row{"@@ -3,0 +4 @@", 0, 3, 1, {3}},
                         Row{"@@ -2,2 +2,3 @@", 1, 1, 3, {1, 2, 3}}, Row{"@@ -1 +0,0 @@", 2, 0, 1, {0}},
                         Row{"@@ -4,3 +3,0 @@", 2, 3, 1, {3}}}) {
        SCOPED_TRACE(r.header);
        const LineMark m = mark_of(*parse_hunk_header(r.header));
        EXPECT_EQ(std::tie(m.kind, m.first_line, m.line_count), std::tie(r.kind, r.first, r.count));
        std::vector<int64_t> covered;
        for (int64_t l = 0; l < 10; ++l)
            if (mark_covers(m, l)) covered.push_back(l);
        EXPECT_EQ(covered, r.covered);
    }
}

TEST(GitDiff, ChangedSpansStayOnCharacterBoundaries) {
    struct Row {
        const char* removed;
        const char* added;
        int32_t start, removed_length, added_length;
    };
    // "\xC3\xA9" is e-acute, "\xC3\xA8" e-grave: they share their lead byte.
    for (const Row& r : {Row{"line 3", "line three", 5, 1, 5}, Row{"same", "same", 4, 0, 0},
                         Row{"caf\xC3\xA9!", "caf\xC3\xA8!", 3, 2, 2}, Row{"", "new", 0, 0, 3},
                         Row{"aXa", "aa", 1, 1, 0}}) {
        SCOPED_TRACE(r.added);
        const auto [rs, as] = changed_spans(r.removed, r.added);
        EXPECT_EQ(rs.start, r.start);
        EXPECT_EQ(as.start, r.start);
        EXPECT_EQ(rs.length, r.removed_length);
        EXPECT_EQ(as.length, r.added_length);
    }
}

}  // namespace
