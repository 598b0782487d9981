// Our tables and UTF-16 conversion against the system's converters on the same bytes.

#include <gtest/gtest.h>

#include <string>

#include "editor/Encoder.h"
#include "editor/Encoding.h"
#include "tests/editor/OutsideTool.h"

namespace editor::encoding {
namespace {

struct TableCase {
    TextEncoding encoding;
    const char* tool;
    const char* command;  // decodes standard input to UTF-8
    // Ends up in the test's name, where GoogleTest accepts only letters, digits and underscores,
    // hence no hyphen.
    const char* label;
};

class SingleByteOracle : public ::testing::TestWithParam<TableCase> {};

// Every byte on its own line, so a byte the tool leaves undefined shows up as a line of its own.
TEST_P(SingleByteOracle, EveryByteDecodesAsTheSystemConverter) {
    const TableCase& c = GetParam();
    if (!test::have_tool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    std::string input;
    for (int b = 0; b < 256; ++b) {
        // The line feed is the separator and cannot have a line of its own, which leaves 255 bytes
        // to compare.
        if (b == '\n') continue;
        input.push_back(static_cast<char>(b));
        input.push_back('\n');
    }
    const test::ToolRun run = test::run_tool(c.command, input);
    ASSERT_EQ(0, run.exit_code) << run.err;

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < run.out.size(); ++i) {
        if (run.out[i] == '\n') {
            // A line is taken when its line feed is reached; the input ends with one, so the last
            // byte's line is included.
            lines.push_back(run.out.substr(start, i - start));
            start = i + 1;
        }
    }
    // Has to hold before the loop below, which reads one line for each byte and would otherwise
    // run past the end or pair bytes with the wrong lines.
    ASSERT_EQ(255u, lines.size());
    int compared = 0;
    size_t line = 0;
    for (int b = 0; b < 256; ++b) {
        if (b == '\n') continue;
        const std::string& theirs = lines[line++];
        if (theirs.empty()) continue;  // left undefined by the tool
        const auto ours = decode_as(std::string(1, static_cast<char>(b)), c.encoding);
        ASSERT_TRUE(ours);
        EXPECT_EQ(theirs, *ours) << encoding_name(c.encoding) << " byte " << b;
        ++compared;
    }
    // Turns a skipped byte into a failure: a single empty line would leave 254.
    EXPECT_EQ(255, compared) << "the tool left bytes undefined";
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SingleByteOracle,
    ::testing::Values(TableCase{TextEncoding::Windows1251, "uconv",
                                "uconv -c -f windows-1251 -t utf-8", "windows1251"},
                      TableCase{TextEncoding::Windows1252, "uconv",
                                "uconv -c -f windows-1252 -t utf-8", "windows1252"},
                      TableCase{TextEncoding::Cp866, "iconv", "iconv -c -f CP866 -t UTF-8",
                                "cp866"}),
    [](const auto& info) { return std::string(info.param.label); });

// Holds UTF-8 sequences of one to four bytes; F4 8F BF BF is U+10FFFF, which takes a surrogate
// pair in UTF-16.
const char* const kSampleText =
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
    "Voix ambiguë d'un cœur qui, au zéphyr, préfère les jattes de kiwis.\n"
    "中文字符 and emoji 😀🎉 and the last plane \xF4\x8F\xBF\xBF.\n"
    "plain ASCII runs long enough for the eight-unit path: abcdefghijklmnopqrstuvwxyz0123456789\n";

// One iconv output serves both directions: it is decoded back to the sample, and the Encoder must
// produce the same bytes from the sample.
TEST(Utf16Oracle, DecodesAndEncodesAsIconv) {
    if (!test::have_tool("iconv")) GTEST_SKIP() << "iconv is not installed";
    struct Case {
        TextEncoding encoding;
        const char* charset;
    };
    for (const Case& c :
         {Case{TextEncoding::Utf16Le, "UTF-16LE"}, Case{TextEncoding::Utf16Be, "UTF-16BE"}}) {
        const test::ToolRun run =
            test::run_tool(std::string("iconv -f UTF-8 -t ") + c.charset, kSampleText);
        ASSERT_EQ(0, run.exit_code) << run.err;
        // With the byte order named in the charset, iconv writes no byte order mark, so it is
        // added here; detection and decoding need it, and the Encoder writes it too.
        const std::string file = std::string(bom(c.encoding)) + run.out;

        EXPECT_EQ(c.encoding, detect_text(file));
        const auto decoded = decode(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(c.encoding, decoded->encoding);
        EXPECT_EQ(kSampleText, decoded->text);

        Encoder enc(c.encoding);
        std::string ours;
        ASSERT_TRUE(enc.feed(kSampleText, ours));
        ASSERT_TRUE(enc.finish(ours));
        EXPECT_EQ(file, ours) << c.charset;
    }
}

// The first character a code page lacks is found at the byte offset iconv reports.
TEST(EncoderOracle, FirstUnencodableOffsetMatchesIconv) {
    if (!test::have_tool("iconv")) GTEST_SKIP() << "iconv is not installed";
    const std::string text = "Привет, мир! Рамка ╕ и ещё текст";
    const test::ToolRun run = test::run_tool("iconv -f UTF-8 -t CP1251", text);
    // CP1251 has no box-drawing character U+2555, so iconv must stop there.
    ASSERT_NE(0, run.exit_code);
    const auto at = run.err.find("position ");
    ASSERT_NE(std::string::npos, at) << run.err;
    // "position " is nine characters long, so the number starts at at + 9, and stoull stops at the
    // first character that is not a digit.
    const uint64_t position = std::stoull(run.err.substr(at + 9));

    Encoder enc(TextEncoding::Windows1251);
    std::string out;
    EXPECT_FALSE(enc.feed(text, out));
    ASSERT_TRUE(enc.error);
    // Offsets count UTF-8 bytes, not characters: 19 characters come before the failing one, but 14
    // of them are two-byte Cyrillic letters, so the offset is 33.
    EXPECT_EQ(position, enc.error->offset);
    EXPECT_EQ(0x2555u, enc.error->value);
    EXPECT_FALSE(enc.error->invalid_input);
    // What was converted before the failure is iconv's output up to that point.
    EXPECT_EQ(run.out, out);
}

}  // namespace
}  // namespace editor::encoding
