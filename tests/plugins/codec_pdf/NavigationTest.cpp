// The outline, destination and link readers over generated files, hostile ones included.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/OutlineReader.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

ExtractResult run_navigation(const std::string& pdf, const ExtractOptions& options = {}) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf);
    // A clock that stands still: a loaded machine must not turn work into timeouts.
    PdfExtractor extractor([] { return int64_t{0}; });
    return extractor.extract(std::span<const uint8_t>(data.data(), data.size()), options);
}

// Pages 3.. (one per page box extra), catalog 1 with `catalog_extra`.
PdfBuilder document(int pages, const std::string& catalog_extra,
                    const std::string& page_extra = "") {
    PdfBuilder b;
    b.simple_pages(pages, page_extra);
    // Comes after simple_pages so that this catalog, with the extra keys, is the one that counts.
    // Tests that define page 4 anew rely on the same order.
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    return b;
}

// Writes bytes as a PDF hex string, so zero bytes, parentheses and bytes above 127 need no
// escaping: the byte E9 becomes <E9>.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    // Must be unsigned: a plain char may be negative above 127, and the shifted value would then
    // index before the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Outline items numbered from `first`, chained flat, each with an XYZ destination on page 3.
void flat_outline(PdfBuilder& b, int first, int count, int next_of_last = 0) {
    b.object(10, "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Count " +
                     std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
        const int number = first + i;
        std::string next;
        // With next_of_last at 0 the chain simply ends. Otherwise the last item points on to that
        // object, which lets a test close a loop.
        if (i + 1 < count) next = " /Next " + std::to_string(number + 1) + " 0 R";
        else if (next_of_last) next = " /Next " + std::to_string(next_of_last) + " 0 R";
        b.object(number, "<< /Title (item " + std::to_string(i) + ") /Parent 10 0 R" + next +
                             " /Dest [3 0 R /XYZ 0 700 null] >>");
    }
}

// Counts the entries of all levels, not just the top one.
size_t count_items(const std::vector<OutlineItem>& items) {
    size_t n = items.size();
    for (const OutlineItem& item : items) n += count_items(item.children);
    return n;
}

// Titles in reading order: each entry, then its children, then its next sibling.
void flatten(const std::vector<OutlineItem>& items, std::vector<std::string>& out) {
    for (const OutlineItem& item : items) {
        out.push_back(item.title);
        flatten(item.children, out);
    }
}

std::string link_page(const std::string& annots) {
    return "/Annots [" + annots + "]";
}

}  // namespace

TEST(PdfOutline, ChainBackToTheFirstEntryYieldsEachOnce) {
    PdfBuilder b = document(1, "/Outlines 10 0 R");
    // Items 11, 12 and 13, with 13 pointing back to 11. A reader that did not remember visited
    // entries would go round until some limit stopped it.
    flat_outline(b, 11, 3, 11);
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(0, r.status);
    ASSERT_EQ(3u, r.model.outline.size());
    EXPECT_EQ("item 0", r.model.outline[0].title);
    EXPECT_EQ("item 2", r.model.outline[2].title);
    EXPECT_EQ(0, r.model.outline[0].page);
    // 792 - 700 = 92: the page height less the y of the destination.
    EXPECT_FLOAT_EQ(92.0f, r.model.outline[0].top);
}

TEST(PdfOutline, TwentyLevelsAreCutAtSixteen) {
    PdfBuilder b = document(1, "/Outlines 10 0 R");
    b.object(10, "<< /Type /Outlines /First 11 0 R >>");
    // Objects 11 to 30, each the only child of the one before. The last has no First key, so the
    // file itself is sound and only its depth is tested.
    for (int level = 1; level <= 20; ++level) {
        const int number = 10 + level;
        std::string first = level < 20 ? " /First " + std::to_string(number + 1) + " 0 R" : "";
        b.object(number, "<< /Title (L" + std::to_string(level) + ")" + first + " >>");
    }
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(0, r.status);
    const std::vector<OutlineItem>* level = &r.model.outline;
    int depth = 0;
    // Follows the first child until a level is empty, so the final depth is the number of levels
    // kept. The entries have no destination, hence page -1.
    while (!level->empty()) {
        ++depth;
        EXPECT_EQ("L" + std::to_string(depth), (*level)[0].title);
        EXPECT_EQ(-1, (*level)[0].page);
        level = &(*level)[0].children;
    }
    EXPECT_EQ(16, depth);
}

TEST(PdfOutline, TwelveThousandEntriesGiveTheFirstTenThousandDepthFirst) {
    // 6000 top-level entries with one child each: reading order is parent, child, parent, ...
    PdfBuilder b = document(1, "/Outlines 10 0 R");
    b.object(10, "<< /Type /Outlines /First 100 0 R >>");
    for (int i = 0; i < 6000; ++i) {
        // Parents take the even numbers from 100 and children the odd ones after them: 100 and
        // 101, 102 and 103, and so on.
        const int parent = 100 + 2 * i, child = parent + 1;
        const std::string next = i + 1 < 6000 ? " /Next " + std::to_string(parent + 2) + " 0 R" : "";
        b.object(parent, "<< /Title (p" + std::to_string(i) + ") /First " + std::to_string(child) +
                             " 0 R" + next + " >>");
        b.object(child, "<< /Title (c" + std::to_string(i) + ") >>");
    }
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(0, r.status);
    // The limit counts entries of all levels in reading order, so 10000 entries are 5000 pairs, p0
    // to c4999. Reading level by level would instead keep all 6000 parents and 4000 children.
    EXPECT_EQ(10000u, count_items(r.model.outline));
    std::vector<std::string> titles;
    flatten(r.model.outline, titles);
    ASSERT_EQ(10000u, titles.size());
    EXPECT_EQ("p0", titles[0]);
    EXPECT_EQ("c0", titles[1]);
    EXPECT_EQ("c4999", titles.back());
    EXPECT_EQ(5000u, r.model.outline.size());
}

TEST(PdfOutline, TitleDecoding) {
    // The first bytes pick the encoding. FE FF means UTF-16 with the high byte first, so 00 48 04
    // 10 becomes H and U+0410, which is D0 90 in UTF-8. EF BB BF means UTF-8, where the stray byte
    // 80 is replaced by U+FFFD (EF BF BD). Without a mark, E9 is read as é. The byte order mark
    // itself is not part of the title.
    struct Case {
        std::string stored;
        std::string title;
    } cases[] = {
        {hex("\xFE\xFF"), ""},
        {hex(std::string("\xFE\xFF\x00H\x04\x10", 6)), "H\xD0\x90"},
        {hex("\xEF\xBB\xBF\xD0\x90x"), "\xD0\x90x"},
        {hex("\xEF\xBB\xBF" "a\x80" "b"), "a\xEF\xBF\xBD" "b"},
        {"(plain)", "plain"},
        {hex("caf\xE9"), "caf\xC3\xA9"},  // PDFDocEncoding
        {"/NotAString", ""},
    };
    // An unusable title leaves an entry with an empty title rather than dropping it, so each case
    // expects exactly one entry. The explicit length 6 above keeps the zero byte, and the split
    // literals stop a hex escape from swallowing the letters a and b.
    for (const Case& c : cases) {
        PdfBuilder b = document(1, "/Outlines 10 0 R");
        b.object(10, "<< /First 11 0 R >>");
        b.object(11, "<< /Title " + c.stored + " >>");
        const ExtractResult r = run_navigation(b.build());
        ASSERT_EQ(0, r.status);
        ASSERT_EQ(1u, r.model.outline.size()) << c.stored;
        EXPECT_EQ(c.title, r.model.outline[0].title) << c.stored;
    }
}

TEST(PdfOutline, DestinationPositions) {
    // Page 3: box (0 0 612 792); page 4 rotated by 90 with box (10 20 610 820).
    struct Case {
        // On page 3 the top is 792 - y, held between 0 and 792: FitH 500 gives 292, FitR uses its
        // last number and gives 792 - 600 = 192, and y 900 gives 0. The value 1e39 does not fit a
        // float and also ends at 0. An unknown page or an array without a fit type gives page -1.
        std::string dest;
        int page;
        float top;
    } cases[] = {
        {"[3 0 R /XYZ 0 null null]", 0, 0},
        {"[3 0 R /XYZ 0 792 null]", 0, 0},
        {"[3 0 R /XYZ 0 900 null]", 0, 0},
        {"[3 0 R /XYZ 0 0 null]", 0, 792},
        {"[3 0 R /FitH 500]", 0, 292},
        {"[3 0 R /FitR 0 100 50 600]", 0, 192},
        {"[3 0 R /Fit]", 0, 0},
        {"[1 /XYZ 0 500 null]", 1, 0},  // a page index; the rotated page needs x
        {"[4 0 R /FitH 500]", 1, 0},
        {"[4 0 R /XYZ 300 500 null]", 1, 290},
        {"[4 0 R /FitV 5000]", 1, 600},
        {"[7 /XYZ 0 500 null]", -1, 0},
        {"[99 0 R /XYZ 0 500 null]", -1, 0},
        {"[3 0 R]", -1, 0},
        {"[3 0 R /XYZ 0 1e39 null]", 0, 0},
    };
    for (const Case& c : cases) {
        PdfBuilder b = document(2, "/Outlines 10 0 R");
        // Turned by 90 degrees, the left edge of the box becomes the top of the page, so the top
        // is x - 10: x 300 gives 290, and x 5000 is held at the box width of 600. FitH names only
        // y, which says nothing about the height on the turned page, so its top is 0.
        b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 610 820] /Rotate 90 >>");
        b.object(10, "<< /First 11 0 R >>");
        b.object(11, "<< /Title (t) /Dest " + c.dest + " >>");
        const ExtractResult r = run_navigation(b.build());
        ASSERT_EQ(0, r.status);
        ASSERT_EQ(1u, r.model.outline.size());
        EXPECT_EQ(c.page, r.model.outline[0].page) << c.dest;
        EXPECT_FLOAT_EQ(c.top, r.model.outline[0].top) << c.dest;
    }
}

TEST(PdfOutline, NamedDestinations) {
    // Dests wins over the Names tree; GoTo actions and destination dictionaries are followed;
    // a name tree whose Kids cycle is read once and still finds what it holds.
    PdfBuilder b = document(3, "/Outlines 10 0 R /Dests 20 0 R /Names << /Dests 21 0 R >>");
    b.object(10, "<< /First 11 0 R >>");
    // Both tables hold this name. The entry in Dests leads to page 0 at 792 - 692 = 100; the one
    // in the name tree would give page 1, so the result shows which was used.
    b.object(11, "<< /Title (both) /Dest (both) /Next 12 0 R >>");
    // Found through 21, 22 and 23, where the value is a reference to the array in object 24: page
    // 1 at 792 - 592 = 200.
    b.object(12, "<< /Title (tree) /A << /S /GoTo /D (deep) >> /Next 13 0 R >>");
    b.object(13, "<< /Title (named) /Dest /dict /Next 14 0 R >>");
    b.object(14, "<< /Title (missing) /Dest (nowhere) /Next 15 0 R >>");
    b.object(15, "<< /Title (uri) /A << /S /URI /URI (x) >> >>");
    b.object(20, "<< /both [3 0 R /XYZ 0 692 null] /dict << /D [5 0 R /FitH 392] >> >>");
    // Node 21 lists itself, and 22 lists both itself and 21, so the walk needs to remember which
    // nodes it has read.
    b.object(21, "<< /Kids [22 0 R 21 0 R] >>");
    b.object(22, "<< /Kids [23 0 R 21 0 R 22 0 R] >>");
    b.object(23, "<< /Names [(both) [4 0 R /XYZ 0 0 null] (deep) 24 0 R] >>");
    b.object(24, "[4 0 R /XYZ 0 592 null]");
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(0, r.status);
    const auto& o = r.model.outline;
    ASSERT_EQ(5u, o.size());
    EXPECT_EQ(0, o[0].page);
    EXPECT_FLOAT_EQ(100, o[0].top);
    EXPECT_EQ(1, o[1].page);
    EXPECT_FLOAT_EQ(200, o[1].top);
    EXPECT_EQ(2, o[2].page);
    EXPECT_FLOAT_EQ(400, o[2].top);
    // A name that is not found and an action that is not GoTo both keep their entry, with page -1.
    EXPECT_EQ(-1, o[3].page);
    EXPECT_EQ(-1, o[4].page);
}

TEST(PdfOutline, DeepNameTreeStopsAtThirtyThreeLevels) {
    // A chain of 40 name-tree levels: names on level 32 are found, those on level 33 are not.
    PdfBuilder b = document(1, "/Outlines 10 0 R /Names << /Dests 100 0 R >>");
    b.object(10, "<< /First 11 0 R >>");
    b.object(11, "<< /Title (a) /Dest (at32) /Next 12 0 R >>");
    b.object(12, "<< /Title (b) /Dest (at33) >>");
    // The root, object 100, is level 0, so level 32 is the 33rd level and the last one read. Each
    // node has Kids as well, so names are looked for on inner nodes too.
    for (int level = 0; level < 40; ++level) {
        std::string names;
        if (level == 32) names = " /Names [(at32) [3 0 R /XYZ 0 700 null]]";
        if (level == 33) names = " /Names [(at33) [3 0 R /XYZ 0 700 null]]";
        b.object(100 + level,
                 "<< /Kids [" + std::to_string(101 + level) + " 0 R]" + names + " >>");
    }
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(2u, r.model.outline.size());
    EXPECT_EQ(0, r.model.outline[0].page);
    EXPECT_EQ(-1, r.model.outline[1].page);
}

TEST(PdfOutline, CancelInsideTheOutlineCancelsTheDocument) {
    PdfBuilder b = document(1, "/Outlines 10 0 R");
    // 300 entries are enough to pass several rounds of 64 steps (4 x 64 = 256).
    flat_outline(b, 11, 300);
    const std::string pdf = b.build();
    // Without a structure tree the last questions are the outline reader's (every 64 steps).
    int calls = 0;
    ExtractOptions options;
    // The count never falls below 0, so this run cancels nothing and only learns how many times
    // the question is asked.
    options.is_cancelled = [&calls] { return ++calls < 0; };
    ASSERT_EQ(0, run_navigation(pdf, options).status);
    const int total = calls;
    ASSERT_GE(total, 6);

    calls = 0;
    // Says yes only at the last question. That works because the same bytes and a clock that
    // stands still give the same number of questions in each run.
    options.is_cancelled = [&calls, total] { return ++calls == total; };
    const ExtractResult cancelled = run_navigation(pdf, options);
    EXPECT_EQ(3, cancelled.status);
    // A cancel this late still discards the pages, so a caller never receives part of a document
    // under status 3.
    EXPECT_TRUE(cancelled.model.pages.empty());

    calls = 0;
    options.is_cancelled = [&calls, total]() -> bool {
        // An exception thrown by the host's callback has to reach the caller of extract, and not
        // be turned into a status or a failed page.
        if (++calls == total) throw std::runtime_error("host");
        return false;
    };
    EXPECT_THROW(run_navigation(pdf, options), std::runtime_error);
}

TEST(PdfLinks, WhichAnnotationsBecomeLinkAreas) {
    const std::string long_uri(4097, 'a');
    const std::string ok_uri(4096, 'b');
    // A link is taken when it has a usable Rect and a URI action with a non-empty string of valid
    // UTF-8. A Dest key beside the action rules it out, 4096 bytes is the longest address
    // accepted, and C3 28 is not valid UTF-8. The rectangle [700 800 900 900] lies wholly outside
    // the page of 612 by 792.
    struct Case {
        std::string annotation;
        bool taken;
    } cases[] = {
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (http://x.org/) >> >>", true},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (mailto:a@b) >> /Dest [3 0 R "
         "/Fit] >>",
         false},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /GoTo /D [3 0 R /Fit] >> >>", false},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (" + long_uri + ") >> >>", false},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (" + ok_uri + ") >> >>", true},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI () >> >>", false},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI <C328> >> >>", false},
        {"<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI /name >> >>", false},
        {"<< /Subtype /Text /Rect [10 10 50 50] /A << /S /URI /URI (http://x.org/) >> >>", false},
        {"<< /Subtype /Link /Rect [700 800 900 900] /A << /S /URI /URI (http://x.org/) >> >>",
         false},
        {"<< /Subtype /Link /Rect [10 10 50] /A << /S /URI /URI (http://x.org/) >> >>", false},
        {"<< /Subtype /Link /Rect [10 10 50 (x)] /A << /S /URI /URI (http://x.org/) >> >>", false},
    };
    for (const Case& c : cases) {
        PdfBuilder b = document(1, "", link_page("20 0 R"));
        b.object(20, c.annotation);
        const ExtractResult r = run_navigation(b.build());
        ASSERT_EQ(0, r.status);
        // One annotation in each document, so the count is 0 or 1. The message is cut to 90
        // characters to keep the long addresses out of the log.
        EXPECT_EQ(c.taken ? 1u : 0u, r.model.links.size()) << c.annotation.substr(0, 90);
    }
}

TEST(PdfLinks, RectangleIsNormalisedClippedAndTurned) {
    PdfBuilder b = document(2, "", link_page("20 0 R 21 0 R"));
    // The turned page reuses annotation 20, so the same rectangle is seen both upright and turned.
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 " +
                    link_page("20 0 R") + " >>");
    b.object(20, "<< /Subtype /Link /Rect [300 700 100 650] /A << /S /URI /URI (http://a/) >> >>");
    b.object(21, "<< /Subtype /Link /Rect [-50 -50 20 30] /A << /S /URI /URI (http://b/) >> >>");
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(3u, r.model.links.size());
    // The corners are stored in reverse, 300 before 100, and come out ordered: left 100, right
    // 300, top 792 - 700 = 92, bottom 792 - 650 = 142.
    const LinkArea& a = r.model.links[0];
    EXPECT_EQ("http://a/", a.target);
    EXPECT_EQ(0, a.page);
    EXPECT_FLOAT_EQ(100, a.left);
    EXPECT_FLOAT_EQ(92, a.top);
    EXPECT_FLOAT_EQ(300, a.right);
    EXPECT_FLOAT_EQ(142, a.bottom);
    // The parts left of and below the page are cut off: left -50 becomes 0, and y from -50 to 30
    // becomes 0 to 30, so the top is 792 - 30 = 762 and the bottom 792.
    const LinkArea& clipped = r.model.links[1];
    EXPECT_FLOAT_EQ(0, clipped.left);
    EXPECT_FLOAT_EQ(762, clipped.top);
    EXPECT_FLOAT_EQ(20, clipped.right);
    EXPECT_FLOAT_EQ(792, clipped.bottom);
    // After the quarter turn x and y change places: y 650 to 700 gives left and right, x 100 to
    // 300 gives top and bottom.
    const LinkArea& turned = r.model.links[2];
    EXPECT_EQ(1, turned.page);
    EXPECT_FLOAT_EQ(650, turned.left);
    EXPECT_FLOAT_EQ(100, turned.top);
    EXPECT_FLOAT_EQ(700, turned.right);
    EXPECT_FLOAT_EQ(300, turned.bottom);
}

TEST(PdfLinks, PerPageLimits) {
    // 1001 links: the last is not read. 10001 annotations whose last is a link: not examined.
    const std::string link = "<< /Subtype /Link /Rect [1 1 5 5] /A << /S /URI /URI (http://a/) >> >>";
    std::string many;
    // 1001 annotations stay far below the limit on annotations examined, so only the limit of 1000
    // links can apply.
    for (int i = 0; i < 1001; ++i) many += link + " ";
    PdfBuilder b = document(1, "", link_page(many));
    EXPECT_EQ(1000u, run_navigation(b.build()).model.links.size());

    std::string annots;
    // None of the first 10000 is a link, so the link limit is untouched and the last one is missed
    // only because of its position.
    for (int i = 0; i < 10000; ++i) annots += "<< /Subtype /Text >> ";
    annots += link;
    PdfBuilder c = document(1, "", link_page(annots));
    EXPECT_EQ(0u, run_navigation(c.build()).model.links.size());
}

TEST(PdfLinks, LinksOfAFailedPageAreDropped) {
    PdfBuilder b = document(2, "", link_page("20 0 R"));
    b.object(20, "<< /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (http://a/) >> >>");
    // Page 4's contents resolve to a number: the page fails and keeps no link.
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 " +
                    link_page("20 0 R") + " >>");
    const ExtractResult r = run_navigation(b.build());
    ASSERT_EQ(0, r.status);
    // Both pages carry the same annotation, so the failure of the second page alone explains the
    // missing link. The document itself still succeeds, and the warning names the failed page by
    // its index, 1.
    ASSERT_EQ(1u, r.model.links.size());
    EXPECT_EQ(0, r.model.links[0].page);
    ASSERT_EQ(1u, r.model.warnings.size());
    EXPECT_EQ("page_failed:1", r.model.warnings[0]);
}
