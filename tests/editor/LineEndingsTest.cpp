/*
 * Pins how line breaks are detected, normalized to LF and written back, and when a prefix of bytes
 * counts as binary. Detection and normalization run over one table of short texts, so the kind
 * found and the kind returned by the rewrite must agree. A long random text is then normalized
 * here and by Perl, and the two results must match byte for byte. The sniffing checks sit on the
 * edges: cut-off byte order marks, the last byte examined, and the flags that override a NUL.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/BinarySniff.h"
#include "editor/LineEndings.h"
#include "tests/editor/OutsideTool.h"

namespace editor {
namespace {

TEST(LineEndings, MajorityRuleAndInPlaceRewrite) {
    struct Case {
        std::string text;
        EolKind kind;
        std::string normalized;
    };
    // A CR directly before an LF belongs to that CRLF and is not counted again. "x\r\r\ny" thus
    // holds one CR and one CRLF, a tie that CRLF wins, while "\r\r\n\r" holds two CRs against one
    // CRLF and is Cr.
    const std::vector<Case> cases = {
        {"", EolKind::Lf, ""},
        {"no breaks", EolKind::Lf, "no breaks"},
        {"a\r\nb\r\nc\nd", EolKind::Crlf, "a\nb\nc\nd"},
        {"a\rb\nc", EolKind::Lf, "a\nb\nc"},          // LF beats CR on a tie
        {"a\r", EolKind::Cr, "a\n"},                  // a final CR counts as CR
        {"a\r\nb\rc\n", EolKind::Crlf, "a\nb\nc\n"},  // CRLF wins a three-way tie
        {"\r\r\n\r", EolKind::Cr, "\n\n\n"},
        {"\n\r\n\n", EolKind::Lf, "\n\n\n"},
        {"\r\n\r\n", EolKind::Crlf, "\n\n"},
        {"x\r\r\ny", EolKind::Crlf, "x\n\ny"},
        {"\n\r", EolKind::Lf, "\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, detect_eol(c.text)) << testing::PrintToString(c.text);
        // The rewrite changes its argument, so it works on a copy and the failure messages still
        // show the original text.
        std::string s = c.text;
        EXPECT_EQ(c.kind, normalize_line_endings(s)) << testing::PrintToString(c.text);
        EXPECT_EQ(c.normalized, s) << testing::PrintToString(c.text);
    }
}

TEST(LineEndings, ApplyEol) {
    EXPECT_EQ("a\rb\r", apply_eol("a\nb\n", EolKind::Cr));
    EXPECT_EQ("a\r\nb\r\n", apply_eol("a\nb\n", EolKind::Crlf));
    EXPECT_EQ("a\nb\n", apply_eol("a\nb\n", EolKind::Lf));
    EXPECT_EQ("", apply_eol("", EolKind::Crlf));
}

TEST(LineEndings, NormalizesAsPerl) {
    if (!test::have_tool("perl")) GTEST_SKIP() << "perl is not installed";
    std::mt19937 rng(11);
    const char* pieces[] = {"\r", "\n", "\r\n", "word", " ", "\r\r", "\n\r"};
    std::string text;
    // Breaks also form across pieces: "\r" followed by "\n" becomes one CRLF. The fixed seed gives
    // the same text on each run.
    for (int i = 0; i < 20000; ++i) text += pieces[rng() % 7];
    // With -0777 Perl takes the whole input as one record, and the greedy \n? consumes a CRLF as a
    // single break.
    const test::ToolRun run = test::run_tool("perl -0777 -pe 's/\\r\\n?/\\n/g'", text);
    ASSERT_EQ(0, run.exit_code) << run.err;
    std::string ours = text;
    normalize_line_endings(ours);
    EXPECT_EQ(run.out, ours);
}

TEST(BinarySniff, BomsNulBytesAndFlags) {
    // The explicit length keeps the NUL bytes; building from the bare literal would stop at the
    // first one.
    EXPECT_TRUE(has_unicode_bom(std::string("\xFF\xFE\0\0", 4)));
    EXPECT_TRUE(has_unicode_bom(std::string("\0\0\xFE\xFF", 4)));
    EXPECT_FALSE(has_unicode_bom(std::string("\0\0\xFE", 3)));
    EXPECT_TRUE(has_unicode_bom("\xEF\xBB\xBF"));
    EXPECT_FALSE(has_unicode_bom("\xEF\xBB"));
    EXPECT_TRUE(has_unicode_bom("\xFF\xFE"));
    EXPECT_TRUE(has_unicode_bom("\xFE\xFF"));
    EXPECT_FALSE(has_unicode_bom("\xFF"));
    EXPECT_FALSE(has_unicode_bom(""));

    std::string late(8193, 'a');
    late[8192] = '\0';  // the 8193rd byte is beyond the sniffed prefix
    EXPECT_FALSE(looks_binary(late));
    // Index 8191 is the last byte of the 8192-byte prefix, so this NUL is seen.
    late[8191] = '\0';
    EXPECT_TRUE(looks_binary(late));
    EXPECT_FALSE(looks_binary(""));

    // The NULs after the mark would mean binary on their own; the byte order mark outweighs them.
    const std::string utf32(std::string("\xFF\xFE\0\0a\0\0\0", 8));
    EXPECT_FALSE(is_binary_prefix(false, false, utf32));
    const std::string nul("a\0b", 3);
    EXPECT_TRUE(is_binary_prefix(false, false, nul));
    EXPECT_FALSE(is_binary_prefix(true, false, nul));
    EXPECT_FALSE(is_binary_prefix(false, true, nul));
    EXPECT_FALSE(is_binary_prefix(false, false, "text"));

    // Zero means not binary; otherwise the verdict is the first argument plus one, so 0 gives 1
    // and stays distinct from a negative answer.
    EXPECT_EQ(0u, binary_prefix_verdict(1, false, false, "text"));
    EXPECT_EQ(2u, binary_prefix_verdict(1, false, false, nul));
    EXPECT_EQ(1u, binary_prefix_verdict(0, false, false, nul));
    EXPECT_EQ(0u, binary_prefix_verdict(1, true, false, nul));
}

}  // namespace
}  // namespace editor
