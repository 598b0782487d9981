// Page counts, crop boxes and rotations of real PDFs from Debian packages against pdfinfo.

#include <gtest/gtest.h>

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

#include "extract/PdfExtractor.h"

using namespace pdfimport;

namespace {

struct InfoPage {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int rotation = 0;
};

struct Info {
    int pages = -1;
    std::map<int, InfoPage> page;
};

Info pdfinfo(const std::filesystem::path& file, int last) {
    Info info;
    const std::string command = "pdfinfo -f 1 -l " + std::to_string(last) + " -box '" +
                                file.string() + "' 2>/dev/null";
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

const char* const kFiles[] = {
    "r-doc-pdf/R-FAQ.pdf",
    "r-doc-pdf/R-intro.pdf",
    "r-doc-pdf/refman.pdf",
    "libtasn1-doc/libtasn1.pdf",
    "texlive-latex-base-doc/lscape.pdf",
    "texlive-latex-base-doc/rotex.pdf",
    "texlive-latex-base-doc/hyperref.pdf",
    "texlive-latex-base-doc/source2e.pdf",
    "texlive-latex-base-doc/ltnews18.pdf",
    "texlive-latex-base-doc/upref.pdf",
    "texlive-latex-base-doc/lamport-manual.pdf",
    "texlive-latex-base-doc/source3.pdf",
};

}  // namespace

TEST(PdfCorpus, PagesBoxesAndRotationsMatchPdfinfo) {
    const std::filesystem::path cache = QEL_TEST_DATA_CACHE;
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    int checked = 0;
    for (const char* name : kFiles) {
        const auto file = cache / name;
        if (!std::filesystem::exists(file)) {
            if (ci) ADD_FAILURE() << file << " is missing: run scripts/fetch-test-data.sh";
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh)\n", name);
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const ExtractResult r = make_pdf_extractor()->extract(std::span<const uint8_t>(data), {});
        ASSERT_EQ(r.status, 0) << name;
        const Info info = pdfinfo(file, static_cast<int>(r.model.pages.size()));
        if (info.pages < 0) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
        ASSERT_EQ(static_cast<int>(r.model.pages.size()), info.pages) << name;
        for (int i = 0; i < info.pages; ++i) {
            const InfoPage& want = info.page.at(i + 1);
            const PageInfo& got = r.model.pages[static_cast<size_t>(i)];
            const bool turned = want.rotation == 90 || want.rotation == 270;
            const double w = (turned ? want.y1 - want.y0 : want.x1 - want.x0);
            const double h = (turned ? want.x1 - want.x0 : want.y1 - want.y0);
            // pdfinfo prints two decimals.
            EXPECT_NEAR(got.width, w, 0.011) << name << " page " << i + 1;
            EXPECT_NEAR(got.height, h, 0.011) << name << " page " << i + 1;
            EXPECT_EQ(got.rotation, want.rotation) << name << " page " << i + 1;
        }
        EXPECT_TRUE(r.model.warnings.empty()) << name;
        ++checked;
    }
    std::printf("checked %d files against pdfinfo\n", checked);
}
