/*
 * Checks the protocol functions on plain values, with no process and no event loop. The tests
 * follow the path of a message: framing and reading frames from a byte buffer, turning paths into
 * URIs and back into keys, parsing published diagnostics, and converting them to editor form. The
 * last step relies on split_lines() for the text and on byte columns in place of UTF-16 offsets,
 * and each of these has its own table of cases.
 */
#include "lsp_cpp/LspProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qel_plugin::lsp;

std::string str(const QString& s) {
    return s.toStdString();
}

// Builds the frame by hand, so the reading tests do not depend on frame_message(). The length is
// counted in bytes, not characters.
std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Every message the buffer yields, then what was left unread; "!" marks a broken stream.
std::string take_all(const std::string& buffer) {
    std::string out;
    size_t offset = 0;
    std::string message;
    for (;;) {
        // read_frame() moves offset past what it has consumed. On None the offset stays at the
        // start of the unfinished frame, so the rest from there on is what a caller has to keep.
        const FrameStatus status = read_frame(buffer, offset, message);
        if (status == FrameStatus::Broken) return out + "!";
        if (status == FrameStatus::None) break;
        out += "[" + message + "]";
    }
    return out + "|" + buffer.substr(offset);
}

TEST(LspFraming, FrameMessageWritesOneLengthHeader) {
    EXPECT_EQ(QByteArray("Content-Length: 7\r\n\r\n{\"a\":1}"), frame_message("{\"a\":1}"));
    EXPECT_EQ(QByteArray("Content-Length: 0\r\n\r\n"), frame_message(""));
}

TEST(LspFraming, ReadFrameCases) {
    struct Case {
        const char* name;
        std::string buffer;
        std::string expected;
    };
    const std::string big(300, 'x');
    // The header for "{abc}" is 21 bytes, so cutting at 24 leaves three of the five body bytes and
    // nothing may be consumed. The limits are inclusive: a body of 268435456 bytes (256 MiB) waits
    // for its data, while one byte more breaks the stream as soon as the header is read. A header
    // without a length is passed over and reading goes on with the next one.
    const std::vector<Case> cases = {
        {"one", framed("{}"), "[{}]|"},
        {"two in one read", framed("{1}") + framed("{2}"), "[{1}][{2}]|"},
        {"incomplete body", framed("{abc}").substr(0, 24), "|" + framed("{abc}").substr(0, 24)},
        {"incomplete header", "Content-Len", "|Content-Len"},
        {"more headers", "Content-Type: x\r\nContent-Length:  3\r\n\r\nabcde", "[abc]|de"},
        {"utf-8 length in bytes", framed("\"\xD0\xB6\""), "[\"\xD0\xB6\"]|"},
        {"header without length is skipped", "X-A: 1\r\n\r\n" + framed("{}"), "[{}]|"},
        {"length only in the next header", "X: 1\r\n\r\nContent-Length: 2\r\n\r\nab", "[ab]|"},
        {"no digits is an empty body", "Content-Length: x\r\n\r\n" + framed("{}"), "[][{}]|"},
        {"long body", framed(big), "[" + big + "]|"},
        {"header over 64 KiB", std::string(64 * 1024 + 1, 'h'), "!"},
        {"terminated header over 64 KiB", std::string(64 * 1024 + 1, 'h') + "\r\n\r\n", "!"},
        {"body over 256 MiB", "Content-Length: 268435457\r\n\r\n", "!"},
        {"length that overflows 64 bits", "Content-Length: 99999999999999999999999\r\n\r\n", "!"},
        {"body of exactly 256 MiB waits", "Content-Length: 268435456\r\n\r\n",
         "|Content-Length: 268435456\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, take_all(c.buffer)) << c.name;
    }
}

TEST(LspFraming, SplitFrameIsTakenOnceComplete) {
    const std::string whole = framed("{\"x\":1}") + framed("{\"y\":2}");
    std::string buffer;
    std::vector<std::string> got;
    // Feeding one byte at a time tries every possible split, within the header, the separator and
    // the body.
    for (char c : whole) {
        buffer += c;
        size_t offset = 0;
        std::string message;
        while (read_frame(buffer, offset, message) == FrameStatus::Message) got.push_back(message);
        // Removes only the consumed part; offset starts at 0 again for the next byte. While a
        // frame is incomplete offset stays 0 and nothing is erased.
        buffer.erase(0, offset);
    }
    EXPECT_EQ((std::vector<std::string>{"{\"x\":1}", "{\"y\":2}"}), got);
    EXPECT_TRUE(buffer.empty());
}

TEST(LspUri, SentEncodedAndKeyedByLocalPath) {
    const QString path = QStringLiteral("/tmp/m3/c++ dir/\u0436/a b.cpp");
    // The space and the non-ASCII letter are percent-encoded, but "+" is left as it is.
    EXPECT_EQ("file:///tmp/m3/c++%20dir/%D0%B6/a%20b.cpp", str(document_uri(path)));
    // However the server spells the URI, it comes back to the same key.
    EXPECT_EQ(str(path), str(document_key(document_uri(path))));
    // The same file unencoded, then with "+" encoded in upper-case and lower-case hex. A key that
    // kept the server's spelling would miss the open document.
    EXPECT_EQ(str(path),
              str(document_key(QStringLiteral("file:///tmp/m3/c++ dir/\u0436/a b.cpp"))));
    EXPECT_EQ(str(path),
              str(document_key(QStringLiteral("file:///tmp/m3/c%2B%2B%20dir/%D0%B6/a%20b.cpp"))));
    EXPECT_EQ(str(path),
              str(document_key(QStringLiteral("file:///tmp/m3/c%2b%2b%20dir/%d0%b6/a%20b.cpp"))));
}

TEST(LspDiagnostics, ParsePublishDiagnostics) {
    const auto parsed = parse_publish_diagnostics(
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a",)"
        R"("diagnostics":[{"range":{"start":{"line":3,"character":4},"end":{"line":5,"character":6}},)"
        R"("severity":2},{"range":{"start":{"line":1}}}]}})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(QStringLiteral("file:///a"), parsed->uri);
    ASSERT_EQ(2u, parsed->items.size());
    const LspDiagnostic& first = parsed->items[0];
    EXPECT_EQ((std::vector<int64_t>{3, 4, 5, 6, 2}),
              (std::vector<int64_t>{first.start_line, first.start_character, first.end_line,
                                    first.end_character, first.severity}));
    const LspDiagnostic& second = parsed->items[1];
    // This item has nothing but a start line. Missing positions become 0 and a missing severity
    // becomes 1, an error.
    EXPECT_EQ((std::vector<int64_t>{1, 0, 0, 0, 1}),
              (std::vector<int64_t>{second.start_line, second.start_character, second.end_line,
                                    second.end_character, second.severity}));

    // Gives no value for text that is not a JSON object, for a response, and for the method name
    // in the wrong case.
    for (const char* other : {"", "not json", "[1,2]", R"({"id":1,"result":{}})",
                              R"({"method":"textdocument/publishdiagnostics","params":{}})"}) {
        EXPECT_FALSE(parse_publish_diagnostics(other).has_value()) << other;
    }
    // The right method with empty params is still a publish message, with no items; this differs
    // from getting no value at all.
    const auto empty =
        parse_publish_diagnostics(R"({"method":"textDocument/publishDiagnostics","params":{}})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->items.empty());
}

TEST(LspDiagnostics, SplitLines) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(Lines{""}, split_lines(""));
    // A final newline is followed by one more, empty line, so a position just after it still has a
    // line.
    EXPECT_EQ((Lines{"a", ""}), split_lines("a\n"));
    EXPECT_EQ((Lines{"a", "b", "c"}), split_lines("a\r\nb\nc"));
    // Only the one "\r" directly before "\n" belongs to the line ending; a "\r" elsewhere stays in
    // the text and does not end a line.
    EXPECT_EQ((Lines{"a\r", ""}), split_lines("a\r\r\n"));
    EXPECT_EQ((Lines{"\rb"}), split_lines("\rb"));
}

TEST(LspDiagnostics, ByteColumnOfUtf16Offset) {
    struct Case {
        const char* line;
        int64_t units;
        uint64_t bytes;
    };
    // Units are UTF-16 code units. The emoji takes two units and four bytes, so 3 units in "emoji,
    // x" give 4 + 1 = 5 bytes. An offset between its two units moves to the end of the sequence,
    // so a column never falls inside a character. Negative offsets give 0.
    const std::vector<Case> cases = {
        {"abc", 2, 2},
        {"\xC3\xA9x", 1, 2},          // U+00E9 is two bytes
        {"\xE2\x82\xACx", 1, 3},      // U+20AC is three bytes
        {"\xF0\x9F\x98\x80x", 1, 4},  // inside the surrogate pair: end of the sequence
        {"\xF0\x9F\x98\x80x", 2, 4},
        {"\xF0\x9F\x98\x80x", 3, 5},
        {"ab", 10, 2},        // past the end: the line's length
        {"a\xF0\x9F", 2, 3},  // a cut sequence stays inside the line
        {"abc", -4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes, byte_column(c.line, c.units)) << c.line << " " << c.units;
    }
}

TEST(LspDiagnostics, ToEditorDiagnostic) {
    const std::vector<std::string_view> lines = split_lines("\xC3\xA9rror here\nsecond line\n");
    struct Case {
        const char* name;
        LspDiagnostic in;
        std::optional<std::vector<uint64_t>> out;  // line, column, length, severity
    };
    // Input is start line, start character, end line, end character, severity. Severities 1 and 2
    // become 0 and 1. In the first case units 1 to 6 are bytes 2 to 7, so the length is 5. A range
    // over several lines is cut at the end of its first line: unit 7 is byte 8 of 11, which leaves
    // 3. The length is at least 1, even past the end of the line, so each kept item has something
    // to mark.
    const std::vector<Case> cases = {
        {"error after U+00E9", {0, 1, 0, 6, 1}, std::vector<uint64_t>{0, 2, 5, 0}},
        {"warning", {1, 0, 1, 6, 2}, std::vector<uint64_t>{1, 0, 6, 1}},
        {"information dropped", {1, 0, 1, 6, 3}, std::nullopt},
        {"hint dropped", {1, 0, 1, 6, 4}, std::nullopt},
        {"unknown severity dropped", {1, 0, 1, 6, 0}, std::nullopt},
        {"all zero dropped", {0, 0, 0, 0, 1}, std::nullopt},
        {"zero start kept", {0, 0, 0, 1, 1}, std::vector<uint64_t>{0, 0, 2, 0}},
        {"empty range is one byte", {1, 3, 1, 3, 1}, std::vector<uint64_t>{1, 3, 1, 0}},
        {"reversed range is one byte", {1, 5, 1, 2, 1}, std::vector<uint64_t>{1, 5, 1, 0}},
        {"cut at the end of the first line", {0, 7, 1, 2, 2}, std::vector<uint64_t>{0, 8, 3, 1}},
        {"last empty line", {2, 0, 2, 1, 1}, std::vector<uint64_t>{2, 0, 1, 0}},
        {"line past the text", {3, 0, 3, 1, 1}, std::nullopt},
        {"negative line", {-1, 0, 0, 1, 1}, std::nullopt},
        {"column past the end", {1, 40, 1, 50, 1}, std::vector<uint64_t>{1, 11, 1, 0}},
    };
    for (const Case& c : cases) {
        const auto got = to_editor_diagnostic(lines, c.in);
        // Fatal, because the comparison below reads c.out whenever got has a value.
        ASSERT_EQ(c.out.has_value(), got.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*c.out,
                      (std::vector<uint64_t>{got->line, got->column, got->length, got->severity}))
                << c.name;
        }
    }
}

}  // namespace
