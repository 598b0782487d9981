/*
 * Tests the parser beneath the extractor: opening a file, rebuilding a damaged directory, decoding
 * streams under a cap and forgetting parsed objects in long documents. Most tests put a stream
 * into object 4 with with_stream, open the file with parse, fetch that object and drain its reader
 * with read_all. The parser's counters then tell a stream cut by the cap from one stopped by the
 * interrupt, and capture_log collects the trace messages where the reason for a refusal matters.
 * An LZW encoder and a generator of long page trees supply input for the later tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PDFParser.h"
#include "extract/PdfExtractor.h"
#include "extract/TraceLog.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// The parser is given a pointer into `data`. Members are destroyed in reverse order, so with
// `data` declared first the bytes outlast the parser.
struct Parsed {
    std::vector<uint8_t> data;
    PDFParser parser;
    int status = -1;
};

// The default cap is 256 MiB and a cap of 0 means no limit. The interrupt is passed on as a bare
// pointer, so the caller keeps it alive while streams are read.
std::unique_ptr<Parsed> parse(const std::string& pdf, uint64_t cap = 268435456,
                              IReadInterrupt* interrupt = nullptr) {
    auto p = std::make_unique<Parsed>();
    p->data = pdftest::bytes(pdf);
    PDFParser::ParsingOptions options;
    options.stream_cap = cap;
    options.read_interrupt = interrupt;
    p->status = p->parser.StartPDFParsing(p->data.data(), p->data.size(), options);
    return p;
}

std::string read_all(IByteReader& reader) {
    std::string out;
    uint8_t buffer[4096];
    while (reader.NotEnded()) {
        const uint64_t n = reader.Read(buffer, sizeof buffer);
        // A reader that yields nothing while not reporting its end would otherwise keep this loop
        // going forever.
        if (n == 0) break;
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    return out;
}

// A one-page file whose object 4 is the stream under test.
std::string with_stream(const std::string& dict, const std::string& data) {
    // simple_pages(1) takes objects 1 to 3, so 4 is free. The page does not refer to it; the tests
    // fetch it by number.
    PdfBuilder b;
    b.simple_pages(1);
    b.stream(4, dict, data);
    return b.build();
}

// Says stop at the first question, so the amount read shows how soon a stream first asks.
struct PdfParserStop : IReadInterrupt {
    bool ShouldInterrupt() override { return true; }
};

// The sink writes into the local `log`, so the previous sink has to be back in place before this
// returns.
std::vector<std::string> capture_log(const std::function<void()>& work) {
    std::vector<std::string> log;
    auto previous = TraceLog::set_sink([&](std::string_view m) { log.emplace_back(m); });
    work();
    TraceLog::set_sink(previous);
    return log;
}

}  // namespace

TEST(PdfParser, DecodedStreamCapExactAndPlusOne) {
    const std::string data(1000, 'a');
    struct Case {
        std::string filter;
        std::string encoded;
    };
    // The hex data is 2000 digits, two to a byte, so it too decodes to 1000 bytes; ">" ends it.
    for (const Case& c : {Case{"", data}, Case{"/Filter /FlateDecode", pdftest::flate(data)},
                          Case{"/Filter /ASCIIHexDecode", std::string(2000, '6') + ">"}}) {
        for (uint64_t cap : {uint64_t{1000}, uint64_t{999}, uint64_t{1001}}) {
            auto p = parse(with_stream(c.filter, c.encoded), cap);
            ASSERT_EQ(p->status, 0);
            auto reader = p->parser.CreateInputStreamReader(p->parser.ParseNewObject(4));
            ASSERT_TRUE(reader) << c.filter;
            const std::string got = read_all(*reader);
            EXPECT_EQ(got.size(), std::min<uint64_t>(cap, 1000)) << c.filter << " cap " << cap;
            // A stream exactly as long as the cap is complete. Just the cap of 999, which loses a
            // byte, counts as a truncation.
            EXPECT_EQ(p->parser.truncated_streams(), cap < 1000 ? 1 : 0) << c.filter << " " << cap;
            EXPECT_EQ(p->parser.interrupted_streams(), 0);
        }
    }
}

TEST(PdfParser, InterruptStopsADecodeAfterOneMiB) {
    const std::string data(8 * 1048576, 'z');
    PdfParserStop stop;
    // Cap 0 switches the limit off, so nothing but the interrupt can end this 8 MiB stream early.
    auto p = parse(with_stream("/Filter /FlateDecode", pdftest::flate(data)), 0, &stop);
    ASSERT_EQ(p->status, 0);
    std::string got;
    const auto log = capture_log([&] {
        auto reader = p->parser.CreateInputStreamReader(p->parser.ParseNewObject(4));
        ASSERT_TRUE(reader);
        got = read_all(*reader);
    });
    EXPECT_GE(got.size(), 1048576u);
    // The stop may come up to 64 KiB past the first MiB, since data is decoded in chunks and not
    // byte by byte.
    EXPECT_LE(got.size(), 1048576u + 65536u);
    EXPECT_EQ(p->parser.interrupted_streams(), 1);
    EXPECT_EQ(p->parser.truncated_streams(), 0);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "InputCappedStream::Read, the read interrupt stopped a stream"),
              log.end());
}

TEST(PdfParser, FiltersAndPredictors) {
    struct Case {
        std::string name;
        std::string dict;
        std::string data;
        bool opens;
        std::string decoded;
        int truncated;
    };
    // PNG rows of 3 bytes with the Up predictor: 1 2 3, then +1 each.
    const std::string png_up = std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
    // The first row has tag 0 (None) and gives 7. The second has tag 1 (Sub), which adds the byte
    // to the left, zero at the start of a row, and gives 5; Up would have given 12. The length is
    // passed because the data starts with a zero byte.
    const std::string png_one_column = std::string("\x00\x07\x01\x05", 4);  // Sub, 1 byte a row
    // In the run length case 02 copies three bytes, FE repeats the next byte 257 - 254 = 3 times
    // and 80 ends the data, so the final Z must not appear. TIFF adds up along the row: 1 1 1
    // becomes 1 2 3. Parameters that make no sense are refused without being counted, while a row
    // too large for the cap counts as a truncated stream, also when its size, here 1.6e25, does
    // not fit in 64 bits.
    const Case cases[] = {
        {"run length stops at 128", "/Filter /RunLengthDecode",
         std::string("\x02\x41\x42\x43\xFE\x44\x80\x00\x5A", 9), true, "ABCDDD", 0},
        {"png up", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >>",
         pdftest::flate(png_up), true, "\x01\x02\x03\x02\x03\x04", 0},
        {"columns absent mean 1", "/Filter /FlateDecode /DecodeParms << /Predictor 11 >>",
         pdftest::flate(png_one_column), true, "\x07\x05", 0},
        {"tiff", "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 3 >>",
         pdftest::flate("\x01\x01\x01"), true, "\x01\x02\x03", 0},
        {"negative columns", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -5 >>",
         pdftest::flate(png_up), false, "", 0},
        {"zero colors", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 0 >>",
         pdftest::flate(png_up), false, "", 0},
        {"huge columns",
         "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000000000 >>",
         pdftest::flate(png_up), false, "", 1},
        {"overflowing row",
         "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4000000000000 /Colors "
         "4000000000000 >>",
         pdftest::flate(png_up), false, "", 1},
        {"unknown predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 3 >>",
         pdftest::flate(png_up), false, "", 0},
        {"bad bits", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /BitsPerComponent 3 >>",
         pdftest::flate(png_up), false, "", 0},
        {"unfilterable chain", "/Filter [/FlateDecode /JBIG2Decode]", pdftest::flate("abc"), false,
         "", 0},
    };
    for (const Case& c : cases) {
        // A cap of 1 MiB, far below the row of two billion columns.
        auto p = parse(with_stream(c.dict, c.data), 1048576);
        ASSERT_EQ(p->status, 0) << c.name;
        auto reader = p->parser.CreateInputStreamReader(p->parser.ParseNewObject(4));
        EXPECT_EQ(static_cast<bool>(reader), c.opens) << c.name;
        if (reader) {
            EXPECT_EQ(read_all(*reader), c.decoded) << c.name;
        }
        EXPECT_EQ(p->parser.truncated_streams(), c.truncated) << c.name;
    }
}

TEST(PdfParser, PredictorRowAgainstTheCap) {
    struct Case {
        int predictor;
        int columns;
        uint64_t cap;
        bool opens;
    };
    // With a cap of 100, PNG rows pass up to 99 bytes and TIFF rows up to 100 / 2 = 50 samples.
    // Under a cap of 1000 the TIFF bound is 500, so 101 columns open.
    const Case cases[] = {
        {12, 100, 100, false},                        // PNG: a row equal to the cap is refused
        {12, 99, 100, true},   {2, 100, 100, false},  // TIFF: samples above cap / 2
        {2, 50, 100, true},    {2, 101, 1000, true},
    };
    for (const Case& c : cases) {
        const std::string dict = "/Filter /FlateDecode /DecodeParms << /Predictor " +
                                 std::to_string(c.predictor) + " /Columns " +
                                 std::to_string(c.columns) + " >>";
        // Ten bytes are less than any of these rows, so a refusal has to come from the dictionary
        // at opening and not from the amount of data.
        auto p = parse(with_stream(dict, pdftest::flate(std::string(10, '\0'))), c.cap);
        ASSERT_EQ(p->status, 0);
        std::vector<std::string> log;
        log = capture_log([&] {
            auto reader = p->parser.CreateInputStreamReader(p->parser.ParseNewObject(4));
            EXPECT_EQ(static_cast<bool>(reader), c.opens) << c.predictor << "/" << c.columns;
        });
        if (!c.opens) {
            EXPECT_EQ(p->parser.truncated_streams(), 1);
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "PDFParser::WrapWithPredictorStream, predictor row is larger than "
                                "the read limit, failing"),
                      log.end());
        }
    }
}

TEST(PdfParser, ContentsArrayIsOneCappedStreamWithLineFeeds) {
    PdfBuilder b;
    b.simple_pages(1);
    b.stream(4, "", "BT (a) Tj");
    b.stream(5, "/Filter /FlateDecode", pdftest::flate("ET"));
    // Object 7 is a number and 99 does not exist; both are passed over and leave no extra line
    // feed.
    b.object(6, "[4 0 R 7 0 R 5 0 R 99 0 R]");
    b.object(7, "42");
    for (uint64_t cap : {uint64_t{0}, uint64_t{5}}) {
        auto p = parse(b.build(), cap);
        ASSERT_EQ(p->status, 0);
        auto reader = p->parser.StartReadingObjectsFromStreams(p->parser.ParseNewObject(6));
        ASSERT_TRUE(reader);
        // The line feed keeps the last operator of one stream apart from the first of the next,
        // "Tj" and "ET" here. The cap holds for the joined text, not for each part: 5 bytes are
        // "BT (a".
        EXPECT_EQ(read_all(*reader), cap == 0 ? "BT (a) Tj\nET" : "BT (a");
        EXPECT_EQ(p->parser.truncated_streams(), cap == 0 ? 0 : 1);
    }
    auto p = parse(b.build());
    // An empty array yields a reader at its end, not a null one.
    auto empty = p->parser.StartReadingObjectsFromStreams(QPDFObjectHandle::newArray());
    ASSERT_TRUE(empty);
    EXPECT_EQ(read_all(*empty), "");
}

TEST(PdfParser, RebuildsADamagedDirectory) {
    struct Case {
        std::string name;
        std::function<std::string()> make;
        int status;
        float width;  // of the first page, when it opens
    };
    const Case cases[] = {
        {"wrong startxref",
         [] {
             PdfBuilder b;
             b.simple_pages(1);
             // The offset now points 7 bytes before the table, where no table starts.
             b.startxref_shift = -7;
             return b.build();
         },
         0, 612},
        {"missing startxref",
         [] {
             PdfBuilder b;
             b.simple_pages(1);
             std::string s = b.build();
             return s.substr(0, s.find("startxref"));
         },
         0, 612},
        {"no xref at all",
         [] {
             PdfBuilder b;
             b.simple_pages(1);
             b.write_xref = false;
             return b.build();
         },
         0, 612},
        {"two definitions and two trailers",
         [] {
             // An incremental update redefines page 3 and points the second trailer at a new
             // catalog; its table is damaged, so only the scan can read it.
             PdfBuilder b;
             b.simple_pages(1);
             std::string s = b.build();
             s += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
             s += "9 0 obj\n<< /Type /Catalog /Pages 2 0 R /Marked true >>\nendobj\n";
             s += "xref\n0 1\n0000000000 65535 f \n3 1\nBROKEN\ntrailer\n<< /Size 10 /Root 9 0 R "
                  "/Prev 9 >>\nstartxref\n12\n%%EOF\n";
             // The later definition of page 3 has to win, hence a width of 300 and not 612.
             return s;
         },
         0, 300},
        {"header in the middle of a line",
         [] {
             PdfBuilder b;
             b.simple_pages(1);
             b.write_xref = false;
             std::string s = b.build();
             const size_t at = s.find("\n3 0 obj");
             // The object header now follows the "endobj" before it on the same line, so a scan
             // that looked at line starts alone would lose page 3.
             s.replace(at, 1, " ");
             return s;
         },
         0, 612},
        {"only cross-reference streams",
         [] {
             std::string s = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
             // The widths 1 2 1 make rows of 4 bytes and the stream has 3, so it holds no full
             // row. With no "trailer" keyword in the file either, the scan cannot learn the root.
             s += "5 0 obj\n<< /Type /XRef /Size 6 /Root 1 0 R /W [1 2 1] /Length 3 >>\nstream\n"
                  "abc\nendstream\nendobj\nstartxref\n9999\n%%EOF\n";
             return s;
         },
         -1, 0},
        {"trailer without dictionary",
         [] {
             PdfBuilder b;
             b.simple_pages(1);
             b.write_xref = false;
             std::string s = b.build();
             // Ten characters replace ten, so the rest of the file keeps its place.
             s.replace(s.find("trailer\n<<"), 10, "trailer\n[ ");
             return s;
         },
         -1, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Parsed> p;
        const auto log = capture_log([&] { p = parse(c.make()); });
        EXPECT_EQ(p->status, c.status) << c.name;
        if (c.status != 0) {
            // A refused file must leave some trace message; there is no document to look at after
            // that.
            EXPECT_FALSE(log.empty()) << c.name;
            continue;
        }
        // Shows that the page came by way of the rebuild and not from a directory that was
        // readable after all.
        EXPECT_TRUE(p->parser.rebuilt()) << c.name;
        ASSERT_EQ(p->parser.GetPagesCount(), 1) << c.name;
        QPDFObjectHandle box = p->parser.ParsePage(0).getKey("/MediaBox");
        ASSERT_TRUE(box.isArray()) << c.name;
        // The boxes start at 0, so the third entry is the width.
        EXPECT_EQ(box.getArrayItem(2).getNumericValue(), c.width) << c.name;
    }
}

TEST(PdfParser, RebuildLogsWhyItFailed) {
    const std::string xref_stream_only =
        "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\nstartxref\n9999\n%%EOF\n";
    const auto log = capture_log([&] { EXPECT_NE(parse(xref_stream_only)->status, 0); });
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "PDFParser::RebuildFileDirectoryFromScan, no objects or no trailer found"),
              log.end());
}

TEST(PdfParser, HeaderAfterJunkKeepsOffsets) {
    PdfBuilder b;
    b.simple_pages(2);
    b.startxref_shift = 3;  // damaged, so the rebuild has to rebase its offsets too
    // The builder counts offsets from the header. After 500 letters and a line feed they are 501
    // lower than the true places in the file.
    for (const std::string& junk : {std::string(), std::string(500, 'j') + "\n"}) {
        auto p = parse(junk + b.build());
        ASSERT_EQ(p->status, 0);
        EXPECT_EQ(p->parser.GetPagesCount(), 2);
    }
}

namespace {

// A plain LZW encoder (clear code first, end code last) to check the decoder against.
std::string lzw_encode(const std::string& data, bool early_change) {
    std::map<std::string, uint32_t> table;
    for (uint32_t i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    // 256 is the clear code and 257 the end code, so new strings start at 258, and codes start 9
    // bits wide.
    uint32_t next = 258, bits = 9;
    std::string out;
    uint32_t acc = 0, acc_bits = 0;
    auto put = [&](uint32_t code) {
        // Codes are packed with the highest bit first. At most 7 bits are left over from the last
        // call, so with a 12-bit code 19 of the 32 are in use; older bits shift out at the top.
        acc = (acc << bits) | code;
        acc_bits += bits;
        while (acc_bits >= 8) {
            out += static_cast<char>((acc >> (acc_bits - 8)) & 0xFF);
            acc_bits -= 8;
        }
    };
    put(256);
    std::string w;
    for (char c : data) {
        const std::string wc = w + c;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        put(table[w]);
        if (next < 4096) table[wc] = next++;
        // With early change codes widen one entry sooner: to 10 bits when `next` reaches 512,
        // otherwise when it reaches 513.
        if (next + (early_change ? 1 : 0) > (1u << bits) && bits < 12) ++bits;
        if (next == 4094) {
            // The clear code still goes out at the old width, so it has to come before `bits` is
            // reset. Clearing at 4094 keeps the codes within 12 bits.
            put(256);
            // The one-byte string of value zero sorts first in the map, so this range is the whole
            // table.
            table.erase(table.find(std::string(1, '\0')), table.end());
            for (uint32_t i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
            next = 258;
            bits = 9;
        }
        w = std::string(1, c);
    }
    if (!w.empty()) put(table[w]);
    put(257);
    // Fills the last byte with zero bits on the right.
    if (acc_bits) out += static_cast<char>((acc << (8 - acc_bits)) & 0xFF);
    return out;
}

}  // namespace

TEST(PdfParser, LzwDecodes) {
    std::string text;
    // The number runs through 0 to 96 over and over, so the text repeats and strings already in
    // the table are used again.
    for (int i = 0; i < 20000; ++i) text += "abcab" + std::to_string(i % 97);
    for (bool early : {true, false}) {
        // Early change is the default, so the dictionary names it just to turn it off.
        const std::string dict =
            early ? "/Filter /LZWDecode" : "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>";
        auto p = parse(with_stream(dict, lzw_encode(text, early)));
        ASSERT_EQ(p->status, 0);
        auto reader = p->parser.CreateInputStreamReader(p->parser.ParseNewObject(4));
        ASSERT_TRUE(reader);
        EXPECT_EQ(read_all(*reader), text) << early;
    }
}

namespace {

// `groups` page-tree nodes of `per_group` pages each under the root (1 group: the pages sit in the
// root's Kids), every page showing its own index in a shared font; page `direct` (when >= 0) is a
// direct dictionary inside its parent's Kids.
std::string long_document(int groups, int per_group, int direct = -1) {
    // Object numbers carry the position: nodes are 10 + g, pages 1000 + i and contents 5000 + i.
    // With 100 pages a group, page 150 lies in node 11, is object 1150 and draws from 5150. The
    // ranges stay apart below 990 groups and 4000 pages.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string top;
    for (int g = 0; g < groups; ++g) {
        // A single group has no node of its own; its pages name the root, object 2, as their
        // parent.
        const int node = groups == 1 ? 2 : 10 + g;
        std::string kids;
        for (int k = 0; k < per_group; ++k) {
            const int i = g * per_group + k;
            const std::string page =
                "<< /Type /Page /Parent " + std::to_string(node) +
                " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents " +
                std::to_string(5000 + i) + " 0 R >>";
            if (i == direct) {
                // Written into Kids itself, this page has no object number and cannot be fetched
                // again by reference.
                kids += page + " ";
            } else {
                b.object(1000 + i, page);
                kids += std::to_string(1000 + i) + " 0 R ";
            }
            b.stream(5000 + i, "", "BT /F1 10 Tf 100 700 Td (p" + std::to_string(i) + ") Tj ET");
        }
        const std::string count = " /Count " + std::to_string(per_group);
        if (groups == 1) {
            b.object(2, "<< /Type /Pages /Kids [" + kids + "]" + count + " >>");
        } else {
            b.object(node, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "]" + count + " >>");
            top += std::to_string(node) + " 0 R ";
        }
    }
    if (groups > 1) {
        b.object(2, "<< /Type /Pages /Kids [" + top + "] /Count " +
                        std::to_string(groups * per_group) + " >>");
    }
    return b.build();
}

}  // namespace

TEST(PdfParser, LongDocumentsForgetParsedObjectsAndKeepTheirPages) {
    struct Case {
        const char* name;
        std::string pdf;
        int pages;
        bool forgets;  // after the walk
    };
    std::string damaged = long_document(1, 300);
    // "startxref" and its line feed are 10 characters, so this overwrites the first digit of the
    // offset and leaves the length as it was.
    damaged.replace(damaged.rfind("startxref\n") + 10, 1, "9");  // a wrong offset: rebuilt
    const Case cases[] = {
        {"one flat node", long_document(1, 300), 300, true},
        {"three nodes: the walk opens afresh inside a node", long_document(3, 100), 300, true},
        {"a direct page: nothing is forgotten once it is held", long_document(3, 100, 150), 300,
         false},
        {"a rebuilt directory", damaged, 300, true},
    };
    for (const Case& c : cases) {
        auto p = parse(c.pdf);
        ASSERT_EQ(p->status, 0) << c.name;
        ASSERT_EQ(p->parser.GetPagesCount(), c.pages) << c.name;
        // The walk itself opened afresh on its way (before the direct page too).
        EXPECT_GT(p->parser.forget_count(), 0) << c.name;
        // True when the parsed objects were dropped. With the direct page held the call must
        // decline and return false.
        EXPECT_EQ(p->parser.ForgetResolvedObjects(), c.forgets) << c.name;
        for (int i = 0; i < c.pages; ++i) {
            QPDFObjectHandle page = p->parser.ParsePage(i);
            ASSERT_TRUE(page.isDictionary()) << c.name << " page " << i;
            // The contents number is unique to a page, so this shows that after forgetting, index
            // i still leads to the same page.
            EXPECT_EQ(page.getKey("/Contents").getObjectID(), 5000 + i) << c.name << " page " << i;
            // The direct page reports object number 0; the case that must not forget is the one
            // that has it, at index 150.
            EXPECT_EQ(p->parser.GetPageObjectNumber(i), i == 150 && !c.forgets ? 0 : 1000 + i)
                << c.name << " page " << i;
        }

        // The page loop forgets between pages: every page keeps its own text.
        const std::vector<uint8_t> data = pdftest::bytes(c.pdf);
        const ExtractResult r = make_pdf_extractor()->extract(std::span<const uint8_t>(data), {});
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(r.model.warnings.empty()) << c.name;
        // Exactly one run a page, so the index of a run is also the index of its page below.
        ASSERT_EQ(r.model.runs.size(), static_cast<size_t>(c.pages)) << c.name;
        for (int i = 0; i < c.pages; ++i) {
            EXPECT_EQ(r.model.runs[static_cast<size_t>(i)].text, "p" + std::to_string(i)) << c.name;
            EXPECT_EQ(r.model.runs[static_cast<size_t>(i)].page, i) << c.name;
        }
    }
}
