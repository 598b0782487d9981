// Outline, links and named destinations of the R manuals against qpdf --json and pdfinfo
// (navigation_oracle.py). The files come from scripts/fetch-test-data.sh; without them, or
// without the tools, the test skips (and fails under CI=true).
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extract/OutlineReader.h"
#include "extract/PDFParser.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;

namespace {

// Only the exact value "true" counts. It turns missing files or tools from a skip into a failure,
// so a build server cannot pass without running the comparison.
bool ci() {
    const char* v = std::getenv("CI");
    return v && std::string(v) == "true";
}

// An empty string stands for each kind of failure: the pipe did not open, the command exited with
// an error, or it printed nothing. Output read before a bad exit is thrown away, so the caller
// never compares against half a listing.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    if (::pclose(pipe) != 0) out.clear();
    return out;
}

// Splits tab-separated lines and keeps those whose first field is the wanted kind. Empty fields
// are kept, so the positions stay fixed: a line of O, 1, 0, 700 and Intro gives five fields with
// the title at index 4.
std::vector<std::vector<std::string>> records(const std::string& text, const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // What follows the last tab is a field too; a line without tabs becomes a single field.
        fields.push_back(line.substr(start));
        if (!fields.empty() && fields[0] == kind) out.push_back(fields);
    }
    return out;
}

// Lists parents before their children, which is reading order. The pointers lead into the given
// vectors, so the model must stay alive and unchanged while the list is used.
void flatten(const std::vector<OutlineItem>& items, int depth,
             std::vector<std::pair<int, const OutlineItem*>>& out) {
    for (const OutlineItem& item : items) {
        out.emplace_back(depth, &item);
        flatten(item.children, depth + 1, out);
    }
}

class RManual : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RManual, NavigationEqualsQpdfAndPdfinfo) {
    const std::string path = std::string(QEL_TEST_DATA_CACHE) + "/r-doc-pdf/" + GetParam();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (ci()) FAIL() << path << " is missing: run scripts/fetch-test-data.sh";
        GTEST_SKIP() << path << " is missing";
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The quotes keep a path with spaces in one piece, and the error output is dropped, so only
    // records reach the parser.
    const std::string oracle = output_of("python3 '" + std::string(QEL_SOURCE_DIR) +
                                         "/tests/plugins/codec_pdf/navigation_oracle.py' '" + path +
                                         "' 2>/dev/null");
    if (oracle.empty()) {
        if (ci()) FAIL() << "qpdf, pdfinfo or python3 is missing";
        GTEST_SKIP() << "qpdf, pdfinfo or python3 is missing";
    }

    // With the clock held at 0 no time limit can cut the result short on a slow machine.
    PdfExtractor extractor([] { return int64_t{0}; });
    const ExtractResult r = extractor.extract({data.data(), data.size()}, ExtractOptions{});
    ASSERT_EQ(0, r.status);

    // Outline: titles, nesting and target pages in reading order; tops from the XYZ y.
    std::vector<std::pair<int, const OutlineItem*>> ours;
    // The depth starts at 1 because the oracle counts top-level entries as 1.
    flatten(r.model.outline, 1, ours);
    const auto expected = records(oracle, "O");
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Fields of an O record: 1 is the depth, 2 the page index, 3 the y position or "null", 4
        // the title.
        const auto& e = expected[i];
        const OutlineItem& item = *ours[i].second;
        EXPECT_EQ(std::stoi(e[1]), ours[i].first) << i;
        EXPECT_EQ(e[4], item.title) << i;
        EXPECT_EQ(std::stoi(e[2]), item.page) << e[4];
        if (item.page >= 0 && e[3] != "null") {
            const float height = r.model.pages[static_cast<size_t>(item.page)].height;
            // PDF measures y upwards from the bottom and the model measures downwards from the
            // top. On a page 792 high, y 700 becomes 92, and y 900 would be -108 and is clamped to
            // 0.
            const double top = std::clamp(double(height) - std::stod(e[3]), 0.0, double(height));
            EXPECT_NEAR(top, item.top, 0.01) << e[4];
        }
    }

    // Links: targets in order, and so the count, per page.
    std::map<int, std::vector<std::string>> links_expected, links_ours;
    // Keyed by page, with the targets in order. Comparing the maps whole also catches a page that
    // has links on one side only.
    for (const auto& e : records(oracle, "L")) links_expected[std::stoi(e[1])].push_back(e[2]);
    for (const LinkArea& link : r.model.links) links_ours[link.page].push_back(link.target);
    EXPECT_FALSE(links_expected.empty());
    EXPECT_EQ(links_expected, links_ours);

    // Named destinations: each name pdfinfo lists resolves to its page (and its top, to the
    // point pdfinfo prints).
    PDFParser parser;
    // Parses the same bytes a second time, since resolving a name needs a live parser and reader,
    // which the extraction result does not hold.
    ASSERT_EQ(0, parser.StartPDFParsing(data.data(), data.size(), PDFParser::ParsingOptions{}));
    std::vector<PageBox> boxes;
    // One box for each page, in page order, so that a page index from resolve_destination also
    // finds its height below.
    for (const PageInfo& page : r.model.pages) {
        PageBox box;
        box.x1 = page.width;
        box.y1 = page.height;
        boxes.push_back(box);
    }
    // The clock stays at 0 and so can never reach the 2^62 given here.
    OutlineReader reader(parser, boxes, int64_t{1} << 62, {}, [] { return int64_t{0}; });
    const auto dests = records(oracle, "D");
    ASSERT_FALSE(dests.empty());
    for (const auto& d : dests) {
        // Wraps the name in a dictionary with a Dest key, the form an outline entry has, so the
        // name is resolved as it would be for a real entry. In a D record, field 1 is the page, 2
        // the y position or "null", and 3 the name.
        QPDFObjectHandle entry = QPDFObjectHandle::newDictionary();
        entry.replaceKey("/Dest", QPDFObjectHandle::newString(d[3]));
        const auto [page, top] = resolve_destination(reader, entry);
        EXPECT_EQ(std::stoi(d[1]), page) << d[3];
        if (page >= 0 && d[2] != "null") {
            const double height = boxes[static_cast<size_t>(page)].y1;
            EXPECT_NEAR(std::clamp(height - std::stod(d[2]), 0.0, height), top, 1.0) << d[3];
        }
    }
    std::printf("%s: %zu outline entries, %zu links, %zu named destinations\n", GetParam(),
                ours.size(), r.model.links.size(), dests.size());
}

// Each manual is a test of its own, so one missing file does not hide the result of the other.
INSTANTIATE_TEST_SUITE_P(RDocPdf, RManual, testing::Values("R-FAQ.pdf", "R-intro.pdf"));
