// Page counts, crop boxes and rotations of real PDFs from Debian packages against pdfinfo.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusPages.h"
#include "PdfCorpus.h"
#include "extract/PdfExtractor.h"

using namespace pdfimport;

namespace {

// Corners as pdfinfo prints them, before rotation; the checks swap width and height themselves for
// a quarter turn.
struct InfoPage {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int rotation = 0;
};

// `pages` stays -1 when no "Pages:" line was read, which the callers take to mean that pdfinfo is
// not installed. The map's keys count pages from 1, the extractor's vector from 0.
struct Info {
    int pages = -1;
    std::map<int, InfoPage> page;
};

Info pdfinfo(const std::filesystem::path& file, int last) {
    Info info;
    const std::string command =
        "pdfinfo -f 1 -l " + std::to_string(last) + " -box '" + file.string() + "' 2>/dev/null";
    // The shell starts even where pdfinfo does not exist, so popen succeeds, the output is empty
    // and `pages` keeps its -1.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return info;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "Pages:") {
            in >> info.pages;
        } else if (word == "Page") {
            // A line such as "Page 3 rot: 90" gives number, label and values; the rotation and the
            // box of a page come on separate lines and meet in one map entry.
            int n = 0;
            std::string what;
            in >> n >> what;
            InfoPage& p = info.page[n];
            if (what == "rot:") in >> p.rotation;
            if (what == "CropBox:") in >> p.x0 >> p.y0 >> p.x1 >> p.y1;
        }
    }
    pclose(pipe);
    return info;
}

}  // namespace

namespace {

void check_against_pdfinfo(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A clock that stands still: a loaded machine must not turn slow pages into timeouts here.
    PdfExtractor extractor([] { return int64_t{0}; });
    const ExtractResult r = extractor.extract(std::span<const uint8_t>(data), {});
    ASSERT_EQ(r.status, 0) << name;
    // The extractor's own count bounds what pdfinfo prints, so the two counts must be found equal
    // before the loop indexes both sides.
    const Info info = pdfinfo(file, static_cast<int>(r.model.pages.size()));
    if (info.pages < 0) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    ASSERT_EQ(static_cast<int>(r.model.pages.size()), info.pages) << name;
    for (int i = 0; i < info.pages; ++i) {
        const InfoPage& want = info.page.at(i + 1);
        const PageInfo& got = r.model.pages[static_cast<size_t>(i)];
        // The extractor reports sizes as displayed: a 612 x 792 box with rotation 90 is expected
        // as 792 x 612.
        const bool turned = want.rotation == 90 || want.rotation == 270;
        const double w = (turned ? want.y1 - want.y0 : want.x1 - want.x0);
        const double h = (turned ? want.x1 - want.x0 : want.y1 - want.y0);
        // pdfinfo prints two decimals.
        EXPECT_NEAR(got.width, w, 0.011) << name << " page " << i + 1;
        // Both corners are rounded by up to 0.005, so their difference can be off by 0.01; the
        // tolerance lies just above that.
        EXPECT_NEAR(got.height, h, 0.011) << name << " page " << i + 1;
        EXPECT_EQ(got.rotation, want.rotation) << name << " page " << i + 1;
    }
    EXPECT_TRUE(r.model.warnings.empty()) << name;
}

}  // namespace

TEST(PdfCorpus, RotatedAndEncryptedCopies) {
    // qpdf turns pages and encrypts (AES-256, empty user password) a corpus file.
    const std::filesystem::path source =
        std::filesystem::path(QEL_TEST_DATA_CACHE) / "libtasn1-doc/libtasn1.pdf";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "not fetched: scripts/fetch-test-data.sh";
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qel-pdf-corpus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto turned = dir / "turned.pdf";
    // A sign makes the turn relative to the page's present rotation, so -90 on an upright page 7
    // reads back as 270; page 5 is set to 180 outright.
    const std::string command =
        "qpdf --rotate=+90:1-3 --rotate=180:5 --rotate=-90:7 "
        "--encrypt '' owner 256 -- '" +
        source.string() + "' '" + turned.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "qpdf is not installed";
    }
    check_against_pdfinfo(turned, "turned copy");
    // Asks pdfinfo for the turned pages directly: had qpdf turned nothing, the comparison above
    // would still have passed.
    const Info info = pdfinfo(turned, 7);
    EXPECT_EQ(info.page.at(1).rotation, 90);
    EXPECT_EQ(info.page.at(7).rotation, 270);
    std::filesystem::remove_all(dir);
}

// The big files in slices of interleaved pages, so that each test stays short now that every
// page is interpreted.
struct Slice {
    const char* path;
    // Step between the pages a test takes; 1 takes the whole file.
    int every;
    // Index of the first page taken, from 0 to every - 1, so that the slices of a file cover it
    // without overlap.
    int offset;
};

// Four of the twelve walked files count as big and give 8 slices, the other eight give one: 40
// tests. The slice keeps `name`, a literal that lives as long as the program, not the local
// string.
std::vector<Slice> slices() {
    std::vector<Slice> out;
    for (const char* name : pdfcorpus::kWalkedFiles) {
        const std::string file = name;
        const bool big = file.find("refman") != std::string::npos ||
                         file.find("source") != std::string::npos ||
                         file.find("hyperref") != std::string::npos;
        const int every = big ? 8 : 1;
        for (int k = 0; k < every; ++k) out.push_back({name, every, k});
    }
    return out;
}

class PdfCorpusFile : public testing::TestWithParam<Slice> {};

TEST_P(PdfCorpusFile, PagesBoxesAndRotationsMatchPdfinfo) {
    const Slice slice = GetParam();
    const auto file = std::filesystem::path(QEL_TEST_DATA_CACHE) / slice.path;
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    if (!std::filesystem::exists(file)) {
        // ADD_FAILURE records the failure and goes on; the skip below then leaves the test, which
        // still counts as failed.
        if (ci) ADD_FAILURE() << file << " is missing: run scripts/fetch-test-data.sh";
        GTEST_SKIP() << "not fetched (scripts/fetch-test-data.sh)";
    }
    const pdftest::CorpusPages r =
        pdftest::extract_pages(file.string(), slice.every, slice.offset, 1 << 30, false);
    ASSERT_EQ(r.status, 0);
    const Info info = pdfinfo(file, r.page_count);
    if (info.pages < 0) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    ASSERT_EQ(r.page_count, info.pages);
    // `results` has an entry per walked page, `model.pages` is indexed by the page's place in the
    // document: with every 8 and offset 3, k = 0, 1, 2 go with i = 3, 11, 19.
    size_t k = 0;
    for (int i = slice.offset; i < info.pages; i += slice.every, ++k) {
        const InfoPage& want = info.page.at(i + 1);
        const PageInfo& got = r.model.pages[static_cast<size_t>(i)];
        const bool turned = want.rotation == 90 || want.rotation == 270;
        const double w = (turned ? want.y1 - want.y0 : want.x1 - want.x0);
        const double h = (turned ? want.x1 - want.x0 : want.y1 - want.y0);
        EXPECT_NEAR(got.width, w, 0.011) << slice.path << " page " << i + 1;
        EXPECT_NEAR(got.height, h, 0.011) << slice.path << " page " << i + 1;
        EXPECT_EQ(got.rotation, want.rotation) << slice.path << " page " << i + 1;
        EXPECT_EQ(r.results[k], PageResult::page_ok) << slice.path << " page " << i + 1;
    }
    EXPECT_TRUE(r.model.warnings.empty()) << slice.path;
}

INSTANTIATE_TEST_SUITE_P(Files, PdfCorpusFile, testing::ValuesIn(slices()),
                         [](const testing::TestParamInfo<Slice>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // R-FAQ becomes R_FAQ_0; the offset tells the slices of one file
                             // apart.
                             std::string name =
                                 std::filesystem::path(info.param.path).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name + "_" + std::to_string(info.param.offset);
                         });
