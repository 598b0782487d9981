/*
 * Runs the whole extractor on small generated PDFs and checks the status, the page list, the
 * warnings and the callbacks. The tests build a file with PdfBuilder and hand it to
 * run_pdf_extractor, which owns the bytes during the call. Time and cancelling are driven from the
 * callbacks: progress and is_cancelled move a FakeClock or count their calls, so deadlines pass at
 * a known point without waiting. Status 0 is a finished extraction, 1 a refused input and 3 a
 * cancelled one; the last two must leave no pages and no warnings behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/PDFParser.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// The bytes live in a local vector that is gone once this returns, so nothing the extractor leaves
// running may read them afterwards.
ExtractResult run_pdf_extractor(const std::string& pdf, const ExtractOptions& options = {},
                                MonotonicClock clock = steady_now_ns) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    PdfExtractor extractor(std::move(clock));
    return extractor.extract(std::span<const uint8_t>(data.data(), data.size()), options);
}

std::string pages_file(int n, const std::string& page_extra = "") {
    PdfBuilder b;
    b.simple_pages(n, page_extra);
    return b.build();
}

// A clock the test moves by hand.
struct FakeClock {
    // Nanoseconds, the unit of steady_now_ns, which it replaces.
    int64_t now = 0;
    // The function holds a pointer to this object, so the FakeClock has to stay in place for as
    // long as an extractor uses it.
    MonotonicClock fn() {
        return [this] { return now; };
    }
};

}  // namespace

TEST(PdfExtractor, InputChecks) {
    const std::string pdf = pages_file(1);
    struct Case {
        std::string name;
        std::string input;
        int32_t status;
    };
    // "%PDF-" must lie within the first 1024 bytes: after 1019 line feeds it fills bytes 1019 to
    // 1023 and is found, after 1020 its dash falls on byte 1024 and the file is refused.
    const Case cases[] = {
        {"four bytes", "%PDF", 1},
        {"empty", "", 1},
        {"not a pdf", std::string(2000, 'x'), 1},
        {"header ending at byte 1023", std::string(1019, '\n') + pdf, 0},
        {"header starting at byte 1020", std::string(1020, '\n') + pdf, 1},
        {"plain", pdf, 0},
    };
    for (const Case& c : cases) {
        const ExtractResult r = run_pdf_extractor(c.input);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (r.status != 0) {
            EXPECT_TRUE(r.model.pages.empty()) << c.name;
            EXPECT_TRUE(r.model.warnings.empty()) << c.name;
        }
    }
}

TEST(PdfExtractor, LargestInputIsParsedOneByteMoreIsNot) {
    // Filler as a comment after the header brings the file to exactly 512 MiB.
    PdfBuilder b;
    b.simple_pages(1);
    const std::string header = b.header;
    std::string pdf = b.build();
    // One round is not enough, because the filler also lengthens the number after startxref. If
    // that grows from three digits to nine, the file comes out 6 bytes too long and the next round
    // shortens the filler by 6.
    for (int round = 0; round < 3 && pdf.size() != PdfExtractor::kMaxInput; ++round) {
        const size_t filler = b.header.size() - header.size();
        // Filler now present plus the bytes still lacking. Adding before subtracting keeps the
        // unsigned sum from wrapping when the file is already too long.
        const size_t want = filler + PdfExtractor::kMaxInput - pdf.size();
        // The percent sign and the line feed are part of the filler, hence want - 2 letters
        // between them.
        b.header = header + "%" + std::string(want - 2, 'f') + "\n";
        pdf = b.build();
    }
    ASSERT_EQ(pdf.size(), PdfExtractor::kMaxInput);
    std::vector<uint8_t> data(pdf.begin(), pdf.end());
    // The string would hold a second 512 MiB during the extraction; clear alone keeps the
    // capacity.
    pdf.clear();
    pdf.shrink_to_fit();
    PdfExtractor extractor;
    EXPECT_EQ(extractor.extract(std::span<const uint8_t>(data), {}).status, 0);
    // push_back may move the buffer, so the span is made anew for the second call.
    data.push_back('\n');
    EXPECT_EQ(extractor.extract(std::span<const uint8_t>(data), {}).status, 1);
}

TEST(PdfExtractor, PageSizesAndRotations) {
    struct Case {
        std::string extra;
        float width;
        float height;
        int32_t rotation;
    };
    // Rotations are brought into 0 to 270 (-90 gives 270, 450 gives 90), and a value that is no
    // multiple of 90 or no number counts as 0. Crop box corners may come in either order; a box of
    // three numbers is ignored in favour of the media box.
    const Case cases[] = {
        {"", 612, 792, 0},
        {"/Rotate 90", 792, 612, 90},
        {"/Rotate -90", 792, 612, 270},
        {"/Rotate 450", 792, 612, 90},
        {"/Rotate 45", 612, 792, 0},
        {"/Rotate /x", 612, 792, 0},
        {"/CropBox [10 20 110 220]", 100, 200, 0},
        {"/CropBox [110 220 10 20] /Rotate 180", 100, 200, 180},
        {"/CropBox [0 0 1]", 612, 792, 0},
    };
    for (const Case& c : cases) {
        const ExtractResult r = run_pdf_extractor(pages_file(1, c.extra));
        ASSERT_EQ(r.status, 0) << c.extra;
        ASSERT_EQ(r.model.pages.size(), 1u);
        EXPECT_EQ(r.model.pages[0].width, c.width) << c.extra;
        EXPECT_EQ(r.model.pages[0].height, c.height) << c.extra;
        EXPECT_EQ(r.model.pages[0].rotation, c.rotation) << c.extra;
    }
    // Inherited from the page tree, and A4 without a usable media box.
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2,
             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 270 /MediaBox [0 0 50 60] >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    // The page's own entries win even when unusable: the three-number box hides the inherited 50 x
    // 60 one and leads to A4, and Rotate 0 overrides the inherited 270, so the sides are not
    // swapped.
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1] /Rotate 0 >>");
    const ExtractResult r = run_pdf_extractor(b.build());
    ASSERT_EQ(r.model.pages.size(), 2u);
    EXPECT_EQ(r.model.pages[0].width, 60);
    EXPECT_EQ(r.model.pages[0].rotation, 270);
    EXPECT_EQ(r.model.pages[1].width, 595);
    EXPECT_EQ(r.model.pages[1].height, 842);
}

TEST(PdfExtractor, PageLimit) {
    // No page, exactly the limit, one above it and a few above it.
    for (int n : {0, 5000, 5001, 5003}) {
        std::vector<std::pair<int32_t, int32_t>> calls;
        ExtractOptions options;
        options.progress = [&](int32_t done, int32_t total) { calls.emplace_back(done, total); };
        const ExtractResult r = run_pdf_extractor(pages_file(n), options);
        ASSERT_EQ(r.status, 0) << n;
        const int expected = std::min(n, 5000);
        EXPECT_EQ(r.model.pages.size(), static_cast<size_t>(expected)) << n;
        ASSERT_EQ(calls.size(), static_cast<size_t>(expected));
        // With no pages there was no progress call, and back() on an empty vector is undefined.
        if (expected) {
            // The total passed to progress is the number of pages kept, not the number in the
            // file: 5003 pages still end at (5000, 5000).
            EXPECT_EQ(calls.back(), std::make_pair(expected, expected));
        }
        if (n > 5000) {
            ASSERT_FALSE(r.model.warnings.empty());
            EXPECT_EQ(r.model.warnings[0], "limit_pages");
        } else {
            EXPECT_TRUE(r.model.warnings.empty()) << n;
        }
    }
}

TEST(PdfExtractor, PageWarningsKeepTheirPages) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
    b.object(3, "<< /Type /Page /MediaBox [0 0 10 10] /Contents 7 0 R >>");
    // A number is neither a stream nor an array, so nothing of this page can be read: failed, not
    // partial.
    b.object(4, "<< /Type /Page /MediaBox [0 0 10 10] /Contents 42 >>");
    // Object 7 is readable and object 8 has a filter that cannot be decoded here, so part of the
    // content survives and the page is partial.
    b.object(5, "<< /Type /Page /MediaBox [0 0 10 10] /Contents [7 0 R 8 0 R] >>");
    // 45 nines are about 1e45, beyond the largest float of about 3.4e38.
    b.object(6, "<< /Type /Page /MediaBox [0 0 " + std::string(45, '9') + ".0 10] >>");
    b.stream(7, "", "0 0 m 1 1 l S");
    b.stream(8, "/Filter /JBIG2Decode", "xx");
    const ExtractResult r = run_pdf_extractor(b.build());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.model.pages.size(), 4u);
    // The numbers in the warnings count pages from 0.
    EXPECT_EQ(r.model.warnings,
              (std::vector<std::string>{"page_failed:1", "page_partial:2", "page_failed:3"}));
    EXPECT_EQ(r.model.pages[1].width, 10);  // a failed page keeps its size
    EXPECT_EQ(r.model.pages[3].width, 0);   // a page too wide for a float has none
}

TEST(PdfExtractor, DeadlinesFromTheInjectedClock) {
    FakeClock clock;
    ExtractOptions options;
    options.budget_ms = 5000;
    std::vector<int32_t> progress;
    options.progress = [&](int32_t done, int32_t) {
        progress.push_back(done);
        // Progress comes after a page, so the pages start at 0, 2, 4, 6 and 8 s; the last two
        // start past the 5 s budget. They time out but are still reported to progress.
        clock.now += 2'000'000'000;  // every page takes two seconds
    };
    const ExtractResult r = run_pdf_extractor(pages_file(5), options, clock.fn());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"page_timeout:3", "page_timeout:4"}));
    EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // A budget of 0 or below means 120 s; a page never gets more than 5 s.
    for (int64_t budget : {int64_t{0}, int64_t{-5}}) {
        clock.now = 0;
        progress.clear();
        options.budget_ms = budget;
        options.progress = [&](int32_t done, int32_t) {
            progress.push_back(done);
            // The pages start at 0, 119 and 238 s: the second is just inside 120 s, the third is
            // outside. A budget taken literally as 0 would have lost the second page as well.
            clock.now += 119'000'000'000;
        };
        const ExtractResult d = run_pdf_extractor(pages_file(3), options, clock.fn());
        EXPECT_EQ(d.model.warnings, (std::vector<std::string>{"page_timeout:2"})) << budget;
    }
}

TEST(PdfExtractor, CancelBeforeAPageAndInsideOne) {
    for (int cancel_at : {1, 2, 4}) {
        int calls = 0;
        int progress = 0;
        ExtractOptions options;
        // Stays true once reached, as a host's cancel flag would. The three values stop the run at
        // different polls.
        options.is_cancelled = [&] { return ++calls >= cancel_at; };
        options.progress = [&](int32_t, int32_t) { ++progress; };
        PdfBuilder b;
        b.simple_pages(3, "/Contents 99 0 R");
        b.stream(99, "", "0 0 m 1 1 l S");
        const ExtractResult r = run_pdf_extractor(b.build(), options);
        EXPECT_EQ(r.status, 3) << cancel_at;
        EXPECT_TRUE(r.model.pages.empty());
        EXPECT_TRUE(r.model.warnings.empty());
        EXPECT_LT(progress, 3);
    }
    // An exception from is_cancelled leaves extract.
    ExtractOptions options;
    // A lambda that just throws would be deduced to return void, so the return type is spelled
    // out.
    options.is_cancelled = []() -> bool { throw std::runtime_error("host"); };
    EXPECT_THROW(run_pdf_extractor(pages_file(2), options), std::runtime_error);
}

TEST(PdfExtractor, TheOpeningOfALongPageTreeHearsACancel) {
    // Opening a long tree takes seconds on a real manual: its walk asks the cancel test too.
    PdfBuilder b;
    b.simple_pages(300, "/Contents 999 0 R");
    b.stream(999, "", "0 0 m 1 1 l S");
    const std::string pdf = b.build();
    int calls = 0;
    int calls_before_a_page = -1;
    ExtractOptions counting;
    // Counts without cancelling: the counter is never negative.
    counting.is_cancelled = [&] { return ++calls < 0; };
    counting.progress = [&](int32_t, int32_t) {
        // Keeps the count at the first progress call, which takes in the polls of the opening and
        // of the first page.
        if (calls_before_a_page < 0) calls_before_a_page = calls;
    };
    ASSERT_EQ(run_pdf_extractor(pdf, counting).status, 0);
    EXPECT_GE(calls_before_a_page, 5);

    calls = 0;
    int progress = 0;
    ExtractOptions cancelling;
    cancelling.is_cancelled = [&] { return ++calls >= 2; };
    cancelling.progress = [&](int32_t, int32_t) { ++progress; };
    const ExtractResult r = run_pdf_extractor(pdf, cancelling);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(progress, 0);
    // Exactly 2: once told to stop, the extractor must not ask again.
    EXPECT_EQ(calls, 2);
    // The host's exception, met inside qpdf's walk, leaves extract once qpdf has returned.
    calls = 0;
    ExtractOptions throwing;
    throwing.is_cancelled = [&]() -> bool {
        // Throws on the second poll alone. If the exception were swallowed on its way through
        // qpdf, later polls would answer false and the extraction would finish normally.
        if (++calls == 2) throw std::runtime_error("host");
        return false;
    };
    EXPECT_THROW(run_pdf_extractor(pdf, throwing), std::runtime_error);
}

TEST(PdfExtractor, AStoppedReadLeavesItsObjectsToBeFreedWithoutItsInput) {
    // The canceller does not wait for the document's objects to be freed: another thread frees
    // them, after run() has dropped its copy of the input (under the sanitizers, a read of it
    // would show).
    PdfBuilder b;
    b.simple_pages(300, "/Contents 999 0 R");
    b.stream(999, "", "BT /F1 12 Tf (x) Tj ET");
    // 2 stops the run during the opening, as the test above shows for a file of this shape; 12
    // lets it get further.
    for (int stop_at : {2, 12}) {
        int calls = 0;
        ExtractOptions cancelling;
        cancelling.is_cancelled = [&] { return ++calls >= stop_at; };
        EXPECT_EQ(run_pdf_extractor(b.build(), cancelling).status, 3) << stop_at;
        // Waits here so that a bad read by the freeing thread shows in this round and not in a
        // later test.
        PDFParser::WaitForBackgroundFrees();
    }
    EXPECT_EQ(run_pdf_extractor(b.build(), {}).status, 0);
}

TEST(PdfExtractor, PageTreeWalk) {
    struct Case {
        std::string name;
        std::function<std::string()> make;
        size_t pages;
    };
    // A tree node met again is not entered a second time, but a page listed twice gives two pages.
    // Count is not believed: the first case claims 99 and has 2.
    const Case cases[] = {
        {"cycle back to the root",
         [] {
             PdfBuilder b;
             b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.object(2, "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Count 99 >>");
             b.object(3, "<< /Type /Page >>");
             b.object(4, "<< /Type /Pages /Kids [2 0 R 5 0 R] >>");
             b.object(5, "<< /Type /Page >>");
             return b.build();
         },
         2},
        {"kids that are not dictionaries",
         [] {
             PdfBuilder b;
             b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.object(2, "<< /Type /Pages /Kids [3 0 R 7 (x) 99 0 R] >>");
             b.object(3, "<< /Type /Page >>");
             return b.build();
         },
         1},
        {"no page tree",
         [] {
             PdfBuilder b;
             b.object(1, "<< /Type /Catalog >>");
             return b.build();
         },
         0},
        {"a shared page counts twice",
         [] {
             PdfBuilder b;
             b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
             b.object(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>");
             b.object(3, "<< /Type /Page >>");
             return b.build();
         },
         2},
    };
    for (const Case& c : cases) {
        const ExtractResult r = run_pdf_extractor(c.make());
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.model.pages.size(), c.pages) << c.name;
    }
}

TEST(PdfExtractor, PageDeadlineStopsALongStreamMidway) {
    // The stream's polls every MiB see the page deadline pass: the page times out, it is not
    // counted as truncated.
    PdfBuilder b;
    b.simple_pages(2, "/Contents 9 0 R");
    b.stream(9, "/Filter /FlateDecode", pdftest::zero_bomb(64 * 1048576));
    FakeClock clock;
    int polls = 0;
    ExtractOptions options;
    options.is_cancelled = [&] {
        ++polls;
        // Time moves only when the extractor polls. Two polls within a page make 6 s, past its 5 s
        // limit, whereas decoding the full 64 MiB would poll about 64 times.
        clock.now += 3'000'000'000;
        return false;
    };
    const ExtractResult r = run_pdf_extractor(b.build(), options, clock.fn());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.model.warnings, (std::vector<std::string>{"page_timeout:0", "page_timeout:1"}));
    EXPECT_LT(polls, 10);  // stopped after a few MiB of the 64
}
