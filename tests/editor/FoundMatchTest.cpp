/*
 * Checks found_match_span, which turns a search hit, given as line, byte column and length in
 * UTF-8 text with LF breaks, into a begin and end offset in a Document. The main test crosses
 * several texts with several file forms and works out the expected offsets separately through
 * file_bytes(). In a document that keeps its file's bytes, offsets count the BOM and each CR; in a
 * decoded one they count the LF text. The other tests cover a CRLF split between two edits,
 * positions past the end and a very long match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/Document.h"
#include "editor/Encoding.h"
#include "editor/FoundMatch.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using encoding::TextEncoding;

// A text as a file holds it: line breaks as given, in an encoding, with its BOM.
std::string file_bytes(const std::string& text, TextEncoding enc, bool crlf) {
    // Holds the text only; the caller puts the BOM in front.
    std::string out;
    for (uint64_t pos = 0; pos < text.size();) {
        const encoding::Utf8Step step = encoding::read_code_point(text, pos);
        const std::string_view one(text.data() + pos, step.length);
        // The CR goes in as one raw byte, which is right for UTF-8 and single-byte encodings such
        // as those used here.
        if (one == "\n" && crlf) out += '\r';
        if (enc == TextEncoding::Utf8 || enc == TextEncoding::Utf8Bom)
            out += one;
        else
            EXPECT_TRUE(encoding::encode_code_point(enc, step.code_point, out));
        pos += step.length;
    }
    return out;
}

struct FoundMatchCase {
    const char* name;
    std::string before, match, after;
    bool single_byte;  // writable in windows-1251 too
};

struct Form {
    const char* name;
    TextEncoding encoding;
    bool crlf;
    bool mapped;  // kept byte for byte
};

TEST(FoundMatch, SpansTheMatchInEveryFormOfItsFile) {
    const std::vector<FoundMatchCase> cases = {
        {"ascii", "int main() {\n    return ", "value", ";\n}\n", true},
        {"cyrillic before and inside", "строка один\nпривет ", "мир и", " всё\n", true},
        {"emoji before and inside", "x\n🙂 é ", "ñ🙂x", " z\n", false},
        {"lines", "a\nfirst ", "line\nsecond\nthird li", "ne\nend", true},
        {"at the end", "x\nlast ", "word", "", true},
        {"break at its end", "one\ntwo", "\n", "three", true},
    };
    const std::vector<Form> forms = {
        {"utf-8", TextEncoding::Utf8, false, false},
        {"utf-8 crlf", TextEncoding::Utf8, true, false},
        {"windows-1251 crlf", TextEncoding::Windows1251, true, false},
        {"mapped utf-8", TextEncoding::Utf8, false, true},
        {"mapped utf-8 crlf", TextEncoding::Utf8, true, true},
        {"mapped utf-8 bom crlf", TextEncoding::Utf8Bom, true, true},
        {"mapped windows-1251 crlf", TextEncoding::Windows1251, true, true},
    };
    test::TempDir dir;
    for (const FoundMatchCase& c : cases) {
        // Where the search puts the match: UTF-8 bytes of a text with LF breaks, no BOM.
        const uint32_t line = uint32_t(std::count(c.before.begin(), c.before.end(), '\n'));
        // For "a\nfirst " the size is 8 and the break is at 1, so the column is 6. Without a
        // break, npos + 1 wraps to 0 and the column is the whole size.
        const uint64_t column = c.before.size() - (c.before.rfind('\n') + 1);
        for (const Form& f : forms) {
            const bool single = f.encoding == TextEncoding::Windows1251;
            if (single && !c.single_byte) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            const std::string bom(encoding::bom(f.encoding));
            const std::string bytes = bom + file_bytes(c.before + c.match + c.after, f.encoding,
                                                       f.crlf);
            DocumentOpenLimits limits;
            // Limits of one byte make even these tiny files mapped; the keep_bytes check below
            // confirms it.
            if (f.mapped) limits.map_bytes = limits.always_map_bytes = 1;
            Document doc;
            ASSERT_EQ(0, doc.open(dir.write("f.txt", bytes), f.encoding, limits));
            ASSERT_EQ(f.mapped, doc.keep_bytes());
            // The length is passed in the search's own terms, so the span has to grow by a byte
            // for each CR inside the match. In the "lines" case with BOM and CRLF, the 20 bytes
            // given become 22, starting at 3 + 9 = 12.
            const MatchSpan span = found_match_span(doc, line, column, c.match.size());
            // Kept bytes: the file's own; else the decoded text with LF breaks.
            const std::string before =
                f.mapped ? bom + file_bytes(c.before, f.encoding, f.crlf) : c.before;
            const std::string match =
                f.mapped ? file_bytes(c.match, f.encoding, f.crlf) : c.match;
            EXPECT_EQ(before.size(), span.begin);
            EXPECT_EQ(match, doc.table().text(span.begin, span.end - span.begin));
        }
    }
}

TEST(FoundMatch, CrlfSplitBetweenPiecesIsOneBreak) {
    Document doc;
    doc.set_text("x\r\ny\nA\r", TextEncoding::Utf8, true);  // mixed breaks stay as they are
    ASSERT_TRUE(doc.raw_breaks());
    // The old text ends in CR and the inserted text begins with LF, so the two halves of one break
    // lie in different edits.
    doc.insert(doc.table().size(), "\nword");
    // The search saw "x\ny\nA\nword".
    const MatchSpan span = found_match_span(doc, 2, 0, 4);
    EXPECT_EQ("A\r\nwo", doc.table().text(span.begin, span.end - span.begin));
    EXPECT_EQ((MatchSpan{5, 10}), found_match_span(doc, 2, 0, 4));
    EXPECT_EQ((MatchSpan{8, 8}), found_match_span(doc, 3, 0, 0));
}

TEST(FoundMatch, PositionsBeyondTheTextStayInsideIt) {
    Document doc;
    doc.set_text("short\nlines\n", TextEncoding::Utf8);
    // The text has 12 bytes. A line that does not exist gives an empty span at the end; an
    // overlong match starts at 6 + 2 = 8 and is cut at 12.
    EXPECT_EQ((MatchSpan{12, 12}), found_match_span(doc, 9, 3, 4));
    EXPECT_EQ((MatchSpan{8, 12}), found_match_span(doc, 1, 2, 1u << 30));
}

TEST(FoundMatch, AMatchOver16MiBKeepsItsWholeLength) {
    // The extra 7 bytes put the length past an exact 16 MiB, so any cap or rounding at that size
    // would show.
    constexpr uint64_t kLength = (uint64_t(16) << 20) + 7;
    std::string text = "head\nab";
    text.append(kLength, 'x');
    text += "\ntail\n";
    Document doc;
    doc.set_text(text, TextEncoding::Utf8);
    // The match begins after "head\n" and "ab", at 5 + 2 = 7.
    EXPECT_EQ((MatchSpan{7, 7 + kLength}), found_match_span(doc, 1, 2, kLength));
}

}  // namespace
}  // namespace editor
