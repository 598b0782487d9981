/*
 * Builds PDF documents in memory, sound and hostile, and checks that extraction ends with a
 * bounded and predictable result. Each document goes as bytes through one of two small runners,
 * one of which freezes the clock, and the tests then compare the status, pages and warnings. One
 * test also drives the parser directly, to count how much of the streams is decoded. Times are
 * printed but not asserted, so a slow machine cannot fail a test through them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/ExtractPage.h"
#include "extract/IReadInterrupt.h"
#include "extract/PDFParser.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
using pdftest::object_stream_file;
using pdftest::PdfBuilder;

namespace {

constexpr uint64_t kGiB = 1073741824;

ExtractResult run_hostile_input(const std::string& pdf, const ExtractOptions& options = {}) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    // The span does not own its bytes, so the vector has to stay alive until extract returns.
    return make_pdf_extractor()->extract(std::span<const uint8_t>(data.data(), data.size()),
                                         options);
}

// The same with a clock that stands still: only the stream cap can end a page, however slowly
// a loaded machine decodes.
ExtractResult run_without_deadline(const std::string& pdf) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    PdfExtractor extractor([] { return int64_t{0}; });
    return extractor.extract(std::span<const uint8_t>(data.data(), data.size()), {});
}

// Built on the first call and then shared by the tests that need it, so the cost is paid once, and
// not at all when a filter runs other tests only.
const std::string& bomb() {
    static const std::string b = pdftest::zero_bomb(kGiB);
    return b;
}

// Leaves the cross-reference data as it was built; the cross-reference test passes a lambda here
// that swaps in the bomb.
std::string identity(const std::string& s) {
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The control for the tests below: the same builder with sound streams gives a readable page.
// Without it, a builder that wrote broken files would also satisfy the tests that expect no page
// or a failure.
TEST(HostileInput, ObjectStreamFileReadsWhenSound) {
    const std::string page = "3 0 << /Type /Page /MediaBox [0 0 200 100] >>";
    const std::string pdf = object_stream_file("", page, 4, "", identity);
    const ExtractResult r = run_hostile_input(pdf);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.model.pages.size(), 1u);
    EXPECT_EQ(r.model.pages[0].width, 200);
}

TEST(HostileInput, FlateBombAsPageContentIsCut) {
    PdfBuilder b;
    b.simple_pages(1, "/Contents 9 0 R");
    b.stream(9, "/Filter /FlateDecode", bomb());
    const auto start = std::chrono::steady_clock::now();
    const ExtractResult r = run_without_deadline(b.build());
    std::printf("page content bomb stopped after %.2f s\n", seconds_since(start));
    ASSERT_EQ(r.status, 0);
    // Comparing the whole list also rules out a second warning, for example one about time. The
    // number after the colon is the page index, counted from 0.
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"stream_too_large:0"}));
}

TEST(HostileInput, FlateBombInContentArrayIsCutOnceForTheArray) {
    PdfBuilder b;
    // The same stream is named twice: 4 MiB + 4 MiB = 8 MiB, over the cap of 6 MiB, though neither
    // passes it alone. Two streams still give one warning for the page.
    b.simple_pages(1, "/Contents [9 0 R 9 0 R]");
    b.stream(9, "/Filter /FlateDecode", pdftest::zero_bomb(4 * 1048576));
    ExtractOptions options;
    options.max_stream_bytes = 6 * 1048576;  // each stream fits, the array does not
    const ExtractResult r = run_hostile_input(b.build(), options);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"stream_too_large:0"}));
}

// Counts the polls of the capped streams: one per MiB they decode.
struct CountingInterrupt : IReadInterrupt {
    int polls = 0;
    bool ShouldInterrupt() override {
        ++polls;
        return false;
    }
};

// Six streams of 64 MiB would decode to 384 MiB. With one cap of 4 MiB for the whole array the
// work stays near 4 MiB; a cap for each stream would allow about 24 MiB.
TEST(HostileInput, FlateBombsInContentArrayCostOneCapForTheArray) {
    constexpr uint64_t kMiB = 1048576;
    constexpr uint64_t kCap = 4 * kMiB;
    PdfBuilder b;
    std::string contents = "/Contents [";
    for (int i = 0; i < 6; ++i) {
        b.stream(9 + i, "/Filter /FlateDecode", pdftest::zero_bomb(64 * kMiB));
        contents += std::to_string(9 + i) + " 0 R ";
    }
    b.simple_pages(1, contents + "]");
    const std::string pdf = b.build();

    // The check before the page is read decodes none of them.
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    // The options carry a plain pointer to the counter, so it is declared before the parser and
    // outlives it.
    CountingInterrupt counter;
    PDFParser parser;
    PDFParser::ParsingOptions parsing;
    parsing.stream_cap = kCap;
    parsing.read_interrupt = &counter;
    ASSERT_EQ(parser.StartPDFParsing(data.data(), data.size(), parsing), 0);
    EXPECT_EQ(check_page_contents(parser, parser.ParsePage(0)), 3);
    // No poll and no truncation up to here, so the counts asserted after the read come from the
    // read alone.
    EXPECT_EQ(counter.polls, 0);
    EXPECT_EQ(parser.truncated_streams(), 0);

    // The read of the array stops at the one cap, whichever stream reaches it.
    const std::unique_ptr<IByteReader> reader =
        parser.StartReadingObjectsFromStreams(parser.ParsePage(0).getKey("/Contents"));
    ASSERT_NE(reader, nullptr);
    // 4 MiB at one poll per MiB is 4 polls, and one more is tolerated at the boundary, so at most
    // 5.
    EXPECT_LE(uint64_t(counter.polls), kCap / kMiB + 1);
    EXPECT_EQ(parser.truncated_streams(), 1);

    // The same file through the whole extractor: the single truncation shows up as a single
    // warning, and the document still succeeds.
    ExtractOptions options;
    options.max_stream_bytes = kCap;
    const ExtractResult r = run_hostile_input(pdf, options);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"stream_too_large:0"}));
}

TEST(HostileInput, FlateBombAsObjectStreamIsCut) {
    const std::string pdf = object_stream_file("/Filter /FlateDecode", bomb(), 4, "", identity);
    const auto start = std::chrono::steady_clock::now();
    const ExtractResult r = run_hostile_input(pdf);
    std::printf("object stream bomb stopped after %.2f s\n", seconds_since(start));
    // The page cannot be read from the cut stream, so the tree has no page; still a result.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.model.pages.empty());
}

TEST(HostileInput, FlateBombAsCrossReferenceStreamIsCut) {
    const std::string page = "3 0 << /Type /Page >>";
    // The lambda ignores the real cross-reference data and returns the bomb in its place.
    const std::string pdf = object_stream_file("", page, 4, "/Filter /FlateDecode",
                                               [](const std::string&) { return bomb(); });
    const auto start = std::chrono::steady_clock::now();
    const ExtractResult r = run_hostile_input(pdf);
    std::printf("cross-reference stream bomb stopped after %.2f s\n", seconds_since(start));
    EXPECT_EQ(r.status, 1);  // no table and no trailer left to rebuild from
}

// A chain of 200000 page tree nodes with one child each, ending in a single page. A walk that used
// a stack frame per level could run out of stack here. The file is written by hand, with a true
// cross-reference table, so the parser can find each object by its offset.
TEST(HostileInput, DeepPageTree) {
    const int levels = 200000;
    std::string out = "%PDF-1.7\n";
    // Indexed by object number: 0 stays unused, 1 is the catalog, 2 to 200001 are the tree nodes
    // and 200002 is the page, which makes levels + 3 entries. Each offset is taken just before its
    // object is appended.
    std::vector<size_t> offsets(static_cast<size_t>(levels) + 3, 0);
    offsets[1] = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    for (int i = 2; i < levels + 2; ++i) {
        offsets[static_cast<size_t>(i)] = out.size();
        out += std::to_string(i) + " 0 obj\n<< /Type /Pages /Kids [" + std::to_string(i + 1) +
               " 0 R] >>\nendobj\n";
    }
    offsets[static_cast<size_t>(levels) + 2] = out.size();
    out += std::to_string(levels + 2) + " 0 obj\n<< /Type /Page /MediaBox [0 0 30 40] /Parent " +
           std::to_string(levels + 1) + " 0 R >>\nendobj\n";
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(levels + 3) + "\n0000000000 65535 f \n";
    char line[32];
    for (int i = 1; i < levels + 3; ++i) {
        // An entry has to be exactly 20 bytes, because readers find entries by multiplication: 10
        // digits, space, 5 digits, space, n, space, newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<size_t>(i)]);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(levels + 3) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    const ExtractResult r = run_hostile_input(out);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.model.pages.size(), 1u);
    EXPECT_EQ(r.model.pages[0].width, 30);
}

TEST(HostileInput, ParentChainIsBounded) {
    // A cycle of parents: the inherited lookups stop after 100 levels.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] >>");
    // The page is reached through the Kids of object 2, but its own Parent leads out of the tree
    // into the cycle 4, 5, 4.
    b.object(3, "<< /Type /Page /Parent 4 0 R >>");
    b.object(4, "<< /Parent 5 0 R >>");
    b.object(5, "<< /Parent 4 0 R >>");
    const ExtractResult r = run_hostile_input(b.build());
    ASSERT_EQ(r.status, 0);
    // No object in the chain has a MediaBox, so this is the default width, reached only if the
    // lookup gives up.
    EXPECT_EQ(r.model.pages[0].width, 595);
}
