// The content reader and the page walker: tokens, limits, inline images, forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentFixture.h"
#include "extract/ContentReader.h"
#include "extract/PDFRecursiveInterpreter.h"

using namespace pdfimport;
using pdftest::PdfBuilder;
using pdftest::WalkLog;

namespace {

ChunkedBytes chunks(const std::string& text) {
    ChunkedBytes bytes;
    bytes.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return bytes;
}

// The operators a reader finds, each with its operand count, skipping inline image data after
// ID as the walker does.
std::vector<std::string> read_ops(const std::string& content) {
    // Pulls one step at a time. Operands pile up in the reader until clear_operands is called, so
    // each operator has to clear them or the next count would include them.
    ContentReader reader(chunks(content));
    std::vector<std::string> out;
    for (;;) {
        const ContentReader::Step step = reader.next();
        if (step == ContentReader::Step::end) break;
        if (step == ContentReader::Step::too_many) {
            // Hitting a limit shows up as a made-up last entry, which tells it apart from data
            // that ends quietly.
            out.push_back("too_many");
            break;
        }
        if (step == ContentReader::Step::op) {
            out.push_back(reader.op() + ":" + std::to_string(reader.operands().size()));
            // The bytes after ID are image data and not tokens, so they must be skipped before
            // next is called again. The skip also swallows the closing EI, which is why that entry
            // is added by hand.
            const bool image = reader.op() == "ID";
            reader.clear_operands();
            if (image) {
                reader.skip_inline_image_data();
                out.push_back("EI:0");
            }
        }
    }
    return out;
}

using Ops = std::vector<std::string>;

struct WalkResult {
    bool result = false;
    WalkLog log;
    int32_t truncated = 0;
};

// Opens the document, walks its first page and returns the log. The truncated count is read here
// because the parser goes away with open when the function returns; the log holds only strings and
// can outlive it.
WalkResult walk(const PdfBuilder& pdf, uint64_t cap = 268435456) {
    auto open = pdftest::open_pdf(pdf.build(), cap);
    WalkResult out;
    EXPECT_EQ(open->status, 0);
    PDFRecursiveInterpreter walker;
    out.result = walker.interpret_page(open->parser, open->page(), out.log);
    out.truncated = open->parser.truncated_streams();
    return out;
}

// Matches by prefix, so "w:" counts that operator with any number of operands.
int count_of(const std::vector<std::string>& calls, const std::string& prefix) {
    int n = 0;
    for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace

TEST(ContentReader, ReadsOperandsAndEndsQuietlyAtDamage) {
    struct Case {
        const char* name;
        std::string content;
        Ops want;
    };
    // Damage ends the data without an error: operators already read stay, and everything after the
    // bad token is lost. In "1 2 m ) 3 4 l" only m is reported. The first case has 11 operands, as
    // the nested array and the dictionary count as one each. An indirect reference does not exist
    // here, so R is an ordinary word.
    const Case cases[] = {
        {"every kind",
         "1 -2.5 +3 .5 (a\\)b) <414> /Na#20me [1 [2]] << /K 1 >> true null op",
         {"op:11"}},
        {"words end at delimiters", "(x)Tj/F1 9 Tf[(a)]TJ", {"Tj:1", "Tf:2", "TJ:1"}},
        {"comments are skipped", "1 w % 2 w\n3 w", {"w:1", "w:1"}},
        {"stray parenthesis ends the data", "1 2 m ) 3 4 l", {"m:2"}},
        {"stray array close ends the data", "1 w 1 ] 2 w", {"w:1"}},
        {"dictionary with a lone key ends the data", "1 w /T << /A >> BDC 2 w", {"w:1"}},
        {"dictionary with a number key ends the data", "1 w << 1 2 >> 2 w", {"w:1"}},
        {"unclosed array at the end gives nothing", "1 w [1 2", {"w:1"}},
        {"a bare R is an operator", "1 0 R", {"R:2"}},
        {"a word inside an array stays there", "[1 0 R] TJ", {"TJ:1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_ops(c.content), c.want) << c.name;
}

TEST(ContentReader, ValuesKeepTheirKindAndBytes) {
    ContentReader reader(chunks("12 -.5 (a\\)b) <4142> /Na#20me [1 (x)] << /MCID 5 >> false q"));
    std::vector<ContentObject::Kind> kinds;
    // Stops at the first step that is no operand, which is q, with all eight values still held by
    // the reader.
    while (reader.next() == ContentReader::Step::operand) {
    }
    ASSERT_EQ(reader.op(), "q");
    const auto& v = reader.operands();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].kind, ContentObject::integer);
    EXPECT_EQ(v[0].int_value, 12);
    EXPECT_EQ(v[1].kind, ContentObject::real);
    EXPECT_DOUBLE_EQ(v[1].number(), -0.5);
    // Strings are stored decoded: the escaped parenthesis loses its backslash, <4142> becomes AB,
    // and #20 in a name becomes a space.
    EXPECT_EQ(v[2].bytes, "a)b");
    EXPECT_EQ(v[3].bytes, "AB");
    EXPECT_EQ(v[4].kind, ContentObject::name);
    EXPECT_EQ(v[4].bytes, "Na me");
    ASSERT_EQ(v[5].items.size(), 2u);
    EXPECT_EQ(v[5].items[1].bytes, "x");
    ASSERT_NE(v[6].find("MCID"), nullptr);
    EXPECT_EQ(v[6].find("MCID")->int_value, 5);
    EXPECT_EQ(v[7].kind, ContentObject::boolean);
}

TEST(ContentReader, NestingAndPendingObjectsAreBounded) {
    const std::string deep64 = std::string(64, '[') + std::string(64, ']') + " TJ";
    const std::string deep65 = std::string(65, '[') + std::string(65, ']') + " TJ";
    // 64 open arrays are the deepest nesting that is read; the 65th reports too_many.
    EXPECT_EQ(read_ops(deep64), Ops{"TJ:1"});
    EXPECT_EQ(read_ops(deep65), Ops{"too_many"});

    // One array of 10,000,000 strings: the reader gives up after about a million objects,
    // long before the end of the data, so memory stays bounded.
    std::string bomb = "BT [";
    bomb.reserve(30000010);
    for (int i = 0; i < 10000000; ++i) bomb += "(a)";
    bomb += "] TJ ET";
    ContentReader reader(chunks(bomb));
    ContentReader::Step step;
    while ((step = reader.next()) == ContentReader::Step::operand ||
           step == ContentReader::Step::op) {
        // Clearing after every step does not help here, because all the strings belong to one
        // array that is never finished. The limit therefore has to count objects inside open
        // arrays as well.
        reader.clear_operands();
    }
    EXPECT_EQ(step, ContentReader::Step::too_many);
    // Each string takes three bytes, so this position shows that reading stopped at about the
    // object limit; the extra ten objects leave room for the opening "BT [".
    EXPECT_LT(reader.position(), 3u * (ContentReader::kMaxPendingObjects + 10));
}

TEST(ContentReader, InlineImageDataEndsAtWhiteSpaceEI) {
    struct Case {
        const char* name;
        std::string content;
        Ops want;
    };
    // EI ends the data only with white space before it and white space, a delimiter or the end of
    // the data after it. So " EIx" and "aEI" are still image bytes. A slash or parenthesis after
    // EI is given back and starts the next token. The binary case passes its length, 21, because
    // it contains zero bytes.
    const Case cases[] = {
        {"followed by white space", "BI /W 1 ID ab\nEI\n(t) Tj", {"BI:0", "ID:2", "EI:0", "Tj:1"}},
        {"space E I x goes on", "BI /W 1 ID a EIx b\nEI (t) Tj", {"BI:0", "ID:2", "EI:0", "Tj:1"}},
        {"E I without white space before goes on",
         "BI ID aEI b EI Q",
         {"BI:0", "ID:0", "EI:0", "Q:0"}},
        {"slash handed back", "BI /W 1 ID ab EI/F1 12 Tf", {"BI:0", "ID:2", "EI:0", "Tf:2"}},
        {"parenthesis handed back", "BI ID ab EI(t) Tj", {"BI:0", "ID:0", "EI:0", "Tj:1"}},
        {"at the end of the data", "BI ID ab EI", {"BI:0", "ID:0", "EI:0"}},
        {"empty data", "BI ID EI Q", {"BI:0", "ID:0", "EI:0", "Q:0"}},
        {"data running to the end", "BI ID abc", {"BI:0", "ID:0", "EI:0"}},
        {"binary bytes",
         std::string("BI ID \x00\xff(\x01 EI\x02\n\x00 EI\rQ", 21),
         {"BI:0", "ID:0", "EI:0", "Q:0"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_ops(c.content), c.want) << c.name;

    // The string after a handed-back parenthesis is read whole.
    ContentReader reader(chunks("BI ID ab EI(text) Tj"));
    // next must run first in this condition, since op is only meaningful after a step that
    // returned an operator.
    while (reader.next() != ContentReader::Step::op || reader.op() != "ID") {
    }
    reader.clear_operands();
    reader.skip_inline_image_data();
    ASSERT_EQ(reader.next(), ContentReader::Step::operand);
    EXPECT_EQ(reader.operands()[0].bytes, "text");
}

TEST(PageWalk, ContentsArrayIsOneStreamWithATokenBoundary) {
    PdfBuilder pdf;
    // The first stream ends in Tj and the second starts with ET; joined without a separator they
    // would read as the single word TjET.
    pdf.simple_pages(1, "/Contents [10 0 R 11 0 R]");
    pdf.stream(10, "", "BT /F1 12 Tf (a) Tj");
    pdf.stream(11, "", "ET");
    const WalkResult r = walk(pdf);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.log.ops(), (Ops{"BT:0", "Tf:2", "Tj:1", "ET:0"}));
}

TEST(PageWalk, PendingOperandLimit) {
    std::string numbers;
    // 1024 operands are the most one operator may have. With 1025 the walk returns false and n is
    // not reported, but the q before it stays in the log.
    for (int i = 0; i < 1024; ++i) numbers += "1 ";
    const WalkResult ok = walk(pdftest::content_page(numbers + "n 2 w"));
    EXPECT_TRUE(ok.result);
    EXPECT_EQ(ok.log.ops(), (Ops{"n:1024", "w:1"}));
    const WalkResult over = walk(pdftest::content_page("q " + numbers + "1 n"));
    EXPECT_FALSE(over.result);
    EXPECT_EQ(over.log.ops(), (Ops{"q:0"}));
}

TEST(PageWalk, FormsNestSixteenDeep) {
    for (const int depth : {16, 17}) {
        PdfBuilder pdf = pdftest::content_page("/X1 Do", "/XObject << /X1 20 0 R >>");
        // Form i is object 19 + i and draws the next form, object 20 + i; the last one holds only
        // "0 w". With depth 17 the sixteenth form asks for a seventeenth, which is not entered.
        for (int i = 1; i <= depth; ++i) {
            const std::string next = "/X" + std::to_string(i + 1);
            pdftest::form(
                pdf, 19 + i, i < depth ? next + " Do" : "0 w",
                i < depth ? "/XObject << " + next + " " + std::to_string(20 + i) + " 0 R >>" : "");
        }
        const WalkResult r = walk(pdf);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(count_of(r.log.calls, "start:"), std::min(depth, 16)) << depth;
        EXPECT_EQ(count_of(r.log.calls, "end:"), std::min(depth, 16)) << depth;
        // The deepest form's own operator runs only when it is drawn.
        EXPECT_EQ(count_of(r.log.calls, "w:"), depth == 16 ? 1 : 0) << depth;
        // Do is reported as an operator before the depth matters: one from the page and one from
        // each form but the last, so 17 at depth 17 against 16 starts.
        EXPECT_EQ(count_of(r.log.calls, "Do:"), depth) << depth;
    }
}

TEST(PageWalk, FormCycleDrawsEachFormOnce) {
    PdfBuilder pdf = pdftest::content_page("/A Do", "/XObject << /A 20 0 R >>");
    pdftest::form(pdf, 20, "/B Do", "/XObject << /B 21 0 R >>");
    pdftest::form(pdf, 21, "/A Do", "/XObject << /A 20 0 R >>");
    const WalkResult r = walk(pdf);
    EXPECT_TRUE(r.result);
    // B's Do of A comes while A is still being drawn. It is logged as an operator, but no second
    // start follows, so the cycle ends there.
    EXPECT_EQ(r.log.calls, (Ops{"resources", "Do:1", "start:A", "resources", "Do:1", "start:B",
                                "resources", "Do:1", "end:B", "end:A"}));
}

TEST(PageWalk, DoNeedsOneNameOfAnIndirectXObject) {
    // Only /Im leads to a further callback. The others fail one by one: two operands, a number for
    // a name, a name not in the resources, a form given directly in the dictionary, and a subtype
    // that is neither form nor image.
    PdfBuilder pdf = pdftest::content_page(
        "/A /A Do 5 Do /Missing Do /Direct Do /Im Do /Other Do",
        "/XObject << /A 20 0 R /Direct << /Subtype /Form >> /Im 21 0 R /Other 22 0 R >>");
    pdftest::form(pdf, 20, "0 w", "");
    pdf.stream(21,
               "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray",
               "x");
    pdf.stream(22, "/Type /XObject /Subtype /PS", "");
    const WalkResult r = walk(pdf);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.log.calls,
              (Ops{"resources", "Do:2", "Do:1", "Do:1", "Do:1", "Do:1", "image:Im", "Do:1"}));
}

TEST(PageWalk, RefusedFormStillEndsAndIsNotWalked) {
    PdfBuilder pdf = pdftest::content_page("/A Do 1 w", "/XObject << /A 20 0 R >>");
    pdftest::form(pdf, 20, "0 w", "");
    // Opened here and not through walk, because draw_forms has to be off before the walk starts.
    auto open = pdftest::open_pdf(pdf.build());
    WalkLog log;
    log.draw_forms = false;
    PDFRecursiveInterpreter walker;
    EXPECT_TRUE(walker.interpret_page(open->parser, open->page(), log));
    // The single w:1 is the page's own, after the form; the form's "0 w" and a second "resources"
    // would stand between start and end.
    EXPECT_EQ(log.calls, (Ops{"resources", "Do:1", "start:A", "end:A", "w:1"}));
}

TEST(PageWalk, PageWithoutContentsIsDone) {
    PdfBuilder pdf;
    pdf.simple_pages(1);
    const WalkResult r = walk(pdf);
    EXPECT_TRUE(r.result);
    // Without Contents not even the resources are announced.
    EXPECT_TRUE(r.log.calls.empty());
}

TEST(PageWalk, OperandBombEndsTheWalk) {
    std::string bomb = "BT [";
    bomb.reserve(30000010);
    for (int i = 0; i < 10000000; ++i) bomb += "(a)";
    bomb += "] TJ ET";
    PdfBuilder pdf;
    pdf.simple_pages(1, "/Contents 10 0 R");
    // About 30 MB once inflated, well below the default stream cap, so the walk is ended by the
    // limit on pending objects and not by a cut stream.
    pdf.stream(10, "/Filter /FlateDecode", pdftest::flate(bomb));
    const WalkResult r = walk(pdf);
    EXPECT_FALSE(r.result);
    // BT was complete before the array began and has been reported; nothing after it gets through.
    EXPECT_EQ(r.log.ops(), (Ops{"BT:0"}));
}

TEST(PageWalk, FormsBeyondTheHeldDataBudgetAreCut) {
    // A cap of 1000 bytes: the page and the forms being drawn may hold 2000 at once.
    const std::string pad = "%" + std::string(880, 'p') + "\n";
    // The padding is a comment of 882 bytes. The page and the first form hold 887 bytes each, 1774
    // together; the second form's 885 would pass 2000. Each stream alone is below 1000, so only
    // the shared budget can cut it.
    PdfBuilder pdf = pdftest::content_page(pad + "/A Do", "/XObject << /A 20 0 R >>");
    pdftest::form(pdf, 20, pad + "/B Do", "/XObject << /B 21 0 R >>");
    pdftest::form(pdf, 21, pad + "1 w", "");
    const WalkResult r = walk(pdf, 1000);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.truncated, 1);
    // The operator stands after the padding, at the end that is cut off.
    EXPECT_EQ(count_of(r.log.calls, "w:"), 0);

    // Drawn one after the other, the same forms fit.
    PdfBuilder flat =
        pdftest::content_page(pad + "/A Do /B Do", "/XObject << /A 20 0 R /B 21 0 R >>");
    pdftest::form(flat, 20, pad + "1 w", "");
    pdftest::form(flat, 21, pad + "2 w", "");
    // The page's 893 bytes and one form's 885 make 1778. This fits only because the first form's
    // data is given back before the second is drawn.
    const WalkResult fits = walk(flat, 1000);
    EXPECT_EQ(fits.truncated, 0);
    EXPECT_EQ(count_of(fits.log.calls, "w:"), 2);
}
